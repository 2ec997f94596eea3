#include "base/worker_thread.h"

namespace vk {

WorkerThread::~WorkerThread() {
    // A derived class waits for its own run before its members go; this is the last guard, and it
    // serves the handoff so that a run blocked in Synchronize can still reach its end.
    if (m_thread.joinable()) {
        Terminate();
        WaitFor();
    }
}

void WorkerThread::Start() {
    m_thread = std::thread([this] {
        Execute();
        m_finished.store(true, std::memory_order_release);
        // WaitFor sleeps in ServeUntil; make it look at Finished() again.
        m_handoff.NotifyAll();
    });
}

void WorkerThread::WaitFor() {
    if (!m_thread.joinable()) return;
    m_handoff.ServeUntil([this] { return Finished(); });
    m_thread.join();
}

}  // namespace vk
