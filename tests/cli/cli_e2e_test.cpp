// vk540-cli end to end: the small-image program as a process of its own against emulated
// printers on a private port map, judged by what each printer received and what the program
// printed and returned.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "cli_bench.h"
#include "serial/platform_port.h"

namespace vk::clitest {
namespace {

using namespace std::chrono_literals;

// The path comes from the build. The images of this program take 3 blocks each, and the cases
// below expect that exact count.
constexpr char kCli[] = VK_CLI_SMALL_PATH;
// Generous for a loaded machine: a small update takes about 25 s.
constexpr Millis kQuickLimit{30s};
// Passed to the bench as the time after which the program is killed; a killed run shows up as
// status -1.
constexpr Millis kUpdateLimit{120s};

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The message as the line output prints it, with one space where the message itself has line
// breaks.
constexpr char kSuccess[] =
    "Arquivo transferido com sucesso! Desligue e ligue a impressora para que a atualização seja "
    "finalizada!";

// Every expected piece is in the output.
void ExpectPrinted(const CliRun& run, const std::vector<std::string>& pieces) {
    // Each piece is looked for on its own, so their order in the output is not checked, and every
    // missing one is reported rather than just the first.
    for (const std::string& piece : pieces) {
        EXPECT_NE(run.out.find(piece), std::string::npos) << "missing: " << piece << "\noutput:\n"
                                                          << run.out << "\nstderr:\n"
                                                          << run.err;
    }
}

// Nothing past the identification reached the printer.
void ExpectOnlyIdentified(const PrinterBench& bench, const std::string& port) {
    // Exact counts over the emulator's whole log, so this fits a bench on which the port was
    // identified once. A second identification would double the first two numbers and fail here.
    EXPECT_EQ(bench.frames(port, "IdentityQuery"), 2) << bench.log(port);
    EXPECT_EQ(bench.frames(port, "VersionQuery"), 1) << bench.log(port);
    EXPECT_EQ(bench.frames(port, "SpeedQuery"), 0) << bench.log(port);
    EXPECT_EQ(bench.frames(port, "EnterUpdateCommand"), 0) << bench.log(port);
}

// COM1 has an emulator, COM2 leads to a plain file, and the names left unmapped lead to a path
// that does not exist, so one listing covers a port that works and both reasons why one does not.
TEST(CliList, ShowsEachPortWithItsDeviceOrTheWindowsReasonAndThePrinterThere) {
    PrinterBench bench;
    ASSERT_TRUE(bench.add("COM1", {"--model", "10079"}));
    const std::string notAPort = bench.root() + "/not-a-port";
    std::ofstream(notAPort) << "a file";
    bench.map("COM2", notAPort);

    // Without --identify nothing is sent at all.
    const CliRun listed = bench.run(kCli, {"list"}, kQuickLimit);
    EXPECT_EQ(listed.status, 0);
    // Must be checked before the second run, whose queries go into the same log. It also lets the
    // counts at the end stand for the second run alone.
    EXPECT_EQ(bench.log("COM1"), "");

    const CliRun run = bench.run(kCli, {"list", "--identify"}, kQuickLimit);
    EXPECT_EQ(run.status, 0);
    // Both listings must show the same ports and reasons; --identify only adds the printer. The
    // piece for COM2 runs on through the line break into COM3, which proves that nothing follows
    // the reason on that row.
    for (const CliRun* each : {&listed, &run}) {
        // Each name's device is the one behind the port map's link, not the link.
        ExpectPrinted(*each, {"COM1  /dev/pts/", "COM2  " + bench.root() + "/not-a-port  ",
                              "  O dispositivo não é uma porta serial.\nCOM3  ",
                              "COM8  " + bench.root() + "/absent (leads nowhere)  " +
                                  "A porta não existe neste computador."});
    }
    // The version and device data are the emulator's defaults, since only the model was given to
    // it.
    ExpectPrinted(run, {"10079  01.20.00  A5003C7E11FF029B40C35A008127E60F33D218"});
    ExpectOnlyIdentified(bench, "COM1");
}

// One run of the program against at most one printer, with the status and the pieces of output it
// must give.
struct IdentifyCase {
    const char* name;
    std::vector<std::string> printer;  // the emulator's options; empty: no printer on COM1
    std::vector<std::string> args;
    int status;
    std::vector<std::string> printed;
};
// GoogleTest finds this through the argument's namespace and shows the case's name in a failure
// instead of its raw bytes.
void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state: each case builds its own bench, so neither logs nor port maps carry over from
// one to the next.
class CliIdentify : public testing::TestWithParam<IdentifyCase> {};

TEST_P(CliIdentify, TellsThePrinterOrWhyNoneAndSendsOnlyTheIdentification) {
    const IdentifyCase& c = GetParam();
    PrinterBench bench;
    if (!c.printer.empty()) {
        ASSERT_TRUE(bench.add("COM1", c.printer));
    }
    const CliRun run = bench.run(kCli, c.args, kQuickLimit);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    ExpectPrinted(run, c.printed);
    // The counts hold only for a printer that was identified. The unknown model ends with status 6
    // and is not held to them, and without a printer there is no log to count in.
    if (!c.printer.empty() && c.status == 0) ExpectOnlyIdentified(bench, "COM1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliIdentify,
    testing::Values(
        IdentifyCase{"OlderModel",
                     {"--model", "10071"},
                     {"identify", "com1"},
                     0,
                     {"COM1: model 10071, version 01.20.00, device data "
                      "A5003C7E11FF029B40C35A008127E60F33D218; an update converts it to S-x/R-x: "
                      "image 1 (3 blocks), version 01.21.06\n"}},
        IdentifyCase{"AsJson",
                     {"--model", "10078", "--firmware-version", "01.21.06"},
                     {"--json", "identify", "COM1"},
                     0,
                     {"{\"event\":\"identified\",\"port\":\"COM1\",\"model\":\"10078\","
                      "\"version\":\"01.21.06\",\"device_data\":"
                      "\"A5003C7E11FF029B40C35A008127E60F33D218\",\"conversion\":false,"
                      "\"image\":0,\"blocks\":3,\"target_version\":\"01.21.06\"}\n"}},
        IdentifyCase{
            "PortAbsent",
            {},
            {"identify", "COM1"},
            8,
            {"COM1: the port does not open: Erro ao abrir porta COM1. A porta não existe neste "
             "computador.\n"}},
        IdentifyCase{"UnknownModel",
                     {"--model", "10073"},
                     {"identify", "COM1"},
                     6,
                     {"COM1: no printer: nothing answered as a VK540 model"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Has no status field, unlike the identify cases: every refusal here must end with the same one,
// 5.
struct RefusalCase {
    const char* name;
    std::vector<std::string> printer;
    std::vector<std::string> args;
    std::vector<std::string> printed;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class CliRefusal : public testing::TestWithParam<RefusalCase> {};

// The refusal has to come after the identification, which supplies the model and version it rests
// on, and before the speed query. The emulator's frame counts prove both ends.
TEST_P(CliRefusal, SendsNothingPastTheIdentificationAndSaysWhichFlagIsMissing) {
    const RefusalCase& c = GetParam();
    PrinterBench bench;
    ASSERT_TRUE(bench.add("COM1", c.printer));
    const CliRun run = bench.run(kCli, c.args, kQuickLimit);
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    ExpectPrinted(run, c.printed);
    ExpectOnlyIdentified(bench, "COM1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRefusal,
    testing::Values(
        RefusalCase{"ConversionWithoutConvert",
                    {"--model", "10071"},
                    {"update", "--yes", "COM1"},
                    {"COM1: Conversão de impressora S/N/R para novo modelo S-x/R-x. Esse "
                     "procedimento não poderá ser desfeito! Deseja continuar? Não (without "
                     "--convert)\n",
                     "refused: needs --convert"}},
        RefusalCase{"SameVersionWithoutAllowSameVersion",
                    {"--firmware-version", "01.21.06"},
                    {"update", "--yes", "--convert", "COM1"},
                    {"COM1: Impressora já possui versão atualizada! Deseja continuar? Não "
                     "(without --allow-same-version)\n"}},
        RefusalCase{"WithoutYes",
                    {"--model", "10078"},
                    {"update", "COM1"},
                    {"COM1: the update would write image 0 (3 blocks), version 01.21.06 over "
                     "version 01.20.00; nothing was sent past the identification: add --yes to "
                     "update it\n",
                     "COM1: Confirma atualização? Não (without --yes)\n"}},
        // Every flag the update still needs in one refusal, not one a run.
        RefusalCase{"ConversionWithoutConvertNorYes",
                    {"--model", "10071"},
                    {"update", "COM1"},
                    {"Deseja continuar? Não (without --convert and --yes)\n",
                     "refused: needs --convert and --yes"}}),
    [](const auto& info) { return std::string(info.param.name); });

// On Linux a device's path goes where a port name goes, judged as check-device judges it; two
// names of one device are refused, as one name given twice is.
TEST(CliIdentify, ADevicePathStandsForAPortName) {
    PrinterBench bench;
    ASSERT_TRUE(bench.add("COM1", {"--model", "10078", "--firmware-version", "01.21.06"}));
    const std::string device = vk::serial::DescribePort("COM1");
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;

    const CliRun run = bench.run(kCli, {"identify", device}, kQuickLimit);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectPrinted(run, {device + ": model 10078, version 01.21.06"});
    // A path after the end of the options is judged the same.
    const CliRun ended = bench.run(kCli, {"identify", "--", device}, kQuickLimit);
    EXPECT_EQ(ended.status, 0) << ended.out << ended.err;

    const CliRun twice = bench.run(kCli, {"update", "COM1", device}, kQuickLimit);
    EXPECT_EQ(twice.status, 2) << twice.out << twice.err;
    EXPECT_NE(twice.err.find("are the same device"), std::string::npos) << twice.err;
    EXPECT_EQ(bench.frames("COM1", "IdentityQuery"), 4) << "only the first two runs spoke to it";
}

// At a terminal the questions the flags leave open are asked there, and Ctrl+C at a question ends
// the run before the loader command with its table and status 1.
TEST(CliUpdate, AtATerminalTheMissingFlagsAreAskedAndAStopEndsBeforeTheLoader) {
    PrinterBench bench;
    ASSERT_TRUE(bench.add("COM1", {"--model", "10071"}));
    const CliRun refused =
        bench.runOnTerminal(kCli, {"update", "COM1"}, kQuickLimit, [](Technician& technician) {
            ASSERT_TRUE(technician.waitFor("Deseja continuar? [s/N] ", kQuickLimit));
            technician.type("s\n");
            ASSERT_TRUE(technician.waitFor("Confirma atualização? [S/n] ", kQuickLimit));
            technician.type("n\n");
        });
    EXPECT_EQ(refused.status, 5) << refused.out;
    ExpectPrinted(refused, {"refused on the terminal"});

    const CliRun stopped =
        bench.runOnTerminal(kCli, {"update", "COM1"}, kQuickLimit, [](Technician& technician) {
            ASSERT_TRUE(technician.waitFor("Deseja continuar? [s/N] ", kQuickLimit));
            technician.signal(SIGINT);
        });
    EXPECT_EQ(stopped.status, 1) << stopped.out;
    ExpectPrinted(stopped, {"stopped: asked to end"});
    EXPECT_EQ(bench.frames("COM1", "SpeedQuery"), 0) << bench.log("COM1");
    EXPECT_EQ(bench.frames("COM1", "EnterUpdateCommand"), 0) << bench.log("COM1");
}

// Ctrl+C while the printer is in its loader is held back and said so at once, while the bench
// counts down the loader's start; the flash goes on to its verdict.
TEST(CliUpdate, AHeldCtrlCIsToldAtOnceAndTheFlashFinishes) {
    PrinterBench bench;
    ASSERT_TRUE(bench.add("COM1", {}));
    Millis toldAfter{-1};
    const CliRun run = bench.runOnTerminal(
        kCli, {"update", "--yes", "COM1"}, kUpdateLimit, [&toldAfter](Technician& technician) {
            ASSERT_TRUE(technician.waitFor("the loader starts in", kQuickLimit));
            const auto sent = std::chrono::steady_clock::now();
            technician.signal(SIGINT);
            // Bounded for a loaded machine: the loader's own start takes 15 s.
            ASSERT_TRUE(technician.waitFor(
                "the printer is being written: the program ends after its verdict", 10s));
            toldAfter = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - sent);
            ASSERT_TRUE(technician.waitFor("PORT  MODEL", kUpdateLimit));
        });
    // The request held back through the flash ends the run at its verdict: the restart is not
    // waited for, so the printer is written but not confirmed.
    EXPECT_EQ(run.status, 9) << run.out;
    EXPECT_NE(run.out.find("not confirmed: the wait was ended"), std::string::npos) << run.out;
    EXPECT_GE(toldAfter.count(), 0);
    // Told before the loader's start was over, not after the verdict.
    EXPECT_LT(run.out.find("the printer is being written"),
              run.out.find("Arquivo transferido com sucesso!"))
        << run.out;
    EXPECT_EQ(bench.frames("COM1", "TransferEnd"), 1) << bench.log("COM1");
}

TEST(CliUpdate, DryRunAsksTheLoadersSpeedAndSendsNoLoaderCommand) {
    PrinterBench bench;
    ASSERT_TRUE(bench.add("COM1", {}));
    const CliRun run = bench.run(kCli, {"-v", "update", "--yes", "--dry-run", "COM1"}, kQuickLimit);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectPrinted(run, {"COM1: > 1B E5 (speed query)\n", "COM1: dry run passed"});
    EXPECT_EQ(run.out.find("loader command)"), std::string::npos) << run.out;
    EXPECT_EQ(bench.frames("COM1", "SpeedQuery"), 2);  // asked twice, the replies alike
    EXPECT_EQ(bench.frames("COM1", "EnterUpdateCommand"), 0);
    EXPECT_TRUE(bench.saved("COM1").empty());
}

// Model 10079 takes image 1, and the comparison covers the 0xFF padding as well as the image's own
// bytes.
TEST(CliUpdate, WritesTheExactImageAndRecordsIt) {
    PrinterBench bench;
    ASSERT_TRUE(bench.add("COM1", {"--model", "10079"}));
    const CliRun run = bench.run(kCli, {"update", "--yes", "COM1"}, kUpdateLimit);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(bench.saved("COM1"), PaddedImage(1));
    ExpectPrinted(run, {"COM1: block 3/3", std::string("COM1: ") + kSuccess + "\n",
                        "COM1  10079  01.20.00  01.21.06  updated"});
    EXPECT_NE(bench.record().find("COM1:   success"), std::string::npos) << bench.record();
}

TEST(CliUpdate, TransferErrorEndsWithItsExitCodeAndNoTransferEnd) {
    PrinterBench bench;
    ASSERT_TRUE(bench.add("COM1", {"--nak", "1:4"}));
    const CliRun run = bench.run(kCli, {"update", "--yes", "COM1"}, kUpdateLimit);
    EXPECT_EQ(run.status, 13) << run.out << run.err;
    ExpectPrinted(run, {"COM1: Erro ao transferir arquivo [3]. (the printer stays in its loader, "
                        "1 block written;",
                        "transfer error 3"});
    EXPECT_EQ(bench.frames("COM1", "TransferEnd"), 0);
    EXPECT_TRUE(bench.saved("COM1").empty());
}

// The models are mixed on purpose: COM1 must end with image 0 and the other two with image 1, so
// bytes sent down the wrong port between them would show. Only the 10071 on COM3 needs --convert;
// the flag covers the whole run and leaves the others' result as it is.
TEST(CliUpdate, ThreePrintersAtOnceEachGetTheirExactImage) {
    PrinterBench bench;
    ASSERT_TRUE(bench.add("COM1", {"--model", "10078"}));
    ASSERT_TRUE(bench.add("COM2", {"--model", "10079"}));
    ASSERT_TRUE(bench.add("COM3", {"--model", "10071"}));
    const CliRun run =
        bench.run(kCli, {"update", "--yes", "--convert", "COM1", "COM2", "COM3"}, kUpdateLimit);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(bench.saved("COM1"), PaddedImage(0));
    EXPECT_EQ(bench.saved("COM2"), PaddedImage(1));
    EXPECT_EQ(bench.saved("COM3"), PaddedImage(1));
    ExpectPrinted(run, {"COM1  10078  01.20.00  01.21.06  updated",
                        "COM2  10079  01.20.00  01.21.06  updated",
                        "COM3  10071  01.20.00  01.21.06  updated"});
}

// After the flash, each printer is switched off and on as a technician would, and asked again.
// One bench in one run: three confirmed (one of them converted), one back on its old firmware and
// one that never comes back, judged by the summary's row of each port and by the run's status.
TEST(CliConfirm, EachPrinterSaysAfterItsRestartWhetherItRunsTheNewFirmware) {
    constexpr int kWaitSeconds = 25;
    PrinterBench bench;
    const std::vector<std::string> restart{"--restart-off", "3000"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), restart.begin(), restart.end());
        return args;
    };
    ASSERT_TRUE(bench.add("COM1", with({"--model", "10078"})));
    ASSERT_TRUE(bench.add("COM2", with({"--model", "10079"})));
    ASSERT_TRUE(bench.add("COM3", with({"--model", "10071"})));
    ASSERT_TRUE(bench.add("COM4", with({"--model", "10078", "--restart-old"})));
    ASSERT_TRUE(bench.add("COM5", {"--model", "10079", "--restart-off", "600000"}));
    const CliRun run =
        bench.run(kCli,
                  {"update", "--yes", "--convert", "--confirm-wait", std::to_string(kWaitSeconds),
                   "COM1", "COM2", "COM3", "COM4", "COM5"},
                  kUpdateLimit);
    EXPECT_EQ(run.status, 9) << run.out << run.err;
    // Each printer took its whole image: the verdict is the restart's, not the transfer's.
    for (const char* port : {"COM1", "COM2", "COM3", "COM4", "COM5"}) {
        EXPECT_EQ(bench.frames(port, "TransferEnd"), 1) << bench.log(port);
    }
    // Its summary row: the printer's own model and version after the restart, and its status.
    const auto row = [&](const std::string& port) {
        const std::size_t at = run.out.find("\n" + port + "  ");
        if (at == std::string::npos) return std::string();
        return run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
    };
    const struct {
        const char* port;
        const char* newColumn;
        const char* result;
        char exit;
    } rows[] = {
        {"COM1", "01.21.06", "updated, confirmed as 10078", '0'},
        {"COM2", "01.21.06", "updated, confirmed as 10079", '0'},
        {"COM3", "01.21.06", "updated, confirmed as 10079", '0'},
        {"COM4", "01.20.00", "NOT confirmed: back as 10078", '9'},
        {"COM5", "-", "NOT confirmed: no answer in", '9'},
    };
    for (const auto& r : rows) {
        const std::string line = row(r.port);
        EXPECT_NE(line.find(std::string("  ") + r.newColumn + "  "), std::string::npos) << line;
        EXPECT_NE(line.find(r.result), std::string::npos) << line << "\n" << run.out;
        EXPECT_EQ(line.empty() ? ' ' : line.back(), r.exit) << line;
    }
    // The one never back is given up at the end of its wait, not before, and the others said as
    // soon as they answered: the run lasts the transfer and that one wait.
    EXPECT_LT(run.took, kUpdateLimit);
    EXPECT_GE(run.took, std::chrono::seconds(kWaitSeconds));
    EXPECT_NE(bench.record().find("COM4: confirmation: not confirmed: back with"),
              std::string::npos)
        << bench.record();
}

// Around the point of no return. Each printer of a bench plays one misbehaving line and the
// printers are updated at once, so that each case runs once in real time; each is judged by what
// its emulator did and what the program printed for its port.
constexpr Millis kNoReturnLimit{200s};
constexpr char kEnteredLoader[] = "EnterUpdateCommand: entering the loader";
constexpr char kWrongLoaderSpeed[] = "loader listens at";
constexpr char kImageAccepted[] = ": ACK, now version";
// What the record says when the loader command went unanswered, whatever the printer did.
constexpr char kStaysAsItWas[] = "the printer stays as it was";

bool Has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// The lines of `text` that hold `piece` (at their start when `atStart`).
std::string LinesWith(const std::string& text, const std::string& piece, bool atStart) {
    std::string lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        const std::string line = text.substr(from, end - from);
        const std::size_t at = line.find(piece);
        if (at != std::string::npos && (!atStart || at == 0)) lines += line + "\n";
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The lines the program printed for `port`.
std::string PortLines(const CliRun& run, const std::string& port) {
    return LinesWith(run.out, port + ": ", true);
}

// The record's lines about `port`.
std::string RecordOf(const std::string& record, const std::string& port) {
    return LinesWith(record, "] " + port + ": ", false);
}

// One of the three true ends for the printer on `port` (model 10078, image 0): the exact image
// after the loader was reached at its own speed; "Tente novamente!" with the printer never told
// to enter its loader; or, the printer in its loader, a line that says so. Returns whether the
// printer entered its loader.
bool ExpectATrueEnd(const PrinterBench& bench, const CliRun& run, const std::string& port) {
    const std::string log = bench.log(port);
    const std::string said = PortLines(run, port);
    const bool entered = Has(log, kEnteredLoader);
    EXPECT_FALSE(Has(log, kWrongLoaderSpeed)) << port << ": the loader at another speed\n" << log;
    if (Has(said, kSuccess)) {
        EXPECT_TRUE(entered) << port << "\n" << log;
        EXPECT_TRUE(Has(log, kImageAccepted)) << port << ": success without an accepted end\n"
                                              << log;
        EXPECT_EQ(bench.saved(port), PaddedImage(0)) << port << ": success without the image";
    } else if (!entered) {
        EXPECT_TRUE(Has(said, "Tente novamente!")) << port << "\n" << said << run.err;
        EXPECT_FALSE(Has(said, "Erro ao transferir")) << port << "\n" << said;
        EXPECT_TRUE(bench.saved(port).empty()) << port;
    } else {
        EXPECT_FALSE(Has(said, "nothing was written")) << port << ": told nothing was written to "
                                                       << "a printer in its loader\n"
                                                       << said;
        const std::string record = RecordOf(bench.record(), port);
        EXPECT_FALSE(Has(record, kStaysAsItWas)) << port << ": recorded as untouched\n" << record;
        EXPECT_TRUE(Has(said, "loader")) << port << ": not told the printer is in its loader\n"
                                         << said;
    }
    return entered;
}

TEST(CliNoReturn, ALoaderSpeedInDoubtIsNeverTheSpeedTheLoaderIsOpenedAt) {
    PrinterBench bench;
    const std::vector<std::vector<std::string>> printers = {
        {"--twice", "version@2:600"},    {"--split", "version@2:31:600"},
        {"--split", "version@2:32:600"}, {"--split", "version@2:32:600", "--loader-speed", "57600"},
        {"--noise", "speed:1"},          {"--noise", "speed:2"},
        {"--noise", "speed:3"},          {"--noise", "speed:4"},
    };
    std::vector<std::string> args = {"update", "--yes"};
    for (std::size_t i = 0; i < printers.size(); ++i) {
        const std::string port = "COM" + std::to_string(i + 1);
        ASSERT_TRUE(bench.add(port, printers[i]));
        args.push_back(port);
    }
    const CliRun run = bench.run(kCli, args, kNoReturnLimit);
    EXPECT_NE(run.status, -1) << "the program did not end\n" << run.out;
    for (std::size_t i = 0; i < printers.size(); ++i) {
        const std::string port = "COM" + std::to_string(i + 1);
        SCOPED_TRACE(port + ": " + printers[i][0] + " " + printers[i][1]);
        ExpectATrueEnd(bench, run, port);
    }
}

TEST(CliNoReturn, EveryEndAroundTheLoaderTellsThePrintersRealState) {
    PrinterBench bench;
    // A printer in its loader, for the name that leads elsewhere at the reopen; it has no name.
    emutest::EmulatorProcess other;
    ASSERT_TRUE(other.start({"--start-in-loader", "--save", bench.root() + "/other.bin"},
                            bench.root(), bench.root() + "/other.log"));
    ASSERT_TRUE(bench.add("COM1", {"--split", "speed@*:12:1000", "--lose", "enter@*"}));
    ASSERT_TRUE(bench.add("COM2", {"--late", "enter:6100"}));
    ASSERT_TRUE(bench.add("COM3", {"--hang-up", "1"}));
    ASSERT_TRUE(bench.add("COM4", {"--nak", "end:4", "--late", "end:5900"}));
    ASSERT_TRUE(bench.add("COM5", {"--nak", "0@*:2"}));
    ASSERT_TRUE(bench.add("COM6", {"--relink-at-loader", "COM6:" + other.path()}));
    const CliRun run = bench.run(
        kCli, {"update", "--yes", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6"}, kNoReturnLimit);
    EXPECT_NE(run.status, -1) << "the program did not end (a loader that refuses for ever?)\n"
                              << run.out;
    for (const char* port : {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"}) {
        SCOPED_TRACE(port);
        ExpectATrueEnd(bench, run, port);
    }
    // The stale byte was no answer to a command that never reached the printer.
    EXPECT_FALSE(Has(PortLines(run, "COM1"), "Erro ao transferir")) << PortLines(run, "COM1");
    // The printer took the loader command after the wait: it must be switched off and on.
    EXPECT_TRUE(Has(bench.log("COM2"), kEnteredLoader)) << bench.log("COM2");
    // The line gone: named as such, not as a wait that never ran.
    EXPECT_TRUE(Has(PortLines(run, "COM3"), "Erro ao transferir arquivo [4].")) << run.out;
    const std::string gone = RecordOf(bench.record(), "COM3");
    EXPECT_FALSE(Has(gone, "6000 ms")) << gone;
    // The image refused just inside the end's wait.
    EXPECT_TRUE(Has(PortLines(run, "COM4"), "Erro ao transferir arquivo [5].")) << run.out;
    // The loader that refuses block 0 for ever: a transfer error, no end.
    EXPECT_TRUE(Has(PortLines(run, "COM5"), "Erro ao transferir arquivo [")) << run.out;
    EXPECT_EQ(bench.frames("COM5", "TransferEnd"), 0);
    EXPECT_TRUE(bench.saved("COM5").empty());
    // Nothing reached the other printer; the one identified is in its loader.
    const std::string otherLog = ReadFileText(bench.root() + "/other.log");
    EXPECT_FALSE(Has(otherLog, "TransferHeader")) << otherLog;
    EXPECT_FALSE(Has(otherLog, "DataBlock")) << otherLog;
    EXPECT_TRUE(Has(PortLines(run, "COM6"), "Erro ao transferir arquivo [")) << run.out;
    EXPECT_TRUE(Has(bench.log("COM6"), kEnteredLoader)) << bench.log("COM6");
    EXPECT_TRUE(Has(bench.log("COM6"), "now leads to " + other.path())) << bench.log("COM6");
    EXPECT_FALSE(std::filesystem::exists(bench.root() + "/other.bin"));
    EXPECT_TRUE(Has(RecordOf(bench.record(), "COM6"), "loader")) << bench.record();
    other.stop();
}

// A slow printer's identity replies, past their 2 s wait: never a version it did not send.
TEST(CliNoReturn, ASlowPrinterIsNeverShownAVersionItDidNotSend) {
    PrinterBench bench;
    const std::vector<std::string> lates = {"1900", "2400", "3000"};
    for (std::size_t i = 0; i < lates.size(); ++i) {
        ASSERT_TRUE(bench.add("COM" + std::to_string(i + 1), {"--late", "identity@*:" + lates[i]}));
    }
    const CliRun run = bench.run(kCli, {"list", "--identify"}, kUpdateLimit);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(Has(run.out, ",VK")) << run.out;
    for (std::size_t i = 0; i < lates.size(); ++i) {
        const std::string port = "COM" + std::to_string(i + 1);
        SCOPED_TRACE(port + " late by " + lates[i] + " ms");
        const std::size_t row = run.out.find(port + "  /dev/pts/");
        ASSERT_NE(row, std::string::npos) << run.out;
        const std::string line = run.out.substr(row, run.out.find('\n', row) - row);
        // Identified: with the version it sent, or the reading of an unanswered version query.
        if (Has(line, "10078  ")) {
            EXPECT_TRUE(Has(line, "10078  01.20.00  A5003C7E11FF029B40C35A008127E60F33D218") ||
                        Has(line, "10078  99999"))
                << line;
        }
    }
}

}  // namespace
}  // namespace vk::clitest
