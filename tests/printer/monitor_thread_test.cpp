// The monitor on its real thread with the real handoff and the steady clock: starting, stopping
// and holding it never deadlock, and a stop or a hold waits for a running identification and the
// window change that shows its outcome. Bounds are generous; ThreadSanitizer runs these.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/presence_looks.h"
#include "base/handoff.h"
#include "printer/monitor.h"
#include "printer/printer_state.h"
#include "serial/link_ops.h"
#include "serial/reply_buffer.h"

namespace vk::printer {
namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;
using app::LampColour;

constexpr uint8_t kIdentityCode = 0xC3;
constexpr auto kGenerous = 5s;  // far beyond any wait of the run, short of a hung test

// A printer on a line that several threads may touch. A query is answered after `replyDelay`;
// with no answer queued a read times out at once, so that failed identifications cost no time.
class ThreadSafeLink final : public serial::LinkOps {
  public:
    std::atomic<bool> cts{false};
    std::atomic<bool> answers{true};
    std::chrono::milliseconds replyDelay{300};
    std::atomic<int> statusReads{0};

    bool OpenPort(const std::string&, uint32_t, bool) override { return true; }
    bool ClosePort() override { return true; }
    bool SendFrame(const uint8_t* bytes, std::size_t length) override {
        std::lock_guard lock(m_mutex);
        m_log.push_back(length >= 2 ? "send " + std::to_string(bytes[1]) : "send");
        if (answers) {
            // Bytes 1 to 8 serve as model code and version alike: "10078" and then "01.21.06".
            const std::string text = bytes[1] == kIdentityCode ? "10078" : "01.21.06";
            m_reply.assign(1, 0x06);
            m_reply.insert(m_reply.end(), text.begin(), text.end());
            m_reply.resize(31, 0);
            m_replyAt = std::chrono::steady_clock::now() + replyDelay;
        }
        return true;
    }
    uint16_t ReadResponseWithin(uint8_t* destination, Millis, Clock& clock) override {
        serial::ClearReply(destination);
        std::unique_lock lock(m_mutex);
        if (m_reply.empty()) return serial::DeliverTimeout(destination);
        const SteadyTime at = m_replyAt;
        lock.unlock();
        const auto left = std::chrono::duration_cast<Millis>(at - std::chrono::steady_clock::now());
        if (left > Millis{0}) clock.sleep(left);
        lock.lock();
        std::vector<uint8_t> reply;
        reply.swap(m_reply);
        return serial::DeliverReply(destination, reply.data(), reply.size());
    }
    bool PurgePort() override {
        log("purge");
        return true;
    }
    uint32_t GetModemStatus() override {
        ++statusReads;
        return cts ? serial::MS_CTS_ON : 0;
    }
    bool EscapeLine(uint32_t function) override {
        log(function == serial::SETRTS ? "setrts" : "clrrts");
        return true;
    }
    bool PortIsPseudoTerminal() override { return false; }
    bool PortSupportsBaud(uint32_t) override { return true; }
    serial::PortProblem LastOpenProblem() const override { return serial::PortProblem::None; }

    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    int count(const std::string& what) {
        int n = 0;
        for (const auto& e : events()) n += e == what;
        return n;
    }

  private:
    void log(std::string what) {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::move(what));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::vector<uint8_t> m_reply;
    SteadyTime m_replyAt;
};

const std::string kIdentitySent = "send " + std::to_string(kIdentityCode);

// Touched only on the UI thread (the test's), by the window's looks of the monitor's reports.
class UiView final : public app::PrinterStatusView {
  public:
    void SetPicture(app::ControlId, LampColour colour) override { picture = colour; }
    void SetVisible(app::ControlId, bool v) override { visible = v; }
    bool IsVisible(app::ControlId) const override { return visible; }
    void SetLampTimerEnabled(bool enabled) override { timer = enabled; }
    void SetText(app::ControlId, const std::string& text) override {
        version = text;
        ++labelChanges;
    }
    void SetEnabled(app::ControlId, bool enabled) override { update = enabled; }

    LampColour picture = LampColour::Grey;
    bool visible = true;
    bool timer = false;
    bool update = false;
    std::string version;
    int labelChanges = 0;
};

class MonitorThread : public ::testing::Test {
  protected:
    void TearDown() override {
        monitor.ReleaseIdentifications();
        monitor.StopMonitor();
    }

