/*
 * Turns argv into one request and builds the texts the program prints without a window.
 * ParseCommandLine walks the arguments left to right and stops at the first one that settles the
 * request, so an error found earlier wins over a later --help. Its result then feeds
 * DisplayReachable, which looks only at settings and never tries to connect. Nothing is kept
 * between calls, and argv is only read.
 */
#include "qt/command_line.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/exit_codes.h"
#include "base/version.h"
#include "system/about.h"
#include "update/firmware_images.h"

namespace vk::qt {

using namespace vk::app;  // the exit codes

namespace {

constexpr char kProgramName[] = "vk540-updater";

// Qt's documented options, as QGuiApplication and QApplication take them from argv. Qt also
// accepts each with two dashes. Those that take a value take it as the next argument; the style
// options and the QML debugger also as "-option=value".
constexpr std::string_view kQtValueOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "name",
};
// These take no value, so the argument after one is judged on its own.
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb"};
// Matched against the part before "=". Two of the names also stand in kQtValueOptions, so "-style
// fusion" and "-style=fusion" both pass, while a bare "-qmljsdebugger" is refused.
constexpr std::string_view kQtAssignedOptions[] = {"style", "stylesheet", "qmljsdebugger"};

// Whole names only, case included: "plat" does not match "platform".
bool IsOneOf(std::string_view name, const auto& table) {
    for (std::string_view known : table)
        if (name == known) return true;
    return false;
}

// A variable set to an empty string counts as not set.
bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    // Fills the shared result and returns a copy of it, so a caller can refuse and leave in one
    // statement.
    auto bad = [&](std::string error) {
        result.request = Request::Bad;
        result.error = std::move(error);
        return result;
    };
    // Starts past the program's own name; with no further arguments the request stays Run.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Compared with the dashes in place, so "--h" or "-help" is not help and ends as an
        // unknown option.
        if (arg == "-h" || arg == "--help") {
            result.request = Request::Help;
            return result;
        }
        if (arg == "--version") {
            result.request = Request::Version;
            return result;
        }
        // The size is tested first, so an empty argument is never indexed. A lone "-" is refused
        // here too, while "--" leaves an empty name and is refused as unknown below.
        if (arg.size() < 2 || arg[0] != '-') return bad("unexpected argument " + std::string(arg));
        // Qt's options, with one dash or two.
        std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
        if (IsOneOf(name, kQtFlags)) continue;
        if (IsOneOf(name, kQtValueOptions)) {
            if (i + 1 >= argc) return bad(std::string(arg) + " needs a value");
            // Steps over the value so that it is not read as an option: in "-platform --help" the
            // second word is the platform's value.
            ++i;
            if (name == "platform" || name == "display") result.namesPlatformOrDisplay = true;
            continue;
        }
        // For "-style=fusion" eq is 5 and the name looked up is "style"; "-platform=offscreen"
        // fails the lookup and is refused.
        if (auto eq = name.find('=');
            eq != std::string_view::npos && IsOneOf(name.substr(0, eq), kQtAssignedOptions))
            continue;
        return bad("unknown option " + std::string(arg));
    }
    return result;
}

bool DisplayReachable(const CommandLine& commandLine) {
    return commandLine.namesPlatformOrDisplay || IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") ||
           IsSet("WAYLAND_DISPLAY");
}

std::string NoDisplayLine(const std::string& reason) {
    return std::string(kProgramName) + ": no graphical display (" + reason +
           "); start it on a desktop\n";
}

std::string HelpText() {
    std::string text = std::string("Usage: ") + kProgramName + " [OPTION]...\n";
    text +=
        "Identifies a VK540 receipt printer on a serial port and rewrites its firmware with "
        "the image it\ncarries (version ";
    text += update::TargetVersion;
    text += R"(), in a window: it needs a graphical display.

Options:
  -h, --help     this text
  --version      the program's version and whether it carries sample or release images
Qt's own options (-platform NAME, -display HOST:N, -style NAME, ...) are passed on to Qt.

Ports: the window lists the names COM1 to COM8 that open. COMn is the device that the symbolic
link $XDG_CONFIG_HOME/vk540-updater/ports/COMn points to (default ~/.config/vk540-updater/...);
without a link COM1-COM4 are /dev/ttyS0-3, COM5-COM6 /dev/ttyUSB0-1, COM7-COM8 /dev/ttyACM0-1.
Each name that cannot be used is named on stderr at start-up with its device and reason; when
none opens, a box lists them. No permission: join the group dialout (sudo usermod -aG dialout
$USER), then log out and in. A port in use: close the program that holds it.

Record: every update, identification and port that would not open is appended, with its time
(UTC), to $XDG_STATE_HOME/vk540-updater/updates.log (default ~/.local/state/vk540-updater/...).

Exit status:
)";
    // From exit_codes.h, so that the table cannot drift from what the program returns.
    const std::pair<std::string, const char*> exitRows[] = {
        {std::to_string(kExitOk), "the update succeeded, or the window was closed"},
        {std::to_string(kExitStartFailed), "the start failed (the error was shown in a box)"},
        {std::to_string(kExitUsage), "an unknown option or argument"},
        {std::to_string(kExitNoDisplay),
         "no graphical display: none is set, or the one set cannot be reached"},
        {std::to_string(kExitUpdateAborted),
         "an unexpected error ended an update after the printer entered its loader"},
        {std::to_string(kExitAlreadyRunning),
         "another updater is already open (a box said so; it was asked to come to the front)"},
        {std::to_string(kExitTransferErrorBase) + "+N",
         "the transfer failed with \"Erro ao transferir arquivo [N].\" (N is 0 to 5)"},
    };
    // Must be at least as long as the longest code: the padding below is an unsigned subtraction,
    // which would wrap to a huge count. A one-digit code gets five spaces.
    constexpr std::size_t kCodeColumn = 6;
    for (const auto& [code, meaning] : exitRows)
        text += "  " + code + std::string(kCodeColumn - code.size(), ' ') + meaning + "\n";
    return text;
}

std::string VersionText() {
    return system::VersionReport(kProgramName);
}

}  // namespace vk::qt
