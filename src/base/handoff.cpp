#include "base/handoff.h"

namespace vk {

HandoffQueue::HandoffQueue(std::function<void()> wake) : m_wake(std::move(wake)) {}

void HandoffQueue::setWake(std::function<void()> wake) {
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
}

void HandoffQueue::Synchronize(const std::function<void()>& change) {
    Request request{&change};
    std::function<void()> wake;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(&request);
        wake = m_wake;
    }
    // A UI thread already inside ServeUntil sleeps on the same condition.
    m_changed.notify_all();
    // Outside the lock: the window's wake posts an event and must not wait on us.
    if (wake) wake();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return request.done; });
}

void HandoffQueue::Run(Request* request) {
    // Unlocked: a change may take its time, and other workers must still be able to queue.
    (*request->change)();
    {
        std::lock_guard lock(m_mutex);
        request->done = true;
    }
    m_changed.notify_all();
}

int HandoffQueue::ServePending() {
    int served = 0;
    for (;;) {
        Request* request = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) return served;
            request = m_queue.front();
            m_queue.pop_front();
        }
        Run(request);
        ++served;
    }
}

void HandoffQueue::ServeUntil(const std::function<bool()>& done) {
    for (;;) {
        unsigned long seen = 0;
        {
            std::lock_guard lock(m_mutex);
            seen = m_notifications;
        }
        if (done()) return;
        Request* request = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_queue.empty() || m_notifications != seen; });
            if (m_queue.empty()) continue;  // notified: look at the predicate again
            request = m_queue.front();
            m_queue.pop_front();
        }
        Run(request);
    }
}

void HandoffQueue::NotifyAll() {
    {
        std::lock_guard lock(m_mutex);
        ++m_notifications;
    }
    m_changed.notify_all();
}

}  // namespace vk
