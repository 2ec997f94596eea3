#pragma once
// The updater's command line, read before the application object exists: --help and --version
// must work, and a missing display must be told plainly, on a machine where Qt cannot start.
// Plain C++, no Qt; called on the main thread before anything else.

#include <string>

namespace vk::qt {

enum class Request {
    Run,      // open the window
    Help,     // print HelpText() and end
    Version,  // print VersionText() and end
    Bad,      // an unknown option or a stray argument: CommandLine::error says which
};

struct CommandLine {
    Request request = Request::Run;
    std::string error;
    // Qt's own -platform or -display was given: the display check leaves the choice to Qt.
    bool namesPlatformOrDisplay = false;
};

// Reads argv: the program's options (-h, --help, --version), and Qt's own options, which are
// skipped with their values and left in argv for the application object. The first of --help or
// --version ends the reading.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// True when Qt has somewhere to open the window: DISPLAY or WAYLAND_DISPLAY is set, or a platform
// is named (-platform, -display or QT_QPA_PLATFORM, as the tests do with "offscreen").
bool DisplayReachable(const CommandLine& commandLine);

// The one line on stderr when no display can be used, `reason` saying why (what Qt reported, or
// that no display is set), ending in a newline.
std::string NoDisplayLine(const std::string& reason);

std::string HelpText();
// "vk540-updater 1.0.0 (sample images)", or "(release images)" for supplied ones.
std::string VersionText();  // the version line and the carried images, each ending in a newline

}  // namespace vk::qt
