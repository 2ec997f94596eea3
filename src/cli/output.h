#pragma once
// How the command line's events reach its output: as a person reads them on a terminal (a line
// for each, and the bench: a line per running port redrawn in place), as lines in a file or pipe,
// or as one JSON object a line. The formatting is pure (cli/output_text.h, cli/output_json.h) but
// for the bench's countdowns, which read a clock; the writer puts it on its own thread
// (cli/output_writer.h).

#include <cstddef>
#include <string>
#include <vector>

#include "base/clock.h"
#include "cli/events.h"

namespace vk::cli {

enum class OutputMode { Terminal, Lines, Json };

struct OutputOptions {
    OutputMode mode = OutputMode::Lines;
    int columns = 80;  // the terminal's width (Terminal mode only)
    // The terminal moves its cursor up a line on request: the bench takes a line per port.
    // Without it the ports share one line.
    bool cursorUp = false;
    bool quiet = false;      // only the summary, and what the operator must know at once
    Clock* clock = nullptr;  // for the countdowns; null: the machine's steady clock
};

// Turns events into the bytes to write. One thread.
class EventFormatter {
  public:
    explicit EventFormatter(const OutputOptions& options);
    EventFormatter(OutputMode mode, int columns);

    std::string Format(const Event& event);
    // True while the bench counts down, so that it is to be redrawn each second.
    bool Counting() const;
    // The bench redrawn as the clock now stands.
    std::string Refresh();
    // What ends the output: the bench cleared, on a terminal.
    std::string Finish();

  private:
    // What a running port's line of the bench shows.
    struct Bench {
        enum class Phase { LoaderStart, Transfer, Verdict, Confirming };
        std::string port;
        Phase phase = Phase::Transfer;
        Progress progress;
        Millis until{0};  // the end of a countdown
        Confirming confirming;
    };

    std::string terminal(const Event& event);
    void track(const Event& event);
    Bench& bench(const std::string& port);
    std::string benchLine(const Bench& bench, std::size_t width);
    std::string compactSegment(const Bench& bench);
    int secondsLeft(const Bench& bench);
    std::string clearBench();
    std::string drawBench();

    OutputOptions m_options;
    Clock& m_clock;
    std::size_t m_columns;
    std::vector<Bench> m_bench;  // the ports whose flash or wait runs, ordered by port
    std::size_t m_drawn = 0;     // one line: its width on the screen
    std::size_t m_lines = 0;     // a line per port: how many are on the screen
    bool m_shortfallTold = false;
};

// Whether port `a` comes before port `b` on the bench: by name, then by number ("COM2" before
// "COM10").
bool PortBefore(const std::string& a, const std::string& b);

}  // namespace vk::cli
