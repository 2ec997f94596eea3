// The wait for a printer's restart after its flash, on the virtual clock, against a printer model
// that is switched off and on (or never) and comes back running whatever firmware it kept. Judged
// by what the printer reported and what the confirmation made of it, and by what went out while
// the printer was off.

#include "update/restart_confirmation.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/firmware_replies.h"
#include "fixtures/scripted_link.h"
#include "fixtures/virtual_clock.h"
#include "printer/frames.h"

namespace vk::update {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::ScriptedLink;
using test::VirtualClock;

constexpr Millis kReplyDelay{170};
constexpr Millis kWait{120s};
constexpr Millis kForever{24h};

// A printer after its transfer: still in its loader (which answers no firmware query), then off
// from `offAt` for `offFor`, then running `model` and `version`. On a line with modem lines CTS
// is down while it is off; without them CTS always reads up.
struct Restart {
    const char* name;
    uint8_t imageIndex;  // the image written
    const char* model;
    const char* version;
    Millis offAt;
    Millis offFor;
    bool modemLines;
    ConfirmationResult expected;
};

void PrintTo(const Restart& r, std::ostream* os) {
    *os << r.name;
}

class PrinterModel {
  public:
    explicit PrinterModel(const Restart& r) : m_r(r) {}
    bool off(Millis now) const { return now >= m_r.offAt && now < m_r.offAt + m_r.offFor; }
    bool running(Millis now) const { return now >= m_r.offAt + m_r.offFor; }

  private:
    const Restart& m_r;
};

class Confirmation : public ::testing::TestWithParam<Restart> {
  protected:
    ConfirmationOutcome confirm(const Restart& r, std::optional<Millis> stopAt = std::nullopt) {
        PrinterModel printer(r);
        link.startOpen("COM3", 115200);  // the loader's speed
        link.setCts(true);
        if (r.modemLines) {
            // CTS follows the printer's power, sampled whenever the link is asked.
            clock.at(r.offAt, [&] { link.setCts(false); });
            if (r.offFor < kForever) clock.at(r.offAt + r.offFor, [&] { link.setCts(true); });
        }
        link.setResponder([&, printer](const Bytes& frame, ScriptedLink& l) {
            if (printer.running(clock.now())) {
                test::AnswerAsFirmware(frame, l, r.model, r.version, kReplyDelay);
            }
        });
        bool stop = false;
        if (stopAt) clock.at(*stopAt, [&] { stop = true; });
        ConfirmationEnv env{link, clock,        frames, "COM3",
                            9600, r.imageIndex, kWait,  [&] { return stop; }};
        env.signals.lineDown = [&] { downTold = clock.now(); };
        return ConfirmRestart(env);
    }

