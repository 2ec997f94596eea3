// How the window shows each report of the presence monitor, and each tick of the lamp timer: the
// lamp's picture, whether it is lit, whether the timer blinks it, the version label and the update
// button. One row a rule; a row starts from looks that let it show what the rule leaves alone.

#include "app/presence_looks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/fake_form_view.h"

namespace vk::app {
namespace {

// Each rule is tested as a change between two snapshots of the window. Show writes the starting
// snapshot into the fake view, the rule's step acts on the view through PresenceLooks or
// LampTimerTick, and LooksOf reads the view back for comparison with the expected snapshot. The
// defaulted equality covers all five fields, so a step that touches something its rule leaves
// alone fails as surely as one that does too little. A step that needs an identified printer fills
// in the row's own state first.
struct Looks {
    LampColour picture;
    bool lampLit;
    bool timer;
    std::string version;
    bool update;
    bool operator==(const Looks&) const = default;
};
void PrintTo(const Looks& l, std::ostream* os) {
    // Indexed by the enum's numeric value, so the order must follow LampColour's, and a new colour
    // needs a name here before a row uses it.
    static const char* const kNames[] = {"grey", "yellow", "red", "green"};
    *os << kNames[static_cast<int>(l.picture)] << (l.lampLit ? " lit" : " dark")
        << (l.timer ? ", timer on" : ", timer off") << ", version \"" << l.version << "\""
        << (l.update ? ", update on" : ", update off");
}

using LooksView = test::FakeFormView;

// Runs before PresenceLooks is built, so anything its constructor changed in the view would show
// up in the comparison.
void Show(LooksView& view, const Looks& looks) {
    view.SetPicture(ControlId::Led, looks.picture);
    view.SetVisible(ControlId::Led, looks.lampLit);
    view.SetLampTimerEnabled(looks.timer);
    view.SetText(ControlId::lbVersion, looks.version);
    view.SetEnabled(ControlId::btEnviar, looks.update);
}

// The braces fill Looks by position. Its neighbouring bools would swap without a compile error, so
// keep this order in step with the struct.
Looks LooksOf(const LooksView& view) {
    const auto& lamp = view[ControlId::Led];
    return {lamp.picture, lamp.visible, view.lampTimer, view[ControlId::lbVersion].text,
            view[ControlId::btEnviar].enabled};
}

// A printer as identification leaves it.
void Found(printer::PrinterStateData& state, const char* version, bool conversion) {
    // The extra byte copies the terminating zero: "01.21.06" takes 9 bytes. Nothing checks the
    // length against the buffer, so a row's version has to fit.
    std::memcpy(state.DetectedVersion.data(), version, std::strlen(version) + 1);
    state.ConversionRequired = conversion ? 1 : 0;
    // Raised last, once the version and the conversion flag it vouches for are in place.
    state.PrinterIdentified.store(1);
}

// The name becomes part of the test's name, so it must be unique within its suite and hold only
// letters and digits.
struct Rule {
    const char* name;
    Looks before;
    std::function<void(PresenceLooks&, LooksView&, printer::PrinterStateData&)> happens;
    Looks after;
};
// Without this overload googletest would print a failing row's parameter as raw bytes.
void PrintTo(const Rule& rule, std::ostream* os) {
    *os << rule.name;
}

constexpr auto kGrey = LampColour::Grey;
constexpr auto kYellow = LampColour::Yellow;
constexpr auto kRed = LampColour::Red;
constexpr auto kGreen = LampColour::Green;
// Serves both as a start, where a lost line must change everything but the lit lamp, and as the
// end that the identified tick must reach.
const Looks kSteadyReady{kGreen, true, false, "01.21.06", true};

class PresenceRules : public testing::TestWithParam<Rule> {};

TEST_P(PresenceRules, ShowWhatTheMonitorSaw) {
    const Rule& rule = GetParam();
    LooksView view;
    Show(view, rule.before);
    PresenceLooks looks(view);
    printer::PrinterStateData state;
    rule.happens(looks, view, state);
    EXPECT_EQ(LooksOf(view), rule.after);
    // Compared with an empty list rather than tested for emptiness, so a failure prints the
    // entries.
    EXPECT_EQ(view.misuses, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Reports, PresenceRules,
    testing::Values(Rule{"LineDownBlinksRedAndEmptiesTheLabel",
                         kSteadyReady,
                         [](auto& looks, auto&, auto&) { looks.LineDown(); },
                         {kRed, true, true, "", false}},
                    Rule{"AnnouncementTurnsTheLampYellowAndLeavesTheTimer",
                         {kRed, false, true, "", false},
                         [](auto& looks, auto&, auto&) { looks.PrinterAnnounced(); },
                         {kYellow, false, true, "", false}},
                    Rule{"IdentifiedShowsTheVersionAndEnablesTheButton",
                         {kYellow, true, true, "", false},
                         [](auto& looks, auto&, auto& state) {
                             Found(state, "01.21.06", false);
                             looks.Identified(state);
                         },
                         {kYellow, true, true, "01.21.06", true}},
                    Rule{"AnOlderModelIsMarkedForConversion",
                         {kYellow, true, true, "", false},
                         [](auto& looks, auto&, auto& state) {
                             // Found stores the bare version, so the "(CONV)" expected in the
                             // label has to come from Identified.
                             Found(state, "01.10.02", true);
                             looks.Identified(state);
                         },
                         {kYellow, true, true, "01.10.02(CONV)", true}},
                    // The line came back before the monitor saw it drop: the timer, stopped at
                    // green, must run again to bring the green lamp back.
                    Rule{"IdentifiedStartsAStoppedTimer",
                         {kRed, true, false, "", false},
                         [](auto& looks, auto&, auto& state) {
                             // The lamp is still red afterwards: Identified only restarts the
                             // timer, and the next tick turns it green.
                             Found(state, "01.20.11", false);
                             looks.Identified(state);
                         },
                         {kRed, true, true, "01.20.11", true}},
                    Rule{"AFailureBlinksTheLampItHasAndDisablesTheButton",
                         kSteadyReady,
                         [](auto& looks, auto&, auto&) { looks.IdentificationFailed(); },
                         {kGreen, true, true, "", false}},
                    Rule{"GivingUpTurnsTheLampRed",
                         {kYellow, false, true, "", false},
                         [](auto& looks, auto&, auto&) { looks.RetriesGivenUp(); },
                         {kRed, false, true, "", false}},
                    Rule{"AChangeOfTheLineTurnsTheLampRedAlone",
                         kSteadyReady,
                         [](auto& looks, auto&, auto&) { looks.LineChanged(); },
                         {kRed, true, false, "01.21.06", true}},
                    Rule{"AForgottenPrinterIsShownAbsent",
                         kSteadyReady,
                         [](auto& looks, auto&, auto&) { looks.PrinterForgotten(); },
                         {kGreen, true, true, "", false}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an identified printer a tick only flips the lamp between lit and dark, so one full blink
// takes two ticks and the picture stays.
INSTANTIATE_TEST_SUITE_P(
    TimerTicks, PresenceRules,
    testing::Values(Rule{"UnidentifiedLitLampGoesDark",
                         {kRed, true, true, "", false},
                         [](auto&, auto& view, auto&) { LampTimerTick(view, {}); },
                         {kRed, false, true, "", false}},
                    Rule{"UnidentifiedDarkLampLightsInItsPicture",
                         {kGrey, false, true, "", false},
                         [](auto&, auto& view, auto&) { LampTimerTick(view, {}); },
                         {kGrey, true, true, "", false}},
                    Rule{"IdentifiedLampShowsSteadyGreenAndTheTimerStops",
                         {kYellow, false, true, "01.21.06", true},
                         [](auto&, auto& view, auto& state) {
                             // Only the flag is set, not the version: the label's 01.21.06 comes
                             // from the starting looks, which shows that a tick leaves the label
                             // alone.
                             state.PrinterIdentified.store(1);
                             LampTimerTick(view, state);
                         },
                         kSteadyReady}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::app
