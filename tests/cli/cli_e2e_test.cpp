// vk540-cli end to end: the small-image program as a process of its own against emulated
// printers on a private port map, judged by what each printer received and what the program
// printed and returned.

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "cli_bench.h"
#include "serial/platform_port.h"

namespace vk::clitest {
namespace {

using namespace std::chrono_literals;

constexpr char kCli[] = VK_CLI_SMALL_PATH;
// Generous for a loaded machine: a small update takes about 25 s.
constexpr Millis kQuickLimit{30s};
constexpr Millis kUpdateLimit{120s};

constexpr char kSuccess[] =
    "Arquivo transferido com sucesso! Desligue e ligue a impressora para que a atualização seja "
    "finalizada!";

// Every expected piece is in the output.
void ExpectPrinted(const CliRun& run, const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
        EXPECT_NE(run.out.find(piece), std::string::npos) << "missing: " << piece << "\noutput:\n"
                                                          << run.out << "\nstderr:\n"
                                                          << run.err;
    }
}

// Nothing past the identification reached the printer.
void ExpectOnlyIdentified(const PrinterBench& bench, const std::string& port) {
    EXPECT_EQ(bench.frames(port, "IdentityQuery"), 2) << bench.log(port);
    EXPECT_EQ(bench.frames(port, "VersionQuery"), 1) << bench.log(port);
    EXPECT_EQ(bench.frames(port, "SpeedQuery"), 0) << bench.log(port);
    EXPECT_EQ(bench.frames(port, "EnterUpdateCommand"), 0) << bench.log(port);
}

TEST(CliList, ShowsEachPortWithItsDeviceOrTheWindowsReasonAndThePrinterThere) {
    PrinterBench bench;
    ASSERT_TRUE(bench.add("COM1", {"--model", "10079"}));
    const std::string notAPort = bench.root() + "/not-a-port";
    std::ofstream(notAPort) << "a file";
    bench.map("COM2", notAPort);

    // Without --identify nothing is sent at all.
    const CliRun listed = bench.run(kCli, {"list"}, kQuickLimit);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(bench.log("COM1"), "");

    const CliRun run = bench.run(kCli, {"list", "--identify"}, kQuickLimit);
    EXPECT_EQ(run.status, 0);
    for (const CliRun* each : {&listed, &run}) {
        // Each name's device is the one behind the port map's link, not the link.
        ExpectPrinted(*each, {"COM1  /dev/pts/", "COM2  " + bench.root() + "/not-a-port  ",
                              "  O dispositivo não é uma porta serial.\nCOM3  ",
                              "COM8  " + bench.root() + "/absent (leads nowhere)  " +
                                  "A porta não existe neste computador."});
    }
    ExpectPrinted(run, {"10079  01.20.00  A5003C7E11FF029B40C35A008127E60F33D218"});
    ExpectOnlyIdentified(bench, "COM1");
}

struct IdentifyCase {
    const char* name;
    std::vector<std::string> printer;  // the emulator's options; empty: no printer on COM1
    std::vector<std::string> args;
    int status;
    std::vector<std::string> printed;
};
void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.name;
}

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
        IdentifyCase{"PortAbsent",
                     {},
                     {"identify", "COM1"},
                     6,
                     {"COM1: no printer: Erro ao abrir porta COM1. A porta não existe neste "
                      "computador.\n"}},
        IdentifyCase{"UnknownModel",
                     {"--model", "10073"},
                     {"identify", "COM1"},
                     6,
                     {"COM1: no printer: nothing answered as a VK540 model"}}),
    [](const auto& info) { return std::string(info.param.name); });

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
                     "COM1: Confirma atualização? Não (without --yes)\n"}}),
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

    const CliRun twice = bench.run(kCli, {"update", "COM1", device}, kQuickLimit);
    EXPECT_EQ(twice.status, 2) << twice.out << twice.err;
    EXPECT_NE(twice.err.find("are the same device"), std::string::npos) << twice.err;
    EXPECT_EQ(bench.frames("COM1", "IdentityQuery"), 2) << "only the first run spoke to it";
}

TEST(CliUpdate, DryRunAsksTheLoadersSpeedAndSendsNoLoaderCommand) {
    PrinterBench bench;
    ASSERT_TRUE(bench.add("COM1", {}));
    const CliRun run = bench.run(kCli, {"-v", "update", "--yes", "--dry-run", "COM1"}, kQuickLimit);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectPrinted(run, {"COM1: > 1B E5 (speed query)\n", "COM1: dry run passed"});
    EXPECT_EQ(run.out.find("loader command)"), std::string::npos) << run.out;
    EXPECT_EQ(bench.frames("COM1", "SpeedQuery"), 1);
    EXPECT_EQ(bench.frames("COM1", "EnterUpdateCommand"), 0);
    EXPECT_TRUE(bench.saved("COM1").empty());
}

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
    ExpectPrinted(run, {"COM1: Erro ao transferir arquivo [3].\n", "transfer error 3"});
    EXPECT_EQ(bench.frames("COM1", "TransferEnd"), 0);
    EXPECT_TRUE(bench.saved("COM1").empty());
}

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

}  // namespace
}  // namespace vk::clitest
