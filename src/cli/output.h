#pragma once
// How the command line's events reach its output: as a person reads them on a terminal (a line
// for each, and a progress bar redrawn in place), as lines in a file or pipe, or as one JSON
// object a line. The formatting is pure; the writer puts it on its own thread, so that a
// terminal held with Ctrl+S or a pipe nobody reads never holds up a printer's flash.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/events.h"

namespace vk::cli {

enum class OutputMode { Terminal, Lines, Json };

// Turns events into the bytes to write. One thread.
class EventFormatter {
  public:
    // `columns`: the terminal's width (Terminal mode only).
    EventFormatter(OutputMode mode, int columns);

    std::string Format(const Event& event);
    // What ends the output: the progress line cleared, on a terminal.
    std::string Finish();

  private:
    std::string line(const Event& event) const;
    std::string clearBar();
    std::string drawBar();

    struct Bar {
        std::string port;
        Progress progress;
    };

    OutputMode m_mode;
    std::size_t m_columns;
    std::vector<Bar> m_bars;  // the ports whose transfer runs, in the order they began
    std::size_t m_drawn = 0;  // the width of the bar line on the screen
};

// A box's text on one line: its line breaks become spaces.
std::string OneLine(const std::string& text);
// `text` as a JSON string, quotes included; UTF-8 passes through.
std::string JsonString(const std::string& text);
// One port's part of the progress line, at most `width` characters: a bar, block n/N, the bytes
// per second and the time left. Where they do not all fit, the rate gives way first, then the
// bar, then the time left.
std::string ProgressSegment(const std::string& port, const Progress& progress, std::size_t width);
// What a frame sent to the printer is ("identity query", ...); empty when unknown.
std::string FrameName(const uint8_t* bytes, std::size_t length);

// Writes the events on a thread of its own, in the order they were posted. Post: any thread.
class OutputWriter {
  public:
    // `write` is called on the writer's thread; once it fails nothing more is written.
    OutputWriter(EventFormatter formatter, std::function<bool(const std::string&)> write);
    ~OutputWriter();  // Close
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    void Post(Event event);
    // Writes what is still queued and the end of the output, and ends the thread. Main thread.
    void Close();

  private:
    void Run();

    EventFormatter m_formatter;
    std::function<bool(const std::string&)> m_write;
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Event> m_queue;
    bool m_closing = false;
    std::thread m_thread;
};

}  // namespace vk::cli
