// The start-up probe with real threads and generous bounds (ThreadSanitizer runs it): every name's
// own reason in the order of the names, the bound on a name whose open does not come back, the
// late open closed by the thread left behind, and an opener's exception on the caller's thread.

#include "serial/port_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vk::serial {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// What the probed devices share with the test, kept alive by every opener that holds it: a probe's
// thread may outlast the test's wait.
struct Devices {
    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = false;  // a blocked open comes back
    std::atomic<int> closed{0};

    void openGate() {
        {
            std::lock_guard lock(mutex);
            gateOpen = true;
        }
        opened.notify_all();
    }
};

// An open port that counts its close.
class CountedPort final : public PlatformPort {
  public:
    explicit CountedPort(std::shared_ptr<Devices> devices) : m_devices(std::move(devices)) {}
    ~CountedPort() override { ++m_devices->closed; }
    bool configure(uint32_t) override { return true; }
    bool supportsBaud(uint32_t) override { return true; }
    ReadOutcome readChunk(uint8_t*, std::size_t, std::size_t& count) override {
        count = 0;
        return ReadOutcome::Cancelled;
    }
    void cancelRead() override {}
    bool writeAll(const uint8_t*, std::size_t) override { return true; }
    bool purge() override { return true; }
    uint32_t modemStatus() override { return 0; }
    bool escape(uint32_t) override { return true; }

  private:
    std::shared_ptr<Devices> m_devices;
};

// COM1 and COM4 open, COM2 is held, COM3 is absent without saying so, COM5 opens only once the
// gate is open, COM6 throws.
PortOpener Opener(std::shared_ptr<Devices> devices) {
    return [devices](const std::string& name, PortProblem* why) -> std::unique_ptr<PlatformPort> {
        if (name == "COM2") {
            *why = PortProblem::Held;
            return nullptr;
        }
        if (name == "COM3") return nullptr;
        if (name == "COM5") {
            std::unique_lock lock(devices->mutex);
            devices->opened.wait(lock, [&] { return devices->gateOpen; });
        }
        if (name == "COM6") throw std::runtime_error("the driver exploded");
        return std::make_unique<CountedPort>(devices);
    };
}

TEST(PortProbeTest, EachNameGetsItsOwnReasonInTheOrderOfTheNames) {
    auto devices = std::make_shared<Devices>();
    const auto start = Steady::now();
    const auto problems =
        ProbePortsWithin(Opener(devices), {"COM1", "COM2", "COM3", "COM4"}, 10000ms);
    EXPECT_LT(Steady::now() - start, 5s) << "no name held it up to its bound";
    EXPECT_EQ(problems, (std::vector<PortProblem>{PortProblem::None, PortProblem::Held,
                                                  PortProblem::Absent, PortProblem::None}));
    EXPECT_EQ(devices->closed.load(), 2) << "the ports that opened are closed again";
}

TEST(PortProbeTest, ANameWhoseOpenDoesNotComeBackInTimeIsNoAnswerAndItsLateOpenIsClosed) {
    auto devices = std::make_shared<Devices>();
    const auto start = Steady::now();
    const auto problems = ProbePortsWithin(Opener(devices), {"COM1", "COM5"}, 100ms);
    EXPECT_GE(Steady::now() - start, 100ms);
    EXPECT_LT(Steady::now() - start, 5s);
    EXPECT_EQ(problems, (std::vector<PortProblem>{PortProblem::None, PortProblem::NoAnswer}));
    EXPECT_EQ(devices->closed.load(), 1);

    devices->openGate();
    const auto until = Steady::now() + 10s;
    while (devices->closed.load() < 2 && Steady::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(devices->closed.load(), 2) << "the thread left behind closed what its open returned";
}

TEST(PortProbeTest, AnOpenersExceptionIsThrownOnTheCallersThread) {
    auto devices = std::make_shared<Devices>();
    EXPECT_THROW(ProbePortsWithin(Opener(devices), {"COM1", "COM6"}, 10000ms), std::runtime_error);
    EXPECT_EQ(devices->closed.load(), 1);
}

}  // namespace
}  // namespace vk::serial
