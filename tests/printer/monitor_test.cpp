// The monitor's run on the test thread: the handoff runs inline, the virtual clock fires the line's
// changes and the stop at set times, and a scripted printer answers. The monitor's reports go to
// the window's own looks (app::PresenceLooks) over a recording view, so checked is what the
// operator sees (lamp, label, button, each with its virtual time) and what goes out on the line.

#include "printer/monitor.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/presence_looks.h"
#include "fixtures/scripted_link.h"
#include "fixtures/virtual_clock.h"
#include "printer/printer_state.h"
#include "printer/reply_reader.h"

namespace vk::printer {
namespace {

using namespace std::chrono_literals;
using app::LampColour;
using test::Bytes;
using test::ScriptedLink;
using test::VirtualClock;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kIdentityCode = 0xC3;
constexpr uint8_t kVersionCode = 0xC7;
constexpr Millis kTimerInterval{500};
constexpr Millis kReplyDelay{170};  // the printer's answer, announced after the 150 ms pause
// From a printer seen at start-up to its identification shown: the announcement and the settling
// (2000 ms), then three whole replies, each followed by the quiet pause that ends it.
constexpr Millis kIdentifiedAt = 2000ms + 3 * (kReplyDelay + printer::kReplyTailWait);

struct Event {
    Millis at;
    std::string what;
};

// The window as the operator sees it, with the lamp timer ticking on the virtual clock.
class RecordingView final : public app::PrinterStatusView {
  public:
    RecordingView(VirtualClock& clock, const PrinterStateData& state)
        : m_clock(clock), m_state(state) {}

    void SetPicture(app::ControlId, LampColour colour) override {
        static const char* const kNames[] = {"grey", "yellow", "red", "green"};
        picture = colour;
        log(std::string("lamp ") + kNames[static_cast<int>(colour)]);
    }
    void SetVisible(app::ControlId, bool visible) override {
        lampVisible = visible;
        log(visible ? "shown" : "hidden");
    }
    bool IsVisible(app::ControlId) const override { return lampVisible; }
    void SetLampTimerEnabled(bool enabled) override {
        log(enabled ? "timer on" : "timer off");
        if (enabled == timerEnabled) return;  // enabling a running timer leaves its phase
        timerEnabled = enabled;
        if (enabled) scheduleTick(++m_timerRun);
    }
    void SetText(app::ControlId, const std::string& text) override {
        version = text;
        // The flag must already tell what the label shows.
        log("version " + text + " id=" + std::to_string(m_state.PrinterIdentified.load()));
    }
    void SetEnabled(app::ControlId, bool enabled) override {
        updateEnabled = enabled;
        log(enabled ? "update on" : "update off");
    }

    std::optional<Millis> first(const std::string& what, Millis from = 0ms) const {
        for (const Event& e : events)
            if (e.at >= from && e.what == what) return e.at;
        return std::nullopt;
    }
    int count(const std::string& what, Millis from = 0ms, Millis to = Millis::max()) const {
        int n = 0;
        for (const Event& e : events) n += e.at >= from && e.at <= to && e.what == what;
        return n;
    }

    LampColour picture = LampColour::Grey;
    bool lampVisible = true;
    bool timerEnabled = false;
    bool updateEnabled = false;
    std::string version;
    std::vector<Event> events;

  private:
    void log(std::string what) { events.push_back({m_clock.now(), std::move(what)}); }
    void scheduleTick(int run) {
        m_clock.after(kTimerInterval, [this, run] {
            if (!timerEnabled || run != m_timerRun) return;
            app::LampTimerTick(*this, m_state);
            if (timerEnabled && run == m_timerRun) scheduleTick(run);
        });
    }

