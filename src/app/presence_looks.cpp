#include "app/presence_looks.h"

#include "app/texts.h"

namespace vk::app {

namespace {
using enum ControlId;
}  // namespace

void ShowPrinterReady(PrinterStatusView& view, const printer::PrinterStateData& state) {
    view.SetText(lbVersion, VersionText(state));
    view.SetEnabled(btEnviar, true);
}

void ShowPrinterAbsent(PrinterStatusView& view) {
    view.SetText(lbVersion, "");
    view.SetEnabled(btEnviar, false);
}

void LampTimerTick(PrinterStatusView& view, const printer::PrinterStateData& state) {
    if (state.PrinterIdentified.load() != 0) {
        // Shown first: the timer stops here, and a lamp left hidden would never come back.
        view.SetVisible(Led, true);
        view.SetPicture(Led, LampColour::Green);
        view.SetLampTimerEnabled(false);
    } else {
        view.SetVisible(Led, !view.IsVisible(Led));
    }
}

void PresenceLooks::LineDown() {
    m_view.SetLampTimerEnabled(true);
    m_view.SetPicture(Led, LampColour::Red);
    ShowPrinterAbsent(m_view);
}

void PresenceLooks::PrinterAnnounced() {
    m_view.SetPicture(Led, LampColour::Yellow);
}

void PresenceLooks::Identified(const printer::PrinterStateData& state) {
    // The timer gives the green lamp; enabling it here makes a ready printer always end steady
    // green, also when the line came back before the monitor saw it drop.
    m_view.SetLampTimerEnabled(true);
    ShowPrinterReady(m_view, state);
}

void PresenceLooks::IdentificationFailed() {
    // A steady lamp must never stand beside a disabled button: the timer blinks it again.
    m_view.SetLampTimerEnabled(true);
    ShowPrinterAbsent(m_view);
}

void PresenceLooks::RetriesGivenUp() {
    m_view.SetPicture(Led, LampColour::Red);
}

void PresenceLooks::LineChanged() {
    m_view.SetPicture(Led, LampColour::Red);
}

void PresenceLooks::PrinterForgotten() {
    m_view.SetLampTimerEnabled(true);
    ShowPrinterAbsent(m_view);
}

}  // namespace vk::app
