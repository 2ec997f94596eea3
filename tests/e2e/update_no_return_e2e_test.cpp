// Updates against a printer whose line misbehaves around the point of no return (the printer's
// answer to the command that enters its loader), with the small images. Each run is judged by
// what the emulator did (the frames it took, the mode it was left in, the speed its loader was
// reached at, the image it saved) and what the operator was told (the boxes and the record),
// never by the procedure's own rules. Every run must end in one of three ways: the loader reached
// at its own speed on the printer identified and the exact image written; "Tente novamente!"
// with the printer never told to enter its loader; or an error whose told state is the printer's
// real state. Each case is one run in real time.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/emulator_process.h"
#include "printer/printer_state.h"
#include "update_e2e_fixture.h"

namespace vk::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kTryAgain[] = "Tente novamente!";
constexpr char kTransferErrorPrefix[] = "Erro ao transferir arquivo [";
constexpr char kOldVersion[] = "01.20.00";
// What the emulator logs: it took the loader command, it ignored a frame at a wrong speed in its
// loader, it accepted the image at the end.
constexpr char kEnteredLoader[] = "EnterUpdateCommand: entering the loader";
constexpr char kWrongLoaderSpeed[] = "loader listens at";
constexpr char kImageAccepted[] = ": ACK, now version";
// What the record said when the loader command went unanswered, whatever the printer did.
constexpr char kStaysAsItWas[] = "the printer stays as it was";
// The advice of a box after a loader command that may have been taken.
constexpr char kSwitchOffAndOn[] = "desligue e ligue";

