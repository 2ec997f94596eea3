// The flash guard shared by the ports' threads, with real threads: armed on the main thread when
// the first port enters its loader, held while any is there, let go on the main thread after the
// last, and a stop request it held back outlives it.

#include "cli/shared_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/handoff.h"
#include "cli/held_back_watch.h"

namespace vk::cli {
namespace {

class CountingGuard final : public system::FlashGuard {
  public:
    void Arm() override {
        ++arms;
        armedOn = std::this_thread::get_id();
        armed = true;
    }
    void Disarm() override {
        ++disarms;
        disarmedOn = std::this_thread::get_id();
        armed = false;
    }
    // A stop shows only while armed. After Disarm this is false even with stopSignalled set, so
    // whoever still reports the stop must have kept it.
    bool StopRequestedWhileArmed() const override { return armed && stopSignalled; }

    std::atomic<int> arms{0};
    std::atomic<int> disarms{0};
    std::atomic<bool> armed{false};
    std::atomic<bool> stopSignalled{false};
    // Not atomic, unlike the counters: the first test reads both ids only after joining its
    // threads.
    std::thread::id armedOn;
    std::thread::id disarmedOn;
};

TEST(SharedFlashGuard, ArmedOnTheMainThreadWhileAnyPortIsInItsLoader) {
    CountingGuard guard;
    HandoffQueue mainThread;
    SharedFlashGuard shared(guard, mainThread);
    std::promise<void> firstIn, secondOut;
    std::atomic<bool> armedAfterSecondLeft{false}, armedWhenFirstIn{false};
    std::atomic<int> done{0};

    std::thread first([&] {
        shared.Enter();
        armedWhenFirstIn = guard.armed.load();
        firstIn.set_value();
        // Keeps the first port inside until the second has come and gone. The order is Enter,
        // Enter, Leave, Leave, which must give one Arm and one Disarm.
        secondOut.get_future().wait();
        shared.Leave();
        // Counted before NotifyAll, so that the woken main thread finds the new value, and after
        // Leave, which may still need that thread to serve it.
        ++done;
        mainThread.NotifyAll();
    });
    std::thread second([&] {
        firstIn.get_future().wait();
        shared.Enter();
        shared.Leave();
        // Read before secondOut is set, while the first port cannot have left yet.
        armedAfterSecondLeft = guard.armed.load();
        secondOut.set_value();
        ++done;
        mainThread.NotifyAll();
    });
    // Must come before the joins: the guard is armed and disarmed on this thread, so a join first
    // would leave the ports waiting for it.
    mainThread.ServeUntil([&] { return done.load() == 2; });
    first.join();
    second.join();

    EXPECT_TRUE(armedWhenFirstIn.load());
    EXPECT_TRUE(armedAfterSecondLeft.load()) << "the first port was still in its loader";
    EXPECT_EQ(guard.arms.load(), 1);
    EXPECT_EQ(guard.disarms.load(), 1);
    EXPECT_FALSE(guard.armed.load());
    EXPECT_EQ(guard.armedOn, std::this_thread::get_id());
    EXPECT_EQ(guard.disarmedOn, std::this_thread::get_id());
}

TEST(SharedFlashGuard, AStopHeldBackWhileArmedStopsTheOthersAfterwards) {
    CountingGuard guard;
    HandoffQueue mainThread;
    SharedFlashGuard shared(guard, mainThread);
    std::atomic<bool> done{false};
    std::atomic<bool> stopBefore{true}, stopWhileArmed{false}, stopAfter{false};
    std::thread port([&] {
        stopBefore = shared.StopRequested();
        shared.Enter();
        guard.stopSignalled = true;  // Ctrl+C during the flash
        stopWhileArmed = shared.StopRequested();
        shared.Leave();
        stopAfter = shared.StopRequested();
        done = true;
        mainThread.NotifyAll();
    });
    mainThread.ServeUntil([&] { return done.load(); });
    port.join();
    EXPECT_FALSE(stopBefore.load());
    EXPECT_TRUE(stopWhileArmed.load());
    EXPECT_TRUE(stopAfter.load()) << "the guard is disarmed, but the request stands";
    EXPECT_TRUE(shared.HeldBack());
    EXPECT_FALSE(guard.armed.load());
}

// A request to end that came before any flash stops the ports that reach their loader command
// afterwards, and stays.
TEST(SharedFlashGuard, AStopBeforeAnyFlashStopsEveryPort) {
    CountingGuard guard;
    HandoffQueue mainThread;
    std::atomic<bool> outside{false};
    SharedFlashGuard shared(guard, mainThread, [&outside] { return outside.load(); });
    EXPECT_FALSE(shared.StopRequested());
    outside = true;
    EXPECT_TRUE(shared.StopRequested());
    outside = false;
    EXPECT_TRUE(shared.StopRequested());
    // No printer is being written: nothing is held back.
    EXPECT_FALSE(shared.HeldBack());
    EXPECT_EQ(guard.arms.load(), 0);
}

}  // namespace
}  // namespace vk::cli

namespace vk::cli {
namespace {

// A request to end held back is told once, soon after it came, and not before.
TEST(HeldBackWatchTest, TellsOnceSoonAfterTheRequestIsHeld) {
    std::atomic<bool> held{false};
    std::atomic<int> told{0};
    std::promise<void> first;
    HeldBackWatch watch([&] { return held.load(); },
                        [&] {
                            if (told.fetch_add(1) == 0) first.set_value();
                        },
                        Millis{5});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(told.load(), 0);
    held = true;
    // Bounded for a loaded machine; the watch asks every 5 ms.
    EXPECT_EQ(first.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    watch.Stop();
    EXPECT_EQ(told.load(), 1);
}

}  // namespace
}  // namespace vk::cli
