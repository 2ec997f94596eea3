#pragma once
// How the window shows what the presence monitor saw: the lamp's picture and its blinking timer,
// the version label and the update button. Every rule of the lamp is here: the monitor only tells
// what it saw (printer::PresenceEvents), and a face only shows what it is given.
//
// Every function runs on the UI thread.

#include <string>

#include "app/form_layout.h"
#include "printer/monitor.h"
#include "printer/printer_state.h"

namespace vk::app {

// The calls that change the window's controls (form_layout.h's ids), as the presence looks make
// them on Led, TimerNoImpr, lbVersion and btEnviar; the form makes them on every control.
class PrinterStatusView {
  public:
    virtual ~PrinterStatusView() = default;
    // A label's, the static text's or a button's text; a label takes the size of its text.
    virtual void SetText(ControlId id, const std::string& text) = 0;
    virtual void SetVisible(ControlId id, bool visible) = 0;
    // The control's own flag: it holds also while the window itself is not shown.
    virtual bool IsVisible(ControlId id) const = 0;
    virtual void SetEnabled(ControlId id, bool enabled) = 0;
    // A lamp shows the picture of that colour's lamp (the one LedAmarelo, LedVermelho or
    // LedVerde holds, or the unlit grey one).
    virtual void SetPicture(ControlId id, LampColour colour) = 0;
    // TimerNoImpr, the window's one timer and no control of the layout. Enabling a running timer
    // leaves its rhythm alone.
    virtual void SetLampTimerEnabled(bool enabled) = 0;
};

// lbVersion shows the printer's version (texts.h's VersionText); btEnviar is enabled.
void ShowPrinterReady(PrinterStatusView& view, const printer::PrinterStateData& state);
// lbVersion emptied; btEnviar disabled.
void ShowPrinterAbsent(PrinterStatusView& view);
// Every tick of the lamp timer (TimerNoImprTimer): the lamp blinks in whatever picture it has
// until a printer is identified, then it shows steady green and the timer stops.
void LampTimerTick(PrinterStatusView& view, const printer::PrinterStateData& state);

// The monitor's reports, shown. The monitor hands each over to the UI thread.
class PresenceLooks final : public printer::PresenceEvents {
  public:
    explicit PresenceLooks(PrinterStatusView& view) : m_view(view) {}

    void LineDown() override;
    void PrinterAnnounced() override;
    void Identified(const printer::PrinterStateData& state) override;
    void IdentificationFailed() override;
    void RetriesGivenUp() override;
    void LineChanged() override;
    void PrinterForgotten() override;

  private:
    PrinterStatusView& m_view;
};

}  // namespace vk::app
