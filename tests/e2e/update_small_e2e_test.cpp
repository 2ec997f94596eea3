// Updates with the small images (3 blocks; 2 blocks and 17 bytes), so that the loader's faults
// can be played in seconds rather than minutes: replies in pieces, a swapped printer, the printer
// gone or stopped, and the fatal replies whose reading depends on the line. The loader's plain
// faults (a start over, a fatal refusal with or without a resend before it, a silent loader) run
// against the emulator's printer under the virtual clock (tests/update/loader_faults_test.cpp);
// the start over, the fatal refusal and the silent loader run in real time in the operator's runs.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include "printer/printer_state.h"
#include "update_e2e_fixture.h"

namespace vk::e2e {
namespace {

// A refusal of the last block whose code arrives after a pause, as a chunk of its own: joined
// with its code it is resent, and the printer gets the whole image.
TEST_F(UpdateE2eTest, SplitNakOnTheLastBlockIsResent) {
    identifyAndUpdate({"--nak", "2:1", "--split", "2:300"});
    EXPECT_EQ(m_operator.positions, (std::vector<uint32_t>{0, 1, 2}));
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
    ASSERT_TRUE(OpenAndIdentify(m_link, SystemClock(), m_program));
    ASSERT_EQ(m_program.state.ImageIndex, 0);

    m_link.ClosePort();
    ASSERT_TRUE(m_printer.swap(
        {"--model", "10079", "--device-data", "0102030405060708090A0B0C0D0E0F10111213"}));
    ASSERT_TRUE(m_link.OpenPort(kPortName, kStartBaud, false));
    RunUpdate(m_link, SystemClock(), m_operator, m_monitor, m_program);
    ASSERT_FALSE(m_operator.boxes().empty());
    EXPECT_EQ(lastBox().text, "Tente novamente!");
    EXPECT_EQ(m_monitor.forgets, 1);
    EXPECT_EQ(m_monitor.stops, 0);
    EXPECT_FALSE(m_operator.switched);
    EXPECT_EQ(m_program.state.PrinterIdentified.load(), 0);

    m_link.ClosePort();
    ASSERT_TRUE(OpenAndIdentify(m_link, SystemClock(), m_program));
    RunUpdate(m_link, SystemClock(), m_operator, m_monitor, m_program);
    EXPECT_EQ(m_program.state.ImageIndex, 1);
    expectCleanRun();
}

// The printer's side fails in the middle of the transfer. Gone (the emulator killed, its line
// closed): the reader ends and the next reply wait is over at once, so error 4 comes within a
// second. Stopped (its line still there): error 4 after the 6 s reply wait. Either way nothing more
// is sent and the program ends.
struct PrinterFault {
    const char* name;
    int signal;
    Millis atLeast;
    Millis atMost;
};

void PrintTo(const PrinterFault& c, std::ostream* os) {
    *os << c.name;
}

class PrinterFaultTest : public UpdateE2eTest, public ::testing::WithParamInterface<PrinterFault> {
  protected:
    void TearDown() override {
        m_printer.signal(SIGCONT);
        UpdateE2eTest::TearDown();
    }
};

TEST_P(PrinterFaultTest, EndsWithError4InItsTime) {
    ASSERT_TRUE(m_printer.start({}));
    ASSERT_TRUE(OpenAndIdentify(m_link, SystemClock(), m_program));
    std::atomic<bool> faulted{false};
    std::chrono::steady_clock::time_point faultAt;
    std::thread saboteur([&] {
        // Right after the loader accepted block 1.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_printer.log().find("block 1: ACK") == std::string::npos &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        faultAt = std::chrono::steady_clock::now();
        m_printer.signal(GetParam().signal);
        faulted = true;
    });
    RunUpdate(m_link, SystemClock(), m_operator, m_monitor, m_program);
    saboteur.join();
    ASSERT_TRUE(faulted.load());
    expectFailedRun("Erro ao transferir arquivo [4].");
    const auto took = std::chrono::duration_cast<Millis>(lastBox().at - faultAt);
    EXPECT_GE(took, GetParam().atLeast);
    EXPECT_LE(took, GetParam().atMost);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PrinterFaultTest,
    ::testing::Values(PrinterFault{"PrinterGone", SIGKILL, Millis{0}, Millis{1000}},
                      // The fault can come during the 250 ms before block 2's reply wait.
                      PrinterFault{"PrinterStopped", SIGSTOP, Millis{6000},
                                   Millis{6000 + 250 + 1000}}),
    [](const auto& info) { return std::string(info.param.name); });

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

INSTANTIATE_TEST_SUITE_P(Faults, LoaderFailureTest,
                         ::testing::Values(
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
