#pragma once
// A thread with a terminate flag, as the window's threads expect: Terminate asks, the run looks at
// Terminated() where it chooses, and WaitFor on the UI thread serves handoffs until the run ended.

#include <atomic>
#include <functional>
#include <thread>

#include "base/handoff.h"

namespace vk {

class WorkerThread {
  public:
    // `handoff` is the UI thread's queue: WaitFor serves it, and the end of the run wakes it.
    explicit WorkerThread(HandoffQueue& handoff) : m_handoff(handoff) {}
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Joins a thread still running (after asking it to terminate).
    virtual ~WorkerThread();

    // Starts Execute() on a new thread.
    void Start();
    // Any thread: sets the terminate flag.
    void Terminate() { m_terminated.store(true, std::memory_order_release); }
    bool Terminated() const { return m_terminated.load(std::memory_order_acquire); }
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // UI thread: waits until Execute() has returned, serving the handoff meanwhile, then joins.
    void WaitFor();
    HandoffQueue& handoff() { return m_handoff; }

  protected:
    virtual void Execute() = 0;

  private:
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
    HandoffQueue& m_handoff;
    std::thread m_thread;
};

}  // namespace vk
