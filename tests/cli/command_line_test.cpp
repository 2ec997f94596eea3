// What the command line makes of its arguments, and the one exit status of several ports.

#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/exit_status.h"

namespace vk::cli {
namespace {

// Checks how ParseCommandLine turns an argument list into a CommandLine, how Settings carries that
// line over to the jobs, and how WorstExitCode folds the codes of several ports into one. Two
// tables of cases drive parameterized tests, one for parsing and one for exit codes. The option
// tests work from a second, hand-written table of flags and compare it with Options() and
// HelpText() in both directions. The last test covers the confirmation's wait and its refusals. A
// refused line is recognised by Command::Bad and a piece of its error text.
struct ParseCase {
    const char* name;
    std::vector<const char*> args;
    Command command;
    // Expected names in the order they were given and in upper case, whatever case was typed:
    // "com9" must come back as "COM9". Not compared when the command is Bad.
    std::vector<std::string> ports;
    // The flags set, by name; each of the others must be clear.
    std::vector<std::string> flags;
    std::string error;  // a piece of the error, for Bad
};
// GoogleTest finds this overload by the argument's namespace and prints the case's name in its
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// Turns the flag fields into a list of names, so that one comparison shows both a missing flag and
// an unexpected one. The names come in the order of the array below, not of the arguments, and the
// expected lists must follow it: "--dry-run --yes" is expected as {"yes", "dry"}. noConfirm is not
// in the array; the flag table further down covers it.
std::vector<std::string> FlagsOf(const CommandLine& line) {
    std::vector<std::string> flags;
    const std::pair<const char*, bool> all[] = {
        {"identify", line.identify},     {"yes", line.yes},     {"convert", line.convert},
        {"same", line.allowSameVersion}, {"dry", line.dryRun},  {"json", line.json},
        {"verbose", line.verbose},       {"quiet", line.quiet},
    };
    for (const auto& [name, set] : all) {
        if (set) flags.push_back(name);
    }
    return flags;
}

// An empty fixture: it only ties the parameter type to the tests and to the cases instantiated
// under the same name.
class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReadsTheCommandItsPortsAndFlags) {
    const ParseCase& c = GetParam();
    // The parser expects the program's name in front, as main receives it, so the cases list only
    // the words after it.
    std::vector<const char*> argv{"vk540-cli"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    // The parser's own error is printed on a mismatch, which tells why a line expected to be good
    // was refused.
    EXPECT_EQ(line.command, c.command) << line.error;
    // A refused line is judged by its error alone. The ports and flags of such a case are left
    // empty in the table and say nothing about what the parser had read before it gave up.
    if (c.command == Command::Bad) {
        EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
        return;
    }
    // The vectors are compared element by element, so order counts: "update COM2 COM1" must keep
    // COM2 first.
    EXPECT_EQ(line.ports, c.ports);
    EXPECT_EQ(FlagsOf(line), c.flags);
    // The expected device is not a field of the case but its last argument, so a CheckDevice case
    // that succeeds must end with the device.
    if (c.command == Command::CheckDevice) {
        EXPECT_EQ(line.device, c.args.back());
    }
}

// The lambda at the end makes each case's name part of its test's name, so names must be unique
// within the table and hold no spaces or punctuation. Cases that sit at a limit come in pairs:
// COM256 is taken and COM257 refused. "COM1 com1" counts as the same port twice, since case is
// folded before the comparison.
INSTANTIATE_TEST_SUITE_P(
    Cases, Parse,
    testing::Values(
        ParseCase{"List", {"list"}, Command::List, {}, {}, ""},
        ParseCase{"ListIdentify", {"list", "--identify"}, Command::List, {}, {"identify"}, ""},
        ParseCase{"IdentifyAnyCaseOptionFirst",
                  {"--json", "identify", "com3"},
                  Command::Identify,
                  {"COM3"},
                  {"json"},
                  ""},
        ParseCase{"UpdateSeveralPortsInOrder",
                  {"update", "--yes", "COM2", "COM1", "-v"},
                  Command::Update,
                  {"COM2", "COM1"},
                  {"yes", "verbose"},
                  ""},
        ParseCase{"UpdateEveryFlag",
                  {"update", "--dry-run", "--yes", "--convert", "--allow-same-version", "--verbose",
                   "COM8"},
                  Command::Update,
                  {"COM8"},
                  {"yes", "convert", "same", "dry", "verbose"},
                  ""},
        ParseCase{"HelpWins", {"update", "COM999", "--help"}, Command::Help, {}, {}, ""},
        ParseCase{"VersionWins", {"--version", "bogus"}, Command::Version, {}, {}, ""},
        ParseCase{"NoCommand", {"--json"}, Command::Bad, {}, {}, "no command"},
        ParseCase{"UnknownCommand", {"flash", "COM1"}, Command::Bad, {}, {}, "unknown command"},
        ParseCase{"UnknownOption",
                  {"update", "--force", "COM1"},
                  Command::Bad,
                  {},
                  {},
                  "unknown option --force"},
        ParseCase{"PortsAboveTheList",
                  {"update", "com9", "COM256"},
                  Command::Update,
                  {"COM9", "COM256"},
                  {},
                  ""},
        ParseCase{"NotAPortName", {"update", "COM257"}, Command::Bad, {}, {}, "COM257 is no port"},
        ParseCase{"NoPortNameAtAll", {"identify", "COM01"}, Command::Bad, {}, {}, "no port name"},
        // Judged as check-device judges it: a device that is no serial line is refused here.
        ParseCase{"DevicePathOfNoSerialLine",
                  {"identify", "/dev/null"},
                  Command::Bad,
                  {},
                  {},
                  "/dev/null is no port"},
        ParseCase{"DevicePathThatIsNotThere",
                  {"identify", "/nonexistent/ttyUSB0"},
                  Command::Bad,
                  {},
                  {},
                  "/nonexistent/ttyUSB0 is no port: absent"},
        ParseCase{
            "PortTwice", {"update", "COM1", "com1"}, Command::Bad, {}, {}, "COM1 is named twice"},
        ParseCase{
            "UpdateWithoutPort", {"update", "--yes"}, Command::Bad, {}, {}, "at least one port"},
        ParseCase{
            "IdentifyTwoPorts", {"identify", "COM1", "COM2"}, Command::Bad, {}, {}, "one port"},
        ParseCase{"ListWithPort", {"list", "COM1"}, Command::Bad, {}, {}, "takes no port"},
        ParseCase{
            "CheckDevice", {"check-device", "/dev/ttyUSB0"}, Command::CheckDevice, {}, {}, ""},
        ParseCase{"CheckDeviceWithoutOne",
                  {"check-device"},
                  Command::Bad,
                  {},
                  {},
                  "check-device needs a device"},
        ParseCase{"CheckDeviceTakesOne",
                  {"check-device", "/dev/ttyS1", "/dev/ttyS2"},
                  Command::Bad,
                  {},
                  {},
                  "check-device takes one device"},
        ParseCase{"UpdateFlagOnIdentify",
                  {"identify", "--yes", "COM1"},
                  Command::Bad,
                  {},
                  {},
                  "--yes belongs to update"},
        // After "--" nothing is an option, not even a word that reads as one.
        ParseCase{"EndOfOptionsThenAWordLikeAFlag",
                  {"update", "--", "-y"},
                  Command::Bad,
                  {},
                  {},
                  "-y is no port name"},
        ParseCase{"EndOfOptionsBeforeThePorts",
                  {"update", "-y", "--", "COM2", "com3"},
                  Command::Update,
                  {"COM2", "COM3"},
                  {"yes"},
                  ""},
        ParseCase{"EndOfOptionsBeforeTheCommand",
                  {"--", "identify", "COM4"},
                  Command::Identify,
                  {"COM4"},
                  {},
                  ""},
        ParseCase{"HelpAfterTheEndOfOptionsIsAWord",
                  {"identify", "--", "--help"},
                  Command::Bad,
                  {},
                  {},
                  "--help is no port name"},
        ParseCase{"FlagWithAnArgument",
                  {"update", "--yes=no", "COM1"},
                  Command::Bad,
                  {},
                  {},
                  "--yes takes no argument"},
        ParseCase{"QuietAndVerbose",
                  {"update", "-q", "-v", "COM1"},
                  Command::Bad,
                  {},
                  {},
                  "--quiet and --verbose contradict each other"},
        ParseCase{"ListFlagOnUpdate",
                  {"update", "--identify", "COM1"},
                  Command::Bad,
                  {},
                  {},
                  "--identify belongs to list"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each flag by both its names, the field it must set, and the job setting that field must reach;
// written here apart from the option table, so that a field swapped there is caught.
struct FlagCase {
    // Written with its dashes, because it serves both as an argument to parse and as the key
    // compared with Option::name.
    const char* longName;
    // Also with its dash: the parser gets "-y", while the comparison with the option table uses
    // only the character at index 1.
    const char* shortName;  // nullptr: none
    // A command that accepts the flag. It also decides whether the line is parsed with a port, and
    // whether the job settings are checked.
    const char* command;
    // A pointer to member names the field without needing an object, so it can be read from a
    // parsed line and also compared with the pointer in the option table.
    bool CommandLine::*field;
    bool JobSettings::*setting;  // nullptr: the jobs do not get it
};
// A new option that sets a flag needs a row here, or EveryOptionIsCoveredAndDescribed fails. Its
// field belongs in kEveryFlag too, since the check for stray flags reads only the fields listed
// there.
const FlagCase kFlagCases[] = {
    {"--yes", "-y", "update", &CommandLine::yes, &JobSettings::yes},
    {"--convert", nullptr, "update", &CommandLine::convert, &JobSettings::convert},
    {"--allow-same-version", nullptr, "update", &CommandLine::allowSameVersion,
     &JobSettings::allowSameVersion},
    {"--dry-run", nullptr, "update", &CommandLine::dryRun, &JobSettings::dryRun},
    // The jobs get it turned round, as JobSettings::confirm (ConfirmOptions below).
    {"--no-confirm", nullptr, "update", &CommandLine::noConfirm, nullptr},
    {"--identify", nullptr, "list", &CommandLine::identify, nullptr},
    {"--json", nullptr, "list", &CommandLine::json, nullptr},
    {"--quiet", "-q", "update", &CommandLine::quiet, nullptr},
    {"--verbose", "-v", "update", &CommandLine::verbose, &JobSettings::verbose},
};

constexpr bool CommandLine::*kEveryFlag[] = {
    &CommandLine::yes,    &CommandLine::convert,  &CommandLine::allowSameVersion,
    &CommandLine::dryRun, &CommandLine::identify, &CommandLine::json,
    &CommandLine::quiet,  &CommandLine::verbose,  &CommandLine::noConfirm,
};
// JobSettings::confirm is left out on purpose: it is true when no option is given, so it would
// break the rule that only the setting under test may be true.
constexpr bool JobSettings::*kEverySetting[] = {
    &JobSettings::yes,    &JobSettings::convert, &JobSettings::allowSameVersion,
    &JobSettings::dryRun, &JobSettings::verbose,
};

// Takes the words by value, so the program's name is inserted into a copy and the caller's list
// stays as it was.
CommandLine ParseWords(std::vector<const char*> words) {
    words.insert(words.begin(), "vk540-cli");
    return ParseCommandLine(static_cast<int>(words.size()), words.data());
}

TEST(OptionTable, EachFlagByEitherNameSetsItsFieldAndOnlyIt) {
    for (const FlagCase& c : kFlagCases) {
        std::vector<const char*> names{c.longName};
        if (c.shortName != nullptr) names.push_back(c.shortName);
        for (const char* name : names) {
            SCOPED_TRACE(name);
            // The line is parsed both with and without a port, because update needs one and list
            // refuses any. One of the two may therefore be Bad; the next lines pick the form that
            // suits the command.
            const CommandLine line = ParseWords({c.command, name, "COM1"});
            const CommandLine listed = ParseWords({c.command, name});
            const CommandLine& read = std::string(c.command) == "list" ? listed : line;
            // An ASSERT, because the fields of a refused line would prove nothing. It ends the
            // whole test, so later flags are not tried after a failure here.
            ASSERT_NE(read.command, Command::Bad) << read.error;
            // Compares pointers to members, so exactly one field is expected to be true: for
            // "--yes" that is yes, and the other eight must be false.
            for (const auto field : kEveryFlag) EXPECT_EQ(read.*field, field == c.field);
            if (std::string(c.command) != "update") continue;
            const JobSettings settings = Settings(read);
            for (const auto setting : kEverySetting) {
                // Where the case has no setting, nullptr equals none of the listed pointers, so
                // all five must stay false. That is how "--quiet" is shown not to leak into the
                // jobs.
                EXPECT_EQ(settings.*setting, setting == c.setting);
            }
        }
    }
}

// Goes the other way from the test above: it starts from the program's own options, so one added
// there without a case or a help line is noticed.
TEST(OptionTable, EveryOptionIsCoveredAndDescribed) {
    const std::string help = HelpText();
    for (const Option& option : Options()) {
        SCOPED_TRACE(std::string(option.name));
        EXPECT_FALSE(option.help.empty());
        // Builds the start of the option's help line, such as "  -y, --yes". The search puts a
        // newline before it, so a mention in the middle of a sentence does not count.
        std::string head = "  ";
        if (option.shortName != 0) head += std::string{'-', option.shortName} + ", ";
        head += option.name;
        EXPECT_NE(help.find("\n" + head), std::string::npos);
        // An option that sets no flag field still needs its help line, but no row in kFlagCases.
        if (option.flag == nullptr) continue;
        bool covered = false;
        for (const FlagCase& c : kFlagCases) {
            if (c.longName == option.name) {
                covered = true;
                EXPECT_EQ(c.field, option.flag);
                // A missing short name is nullptr in the cases and a zero character in the option
                // table; the conditional brings both to one form, so "-y" gives 'y' and nullptr
                // gives '\0'.
                EXPECT_EQ(c.shortName == nullptr ? '\0' : c.shortName[1], option.shortName);
            }
        }
        EXPECT_TRUE(covered) << "a flag without its case above";
    }
}

TEST(OptionTable, ShortFlagsGoTogether) {
    const CommandLine line = ParseWords({"update", "-yv", "COM1"});
    ASSERT_EQ(line.command, Command::Update) << line.error;
    EXPECT_TRUE(line.yes);
    EXPECT_TRUE(line.verbose);
    // In a group, the error must name the unknown letter by itself: "-yx" is reported as "-x",
    // since "-y" is valid.
    EXPECT_NE(ParseWords({"update", "-yx", "COM1"}).error.find("unknown option -x"),
              std::string::npos);
}

// The exit codes of the ports of one run, and the single code the program must return for them.
struct WorstCase {
    const char* name;
    std::vector<int> codes;
    int worst;
};
void PrintTo(const WorstCase& c, std::ostream* os) {
    *os << c.name;
}

class Worst : public testing::TestWithParam<WorstCase> {};

TEST_P(Worst, APrinterLeftInItsLoaderWeighsMost) {
    EXPECT_EQ(WorstExitCode(GetParam().codes), GetParam().worst);
}

// Read together, the cases fix a ranking that is not numeric. From lightest to heaviest it runs 0,
// 9, 5, 6, 8, 1, then the transfer errors, where 14 beats 13 and 10, and 4 on top, even over 15.
// Taking the largest number would fail: {9, 5} must give 5. No ports at all gives 0, and a code
// outside the ranking, such as 99, must still outweigh success.
INSTANTIATE_TEST_SUITE_P(Cases, Worst,
                         testing::Values(WorstCase{"None", {}, 0},
                                         WorstCase{"AllUpdated", {0, 0, 0}, 0},
                                         WorstCase{"NotConfirmedOverSuccess", {0, 9, 0}, 9},
                                         WorstCase{"RefusalOverNotConfirmed", {9, 5}, 5},
                                         WorstCase{"NoPrinterOverRefusal", {5, 6, 0}, 6},
                                         WorstCase{"DidNotBeginOverNoPrinter", {6, 1, 5}, 1},
                                         WorstCase{"PortShutOverNoPrinter", {6, 8, 5}, 8},
                                         WorstCase{"DidNotBeginOverPortShut", {8, 1}, 1},
                                         WorstCase{"TransferErrorOverDidNotBegin", {1, 14, 0}, 14},
                                         WorstCase{"HigherTransferError", {13, 10, 14}, 14},
                                         WorstCase{"AbortedOverTransferError", {15, 4, 10}, 4},
                                         WorstCase{"UnknownCodeIsNoSuccess", {0, 99}, 99}),
                         [](const auto& info) { return std::string(info.param.name); });

// The confirmation's options: its wait in whole seconds, or none at all.
TEST(ConfirmOptions, TakeAWaitInWholeSecondsOrNone) {
    const auto parse = [](std::vector<const char*> args) {
        args.insert(args.begin(), "vk540-cli");
        return ParseCommandLine(static_cast<int>(args.size()), args.data());
    };
    // Without the option the line carries the default itself, so code that reads the wait needs no
    // special value for "not given".
    EXPECT_EQ(parse({"update", "COM1"}).confirmWaitSeconds, kDefaultConfirmWaitSeconds);
    EXPECT_FALSE(parse({"update", "COM1"}).noConfirm);
    EXPECT_EQ(parse({"update", "--confirm-wait", "20", "COM1"}).confirmWaitSeconds, 20);
    // 86400 seconds is one day and the longest wait accepted; 86401 is among the refusals below.
    // This line also shows the "=" form, and the option standing after the port.
    EXPECT_EQ(parse({"update", "COM1", "--confirm-wait=86400"}).confirmWaitSeconds, 86400);
    EXPECT_TRUE(parse({"update", "--no-confirm", "COM1"}).noConfirm);
    // The sense flips between the two structs: noConfirm is false by default, confirm is true by
    // default.
    EXPECT_FALSE(Settings(parse({"update", "--no-confirm", "COM1"})).confirm);
    EXPECT_TRUE(Settings(parse({"update", "COM1"})).confirm);
    EXPECT_EQ(Settings(parse({"update", "--confirm-wait", "20", "COM1"})).confirmWait,
              std::chrono::seconds(20));
    // Each entry pairs the arguments with a piece of the expected error. An option with no word
    // after it gets a message of its own, "needs SECONDS", while "--confirm-wait=" has a value, an
    // empty one, and fails as a bad number. Zero, negative and fractional values fail the same
    // way.
    const std::pair<std::vector<const char*>, const char*> refused[] = {
        {{"update", "COM1", "--confirm-wait"}, "needs SECONDS"},
        {{"update", "--confirm-wait", "0", "COM1"}, "whole seconds"},
        {{"update", "--confirm-wait", "86401", "COM1"}, "whole seconds"},
        {{"update", "--confirm-wait=-5", "COM1"}, "whole seconds"},
        {{"update", "--confirm-wait", "1.5", "COM1"}, "whole seconds"},
        {{"update", "--confirm-wait=", "COM1"}, "whole seconds"},
        {{"identify", "--confirm-wait", "9", "COM1"}, "belongs to update"},
        {{"list", "--no-confirm"}, "belongs to update"},
        {{"update", "--no-confirm", "--confirm-wait", "9", "COM1"}, "contradict"},
    };
    for (const auto& [args, error] : refused) {
        const CommandLine line = parse(args);
        // The last argument is printed only to help find the failing entry, as these cases have no
        // names.
        EXPECT_EQ(line.command, Command::Bad) << args.back();
        EXPECT_NE(line.error.find(error), std::string::npos) << line.error;
    }
}

}  // namespace
}  // namespace vk::cli
