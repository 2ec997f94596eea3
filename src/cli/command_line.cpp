#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "app/about.h"
#include "app/exit_codes.h"
#include "app/main_form.h"
#include "base/version.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "serial/platform_port.h"
#include "serial/port_census.h"
#include "update/firmware_images.h"

namespace vk::cli {
namespace {

// Which command a flag belongs to; the global ones belong to all.
struct Flag {
    std::string_view name;
    bool CommandLine::*member;
    Command command;
    bool global;
};
constexpr Flag kFlags[] = {
    {"--json", &CommandLine::json, Command::List, true},
    {"-v", &CommandLine::verbose, Command::List, true},
    {"--verbose", &CommandLine::verbose, Command::List, true},
    {"--identify", &CommandLine::identify, Command::List, false},
    {"--yes", &CommandLine::yes, Command::Update, false},
    {"--convert", &CommandLine::convert, Command::Update, false},
    {"--allow-same-version", &CommandLine::allowSameVersion, Command::Update, false},
    {"--dry-run", &CommandLine::dryRun, Command::Update, false},
    {"--no-confirm", &CommandLine::noConfirm, Command::Update, false},
};

constexpr std::string_view kConfirmWait = "--confirm-wait";

// Whole seconds, from 1 to kMostConfirmWaitSeconds.
bool ReadSeconds(std::string_view text, int& seconds) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > kMostConfirmWaitSeconds) return false;
    seconds = value;
    return true;
}

constexpr std::pair<std::string_view, Command> kCommands[] = {
    {"list", Command::List},
    {"identify", Command::Identify},
    {"update", Command::Update},
    {"check-device", Command::CheckDevice},
};

std::string_view CommandWord(Command command) {
    for (const auto& [word, known] : kCommands) {
        if (known == command) return word;
    }
    return {};
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    auto bad = [&](std::string error) {
        result.command = Command::Bad;
        result.error = std::move(error);
        return result;
    };
    // Help is given whatever else stands beside it.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "--version") {
            result.command = arg == "--version" ? Command::Version : Command::Help;
            return result;
        }
    }
    bool haveCommand = false;
    bool confirmWaitGiven = false;
    std::vector<const Flag*> given;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == kConfirmWait || arg.starts_with(std::string(kConfirmWait) + "=")) {
            std::string_view value;
            if (arg == kConfirmWait) {
                if (i + 1 >= argc) return bad("--confirm-wait needs a number of seconds");
                value = argv[++i];
            } else {
                value = arg.substr(kConfirmWait.size() + 1);
            }
            if (!ReadSeconds(value, result.confirmWaitSeconds)) {
                return bad("--confirm-wait takes whole seconds from 1 to " +
                           std::to_string(kMostConfirmWaitSeconds) + ", not " + std::string(value));
            }
            confirmWaitGiven = true;
            continue;
        }
        if (arg.starts_with("-")) {
            const auto flag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                           [&](const Flag& f) { return f.name == arg; });
            if (flag == std::end(kFlags)) return bad("unknown option " + std::string(arg));
            result.*(flag->member) = true;
            given.push_back(flag);
            continue;
        }
        if (!haveCommand) {
            const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                            [&](const auto& c) { return c.first == arg; });
            if (known == std::end(kCommands)) {
                return bad("unknown command " + std::string(arg) +
                           ": list, identify, update or check-device");
            }
            result.command = known->second;
            haveCommand = true;
            continue;
        }
        if (result.command == Command::CheckDevice) {
            if (!result.device.empty()) return bad("check-device takes one device");
            result.device = arg;
            continue;
        }
        std::string port = serial::CanonicalPortName(arg);
        if (port.empty() && serial::IsDevicePath(arg)) {
            // A device's path is taken only for what the window itself would open.
            const serial::PortProblem judged = serial::CheckSerialDevice(std::string(arg));
            if (judged != serial::PortProblem::None) {
                return bad(std::string(arg) + " is no port: " + app::PortProblemForRecord(judged));
            }
            port = arg;
        }
        if (port.empty()) {
            return bad(std::string(arg) +
                       " is no port name: COM1 to COM256, or on Linux a serial device's path");
        }
        // Two threads on one line would each take the other's replies, also where two names
        // lead to one device.
        const std::string device = serial::DescribePort(port);
        for (const std::string& named : result.ports) {
            if (named == port) return bad(port + " is named twice");
            if (serial::DescribePort(named) == device && device.rfind('/', 0) == 0) {
                std::string why = port;
                why += " and ";
                why += named;
                why += " are the same device, ";
                why += device;
                return bad(why);
            }
        }
        result.ports.push_back(port);
    }
    if (!haveCommand) return bad("no command: list, identify, update or check-device");
    if (confirmWaitGiven && result.command != Command::Update) {
        return bad("--confirm-wait belongs to update, not to " +
                   std::string(CommandWord(result.command)));
    }
    if (confirmWaitGiven && result.noConfirm) {
        return bad("--confirm-wait and --no-confirm contradict each other");
    }
    for (const Flag* flag : given) {
        if (!flag->global && flag->command != result.command) {
            return bad(std::string(flag->name) + " belongs to " +
                       std::string(CommandWord(flag->command)) + ", not to " +
                       std::string(CommandWord(result.command)));
        }
    }
    switch (result.command) {
        case Command::List:
            if (!result.ports.empty()) return bad("list takes no port: it lists COM1 to COM8");
            break;
        case Command::Identify:
            if (result.ports.size() != 1) return bad("identify takes one port");
            break;
        case Command::Update:
            if (result.ports.empty()) return bad("update needs at least one port");
            break;
        case Command::CheckDevice:
            if (result.device.empty()) return bad("check-device needs a device");
            break;
        default:
            break;
    }
    return result;
}

