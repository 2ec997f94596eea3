#pragma once
// How the command line's events reach its output: as a person reads them on a terminal (a line
// for each, and a progress bar redrawn in place), as lines in a file or pipe, or as one JSON
// object a line. The formatting is pure (cli/output_text.h, cli/output_json.h); the writer puts
// it on its own thread (cli/output_writer.h).

#include <cstddef>
#include <string>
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

}  // namespace vk::cli
