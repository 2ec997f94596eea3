#pragma once
// Window changes made on behalf of a worker thread. A worker hands a change to the UI thread and
// blocks until the UI thread has run it; the UI thread runs queued changes from its event loop and
// inside every wait for a worker's end. No control is ever touched off the UI thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vk {

class UiHandoff {
  public:
    virtual ~UiHandoff() = default;
    // Worker thread: runs `change` on the UI thread and returns once it has run there.
    virtual void Synchronize(const std::function<void()>& change) = 0;
};

// Tests: runs the change at once on the calling thread.
class InlineHandoff final : public UiHandoff {
  public:
    void Synchronize(const std::function<void()>& change) override { change(); }
};

// The production handoff: a queue served by the UI thread.
class HandoffQueue final : public UiHandoff {
  public:
    // `wake` is called (from the worker's thread) after a change was queued; the window wires it
    // to a queued call of ServePending on the UI thread. May be empty.
    explicit HandoffQueue(std::function<void()> wake = {});

    void Synchronize(const std::function<void()>& change) override;

    // UI thread: runs every queued change, in order. Returns how many ran.
    int ServePending();

    // UI thread: serves queued changes until `done()` is true. `done` is re-evaluated after each
    // change and whenever NotifyAll is called.
    void ServeUntil(const std::function<bool()>& done);

    // Any thread: wakes ServeUntil so that it looks at its predicate again.
    void NotifyAll();

    void setWake(std::function<void()> wake);

  private:
    struct Request {
        const std::function<void()>* change;
        bool done = false;
    };
    // UI thread: runs one dequeued change unlocked, then releases its worker.
    void Run(Request* request);
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Request*> m_queue;
    std::function<void()> m_wake;
    // Counts NotifyAll calls, so that a ServeUntil about to sleep cannot miss one.
    unsigned long m_notifications = 0;
};

}  // namespace vk
