// The reopen at another speed goes to the device the port was first opened on: a name that leads
// to another device by then (a link rewritten, an adapter renumbered) is refused before anything
// is set or sent on that device. Over test ports that tell which device they are.

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "serial/serial_link.h"
#include "serial/test_ports.h"

namespace vk::serial {
namespace {

// What the devices behind the name saw.
struct Devices {
    std::vector<std::string> identities;  // the device each open finds, in turn
    std::size_t opened = 0;
    std::vector<std::string> configured;  // device and speed of each configured open
    std::vector<std::string> written;     // device of each write
};

class IdentityPort final : public PlatformPort {
  public:
    IdentityPort(Devices& devices, std::string identity)
        : m_devices(devices), m_identity(std::move(identity)) {}
    bool configure(uint32_t baud) override {
        m_devices.configured.push_back(m_identity + " " + std::to_string(baud));
        return true;
    }
    bool supportsBaud(uint32_t) override { return true; }
    ReadOutcome readChunk(uint8_t*, std::size_t, std::size_t&) override {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_cancelled; });
        return ReadOutcome::Cancelled;
    }
    void cancelRead() override {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
    }
    bool writeAll(const uint8_t*, std::size_t) override {
        m_devices.written.push_back(m_identity);
        return true;
    }
    bool purge() override { return true; }
    uint32_t modemStatus() override { return MS_CTS_ON; }
    bool escape(uint32_t) override { return true; }
    std::string deviceIdentity() const override { return m_identity; }

  private:
    Devices& m_devices;
    std::string m_identity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_cancelled = false;
};

PortOpener OpenerOf(Devices& devices) {
    return [&devices](const std::string&, PortProblem*) -> std::unique_ptr<PlatformPort> {
        const std::size_t n = std::min(devices.opened++, devices.identities.size() - 1);
        return std::make_unique<IdentityPort>(devices, devices.identities[n]);
    };
}

struct ReopenCase {
    const char* name;
    std::vector<std::string> identities;  // at the first open, then at the reopen
    bool reopens;
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const ReopenCase& c, std::ostream* os) {
    *os << c.name;
}

class Reopen : public testing::TestWithParam<ReopenCase> {};

TEST_P(Reopen, GoesOnlyToTheDeviceFirstOpened) {
    Devices devices;
    devices.identities = GetParam().identities;
    SerialLink link(OpenerOf(devices));
    ASSERT_TRUE(link.OpenPort("COM3", 9600, false));
    link.ClosePort();
    const uint8_t frame[] = {0x02, 0x00, 0x01, 0x00, 0x00};
    const bool reopened = link.ReopenPort("COM3", 115200);
    link.SendFrame(frame, sizeof frame);
    EXPECT_EQ(reopened, GetParam().reopens);
    if (GetParam().reopens) {
        EXPECT_EQ(link.LastOpenProblem(), PortProblem::None);
        EXPECT_EQ(devices.configured.back(), devices.identities.back() + " 115200");
        EXPECT_EQ(devices.written, std::vector<std::string>{devices.identities.back()});
    } else {
        EXPECT_EQ(link.LastOpenProblem(), PortProblem::LeadsElsewhere);
        EXPECT_EQ(devices.configured.size(), 1u);  // the other device is not even set up
        EXPECT_TRUE(devices.written.empty());
        EXPECT_FALSE(link.PortIsOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(
    SerialLink, Reopen,
    testing::Values(
        ReopenCase{"SameDevice", {"/dev/ttyUSB0 188:0", "/dev/ttyUSB0 188:0"}, true},
        ReopenCase{"AnotherDevice", {"/dev/ttyUSB0 188:0", "/dev/ttyUSB1 188:1"}, false},
        ReopenCase{"SamePathOtherNumber", {"/dev/ttyUSB0 188:0", "/dev/ttyUSB0 188:7"}, false},
        // A device that can no longer tell which it is cannot be taken for the one identified.
        ReopenCase{"NoLongerTells", {"/dev/ttyUSB0 188:0", ""}, false},
        // A platform that cannot tell devices apart reopens as before.
        ReopenCase{"PlatformCannotTell", {"", ""}, true}),
    [](const auto& info) { return info.param.name; });

// The device remembered is the one of the last open that was not a probe.
TEST(SerialLinkReopen, ComparesWithTheLastOpenNotAProbe) {
    Devices devices;
    devices.identities = {"/dev/ttyUSB0 188:0", "/dev/ttyUSB1 188:1", "/dev/ttyUSB0 188:0"};
    SerialLink link(OpenerOf(devices));
    ASSERT_TRUE(link.OpenPort("COM3", 9600, false));
    link.ClosePort();
    ASSERT_TRUE(link.OpenPort("COM3", 0, true));  // a probe finds the other device
    EXPECT_TRUE(link.ReopenPort("COM3", 57600));
}

}  // namespace
}  // namespace vk::serial
