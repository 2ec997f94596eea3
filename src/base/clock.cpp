/*
 * Implements the steady clock and the latched signal that cuts its waits short; a mutex guards the
 * flag between the raising and the waiting thread.
 */
#include "base/clock.h"

#include <thread>

namespace vk {
namespace {

class SteadyClock final : public Clock {
  public:
    Millis now() override {
        return std::chrono::duration_cast<Millis>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleep(Millis duration) override { std::this_thread::sleep_for(duration); }
    bool waitFor(WakeSignal& signal, Millis limit) override { return signal.waitFor(limit); }
};

}  // namespace

void WakeSignal::raise() {
    {
        std::lock_guard lock(m_mutex);
        m_raised = true;
    }
    // Notified after unlocking, so a woken waiter need not block on the mutex.
    m_raisedChanged.notify_all();
}

bool WakeSignal::consume() {
    std::lock_guard lock(m_mutex);
    const bool raised = m_raised;
    m_raised = false;
    return raised;
}

bool WakeSignal::waitFor(Millis limit) {
    std::unique_lock lock(m_mutex);
    // The predicate ignores spurious wakeups and returns at once if the flag was already raised.
    const bool raised = m_raisedChanged.wait_for(lock, limit, [this] { return m_raised; });
    m_raised = false;
    return raised;
}

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace vk
