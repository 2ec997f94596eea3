/*
 * Turns the words of argv into a CommandLine and builds the help text, both from one static table
 * of options. Parsing goes over argv twice: a first pass looks only for a help or version request,
 * and a second collects the command, its ports or device and the options. Checks that depend on
 * the command, such as which options belong to it and how many ports it takes, wait until the
 * words are read, since options may stand before the command. Errors are not thrown: the result
 * comes back with Command::Bad and a message. The help walks the same table by group and wraps the
 * texts into columns.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>

#include "app/exit_codes.h"
#include "app/texts.h"
#include "base/version.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/narration.h"
#include "serial/platform_port.h"
#include "serial/port_census.h"
#include "system/about.h"
#include "update/firmware_images.h"

namespace vk::cli {
namespace {

// The help's columns: an option's names, then its text from kHelpColumn on, wrapped to kHelpWidth.
constexpr std::size_t kHelpColumn = 23;
constexpr std::size_t kHelpWidth = 100;
constexpr std::string_view kEndOfOptions = "--";

// Whole seconds, from 1 to kMostConfirmWaitSeconds.
bool ReadConfirmWait(std::string_view text, CommandLine& into, std::string& error) {
    // The five-character limit keeps the sum far from overflowing an int: 99999 is the most it can
    // reach, and 86400 has five digits too. Leading zeros count towards the limit, so "00300"
    // gives 300 while "000300" is refused.
    int value = 0;
    bool whole = !text.empty() && text.size() <= 5;
    for (const char c : text) {
        whole = whole && c >= '0' && c <= '9';
        if (whole) value = value * 10 + (c - '0');
    }
    // `into` is written only below this check, so a refused argument leaves the default wait in
    // place.
    if (!whole || value < 1 || value > kMostConfirmWaitSeconds) {
        error = Fill(Tr("takes whole seconds from 1 to {1}, not {2}"),
                     {std::to_string(kMostConfirmWaitSeconds), text});
        return false;
    }
    into.confirmWaitSeconds = value;
    // The value alone cannot show that the option was given, since 300 is also the default.
    // ParseCommandLine needs this to refuse the option beside --no-confirm.
    into.confirmWaitGiven = true;
    return true;
}

// Help and version are answered whatever else the line holds, so they are commands of their own.
constexpr Option kOptions[] = {
    {.name = "--yes",
     .help = "Yes to \"Confirma atualização?\" (and to the battery warning of a notebook that "
             "runs on its battery); without it nothing is sent past the identification: the "
             "program says what it would do",
     .flag = &CommandLine::yes,
     .command = Command::Update,
     .shortName = 'y'},
    {.name = "--convert",
     .help = "Yes to the conversion warning: an older S, N or R model is converted to S-x or "
             "R-x, which cannot be undone; without it such a printer is left alone",
     .flag = &CommandLine::convert,
     .command = Command::Update},
    {.name = "--allow-same-version",
     .help = "Yes to the version warning: the printer has this version or a newer one",
     .flag = &CommandLine::allowSameVersion,
     .command = Command::Update},
    {.name = "--dry-run",
     .help = "everything up to the printer's loader-speed query, then stop: the command that "
             "enters the loader is not sent and nothing is written",
     .flag = &CommandLine::dryRun,
     .command = Command::Update},
    {.name = "--confirm-wait",
     .argument = "SECONDS",
     .help = "after \"Arquivo transferido com sucesso!\", wait up to SECONDS (1 to 86400, default "
             "300) for the printer to be switched off and on, then identify it: confirmed when it "
             "gives the new version and the model the image makes it; Ctrl+C ends the wait (not "
             "confirmed)",
     .read = ReadConfirmWait,
     .command = Command::Update},
    {.name = "--no-confirm",
     .help = "end at \"Arquivo transferido com sucesso!\", without waiting for the printer's "
             "restart",
     .flag = &CommandLine::noConfirm,
     .command = Command::Update},
    {.name = "--identify",
     .help = "the model, version and device data of a printer found on each port that opens",
     .flag = &CommandLine::identify,
     .command = Command::List},
    {.name = "--json",
     .help = "one JSON object a line for each event, for other programs",
     .flag = &CommandLine::json,
     .global = true},
    {.name = "--quiet",
     .help = "only the table at the end, and what must be known at once (a request to end held "
             "back, a hold against sleep refused): no bar and no line for each event",
     .flag = &CommandLine::quiet,
     .shortName = 'q',
     .global = true},
    {.name = "--verbose",
     .help = "also each frame sent and each reply received, and the record's lines; with list, "
             "each port's adapter (name, USB vendor:product, driver)",
     .flag = &CommandLine::verbose,
     .shortName = 'v',
     .global = true},
    {.name = "--help",
     .help = "this text",
     .command = Command::Help,
     .shortName = 'h',
     .global = true},
    {.name = "--version",
     .help = "the program's version and whether it carries sample or release images",
     .command = Command::Version,
     .global = true},
};

// Compares the whole name, dashes included, so the caller cuts off any "=value" first and
// abbreviations are not found. It is constexpr so that the static_assert on kContradictions can
// call it. The pointer leads into the static table and stays valid for the whole run.
constexpr const Option* LongOption(std::string_view name) {
    for (const Option& option : kOptions) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// Flags that contradict each other, by name.
constexpr std::pair<std::string_view, std::string_view> kContradictions[] = {
    {"--quiet", "--verbose"},
};
// ParseCommandLine follows LongOption(...)->flag for both names of a pair without a null check.
// This stops the build when a name is misspelt or belongs to an option that sets no flag.
static_assert(std::all_of(std::begin(kContradictions), std::end(kContradictions),
                          [](const auto& pair) {
                              return LongOption(pair.first) != nullptr &&
                                     LongOption(pair.first)->flag != nullptr &&
                                     LongOption(pair.second) != nullptr &&
                                     LongOption(pair.second)->flag != nullptr;
                          }),
              "a contradiction names two flags of the table");

const Option* ShortOption(char name) {
    for (const Option& option : kOptions) {
        // 0 marks an option without a short form, so it must not count as a letter to match.
        if (option.shortName != 0 && option.shortName == name) return &option;
    }
    return nullptr;
}

// `head` and then `text` wrapped at spaces from `column` on, so that each row reads on an ordinary
// terminal; a head that reaches the column stands on a line of its own.
std::string HelpRow(std::string head, std::size_t column, std::string_view text) {
    std::string rows;
    std::string line = std::move(head);
    // The extra 1 keeps at least one space between head and text. At column 23 the 22 characters
    // of "  --allow-same-version" still share the row, while "  --confirm-wait SECONDS", with 24,
    // goes on a line of its own.
    if (line.size() + 1 > column) {
        rows += line + "\n";
        line.clear();
    }
    line.resize(column, ' ');
    // Rows that hold text are written only inside this loop, so `text` must not be empty: a head
    // short enough to share its row would not appear at all.
    while (!text.empty()) {
        std::size_t take = text.size();
        if (line.size() + take > kHelpWidth) {
            // A break may fall exactly at the room's end. With 23 columns used, 77 are left, and a
            // space at index 77 lets 77 characters fill the row to 100; the space itself is
            // dropped below.
            take = text.rfind(' ', kHelpWidth - line.size());
            // Without a usable space the whole remaining text goes out in one row, even past the
            // width. It takes text.size() and not npos because remove_prefix must not be asked for
            // more than the view holds.
            if (take == std::string_view::npos || take == 0) take = text.size();
        }
        line += text.substr(0, take);
        text.remove_prefix(take);
        while (text.starts_with(' ')) text.remove_prefix(1);
        rows += line + "\n";
        // Continuation rows start with blanks up to the column, so they line up under the first
        // row's text. The blanks prepared after the last row are never written.
        line = std::string(column, ' ');
    }
    return rows;
}

// The options of one part of the help, in the table's order.
std::string OptionRows(bool global, Command command) {
    std::string rows;
    for (const Option& option : kOptions) {
        // For the global group `command` is ignored, which is why HelpText can pass Command::Bad
        // there. It also puts --help and --version among the output options, although their
        // entries carry commands of their own.
        if (option.global != global || (!global && option.command != command)) continue;
        std::string head = "  ";
        // The braces make a two-character string from the dash and the letter, giving a head such
        // as "  -y, --yes".
        if (option.shortName != 0) head += std::string{'-', option.shortName} + ", ";
        head += option.name;
        if (!option.argument.empty()) head += " " + std::string(option.argument);
        rows += HelpRow(head, kHelpColumn, option.help);
    }
    return rows;
}

// The parser matches these words exactly, case included, and CommandWord reads them back for
// messages. The texts for a missing or unknown command list the same words by hand, so a new
// command has to be added there as well.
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
    // Help, Version and Bad have no word on the command line and give an empty view.
    return {};
}

}  // namespace

std::span<const Option> Options() {
    return kOptions;
}

// Reads the words left to right and stops at the first error, so one message is reported even when
// several things are wrong. Checks within a word come first, then the options against the command,
// then contradictions between flags, and last the number of ports or the device. The result's
// command is Bad exactly when an error was set.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    // Records the error in `result` itself and also returns a copy. Callers can therefore write
    // `return bad(...)`, while `take` drops the copy, returns false and leaves its caller to
    // return `result`.
    auto bad = [&](std::string error) {
        result.command = Command::Bad;
        result.error = std::move(error);
        return result;
    };
    // Help is given whatever else stands beside it, up to the end of the options.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == kEndOfOptions) break;
        const Option* option =
            arg.size() == 2 && arg[0] == '-' ? ShortOption(arg[1]) : LongOption(arg);
        // Because this pass runs before any error can be raised, "update --bogus --help" gives the
        // help and not a complaint about --bogus.
        if (option != nullptr &&
            (option->command == Command::Help || option->command == Command::Version)) {
            result.command = option->command;
            return result;
        }
    }
    bool haveCommand = false;
    bool optionsEnded = false;
    // The options in the order given, kept because the command may still be unknown when they are
    // read, as in "--yes update COM3". The pointers lead into the static table.
    std::vector<const Option*> given;
    // Applies one option, for the long and the short form alike. `i` is passed by reference
    // because an option whose argument is the next word moves the caller's loop past that word.
    // False means that `result` already holds the error.
    auto take = [&](const Option& option, std::optional<std::string_view> argument,
                    int& i) -> bool {
        given.push_back(&option);
        if (option.flag != nullptr) {
            // Catches a flag written with a value, such as "--yes=1". Even an empty value,
            // "--yes=", counts as one, since the optional is set.
            if (argument) {
                bad(Fill(Tr("{1} takes no argument"), {option.name}));
                return false;
            }
            result.*(option.flag) = true;
            return true;
        }
        if (!argument) {
            if (i + 1 >= argc) {
                bad(Fill(Tr("{1} needs {2}"), {option.name, option.argument}));
                return false;
            }
            // The next word is taken whatever it looks like: in "--confirm-wait --json COM3" the
            // argument is "--json", which ReadConfirmWait then refuses.
            argument = argv[++i];
        }
        std::string error;
        if (!option.read(*argument, result, error)) {
            // The reading function does not know which option it serves, so its message is put
            // behind the option's name here.
            bad(std::string(option.name) + ": " + error);
            return false;
        }
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsEnded && arg == kEndOfOptions) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            // Without an "=" the position is npos and substr gives the whole word.
            // "--confirm-wait=60" is looked up as "--confirm-wait" with "60" as its argument;
            // "--confirm-wait=" passes on an empty argument, which ReadConfirmWait refuses.
            const Option* option = LongOption(arg.substr(0, equals));
            if (option == nullptr) return bad(Fill(Tr("unknown option {1}"), {arg}));
            std::optional<std::string_view> argument;
            if (equals != std::string_view::npos) argument = arg.substr(equals + 1);
            if (!take(*option, argument, i)) return result;
            continue;
        }
        // The length test lets a lone "-" through to the words below, where it is judged as a
        // command, a device or a port.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // Short flags together ("-yq"); one that takes an argument takes the next word.
            for (std::size_t at = 1; at < arg.size(); ++at) {
                const Option* option = ShortOption(arg[at]);
                if (option == nullptr) {
                    const std::string flag{'-', arg[at]};
                    // The whole word is named only when it holds several letters: "-yx" is
                    // reported as -x in -yx, but "-x" just as -x.
                    return bad(arg.size() > 2 ? Fill(Tr("unknown option {1} in {2}"), {flag, arg})
                                              : Fill(Tr("unknown option {1}"), {flag}));
                }
                if (option->flag == nullptr && at + 1 != arg.size()) {
                    return bad(Fill(Tr("{1} takes its {2} as the next word"),
                                    {option->name, option->argument}));
                }
                if (!take(*option, std::nullopt, i)) return result;
            }
            continue;
        }
        // The first word that is no option must be the command, also after "--". Later words are
        // judged by that command, so a port can never stand before it.
        if (!haveCommand) {
            const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                            [&](const auto& c) { return c.first == arg; });
            if (known == std::end(kCommands)) {
                return bad(
                    Fill(Tr("unknown command {1}: list, identify, update or check-device"), {arg}));
            }
            result.command = known->second;
            haveCommand = true;
            continue;
        }
        // Handled before the port checks, since a device to be judged may well be one that they
        // would refuse. The path is stored as given.
        if (result.command == Command::CheckDevice) {
            if (!result.device.empty()) return bad(Tr("check-device takes one device"));
            result.device = arg;
            continue;
        }
        // An empty result means that the word is no port name. It may then still be a device path,
        // which is judged below and kept as it was typed.
        std::string port = serial::CanonicalPortName(arg);
        if (port.empty() && serial::IsDevicePath(arg)) {
            // A device's path is taken only for what the window itself would open.
            const serial::PortProblem judged = serial::CheckSerialDevice(std::string(arg));
            if (judged != serial::PortProblem::None) {
                return bad(
                    Fill(Tr("{1} is no port: {2}"), {arg, app::PortProblemForRecord(judged)}));
            }
            port = arg;
        }
        if (port.empty()) {
            return bad(
                Fill(Tr("{1} is no port name: COM1 to COM256, or on Linux a serial device's path"),
                     {arg}));
        }
        // Two threads on one line would each take the other's replies, also where two names
        // lead to one device.
        const std::string device = serial::DescribePort(port);
        for (const std::string& named : result.ports) {
            if (named == port) return bad(Fill(Tr("{1} is named twice"), {port}));
            // Two descriptions count as one device only when they begin with "/", that is, when
            // they are paths; other descriptions may be alike without naming the same device. The
            // rfind from position 0 is a test for that first character.
            if (serial::DescribePort(named) == device && device.rfind('/', 0) == 0) {
                return bad(Fill(Tr("{1} and {2} are the same device, {3}"), {port, named, device}));
            }
        }
        result.ports.push_back(port);
    }
    if (!haveCommand) return bad(Tr("no command: list, identify, update or check-device"));
    for (const Option* option : given) {
        // This has to wait until the loop over argv is done, when the command is certain. "list
        // --yes" ends here, because --yes belongs to update.
        if (!option->global && option->command != result.command) {
            return bad(
                Fill(Tr("{1} belongs to {2}, not to {3}"),
                     {option->name, CommandWord(option->command), CommandWord(result.command)}));
        }
    }
    for (const auto& [first, second] : kContradictions) {
        if (result.*(LongOption(first)->flag) && result.*(LongOption(second)->flag)) {
            return bad(Fill(Tr("{1} and {2} contradict each other"), {first, second}));
        }
    }
    // --confirm-wait sets no flag of the table, so kContradictions cannot hold this pair and it is
    // checked by hand.
    if (result.confirmWaitGiven && result.noConfirm) {
        return bad(
            Fill(Tr("{1} and {2} contradict each other"), {"--confirm-wait", "--no-confirm"}));
    }
    // Words were accepted as ports without regard to their number, so the counts are settled here.
    // "list COM3" passes the port checks above and is refused only now.
    switch (result.command) {
        case Command::List:
            if (!result.ports.empty()) return bad(Tr("list takes no port: it lists COM1 to COM8"));
            break;
        case Command::Identify:
            if (result.ports.size() != 1) return bad(Tr("identify takes one port"));
            break;
        case Command::Update:
            if (result.ports.empty()) return bad(Tr("update needs at least one port"));
            break;
        case Command::CheckDevice:
            // Also reached when the device was given as an empty word, which leaves the field
            // empty.
            if (result.device.empty()) return bad(Tr("check-device needs a device"));
            break;
        // Not reached by Help or Version, which returned from the first pass; a command word from
        // kCommands always leads to one of the cases above.
        default:
            break;
    }
    return result;
}

std::string HelpText() {
    std::string text =
        std::string("Usage: ") + kProgramName + " [OPTION]... COMMAND [--] [PORT]...\n";
    text +=
        "Finds VK540 receipt printers on the serial ports and rewrites their firmware with the "
        "images it\ncarries (version ";
    text += update::TargetVersion;
    // The raw string's text begins with the parenthesis that closes "(version ". A parenthesis
    // ends such a string only when a quotation mark follows it directly, so the text may hold
    // parentheses but not that pair.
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
)";
    text += OptionRows(false, Command::Update);
    text += "\nOptions of list:\n";
    text += OptionRows(false, Command::List);
    text += "\nOutput options:\n";
    text += OptionRows(true, Command::Bad);
    text += R"(
Short flags may go together (-yq); -- ends the options, so that every word after it is the
command or a port, even one that begins with -. Where standard input is a terminal, a question
whose flag is missing is asked there (S or N; an empty line takes the capital letter's answer);
without one, or with --json, one refusal names every flag still missing. Ctrl+C before the
command that enters the loader stops each printer there, and the run ends with its table.

On a terminal an update shows a bar with the block, the bytes per second and the time left;
otherwise it prints one line for each event. The questions and verdicts are the window's own
Portuguese texts. What is held off from the command that enters a printer's loader until its
verdict depends on the system (Flash, below). A build that carries the sample images writes only
to an emulated printer.

)";
    text += PlatformHelp();
    text += "\nExit status:\n";
    // From exit_codes.h, so that the table cannot drift from what the program returns.
    const std::pair<std::string, std::string> exitRows[] = {
        {std::to_string(app::kExitOk),
         "every update succeeded or its dry run passed; the printer was identified; the list "
         "was made"},
        {std::to_string(app::kExitStartFailed),
         std::string("an update did not begin (\"") + app::kTryAgain +
             "\", a sample build and a real port, an error or a request to end before the "
             "loader command): nothing was written"},
        {std::to_string(app::kExitUsage),
         "an unknown option, command or port name, or a port named twice"},
        {std::to_string(app::kExitUpdateAborted),
         "an unexpected error ended an update after the printer entered its loader"},
        {std::to_string(app::kExitRefusedByMissingFlag),
         "refused by a missing flag (--yes, --convert, --allow-same-version), or answered N on "
         "the terminal: nothing was sent past the identification"},
        {std::to_string(app::kExitNoPrinter),
         "no printer identified: nothing on the port answers as a VK540 (list --identify: on no "
         "port); check-device: the device is no port"},
        {std::to_string(app::kExitPortUnusable),
         "the port does not open: it is absent, another program holds it, or it may not be "
         "opened; nothing was sent"},
        {std::to_string(app::kExitNotConfirmed),
         "written but not confirmed: after its restart the printer came back with another "
         "version or model, did not answer within --confirm-wait, or the wait was ended"},
        {std::to_string(app::kExitTransferErrorBase) + "+N",
         "the transfer failed with \"Erro ao transferir arquivo [N].\" (N is 0 to 5); the "
         "printer stays in its loader"},
    };
    constexpr std::size_t kCodeColumn = 8;
    // Eight columns hold the widest head: with a base of 10, "  10+N" has six characters and
    // leaves two blanks before the meaning.
    for (const auto& [code, meaning] : exitRows) text += HelpRow("  " + code, kCodeColumn, meaning);
    // The codes in this ranking are written out as digits, unlike the table's, so a changed
    // constant in exit_codes.h must be carried over here by hand.
    text +=
        "With several ports the status is the worst of theirs: a printer left in its loader "
        "(4, 10+N),\nthen 1, then 8, then 6, then 5, then 9, then 0.\n";
    return text;
}

std::string VersionText() {
    return system::VersionReport(kProgramName);
}

}  // namespace vk::cli
