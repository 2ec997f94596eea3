// Updates against a printer whose replies come in pieces, twice or late, with the small images.
// Each run is judged by what the emulator received (its log of frames, the image it saved) and
// what the operator was told (the boxes), never by the procedure's own record. A run past the
// loader command costs its fixed 15 s wait, so each case is one run.

#include <ostream>
#include <string>
#include <vector>

#include "printer/printer_state.h"
#include "update_e2e_fixture.h"

namespace vk::e2e {
namespace {

constexpr char kTryAgain[] = "Tente novamente!";
constexpr char kTransferErrorPrefix[] = "Erro ao transferir arquivo [";

bool Logged(const std::string& log, const std::string& what) {
    return log.find(what) != std::string::npos;
}

class ReplyPiecesTest : public UpdateE2eTest {
  protected:
    bool toldSuccess() const {
        for (const auto& box : m_operator.boxes())
            if (box.text == kSuccessText) return true;
        return false;
    }
};

// A version reply cut inside its device data, the rest 300 ms later, every time: read whole, it
// gives the right version and device data, and the speed reply after it is the speed reply.
TEST_F(ReplyPiecesTest, VersionReplyInTwoPiecesStillOpensTheLoaderAtItsSpeed) {
    ASSERT_TRUE(m_printer.start({"--split", "version@*:16:300", "--loader-speed", "115200"}));
    ASSERT_TRUE(OpenAndIdentify(m_link, SystemClock(), m_program));
    EXPECT_EQ(printer::DetectedVersionText(m_program.state), "01.20.00");
    RunUpdate(m_link, SystemClock(), m_operator, m_monitor, m_program);

    const std::string log = m_printer.log();
    EXPECT_TRUE(Logged(log, "EnterUpdateCommand: entering the loader")) << log;
    EXPECT_TRUE(Logged(log, "115200 bit/s TransferHeader")) << log;
    EXPECT_FALSE(Logged(log, "57600 bit/s")) << "the loader was opened at the wrong speed\n" << log;
    expectCleanRun();
}

// Every reply in two pieces, its first byte and the rest 300 ms later: the update still ends with
// the exact image, sent at the loader's own speed.
TEST_F(ReplyPiecesTest, EveryReplyInTwoPiecesStillWritesTheExactImage) {
    identifyAndUpdate({"--split", "all@*:1:300", "--loader-speed", "57600"});
    const std::string log = m_printer.log();
    EXPECT_TRUE(Logged(log, "57600 bit/s TransferHeader")) << log;
    EXPECT_FALSE(Logged(log, "115200 bit/s")) << log;
    expectCleanRun();
}

// The ACK to block 1 twice, 300 ms apart: the second copy is no answer to anything later.
TEST_F(ReplyPiecesTest, RepeatedAckToABlockStillWritesTheExactImage) {
    identifyAndUpdate({"--twice", "1:300"});
    EXPECT_TRUE(Logged(m_printer.log(), "DataBlock reply, part 2 of 2 sent -> 06 00"))
        << "the repeated reply never went out\n"
        << m_printer.log();
    expectCleanRun();
}

// The speed reply comes after its 6 s wait: the printer never answered in time, so the update
// stops before its point of no return and the printer is never sent the loader command.
TEST_F(ReplyPiecesTest, SpeedReplyAfterItsWaitStopsBeforeTheLoaderCommand) {
    identifyAndUpdate({"--late", "speed:6500"});
    ASSERT_FALSE(m_operator.boxes().empty());
    EXPECT_EQ(lastBox().text, kTryAgain);
    EXPECT_EQ(lastBox().caption, "Erro");
    EXPECT_FALSE(m_operator.switched);
    EXPECT_EQ(m_operator.conclusions, 0);

    // The emulator answers in the order it receives: once it has answered this identification it
    // has taken (and logged) everything the update sent before it.
    m_link.ClosePort();
    ASSERT_TRUE(OpenAndIdentify(m_link, SystemClock(), m_program))
        << "the printer left its firmware";
    const std::string log = m_printer.log();
    EXPECT_TRUE(Logged(log, "SpeedQuery")) << log;
    EXPECT_FALSE(Logged(log, "EnterUpdateCommand")) << "the loader command reached the printer\n"
                                                    << log;
}

// A header the loader did not accept, in a reply that is not whole at once or not a code at all:
// never success, and no block reaches the printer.
struct RefusedHeaderCase {
    const char* name;
    std::vector<std::string> args;
    const char* text;  // the error box; nullptr: any transfer error
};

void PrintTo(const RefusedHeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedHeaderTest : public ReplyPiecesTest,
                          public ::testing::WithParamInterface<RefusedHeaderCase> {};

TEST_P(RefusedHeaderTest, EndsInAnErrorWithoutABlock) {
    identifyAndUpdate(GetParam().args);
    ASSERT_FALSE(m_operator.boxes().empty());
    if (GetParam().text != nullptr) {
        expectFailedRun(GetParam().text);
    } else {
        EXPECT_EQ(lastBox().text.rfind(kTransferErrorPrefix, 0), 0u) << lastBox().text;
        expectFailedRun(lastBox().text);
    }
    EXPECT_FALSE(toldSuccess());
    EXPECT_FALSE(Logged(m_printer.log(), "DataBlock")) << "a block reached the printer\n"
                                                       << m_printer.log();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RefusedHeaderTest,
    ::testing::Values(
        // The code byte of the NAK4 300 ms after its 0x15.
        RefusedHeaderCase{"Nak4WithItsCodeLate",
                          {"--nak", "header:4", "--split", "header:1:300"},
                          "Erro ao transferir arquivo [0]."},
        // A 0x15-led reply with a code no loader sends, to every header the updater may send.
        RefusedHeaderCase{"UnknownRefusal", {"--reply", "header@*:1505"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::e2e