    // The UI thread's loop: serves the handoff until `done` holds. False on the generous bound.
    template <typename Done>
    bool serveUntil(Done done) {
        const auto limit = std::chrono::steady_clock::now() + kGenerous;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            queue.ServePending();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    static std::chrono::milliseconds since(SteadyTime start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    std::atomic<int> wakes{0};
    HandoffQueue queue{[this] { ++wakes; }};
    ThreadSafeLink link;
    UiView view;
    app::PresenceLooks looks{view};
    PrinterStateData state;
    FrameBuffers frames;
    PresenceMonitor monitor{link, SystemClock(), queue, looks, state, frames};
};

TEST_F(MonitorThread, StopWithNoMonitorDoesNothing) {
    ASSERT_FALSE(monitor.MonitorRunning());
    monitor.StopMonitor();
    EXPECT_FALSE(monitor.MonitorRunning());
    EXPECT_TRUE(link.events().empty());
}

TEST_F(MonitorThread, StopServesTheChangeTheMonitorWaitsOn) {
    monitor.StartMonitor();
    // The line is down: the monitor hands over the absence and blocks until it runs.
    const auto limit = std::chrono::steady_clock::now() + kGenerous;
    while (wakes.load() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(wakes.load(), 1);
    EXPECT_EQ(view.labelChanges, 0);

    monitor.StopMonitor();
    EXPECT_FALSE(monitor.MonitorRunning());
    EXPECT_EQ(view.labelChanges, 1);
    EXPECT_EQ(view.picture, LampColour::Red);
}

TEST_F(MonitorThread, StopInTheWaitForAChangeReturnsPromptly) {
    monitor.StartMonitor();
    ASSERT_TRUE(serveUntil([&] { return view.picture == LampColour::Red; }));
    // Two more samples of the line: the monitor is in its wait for a change.
    const int reads = link.statusReads;
    ASSERT_TRUE(serveUntil([&] { return link.statusReads >= reads + 2; }));
    const auto start = std::chrono::steady_clock::now();
    monitor.StopMonitor();
    const auto took = since(start);
    EXPECT_LT(took, 1000ms) << "nominal: one 100 ms sample";
    EXPECT_FALSE(monitor.MonitorRunning());
    // The window keeps the looks the monitor gave it.
    EXPECT_EQ(view.picture, LampColour::Red);
    EXPECT_TRUE(view.timer);
}

// A pick or a close during an identification must not leave the window unserved while the
// identification finishes: the stop ends it within a moment, and nothing more is sent.
TEST_F(MonitorThread, StopDuringAnIdentificationEndsItWithinAMoment) {
    link.cts = true;
    monitor.StartMonitor();
    ASSERT_TRUE(serveUntil([&] { return link.count(kIdentitySent) > 0; }));

    const auto start = std::chrono::steady_clock::now();
    monitor.StopMonitor();
    const auto took = since(start);
    std::printf("StopMonitor during an identification took %lld ms\n",
                static_cast<long long>(took.count()));
    EXPECT_LT(took, 500ms) << "nominal: one 20 ms look at the stop";
    EXPECT_FALSE(monitor.MonitorRunning());
    const auto events = link.events();
    EXPECT_EQ(events.back(), kIdentitySent) << "nothing is sent after the stop";
    EXPECT_EQ(view.version, "");
    EXPECT_FALSE(view.update);
}

TEST_F(MonitorThread, StartAfterStopPulsesRtsAndCountsFailuresFromZero) {
    link.cts = true;
    link.answers = false;
    monitor.StartMonitor();
    // Two queries in the first identification, one in the second: the count is above zero.
    ASSERT_TRUE(serveUntil([&] { return link.count(kIdentitySent) >= 3; }));
    monitor.StopMonitor();
    const size_t before = link.events().size();

    monitor.StartMonitor();
    ASSERT_TRUE(serveUntil([&] { return link.count(kIdentitySent) >= 5; }));
    monitor.StopMonitor();
    const auto events = link.events();
    const std::vector<std::string> restart(events.begin() + before, events.end());
    // A new pulse, then an identification that tries its query twice.
    ASSERT_GE(restart.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(restart.begin(), restart.begin() + 3),
              (std::vector<std::string>{"purge", "clrrts", "setrts"}));
    EXPECT_EQ(std::vector<std::string>(restart.begin() + 3, restart.begin() + 6),
              (std::vector<std::string>{"purge", kIdentitySent, kIdentitySent}));
}

TEST_F(MonitorThread, HoldWaitsForARunningIdentificationThenKeepsSampling) {
    link.cts = true;
    monitor.StartMonitor();
    ASSERT_TRUE(serveUntil([&] { return link.count(kIdentitySent) > 0; }));

    monitor.HoldIdentifications(SystemClock());
    // Returned only once the outcome was shown, its handoff served meanwhile.
    EXPECT_EQ(view.version, "01.21.06");
    const size_t sent = link.events().size();

    // Dropped once the wait for a change has noted its starting value, or the drop is no change.
    const int reads = link.statusReads;
    ASSERT_TRUE(serveUntil([&] { return link.statusReads >= reads + 2; }));
    link.cts = false;
    ASSERT_TRUE(serveUntil([&] { return !view.update; }));
    link.cts = true;
    ASSERT_TRUE(serveUntil([&] { return view.picture == LampColour::Yellow; }));

    // Held, the monitor announces the rise, settles and then ends at its terminate flag instead
    // of identifying.
    monitor.StopMonitor();
    EXPECT_EQ(link.events().size(), sent);
}

}  // namespace
}  // namespace vk::printer