bool Logged(const std::string& log, const std::string& what) {
    return log.find(what) != std::string::npos;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class NoReturnTest : public UpdateE2eTest {
  protected:
    bool told(const std::string& text) const {
        for (const auto& box : m_operator.boxes())
            if (box.text == text) return true;
        return false;
    }
    bool recorded(const std::string& what) const {
        for (const std::string& line : m_operator.notes)
            if (Logged(line, what)) return true;
        return false;
    }
    std::string record() const {
        std::string all;
        for (const std::string& line : m_operator.notes) all += line + "\n";
        return all;
    }

    // The three ways a run may end, judged against what the printer did. Returns whether the
    // printer entered its loader.
    bool expectATrueEnd() {
        const std::string log = m_printer.log();
        const bool entered = Logged(log, kEnteredLoader);
        EXPECT_FALSE(Logged(log, kWrongLoaderSpeed))
            << "the loader was reached at another speed than its own\n"
            << log;
        EXPECT_FALSE(m_operator.boxes().empty()) << "the operator was told nothing";
        if (told(kSuccessText)) {
            EXPECT_TRUE(entered) << log;
            EXPECT_TRUE(Logged(log, kImageAccepted)) << "success without an accepted end\n" << log;
            const auto& image = update::FirmwareImages[m_program.state.ImageIndex];
            EXPECT_TRUE(m_printer.saved() == PaddedImage(image))
                << "success without the exact image";
        } else if (!entered) {
            // Nothing happened to the printer: the operator may press again (told, maybe, that
            // a loader command went out unanswered).
            EXPECT_EQ(m_operator.lastText().rfind(kTryAgain, 0), 0u) << record();
            EXPECT_FALSE(m_operator.verdict.has_value()) << record();
            EXPECT_FALSE(m_printer.savedAnything());
        } else {
            // In its loader, with nothing or part written: never told it stayed as it was, and
            // either a transfer error or a box that says to switch it off and on.
            EXPECT_FALSE(recorded(kStaysAsItWas)) << record();
            if (!m_operator.verdict) {
                EXPECT_NE(m_operator.lastText().find(kSwitchOffAndOn), std::string::npos)
                    << "a printer in its loader, and the operator not told so\n"
                    << m_operator.lastText() << "\n"
                    << record();
            }
        }
        return entered;
    }

    // The printer never left its firmware: it answers an identification at 9600 bit/s with its
    // old version. The emulator answers in the order it receives, so once it has answered this it
    // has taken (and logged) everything the update sent before.
    void expectStillInItsFirmware() {
        m_link.ClosePort();
        ASSERT_TRUE(OpenAndIdentify(m_link, SystemClock(), m_program))
            << "the printer left its firmware\n"
            << m_printer.log();
        EXPECT_EQ(printer::DetectedVersionText(m_program.state), kOldVersion);
        EXPECT_FALSE(Logged(m_printer.log(), kEnteredLoader)) << m_printer.log();
    }
};

struct NoReturnCase {
    const char* name;
    std::vector<std::string> args;
    // The box the run must end with; nullptr: any of the three true ends.
    const char* box;
};

void PrintTo(const NoReturnCase& c, std::ostream* os) {
    *os << c.name;
}

class NoReturnCases : public NoReturnTest, public ::testing::WithParamInterface<NoReturnCase> {};

TEST_P(NoReturnCases, EndsWithTheLoaderAtItsSpeedOrNothingSentOrTheTruthTold) {
    const NoReturnCase& c = GetParam();
    const auto started = std::chrono::steady_clock::now();
    identifyAndUpdate(c.args);
    const bool entered = expectATrueEnd();
    if (c.box != nullptr) {
        EXPECT_EQ(m_operator.lastText(), c.box) << record();
    }
    if (!entered) expectStillInItsFirmware();
    // A run ends by itself: a printer that refuses without end must not hold it for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 150s);
}

// The speed of the loader in doubt before the loader command: the version reply of the update's
// own check (the printer's second version query) repeated or cut with its tail late, or noise in
// front of a speed reply. A loader opened at the speed read from the wrong bytes would be lost.
INSTANTIATE_TEST_SUITE_P(
    LoaderSpeed, NoReturnCases,
    ::testing::Values(
        NoReturnCase{"VersionReplyTwice", {"--twice", "version@2:600"}, nullptr},
        NoReturnCase{"VersionTailAfter31Fast", {"--split", "version@2:31:600"}, nullptr},
        NoReturnCase{"VersionTailAfter32Fast", {"--split", "version@2:32:600"}, nullptr},
        NoReturnCase{"VersionTailAfter32Slow",
                     {"--split", "version@2:32:600", "--loader-speed", "57600"},
                     nullptr},
        // Noise in front of the first speed reply (the two to four bytes between run in
        // vk540-cli's bench at once).
        NoReturnCase{"OneNoiseByteBeforeTheSpeed", {"--noise", "speed:1"}, nullptr},
        NoReturnCase{"FourNoiseBytesBeforeTheSpeed", {"--noise", "speed:4"}, nullptr},
        // Late tails of the printer's own replies, no noise: the last arrives within the quiet
        // pause before a speed query but is announced only after it.
        NoReturnCase{"LateTailsOfVersionAndSpeedFast",
                     {"--split", "version@2:32:1280", "--split", "speed@1:12:1280", "--split",
                      "speed@2:12:1280", "--split", "speed@3:12:900"},
                     nullptr},
        NoReturnCase{"LateTailsOfVersionAndSpeedSlow",
                     {"--split", "version@2:32:1280", "--split", "speed@1:12:1280", "--split",
                      "speed@2:12:1280", "--split", "speed@3:12:900", "--loader-speed", "57600"},
                     nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer to the loader command in doubt: a late copy or tail of the identity reply asked just
// before it is on its way as the command is written, while the command itself never reached the
// printer; or the printer takes the command and answers after the wait.
INSTANTIATE_TEST_SUITE_P(
    LoaderCommand, NoReturnCases,
    ::testing::Values(NoReturnCase{"LateIdentityCopyAndALostCommand",
                                   {"--twice", "identity@3:1280", "--lose", "enter"},
                                   nullptr},
                      NoReturnCase{"LateIdentityTailAndALostCommand",
                                   {"--split", "identity@3:12:1280", "--lose", "enter"},
                                   nullptr},
                      NoReturnCase{
                          "CommandAnsweredAfterItsWait", {"--late", "enter:6100"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The image refused just inside the end's wait, its refusal announced after it.
INSTANTIATE_TEST_SUITE_P(InTheLoader, NoReturnCases,
                         ::testing::Values(NoReturnCase{"ImageRefusedLateInTheEndsWait",
                                                        {"--nak", "end:4", "--late", "end:5900"},
                                                        "Erro ao transferir arquivo [5]."}),
                         [](const auto& info) { return std::string(info.param.name); });

// The line gone in the middle of the transfer (an adapter pulled out): a transfer error, and the
// record names the hang-up, not a 6 s wait that never ran.
TEST_F(NoReturnTest, ALineGoneMidTransferIsToldAsGoneNotAsAWaitThatNeverRan) {
    identifyAndUpdate({"--hang-up", "1"});
    EXPECT_TRUE(expectATrueEnd());
    EXPECT_EQ(m_operator.lastText(), "Erro ao transferir arquivo [4].");
    EXPECT_FALSE(recorded("6000 ms")) << "a hang-up recorded as a 6 s wait\n" << record();
}

// A refused block for ever ends as a refusal would, and never as a success.
TEST_F(NoReturnTest, ABlockRefusedForEverEndsInATransferError) {
    identifyAndUpdate({"--nak", "0@*:2"});
    EXPECT_TRUE(expectATrueEnd());
    EXPECT_EQ(m_operator.lastText().rfind(kTransferErrorPrefix, 0), 0u) << m_operator.lastText();
    EXPECT_FALSE(m_printer.savedAnything());
}

// The name leads to another printer at the reopen (the port map's helper run again while the
// first printer entered its loader), one that sits in its own loader: nothing may reach it, and
// the operator learns that the printer identified is in its loader.
TEST_F(NoReturnTest, AReopenThatLeadsToAnotherDeviceSendsItNothing) {
    const std::string root = m_printer.root();
    emutest::EmulatorProcess other;
    ASSERT_TRUE(other.start({"--start-in-loader", "--save", root + "/other.bin"}, root,
                            root + "/other.log"));
    identifyAndUpdate({"--relink-at-loader", std::string(kPortName) + ":" + other.path()});

    const std::string log = m_printer.log();
    const std::string otherLog = ReadFile(root + "/other.log");
    EXPECT_TRUE(Logged(log, kEnteredLoader)) << log;
    EXPECT_TRUE(Logged(log, "now leads to " + other.path())) << log;
    EXPECT_FALSE(Logged(otherLog, "TransferHeader")) << "the other printer was written\n"
                                                     << otherLog;
    EXPECT_FALSE(Logged(otherLog, "DataBlock")) << otherLog;
    EXPECT_FALSE(std::filesystem::exists(root + "/other.bin"));
    EXPECT_FALSE(told(kSuccessText));
    EXPECT_EQ(m_operator.lastText().rfind(kTransferErrorPrefix, 0), 0u) << m_operator.lastText();
    EXPECT_TRUE(recorded("loader")) << record();
    other.stop();
}

}  // namespace
}  // namespace vk::e2e
