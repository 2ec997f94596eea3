#include "cli/output_writer.h"

#include <utility>

namespace vk::cli {

OutputWriter::OutputWriter(EventFormatter formatter, std::function<bool(const std::string&)> write)
    : m_formatter(std::move(formatter)), m_write(std::move(write)), m_thread([this] { Run(); }) {}

OutputWriter::~OutputWriter() {
    Close();
}

void OutputWriter::Post(Event event) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(event));
    }
    m_posted.notify_one();
}

void OutputWriter::Close() {
    {
        std::lock_guard lock(m_mutex);
        if (m_closing && !m_thread.joinable()) return;
        m_closing = true;
    }
    m_posted.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void OutputWriter::Run() {
    bool writable = true;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_posted.wait(lock, [this] { return m_closing || !m_queue.empty(); });
        if (m_queue.empty()) break;  // closing, and all written
        Event event = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        // Formatted even when nothing can be written any more, so that its state stays whole.
        const std::string text = m_formatter.Format(event);
        if (writable && !text.empty()) writable = m_write(text);
        lock.lock();
    }
    lock.unlock();
    const std::string end = m_formatter.Finish();
    if (writable && !end.empty()) m_write(end);
}

}  // namespace vk::cli
