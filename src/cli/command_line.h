#pragma once
// The command line of vk540-cli: a command (list, identify, update), its ports and its flags.
// Plain C++, read on the main thread before anything else.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vk::cli {

// The program's name, as its help, its version and its lines on stderr and in the record say it.
inline constexpr char kProgramName[] = "vk540-cli";

enum class Command {
    List,         // each port name, its device, whether it opens (and the printer there)
    Identify,     // the printer on one port
    Update,       // the printers on one or more ports, each on its own thread
    CheckDevice,  // whether a device path is one the updater takes for a port (nothing opened)
    Help,         // print HelpText() and end
    Version,      // print VersionText() and end
    Bad,          // CommandLine::error says what is wrong
};

inline constexpr int kDefaultConfirmWaitSeconds = 300;
// A wait longer than a working day is a typing error.
inline constexpr int kMostConfirmWaitSeconds = 86400;

struct CommandLine {
    Command command = Command::Bad;
    std::string error;
    // Identify: exactly one; Update: one or more, each named once. A listed name each
    // (serial/port_names.h).
    std::vector<std::string> ports;
    std::string device;             // CheckDevice: the path as given
    bool identify = false;          // list --identify
    bool yes = false;               // update --yes: the confirmation (and the battery warning)
    bool convert = false;           // update --convert: the conversion warning of an older model
    bool allowSameVersion = false;  // update --allow-same-version: the version warning
    bool dryRun = false;            // update --dry-run: stop before the loader command
    bool noConfirm = false;         // update --no-confirm: end at the transfer's verdict
    // update --confirm-wait SECONDS: the most to wait for the printer's restart, in seconds.
    int confirmWaitSeconds = kDefaultConfirmWaitSeconds;
    bool confirmWaitGiven = false;
    bool json = false;     // one JSON object per event
    bool verbose = false;  // -v: the frames and replies, the record's lines
    bool quiet = false;    // -q: only the table at the end
};

// One option of the command line. The parser and the help are both made from the one table of
// them (Options()), so that an option cannot be read one way and described another.
struct Option {
    std::string_view name{};      // "--yes"
    std::string_view argument{};  // what follows it in the help ("SECONDS"); empty for a flag
    std::string_view help{};      // wrapped by the help
    // A flag sets its field; an option with an argument has `read` take the argument (false:
    // the argument is no value of it, and `error` says why).
    bool CommandLine::*flag = nullptr;
    bool (*read)(std::string_view argument, CommandLine& into, std::string& error) = nullptr;
    Command command = Command::Bad;  // the command it belongs to
    char shortName = 0;              // 'y' for -y; 0 for none
    bool global = false;             // belongs to every command instead
};
std::span<const Option> Options();

// Reads argv. Options may stand before or after the command, short flags alone or together
// ("-yq"); "--" ends the options, so that what follows is a port even where it begins with "-".
// A port name is taken in any case ("com3" is COM3). The first of --help or --version ends the
// reading.
CommandLine ParseCommandLine(int argc, const char* const* argv);

std::string HelpText();
// "vk540-cli 1.0.0 (sample images)", or "(release images)" for supplied ones.
std::string VersionText();  // the version line and the carried images, each ending in a newline

}  // namespace vk::cli