std::string HelpText() {
    std::string text = std::string("Usage: ") + kProgramName + " [OPTION]... COMMAND [PORT]...\n";
    text +=
        "Finds VK540 receipt printers on the serial ports and rewrites their firmware with the "
        "images it\ncarries (version ";
    text += update::TargetVersion;
    text += R"(), from a terminal or a script.

Commands:
  list [--identify]    each port name COM1 to COM8, the device it leads to and whether it opens,
                       with the reason when it does not and, below the table, what to do about
                       it; --identify adds the model, version and device data of a printer found
                       there
  identify PORT        the printer on PORT: its model and version, whether an update converts it,
                       and the image and version it would get; sends only the identification
  update [--yes] [--convert] [--allow-same-version] [--dry-run] PORT...
                       updates the printer on each PORT, all at the same time, waits for each
                       to be switched off and on and asks it again, and ends with a table of
                       the ports and how each ended
  check-device DEVICE  whether the updater would take DEVICE for a port: a serial line (or a
                       pseudo-terminal), not a file, another device, a console or another
                       program's terminal; nothing is opened (vk540-map-port asks this)

Options of update (the window's questions, answered on the command line):
  --yes                Yes to "Confirma atualização?" (and to the battery warning of a notebook
                       that runs on its battery); without it nothing is sent past the
                       identification: the program says what it would do
  --convert            Yes to the conversion warning: an older S, N or R model is converted to
                       S-x or R-x, which cannot be undone; without it such a printer is left alone
  --allow-same-version Yes to the version warning: the printer has this version or a newer one
  --dry-run            everything up to the printer's loader-speed query, then stop: the command
                       that enters the loader is not sent and nothing is written
  --confirm-wait SECONDS
                       after "Arquivo transferido com sucesso!", wait up to SECONDS (default
                       300) for the printer to be switched off and on, then identify it:
                       confirmed when it gives the new version and the model the image makes
                       it; Ctrl+C ends the wait (not confirmed)
  --no-confirm         end at "Arquivo transferido com sucesso!", without waiting for the
                       printer's restart

Output options:
  --json               one JSON object a line for each event, for other programs
  -v, --verbose        also each frame sent and each reply received, and the record's lines;
                       with list, each port's adapter (name, USB vendor:product, driver)
  -h, --help           this text
  --version            the program's version and whether it carries sample or release images

On a terminal an update shows a bar with the block, the bytes per second and the time left;
otherwise it prints one line for each event. The questions and verdicts are the window's own
Portuguese texts. What is held off from the command that enters a printer's loader until its
verdict depends on the system (Flash, below). A build that carries the sample images writes only
to an emulated printer.

)";
    text += PlatformHelp();
    text += "\nExit status:\n";
    // From exit_codes.h, so that the table cannot drift from what the program returns.
    const std::pair<std::string, const char*> exitRows[] = {
        {std::to_string(app::kExitOk),
         "every update succeeded or its dry run passed; the printer was identified; the list "
         "was made"},
        {std::to_string(app::kExitStartFailed),
         "an update did not begin (\"Tente novamente!\", a sample build and a real port, an "
         "error or a request to end before the loader command): nothing was written"},
        {std::to_string(app::kExitUsage),
         "an unknown option, command or port name, or a port named twice"},
        {std::to_string(app::kExitUpdateAborted),
         "an unexpected error ended an update after the printer entered its loader"},
        {std::to_string(app::kExitRefusedByMissingFlag),
         "refused by a missing flag (--yes, --convert, --allow-same-version): nothing was sent "
         "past the identification"},
        {std::to_string(app::kExitNoPrinter),
         "no printer identified: the port does not open, or nothing there answers as a VK540 "
         "(list --identify: on no port); check-device: the device is no port"},
        {std::to_string(app::kExitNotConfirmed),
         "written but not confirmed: after its restart the printer came back with another "
         "version or model, did not answer within --confirm-wait, or the wait was ended"},
        {std::to_string(app::kExitTransferErrorBase) + "+N",
         "the transfer failed with \"Erro ao transferir arquivo [N].\" (N is 0 to 5); the "
         "printer stays in its loader"},
    };
    constexpr std::size_t kCodeColumn = 6;
    constexpr std::size_t kWidth = 100;
    for (const auto& [code, meaning] : exitRows) {
        std::string line = "  " + code + std::string(kCodeColumn - code.size(), ' ');
        const std::size_t indent = line.size();
        // Wrapped at spaces so that each row reads on an ordinary terminal.
        std::string_view rest = meaning;
        while (!rest.empty()) {
            std::size_t take = rest.size();
            if (line.size() + take > kWidth) {
                take = rest.rfind(' ', kWidth - line.size());
                if (take == std::string_view::npos || take == 0) take = rest.size();
            }
            line += rest.substr(0, take);
            rest.remove_prefix(take);
            while (rest.starts_with(' ')) rest.remove_prefix(1);
            text += line + "\n";
            line = std::string(indent, ' ');
        }
    }
    text +=
        "With several ports the status is the worst of theirs: a printer left in its loader "
        "(4, 10+N),\nthen 1, then 6, then 5, then 9, then 0.\n";
    return text;
}

std::string VersionText() {
    return app::VersionReport(kProgramName);
}

}  // namespace vk::cli