    VirtualClock clock;
    ScriptedLink link{clock};
    printer::FrameBuffers frames;
    std::optional<Millis> downTold;
};

TEST_P(Confirmation, JudgesWhatThePrinterSaysAfterItsRestart) {
    const Restart& r = GetParam();
    const ConfirmationOutcome outcome = confirm(r);
    EXPECT_EQ(outcome.result, r.expected) << ConfirmationText(outcome);
    // Asked again at the firmware's speed, on the port the transfer went to.
    ASSERT_FALSE(link.opens().empty());
    EXPECT_EQ(link.opens().back().name, "COM3");
    EXPECT_EQ(link.opens().back().baud, 9600u);

    const Millis back = r.offAt + r.offFor;
    if (r.expected == ConfirmationResult::Confirmed ||
        r.expected == ConfirmationResult::OtherFirmware) {
        // Said as soon as it answers: the monitor's delays, one identification, a retry at most.
        EXPECT_EQ(outcome.model, r.model);
        EXPECT_GE(outcome.waited, back);
        EXPECT_LE(outcome.waited, back + 12s) << ConfirmationText(outcome);
    } else {
        EXPECT_TRUE(outcome.model.empty());
        EXPECT_GE(outcome.waited, kWait);
        EXPECT_LE(outcome.waited, kWait + 1s);
    }
    if (r.modemLines && r.offAt < kForever) {
        // Nothing is sent to a printer that is off, and the first query after it came back waits
        // for the monitor's delays (1300 ms and 500 ms).
        for (const test::SentFrame& f : link.sent()) {
            EXPECT_FALSE(f.at >= r.offAt && f.at < back) << "sent while off at " << f.at.count();
            if (f.at >= back) {
                EXPECT_GE(f.at, back + 1800ms);
            }
        }
        EXPECT_TRUE(outcome.lineDropped);
        ASSERT_TRUE(downTold.has_value());
        // Seen at the next sample, or once a question in progress has had its wait.
        EXPECT_LE(*downTold, r.offAt + 5s);
    }
    if (r.expected == ConfirmationResult::Confirmed) {
        EXPECT_EQ(outcome.version, "01.21.06");
        EXPECT_EQ(ConfirmationText(outcome),
                  "confirmed: model " + std::string(r.model) + ", version 01.21.06");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, Confirmation,
    ::testing::Values(
        Restart{"NewVersion", 0, "10078", "01.21.06", 20s, 5s, true, ConfirmationResult::Confirmed},
        // A converted older model of image 1's family comes back as that family's current model.
        Restart{"ConvertedModel", 1, "10079", "01.21.06", 15s, 4s, true,
                ConfirmationResult::Confirmed},
        Restart{"OldVersion", 0, "10078", "01.20.00", 20s, 5s, true,
                ConfirmationResult::OtherFirmware},
        Restart{"ConversionNotKept", 1, "10071", "01.21.06", 20s, 5s, true,
                ConfirmationResult::OtherFirmware},
        Restart{"OtherFamily", 0, "10079", "01.21.06", 20s, 5s, true,
                ConfirmationResult::OtherFirmware},
        Restart{"UnknownModel", 0, "12345", "01.21.06", 20s, 5s, true,
                ConfirmationResult::OtherFirmware},
        // Slow to boot: the first question after the rise goes unanswered.
        Restart{"SlowBoot", 0, "10078", "01.21.06", 30s, 8s, false, ConfirmationResult::Confirmed},
        Restart{"NeverBack", 0, "10078", "01.21.06", 10s, kForever, true,
                ConfirmationResult::NoAnswer},
        // CTS never drops and the printer never leaves its loader.
        Restart{"CtsNeverDrops", 0, "10078", "01.21.06", kForever, 0s, true,
                ConfirmationResult::NoAnswer},
        Restart{"NoModemLines", 0, "10078", "01.21.06", 30s, 5s, false,
                ConfirmationResult::Confirmed}),
    [](const ::testing::TestParamInfo<Restart>& info) { return std::string(info.param.name); });

// A printer whose line goes up before its firmware answers: the asking goes on after the rise
// until it does, within the wait.
TEST_F(Confirmation, AsksAgainAfterTheRiseUntilTheSlowPrinterAnswers) {
    const Restart r{"", 0, "10078", "01.21.06", 10s, 3s, true, ConfirmationResult::Confirmed};
    // The firmware answers only 20 s after the line came back.
    const Restart firmwareLate{"", 0, "", "", 10s, 23s, false, ConfirmationResult::Confirmed};
    PrinterModel late(firmwareLate);
    link.startOpen("COM3", 115200);
    link.setCts(true);
    clock.at(10s, [&] { link.setCts(false); });
    clock.at(13s, [&] { link.setCts(true); });
    link.setResponder([&](const Bytes& frame, ScriptedLink& l) {
        if (late.running(clock.now())) {
            test::AnswerAsFirmware(frame, l, r.model, r.version, kReplyDelay);
        }
    });
    ConfirmationEnv env{link, clock, frames, "COM3", 9600, 0, kWait, {}};
    const ConfirmationOutcome outcome = ConfirmRestart(env);
    EXPECT_EQ(outcome.result, ConfirmationResult::Confirmed) << ConfirmationText(outcome);
    EXPECT_LE(outcome.waited, 33s + 12s);
}

TEST_F(Confirmation, CtrlCEndsTheWaitOnlyAndCountsAsNotConfirmed) {
    const Restart r{"", 0, "10078", "01.21.06", 10s, kForever, true, ConfirmationResult::Stopped};
    const ConfirmationOutcome outcome = confirm(r, 40s);
    EXPECT_EQ(outcome.result, ConfirmationResult::Stopped);
    EXPECT_GE(outcome.waited, 40s);
    EXPECT_LE(outcome.waited, 41s);
    EXPECT_EQ(ConfirmationText(outcome), "not confirmed: the wait was ended by the operator");
}

TEST(ModelAfterUpdate, IsTheCurrentModelOfTheWrittenImagesFamily) {
    EXPECT_EQ(ModelAfterUpdate(0), "10078");
    EXPECT_EQ(ModelAfterUpdate(1), "10079");
}

}  // namespace
}  // namespace vk::update
