// Updates with the small images (3 blocks; 2 blocks and 17 bytes), so that the loader's faults
// can be played in seconds rather than minutes: a restart, the fatal replies and silence.

#include <ostream>

#include "printer/printer_state.h"

#include "update_e2e_fixture.h"

namespace vk::e2e {
namespace {

// A restart from block 0 in the middle of image 1, whose last block is mostly fill.
TEST_F(UpdateE2eTest, RestartAfterNak3StillEndsWithTheExactImage) {
    identifyAndUpdate({"--model", "10079", "--nak", "1:3"});
    ASSERT_EQ(printer::PrinterState.ImageIndex, 1);
    EXPECT_EQ(m_operator.progress(), (std::vector<uint32_t>{0, 1, 0, 1, 2}));
    expectCleanRun();
}

// A refusal of the last block whose code arrives after a pause, as a chunk of its own: joined
// with its code it is resent, and the printer gets the whole image.
TEST_F(UpdateE2eTest, SplitNakOnTheLastBlockIsResent) {
    identifyAndUpdate({"--nak", "2:1", "--split", "2:300"});
    EXPECT_EQ(m_operator.progress(), (std::vector<uint32_t>{0, 1, 2}));
    expectCleanRun();
}

TEST_F(UpdateE2eTest, SplitNakOnAMiddleBlockIsResent) {
    identifyAndUpdate({"--nak", "1:2", "--split", "1:300"});
    expectCleanRun();
}

// Another printer on the same cable, on a line whose CTS never changes: the press meets it at its
// version reply and sends it nothing more; identified afresh, it gets its own image and the
// update command with its own device data (the emulator ignores a foreign one).
TEST_F(UpdateE2eTest, SwappedPrinterIsStoppedAtTheVersionCheckThenUpdatedWithItsOwnData) {
    ASSERT_TRUE(m_printer.start({}));
    ASSERT_TRUE(OpenAndIdentify(m_link, SystemClock()));
    ASSERT_EQ(printer::PrinterState.ImageIndex, 0);

    m_link.ClosePort();
    ASSERT_TRUE(m_printer.swap({"--model", "10079", "--device-data",
                                "0102030405060708090A0B0C0D0E0F10111213"}));
    ASSERT_TRUE(m_link.OpenPort(kPortName, kStartBaud, false));
    RunUpdate(m_link, SystemClock(), m_operator, m_monitor);
    ASSERT_FALSE(m_operator.boxes().empty());
    EXPECT_EQ(lastBox().text, "Tente novamente!");
    EXPECT_EQ(m_monitor.forgets(), 1);
    EXPECT_EQ(m_monitor.stops(), 0);
    EXPECT_FALSE(m_operator.switched());
    EXPECT_EQ(printer::PrinterState.PrinterIdentified.load(), 0);

    m_link.ClosePort();
    ASSERT_TRUE(OpenAndIdentify(m_link, SystemClock()));
    RunUpdate(m_link, SystemClock(), m_operator, m_monitor);
    EXPECT_EQ(printer::PrinterState.ImageIndex, 1);
    expectCleanRun();
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    const char* text;
};

// Shown by name in test listings.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class LoaderFailureTest : public UpdateE2eTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoaderFailureTest, EndsWithTheNumberedError) {
    identifyAndUpdate(GetParam().args);
    expectFailedRun(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LoaderFailureTest,
    ::testing::Values(
        FailureCase{"Nak4WithoutEarlierNak", {"--nak", "1:4"}, "Erro ao transferir arquivo [3]."},
        // Both replies on block 1: its first arrival gets NAK1, the resend NAK4.
        FailureCase{"Nak1ThenNak4OnOneBlock",
                    {"--nak", "1@1:1", "--nak", "1@2:4"},
                    "Erro ao transferir arquivo [1]."},
        FailureCase{"SilentLoader", {"--silent-from", "0"}, "Erro ao transferir arquivo [4]."},
        // A refusal of the last block that lost its code is no acceptance.
        FailureCase{"ShortNakOnLastBlock",
                    {"--nak", "2:1", "--short-reply", "2"},
                    "Erro ao transferir arquivo [4]."},
        FailureCase{"SplitNak4OnLastBlock",
                    {"--nak", "2:4", "--split", "2:300"},
                    "Erro ao transferir arquivo [3]."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::e2e
