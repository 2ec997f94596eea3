// Identification over the real serial link and the real clock, against the emulator process: the
// fields of both replies cross the link intact, also when a reply comes in pieces further apart
// than the 150 ms that end a chunk.

#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include "fixtures/e2e_support.h"
#include "printer/identification.h"
#include "printer/printer_state.h"
#include "serial/serial_link.h"

namespace vk::e2e {
namespace {

using DeviceData = std::array<uint8_t, 19>;

constexpr DeviceData kDefaultDevice = {0xA5, 0x00, 0x3C, 0x7E, 0x11, 0xFF, 0x02, 0x9B, 0x40, 0xC3,
                                       0x5A, 0x00, 0x81, 0x27, 0xE6, 0x0F, 0x33, 0xD2, 0x18};
constexpr DeviceData kCountingDevice = {1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                                        11, 12, 13, 14, 15, 16, 17, 18, 19};

struct IdentityCase {
    const char* name;
    std::vector<std::string> args;
    uint8_t imageIndex;
    uint8_t conversion;
    const char* version;
    DeviceData device;
};

// Shown by name in test listings.
void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.name;
}

class IdentificationE2eTest : public ::testing::TestWithParam<IdentityCase> {
  protected:
    void TearDown() override { m_link.ClosePort(); }

    serial::SerialLink m_link;
    Program m_program;
    EmulatedPrinter m_printer;
};

TEST_P(IdentificationE2eTest, RecordsWhatThePrinterSent) {
    const IdentityCase& c = GetParam();
    ASSERT_TRUE(m_printer.start(c.args));
    ASSERT_TRUE(m_link.OpenPort(kPortName, kStartBaud, false));

    printer::PrinterLine line{m_link, SystemClock(), m_program.frames};
    ASSERT_TRUE(printer::IdentifyPrinter(0, line, m_program.state));
    EXPECT_EQ(m_program.state.ImageIndex, c.imageIndex);
    EXPECT_EQ(m_program.state.ConversionRequired, c.conversion);
    EXPECT_EQ(printer::DetectedVersionText(m_program.state), c.version);
    EXPECT_EQ(m_program.state.DeviceData, c.device);
}

INSTANTIATE_TEST_SUITE_P(
    Printers, IdentificationE2eTest,
    ::testing::Values(
        IdentityCase{"CurrentModel", {"--model", "10079"}, 1, 0, "01.20.00", kDefaultDevice},
        IdentityCase{"OlderModel",
                     {"--model", "10071", "--firmware-version", "00.09.99", "--device-data",
                      "0102030405060708090A0B0C0D0E0F10111213"},
                     1,
                     1,
                     "00.09.99",
                     kCountingDevice},
        // Halves 100 ms apart are one chunk; 300 ms apart they are two, which identification
        // joins into the one reply they are.
        IdentityCase{
            "SplitWithinTheGap", {"--split", "version:100"}, 0, 0, "01.20.00", kDefaultDevice},
        IdentityCase{
            "SplitBeyondTheGap", {"--split", "version:300"}, 0, 0, "01.20.00", kDefaultDevice},
        // The first reply comes after its 2 s wait and just before the second query's reply: the
        // two arrive as one chunk, which is read as the answer to the second query.
        IdentityCase{"LateFirstReply",
                     {"--model", "10079", "--late", "identity:2500"},
                     1,
                     0,
                     "01.20.00",
                     kDefaultDevice}),
    [](const auto& info) { return std::string(info.param.name); });

// A slow printer: every identity reply 1.9 to 3 s late, past its 2 s wait, so that it lands
// in the version query's wait or with the next attempt. Attempt after attempt, as the monitor
// makes them, identification shows what the printer sent or takes the path of an unanswered
// version query; never a version joined from the wrong bytes.
class SlowIdentityE2eTest : public ::testing::TestWithParam<int> {
  protected:
    void TearDown() override { m_link.ClosePort(); }
    serial::SerialLink m_link;
    EmulatedPrinter m_printer;
};

TEST_P(SlowIdentityE2eTest, ShowsOnlyAVersionThePrinterSent) {
    constexpr int kAttempts = 2;
    constexpr DeviceData kNoDevice{};
    ASSERT_TRUE(m_printer.start({"--late", "identity@*:" + std::to_string(GetParam())}));
    ASSERT_TRUE(m_link.OpenPort(kPortName, kStartBaud, false));
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Program program;
        printer::PrinterLine line{m_link, SystemClock(), program.frames};
        if (!printer::IdentifyPrinter(attempt, line, program.state)) continue;
        const std::string version = printer::DetectedVersionText(program.state);
        SCOPED_TRACE("attempt " + std::to_string(attempt) + ": version " + version);
        EXPECT_EQ(program.state.ImageIndex, 0);
        if (version == "01.20.00") {
            EXPECT_EQ(program.state.DeviceData, kDefaultDevice);
        } else {
            // The Parts' reading of a version query that got no version reply.
            EXPECT_EQ(version, "99999") << "a version the printer never sent";
            EXPECT_EQ(program.state.DeviceData, kNoDevice);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LateBy, SlowIdentityE2eTest, ::testing::Values(1900, 2400, 3000),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

}  // namespace
}  // namespace vk::e2e
