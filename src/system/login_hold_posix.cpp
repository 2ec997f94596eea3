#include "system/login_hold_posix.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

namespace vk::system {
namespace {

constexpr char kLoginService[] = "org.freedesktop.login1";
constexpr char kLoginPath[] = "/org/freedesktop/login1";
constexpr char kLoginManager[] = "org.freedesktop.login1.Manager";
// A login manager that blocks rather than delays; an idle hold keeps the screen from locking the
// session in the middle of a flash. A closed lid suspends by the login manager's own handling of
// the switch, which a sleep hold alone does not stop.
constexpr char kHeldActions[] = "sleep:shutdown:idle:handle-lid-switch";
constexpr char kHoldMode[] = "block";
constexpr char kWho[] = "vk540-updater";
// The printer is in its loader while the main thread waits for this answer.
constexpr std::uint64_t kInhibitReplyLimitUs = 2'000'000;

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// The bus at `address`, or the system bus when it is empty; a negative errno when it cannot be
// reached.
int OpenBus(const std::string& address, Bus& bus) {
    sd_bus* opened = nullptr;
    if (address.empty()) {
        const int result = sd_bus_open_system(&opened);
        bus.reset(opened);
        return result;
    }
    int result = sd_bus_new(&opened);
    if (result < 0) return result;
    bus.reset(opened);
    if ((result = sd_bus_set_address(opened, address.c_str())) < 0) return result;
    if ((result = sd_bus_set_bus_client(opened, 1)) < 0) return result;
    return sd_bus_start(opened);
}

}  // namespace

LoginInhibitor::LoginInhibitor(std::string reason, std::string busAddress)
    : m_reason(std::move(reason)), m_busAddress(std::move(busAddress)) {}

LoginInhibitor::~LoginInhibitor() {
    Disarm();
}

void LoginInhibitor::Arm() {
    if (Held()) return;
    m_shortfall.clear();
    auto unheld = [this](const std::string& why) {
        m_shortfall = "no hold against sleep, shutdown, the idle actions or a closed lid: " + why;
    };
    Bus bus;
    if (const int opened = OpenBus(m_busAddress, bus); opened < 0) {
        unheld("no system bus (" + std::generic_category().message(-opened) + ")");
        return;
    }
    sd_bus_message* made = nullptr;
    int result = sd_bus_message_new_method_call(bus.get(), &made, kLoginService, kLoginPath,
                                                kLoginManager, "Inhibit");
    const Message call(made);
    if (result >= 0) {
        result =
            sd_bus_message_append(made, "ssss", kHeldActions, kWho, m_reason.c_str(), kHoldMode);
    }
    if (result < 0) {
        unheld("the request could not be made (" + std::generic_category().message(-result) + ")");
        return;
    }
    // What SD_BUS_ERROR_NULL spells as a C compound literal, which C++ does not have.
    sd_bus_error error{};
    sd_bus_message* answered = nullptr;
    result = sd_bus_call(bus.get(), made, kInhibitReplyLimitUs, &error, &answered);
    const Message answer(answered);
    if (result < 0) {
        const std::string name = error.name != nullptr ? error.name : "no answer";
        const std::string message =
            error.message != nullptr ? error.message : std::generic_category().message(-result);
        sd_bus_error_free(&error);
        unheld(name + " (" + message + ")");
        return;
    }
    // The descriptor belongs to the answer, which goes at the end of this call: the hold is a
    // copy of our own.
    int descriptor = -1;
    if (sd_bus_message_read(answered, "h", &descriptor) > 0 && descriptor >= 0) {
        m_hold = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    }
    if (m_hold < 0) unheld("its answer carried no hold");
}

void LoginInhibitor::Disarm() {
    if (m_hold >= 0) ::close(m_hold);
    m_hold = -1;
}

}  // namespace vk::system
