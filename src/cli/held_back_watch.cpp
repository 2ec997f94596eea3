/*
 * Polls a question on a thread of its own; the first true answer is told once and ends the thread.
 */
#include "cli/held_back_watch.h"

#include <utility>

namespace vk::cli {

HeldBackWatch::HeldBackWatch(std::function<bool()> heldBack, std::function<void()> tell,
                             Millis step)
    : m_heldBack(std::move(heldBack)), m_tell(std::move(tell)), m_step(step) {
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stopped.wait_for(lock, m_step, [this] { return m_stop; })) {
            // The callbacks run without the mutex, so Stop can set m_stop meanwhile; its join
            // still waits for them to return.
            lock.unlock();
            const bool held = m_heldBack();
            if (held) m_tell();
            lock.lock();
            if (held) return;
        }
    });
}

HeldBackWatch::~HeldBackWatch() {
    Stop();
}

void HeldBackWatch::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace vk::cli
