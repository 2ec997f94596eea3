// The handoff and the worker thread on real threads: a worker's window change runs on the thread
// that serves the queue, and waiting for a worker never deadlocks against its handoff.

#include "base/handoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "base/worker_thread.h"

namespace vk {
namespace {

// Long enough for a loaded machine; a ServeUntil that works returns within microseconds.
constexpr std::chrono::seconds kRescueAfter{10};

// A worker whose run is a function, so each test states what the thread does.
class FunctionThread final : public WorkerThread {
  public:
    FunctionThread(HandoffQueue& handoff, std::function<void(FunctionThread&)> body)
        : WorkerThread(handoff), m_body(std::move(body)) {}
    ~FunctionThread() override {
        Terminate();
        WaitFor();
    }

  protected:
    void Execute() override { m_body(*this); }

  private:
    std::function<void(FunctionThread&)> m_body;
};

TEST(Handoff, WaitForServesAChangeTheWorkerWaitsOn) {
    HandoffQueue queue;
    const auto uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    std::atomic<bool> returnedAfterChange{false};
    FunctionThread worker(queue, [&](FunctionThread& self) {
        self.handoff().Synchronize([&] { ranOn = std::this_thread::get_id(); });
        returnedAfterChange = ranOn == uiThread;
    });
    worker.Start();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_TRUE(returnedAfterChange);
}

TEST(Handoff, WaitForOnATerminatedLoopReturnsAfterTheLoopLooks) {
    HandoffQueue queue;
    std::atomic<int> changes{0};
    FunctionThread worker(queue, [&](FunctionThread& self) {
        while (!self.Terminated()) {
            self.handoff().Synchronize([&] { ++changes; });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    worker.Start();
    while (changes.load() < 3) queue.ServePending();
    worker.Terminate();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(queue.ServePending(), 0);
}

TEST(Handoff, ServePendingRunsQueuedChangesInOrderAndWakesTheUiThread) {
    std::atomic<int> wakes{0};
    HandoffQueue queue([&] { ++wakes; });
    std::vector<int> order;  // touched only by the serving thread
    std::vector<std::thread> workers;
    // One worker at a time queues, so the order is known; each stays blocked until served.
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([&, i] { queue.Synchronize([&, i] { order.push_back(i); }); });
        while (wakes.load() < i + 1) std::this_thread::yield();
    }
    EXPECT_EQ(queue.ServePending(), 3);
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(wakes.load(), 3);
}

TEST(Handoff, ServeUntilLooksAgainOnNotifyAll) {
    HandoffQueue queue;
    const auto uiThread = std::this_thread::get_id();
    std::atomic<bool> flag{false};
    std::thread::id servedOn;
    bool served = false;  // the predicate and the change both run on this thread
    std::promise<void> lookedAfterChange;
    std::promise<void> returned;
    auto returnedFuture = returned.get_future();
    bool rescued = false;
    std::thread other([&] {
        queue.Synchronize([&] {
            servedOn = std::this_thread::get_id();
            served = true;
        });
        // Once ServeUntil has looked after the change and found nothing done, only the
        // notification can wake it.
        lookedAfterChange.get_future().wait();
        flag = true;
        queue.NotifyAll();
        // A ServeUntil that missed the notification is released by a change instead, so that
        // the test fails rather than hangs.
        if (returnedFuture.wait_for(kRescueAfter) != std::future_status::ready) {
            rescued = true;
            queue.Synchronize([] {});
        }
    });
    bool told = false;
    queue.ServeUntil([&] {
        if (flag.load()) return true;
        if (served && !told) {
            told = true;
            lookedAfterChange.set_value();
        }
        return false;
    });
    returned.set_value();
    other.join();
    EXPECT_EQ(servedOn, uiThread) << "the change was not served inside ServeUntil";
    EXPECT_FALSE(rescued) << "ServeUntil did not look again when notified";
}

TEST(Handoff, DestroyingARunningWorkerEndsItWithoutDeadlock) {
    HandoffQueue queue;
    std::atomic<int> changes{0};
    std::atomic<bool> loopLeft{false};
    {
        FunctionThread worker(queue, [&](FunctionThread& self) {
            while (!self.Terminated()) self.handoff().Synchronize([&] { ++changes; });
            loopLeft = true;
        });
        worker.Start();
        while (changes.load() < 1) queue.ServePending();
    }
    // The destructor returned, serving the worker's changes while it waited: the worker left its
    // loop on its own, and no change of it is left queued for a thread that no longer exists.
    EXPECT_TRUE(loopLeft.load());
    const int before = changes.load();
    EXPECT_EQ(queue.ServePending(), 0);
    EXPECT_EQ(changes.load(), before);
}

TEST(Handoff, WaitForOnANeverStartedWorkerReturns) {
    HandoffQueue queue;
    FunctionThread worker(queue, [](FunctionThread&) {});
    worker.WaitFor();
    EXPECT_FALSE(worker.Finished());
}

}  // namespace
}  // namespace vk
