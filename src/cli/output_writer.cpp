#include "cli/output_writer.h"

#include <utility>

#include "cli/output_text.h"

namespace vk::cli {
namespace {

constexpr Millis kCountdownStep{1000};

// What a person must still learn when the output is gone: how each port ended, and the listing
// that was asked for.
bool IsVerdict(const EventBody& body) {
    if (std::holds_alternative<Listing>(body)) return true;
    return std::holds_alternative<Concluded>(body) ||
           std::holds_alternative<ConfirmationEnded>(body) ||
           std::holds_alternative<Refused>(body) || std::holds_alternative<Stopped>(body) ||
           std::holds_alternative<Failed>(body) || std::holds_alternative<HeldBack>(body) ||
           std::holds_alternative<NoPrinter>(body) || std::holds_alternative<Summary>(body);
}

}  // namespace

OutputWriter::OutputWriter(EventFormatter formatter, Write write, Write fallback)
    : m_formatter(std::move(formatter)),
      m_write(std::move(write)),
      m_fallback(std::move(fallback)),
      m_thread([this] { Run(); }) {}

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
    std::unique_lock lock(m_mutex);
    for (;;) {
        // While the bench counts down it is redrawn each second.
        const bool posted = m_posted.wait_for(lock, kCountdownStep,
                                              [this] { return m_closing || !m_queue.empty(); });
        if (!posted) {
            lock.unlock();
            if (m_writable && m_formatter.Counting()) {
                const std::string text = m_formatter.Refresh();
                if (!text.empty()) m_writable = m_write(text);
            }
            lock.lock();
            continue;
        }
        if (m_queue.empty()) break;  // closing, and all written
        Event event = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        show(event);
        lock.lock();
    }
    lock.unlock();
    const std::string end = m_formatter.Finish();
    if (m_writable && !end.empty()) m_write(end);
}

void OutputWriter::show(const Event& event) {
    // Formatted even when nothing can be written any more, so that its state stays whole.
    const std::string text = m_formatter.Format(event);
    const bool shortfall = std::holds_alternative<GuardShortfall>(event.body);
    if (m_writable && !text.empty()) {
        m_writable = m_write(text);
        if (!m_writable && m_fallback) {
            m_fallbackWritable = m_fallback(std::string(Tr(kOutputGoneText)) + "\n");
        }
        if (m_writable) {
            m_shortfallTold = m_shortfallTold || shortfall;
            return;
        }
    }
    if (m_writable || !m_fallback || !m_fallbackWritable) return;
    // A computer that may fall asleep during the flash is what the operator must know before
    // it begins, as much as a verdict; it is the computer's, so it is told once.
    if (shortfall) {
        if (m_shortfallTold) return;
        m_shortfallTold = true;
    } else if (!IsVerdict(event.body)) {
        return;
    }
    m_fallbackWritable = m_fallback(EventText(event));
}

}  // namespace vk::cli