    VirtualClock& m_clock;
    const PrinterStateData& m_state;
    int m_timerRun = 0;
};

// What the printer behind the line answers.
struct Printer {
    std::string model = "10078";
    std::string version = "01.21.06";
    bool answers = true;
};

Bytes IdentityReply(const std::string& model) {
    Bytes reply{0x06};
    reply.insert(reply.end(), model.begin(), model.end());
    reply.resize(8, 0x20);
    return reply;
}

Bytes VersionReply(const std::string& version) {
    Bytes reply{0x06};
    reply.insert(reply.end(), version.begin(), version.end());
    reply.resize(31, 0x5A);
    return reply;
}

class MonitorRun : public ::testing::Test {
  protected:
    void SetUp() override {
        link.startOpen();
        // Start-up enables the lamp timer before it starts the monitor.
        view.SetLampTimerEnabled(true);
        link.setResponder([this](const Bytes& frame, ScriptedLink& l) {
            if (!printer.answers || frame.size() != 2 || frame[0] != kEsc) return;
            if (frame[1] == kIdentityCode) l.reply(IdentityReply(printer.model), kReplyDelay);
            if (frame[1] == kVersionCode) l.reply(VersionReply(printer.version), kReplyDelay);
        });
    }
    void TearDown() override { monitor.ReleaseIdentifications(); }

    void cts(Millis at, bool up) {
        clock.at(at, [this, up] { link.setCts(up); });
    }
    // Runs the monitor until the stop requested at `stopAt` ends it; returns when it ended.
    Millis run(Millis stopAt) {
        clock.at(stopAt, [this] { stop = true; });
        monitor.Run(handoff, [this] { return stop; });
        return clock.now();
    }
    int identityQueries(Millis from = 0ms, Millis to = Millis::max()) const {
        int n = 0;
        for (const auto& f : link.sent())
            n += f.at >= from && f.at <= to && f.bytes == Bytes{kEsc, kIdentityCode};
        return n;
    }
    std::optional<Millis> firstQuery(Millis from = 0ms) const {
        for (const auto& f : link.sent())
            if (f.at >= from) return f.at;
        return std::nullopt;
    }

    PrinterStateData PrinterState;  // what the program's entry would create
    FrameBuffers frames;
    VirtualClock clock;
    ScriptedLink link{clock};
    InlineHandoff handoff;
    HandoffQueue uiQueue;  // the thread's handoff; this run hands over inline
    RecordingView view{clock, PrinterState};
    app::PresenceLooks looks{view};
    PresenceMonitor monitor{link, clock, uiQueue, looks, PrinterState, frames};
    Printer printer;
    bool stop = false;
};

struct ReadyCase {
    const char* model;
    const char* version;
    const char* label;
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const ReadyCase& c, std::ostream* os) {
    *os << c.model << " at " << c.version;
}

class PrinterOnAtStartUp : public MonitorRun, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(PrinterOnAtStartUp, AnnouncesIdentifiesAndTurnsSteadyGreen) {
    printer.model = GetParam().model;
    printer.version = GetParam().version;
    link.setCts(true);
    run(6000ms);

    EXPECT_GE(link.purges(), 1);
    EXPECT_EQ(link.escapes(), (std::vector<uint32_t>{serial::CLRRTS, serial::SETRTS}));
    EXPECT_EQ(view.first("lamp yellow"), 200ms);
    // 1300 ms of announcement and 500 ms of settling before the first query.
    EXPECT_EQ(firstQuery(), 2000ms);
    // Two identity queries, then the version query.
    ASSERT_EQ(link.sent().size(), 3u);
    EXPECT_EQ(link.sent()[2].bytes, (Bytes{kEsc, kVersionCode}));

    const std::string shown = std::string("version ") + GetParam().label + " id=1";
    const auto ready = view.first(shown);
    ASSERT_TRUE(ready);
    EXPECT_EQ(*ready, kIdentifiedAt);
    EXPECT_EQ(view.first("update on"), ready);
    EXPECT_EQ(view.version, GetParam().label);
    EXPECT_TRUE(view.updateEnabled);

