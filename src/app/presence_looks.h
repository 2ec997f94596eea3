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

// The window's controls that tell about the printer: Led, TimerNoImpr, lbVersion and btEnviar.
class PrinterStatusView {
  public:
    virtual ~PrinterStatusView() = default;
    // Led shows the picture of that colour's lamp (the one LedAmarelo, LedVermelho or LedVerde
    // holds, or the unlit grey one).
    virtual void SetLampPicture(LampColour colour) = 0;
    virtual void SetLampVisible(bool visible) = 0;
    // Led's own flag: it holds also while the window itself is not shown.
    virtual bool LampVisible() const = 0;
    // TimerNoImpr. Enabling a running timer leaves its rhythm alone.
    virtual void SetLampTimerEnabled(bool enabled) = 0;
    virtual void SetVersionText(const std::string& text) = 0;  // lbVersion
    virtual void SetUpdateEnabled(bool enabled) = 0;           // btEnviar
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
