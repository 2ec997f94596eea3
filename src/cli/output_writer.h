#pragma once
// The output on a thread of its own, so that a terminal held with Ctrl+S or a pipe nobody reads
// never holds up a printer's flash.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "cli/events.h"
#include "cli/output.h"

namespace vk::cli {

// Writes the events on a thread of its own, in the order they were posted. Post: any thread.
class OutputWriter {
  public:
    using Write = std::function<bool(const std::string&)>;
    // `write` is called on the writer's thread; once it fails nothing more is written there, and
    // the verdicts go to `fallback` (standard error) as lines, where it is given.
    OutputWriter(EventFormatter formatter, Write write, Write fallback = {});
    ~OutputWriter();  // Close
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    void Post(Event event);
    // Writes what is still queued and the end of the output, and ends the thread. Main thread.
    void Close();

  private:
    void Run();
    void show(const Event& event);

    EventFormatter m_formatter;
    Write m_write;
    Write m_fallback;
    bool m_writable = true;
    bool m_fallbackWritable = true;
    bool m_shortfallTold = false;  // the hold against sleep's shortfall reached the operator
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Event> m_queue;
    bool m_closing = false;
    std::thread m_thread;
};

}  // namespace vk::cli