    // The next tick gives the steady green lamp and ends the blinking.
    const auto green = view.first("lamp green");
    ASSERT_TRUE(green);
    EXPECT_GT(*green, *ready);
    EXPECT_LE(*green, *ready + kTimerInterval);
    EXPECT_EQ(view.first("timer off", *ready), green);
    EXPECT_EQ(view.picture, LampColour::Green);
    EXPECT_TRUE(view.lampVisible);
    EXPECT_FALSE(view.timerEnabled);
    EXPECT_EQ(view.count("lamp red"), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, PrinterOnAtStartUp,
                         ::testing::Values(ReadyCase{"10078", "01.21.06", "01.21.06"},
                                           ReadyCase{"10079", "01.20.11", "01.20.11"},
                                           ReadyCase{"10070", "01.10.02", "01.10.02(CONV)"},
                                           ReadyCase{"10072", "01.10.02", "01.10.02(CONV)"}),
                         [](const auto& info) { return std::string("Model") + info.param.model; });

TEST_F(MonitorRun, PrinterOffBlinksRedAndSendsNothing) {
    link.setCts(false);
    run(5000ms);

    EXPECT_TRUE(link.sent().empty());
    EXPECT_EQ(view.first("lamp red"), 200ms);
    EXPECT_EQ(view.first("version  id=0"), 200ms);
    EXPECT_EQ(view.first("update off"), 200ms);
    EXPECT_EQ(view.count("lamp yellow"), 0);
    // Blinking: the timer toggles the lamp every 500 ms.
    EXPECT_GE(view.count("hidden"), 4);
    EXPECT_GE(view.count("shown"), 4);
    EXPECT_TRUE(view.timerEnabled);
    EXPECT_EQ(view.picture, LampColour::Red);
}

TEST_F(MonitorRun, PrinterSwitchedOnLaterIsSeenAnnouncedAndIdentified) {
    constexpr Millis kOn{3050};
    link.setCts(false);
    cts(kOn, true);
    run(9000ms);

    const auto red = view.first("lamp red", kOn);
    ASSERT_TRUE(red);
    EXPECT_LE(*red - kOn, 200ms);
    EXPECT_EQ(view.first("lamp yellow"), *red + 100ms);
    EXPECT_EQ(firstQuery(), *red + 100ms + 1800ms);
    EXPECT_EQ(view.version, "01.21.06");
    EXPECT_TRUE(view.updateEnabled);
    EXPECT_EQ(view.picture, LampColour::Green);
}

TEST_F(MonitorRun, PrinterSwitchedOffWhileIdentifiedIsShownAbsent) {
    // After the green tick that follows the identification.
    constexpr Millis kOff = kIdentifiedAt + 1000ms;
    link.setCts(true);
    cts(kOff, false);
    run(kOff + 3000ms);

    const auto emptied = view.first("version  id=0", kOff);
    ASSERT_TRUE(emptied);
    EXPECT_LE(*emptied - kOff, 300ms);
    EXPECT_EQ(view.first("update off", kOff), emptied);
    EXPECT_EQ(view.first("lamp red", kOff + 200ms), emptied);
    EXPECT_EQ(view.first("timer on", kOff), emptied);
    // The timer, disabled by the green tick, starts blinking the red lamp 500 ms later.
    EXPECT_EQ(view.first("hidden", kOff), *emptied + kTimerInterval);
    EXPECT_EQ(PrinterState.PrinterIdentified.load(), 0);
    EXPECT_FALSE(view.updateEnabled);
}

// A line with modem lines (CTS seen down, then up as the printer is switched on).
TEST_F(MonitorRun, SilentPrinterGetsSixIdentificationsThenOnePerRise) {
    printer.answers = false;
    link.setCts(false);
    cts(1000ms, true);
    cts(30000ms, false);
    cts(32000ms, true);
    cts(40000ms, false);
    cts(42000ms, true);
    run(50000ms);

    const auto first = firstQuery();
    ASSERT_TRUE(first);
    // 4000 ms for the first identification, 3100 ms for each short one.
    const Millis giveUp = *first + 4000ms + 5 * 3100ms;
    EXPECT_EQ(identityQueries(0ms, giveUp), 7);
    EXPECT_EQ(view.count("version  id=0", *first, giveUp), 6);
    EXPECT_EQ(view.first("lamp red", *first), giveUp);
    EXPECT_EQ(identityQueries(giveUp, 30000ms), 0);
    // The count of failures survives the changes of the line: one short identification per rise.
    EXPECT_EQ(identityQueries(32000ms, 40000ms), 1);
    EXPECT_EQ(identityQueries(42000ms), 1);
    EXPECT_EQ(firstQuery(32000ms), view.first("lamp yellow", 32000ms).value() + 1800ms);
    EXPECT_EQ(link.sent().size(), 9u);
    EXPECT_EQ(view.picture, LampColour::Red);
    EXPECT_TRUE(view.timerEnabled);
    EXPECT_FALSE(view.updateEnabled);
}

// A line whose CTS never moves (a driver without modem lines, a USB adapter that reports CTS
// always on): a printer switched on long after the retries is still found, by an identification
// every few seconds with the lamp saying no printer meanwhile.
TEST_F(MonitorRun, APrinterSwitchedOnLateIsFoundOnALineWhoseCtsNeverMoves) {
    constexpr Millis kSwitchedOn{80000};
    printer.answers = false;
    link.setCts(true);
    clock.at(kSwitchedOn, [this] { printer.answers = true; });
    run(kSwitchedOn + 15000ms);

    constexpr Millis kGiveUp{2000 + 4000 + 5 * 3100};
    EXPECT_EQ(identityQueries(0ms, kGiveUp), 7);
    std::vector<Millis> later;
    for (const auto& f : link.sent())
        if (f.at > kGiveUp && f.at < kSwitchedOn) later.push_back(f.at);
    ASSERT_GE(later.size(), 10u);
    for (std::size_t i = 1; i < later.size(); ++i) {
        EXPECT_GE(later[i] - later[i - 1], 4000ms) << i;  // slow: not a query after another
        EXPECT_LE(later[i] - later[i - 1], 6000ms) << i;  // but every few seconds
    }
    // No printer meanwhile: red, blinking, no version, no update; no announcement.
    EXPECT_EQ(view.count("lamp yellow"), 1);
    EXPECT_EQ(view.count("update on", 0ms, kSwitchedOn), 0);
    EXPECT_EQ(view.count("lamp green", 0ms, kSwitchedOn), 0);

    const auto ready = view.first("version 01.21.06 id=1");
    ASSERT_TRUE(ready);
    EXPECT_LE(*ready - kSwitchedOn, 6000ms + 4000ms);
    EXPECT_EQ(view.picture, LampColour::Green);
    EXPECT_TRUE(view.updateEnabled);
    // Found, it is asked no more.
    const auto lastQuery = link.sent().back().at;
    EXPECT_LE(lastQuery, *ready);
}

TEST_F(MonitorRun, BriefDropStillEndsSteadyGreen) {
    link.setCts(true);
    // Over before the monitor's next look but seen by one sample: a red lamp, then a new
    // identification without the yellow announcement, while the timer had stopped at green.
    cts(4005ms, false);
    cts(4060ms, true);
    run(9000ms);

    EXPECT_EQ(identityQueries(), 4);
    EXPECT_EQ(view.count("lamp yellow"), 1);
    const auto red = view.first("lamp red");
    ASSERT_TRUE(red);
    const auto green = view.first("lamp green", *red);
    ASSERT_TRUE(green);
    EXPECT_EQ(view.picture, LampColour::Green);
    EXPECT_TRUE(view.lampVisible);
    EXPECT_FALSE(view.timerEnabled);
}

// A stop (a pick of port or speed, the window closing) ends the run within a moment wherever it
// waits, also in the middle of an identification: nothing more is sent, and what the interrupted
// identification found is neither kept nor shown.
class StopAnywhere : public MonitorRun, public testing::WithParamInterface<Millis> {};

TEST_P(StopAnywhere, EndsTheRunWithinAMoment) {
    constexpr Millis kStopLook{20};
    const Millis stopAt = GetParam();
    link.setCts(true);
    EXPECT_LE(run(stopAt), stopAt + kStopLook);
    for (const auto& frame : link.sent()) EXPECT_LE(frame.at, stopAt);
    EXPECT_EQ(PrinterState.PrinterIdentified.load(), 0);
    EXPECT_EQ(view.version, "");
    EXPECT_FALSE(view.updateEnabled);
}

// In the announcement, the settling, the first identity reply's wait and its quiet pause, the
// second's, and the version reply's.
INSTANTIATE_TEST_SUITE_P(MonitorRun, StopAnywhere,
                         testing::Values(1000ms, 1700ms, 2100ms, 2400ms, 2900ms, 3400ms));

TEST_F(MonitorRun, StopInTheWaitForAChangeEndsWithinOneSample) {
    link.setCts(false);
    const Millis ended = run(3050ms);
    EXPECT_GE(ended, 3050ms);
    EXPECT_LE(ended, 3050ms + 100ms);
}

TEST_F(MonitorRun, NewRunKeepsIdentifiedButPulsesRtsAndAnnouncesAgain) {
    link.setCts(true);
    run(kIdentifiedAt + 500ms);
    ASSERT_EQ(PrinterState.PrinterIdentified.load(), 1);
    const Millis secondStart = clock.now();
    stop = false;
    printer.answers = false;
    int identifiedDuringAnnouncement = -1;
    clock.at(secondStart + 1000ms,
             [&] { identifiedDuringAnnouncement = PrinterState.PrinterIdentified.load(); });
    run(secondStart + 12000ms);

    EXPECT_EQ(identifiedDuringAnnouncement, 1);
    EXPECT_EQ(link.escapes().size(), 4u);
    EXPECT_EQ(view.first("lamp yellow", secondStart), secondStart + 200ms);
    // Failures start again at 0: the first identification of the new run sends two queries.
    EXPECT_EQ(identityQueries(secondStart, secondStart + 6000ms), 2);
    EXPECT_EQ(view.first("version  id=0", secondStart), secondStart + 6000ms);
}

TEST_F(MonitorRun, HeldIdentificationsLeaveTheLineWatched) {
    link.setCts(true);
    clock.at(1000ms, [this] { monitor.HoldIdentifications(clock); });
    cts(3000ms, false);
    cts(4000ms, true);
    clock.at(8000ms, [this] { monitor.ReleaseIdentifications(); });
    run(12000ms);

    // Nothing goes out while held, but the drop and the rise are shown.
    EXPECT_EQ(firstQuery(), firstQuery(8000ms));
    const auto absent = view.first("version  id=0", 3000ms);
    ASSERT_TRUE(absent);
    EXPECT_LE(*absent - 3000ms, 100ms);
    EXPECT_TRUE(view.first("lamp yellow", 4000ms).has_value());
    // Released: the line is sampled afresh, settled and identified.
    const auto query = firstQuery(8000ms);
    ASSERT_TRUE(query);
    EXPECT_LE(*query - 8000ms, 100ms + 500ms);
    EXPECT_EQ(view.version, "01.21.06");
}

// On a line whose CTS never changes (a pseudo-terminal, many USB adapters) a printer swapped on
// the cable is only found because the update asks for a new identification.
TEST_F(MonitorRun, ForgottenPrinterIsIdentifiedAgainOnASteadyLine) {
    constexpr Millis kForget{6000};
    link.setCts(true);
    clock.at(kForget, [this] {
        printer.model = "10079";
        printer.version = "01.20.11";
        monitor.ForgetPrinter();
    });
    run(14000ms);

    EXPECT_EQ(identityQueries(0ms, kForget), 2);
    const auto yellow = view.first("lamp yellow", kForget);
    ASSERT_TRUE(yellow);
    EXPECT_LE(*yellow - kForget, 100ms);
    EXPECT_EQ(view.count("lamp red"), 0);  // the line did not change
    EXPECT_EQ(firstQuery(kForget), *yellow + 1800ms);
    EXPECT_EQ(identityQueries(kForget), 2);
    EXPECT_EQ(view.version, "01.20.11");
    EXPECT_EQ(PrinterState.ImageIndex, 1);
    EXPECT_EQ(PrinterState.PrinterIdentified.load(), 1);
    EXPECT_EQ(view.picture, LampColour::Green);
}

// A failed identification hands the lamp back to the timer: a steady lamp must never stand beside
// a disabled button.
TEST_F(MonitorRun, AFailedIdentificationAfterASuccessBlinksTheLampAgain) {
    constexpr Millis kAgain{6000};
    link.setCts(true);
    clock.at(kAgain, [this] {
        printer.answers = false;
        monitor.RequestIdentification();
    });
    run(16000ms);

    const auto green = view.first("lamp green");
    ASSERT_TRUE(green);
    ASSERT_LT(*green, kAgain);
    const auto failed = view.first("version  id=0", kAgain);
    ASSERT_TRUE(failed);
    // The first enabling of the timer since the green lamp is the failure's own.
    EXPECT_EQ(view.first("timer on", *green + 1ms), failed);
    EXPECT_TRUE(view.first("hidden", *failed).has_value()) << "the lamp blinks again";
}

TEST_F(MonitorRun, StopWhileHeldEndsTheRun) {
    link.setCts(true);
    clock.at(1000ms, [this] { monitor.HoldIdentifications(clock); });
    EXPECT_LE(run(5000ms), 5000ms + 100ms);
    EXPECT_TRUE(link.sent().empty());
}

}  // namespace
}  // namespace vk::printer
