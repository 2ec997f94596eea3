// The handoff and the worker thread on real threads: a worker's window change runs on the thread
// that serves the queue, and waiting for a worker never deadlocks against its handoff.

#include "base/handoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/worker_thread.h"

namespace vk {
namespace {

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
    std::atomic<bool> flag{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flag = true;
        queue.NotifyAll();
    });
    queue.ServeUntil([&] { return flag.load(); });
    other.join();
    EXPECT_TRUE(flag.load());
}

TEST(Handoff, DestroyingARunningWorkerEndsItWithoutDeadlock) {
    HandoffQueue queue;
    std::atomic<int> changes{0};
    {
        FunctionThread worker(queue, [&](FunctionThread& self) {
            while (!self.Terminated()) self.handoff().Synchronize([&] { ++changes; });
        });
        worker.Start();
        while (changes.load() < 1) queue.ServePending();
    }
    EXPECT_GE(changes.load(), 1);
}

TEST(Handoff, WaitForOnANeverStartedWorkerReturns) {
    HandoffQueue queue;
    FunctionThread worker(queue, [](FunctionThread&) {});
    worker.WaitFor();
    EXPECT_FALSE(worker.Finished());
}

}  // namespace
}  // namespace vk
