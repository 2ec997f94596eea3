#pragma once
// The window as the program's core drives it: plain operations on the controls of the form
// (their names in the comments), which each face (Qt on Linux, Win32 on Windows) implements over
// its toolkit. The part that tells about the printer (lamp, version label, update button) is
// PrinterStatusView's.
//
// Every call is made on the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "app/presence_looks.h"
#include "base/message_box.h"

namespace vk::app {

class FormView : public PrinterStatusView {
  public:
    // cbPorta: the entries in one batch, without a redraw between them, and no selection.
    virtual void FillPortList(const std::vector<std::string>& names) = 0;
    virtual void SelectPort(int index) = 0;  // -1: no selection
    virtual std::string PortText() = 0;      // the text it shows; empty with no selection
    // cbSpeedPC, whose entries are kSpeedTable's texts.
    virtual void SelectSpeed(int index) = 0;
    virtual std::string SpeedText() = 0;
    // cbPorta and cbSpeedPC together.
    virtual void SetListsEnabled(bool enabled) = 0;

    virtual void SetTitleText(const std::string& text) = 0;    // lbMain
    virtual void SetWarningText(const std::string& text) = 0;  // StaticText1
    virtual void SetReleaseText(const std::string& text) = 0;  // lbRelease
    // The labels of the title's colour (form_layout.h) from the first show on; `rgb` is 0xRRGGBB.
    virtual void SetTitleColour(uint32_t rgb) = 0;

    virtual void SetWaitVisible(bool visible) = 0;  // lbAguarde
    // ProgressBar.
    virtual void SetProgressVisible(bool visible) = 0;
    virtual void SetProgressMaximum(uint32_t maximum) = 0;
    virtual void SetProgressPosition(uint32_t position) = 0;

    // The window's system menu, and with it the close box, taken away for good.
    virtual void RemoveCloseBox() = 0;
    // While discarded, the user's clicks and keys to the program are dropped, not deferred; a
    // message box shown meanwhile still takes its answer.
    virtual void SetInputDiscarded(bool discarded) = 0;
    // Repaints the window at once.
    virtual void Repaint() = 0;
    // Runs what waits for the UI thread (painting, the desktop's messages, the monitor's
    // handoffs, user input unless discarded) and returns when none is left.
    virtual void ServePending() = 0;

    // A modal box; a Yes/No box reports the button pressed, an OK box reports Ok.
    virtual MessageAnswer ShowBox(const MessageBoxRequest& request) = 0;
    // Ends the program once the handler that asks returns: the message loop stops with
    // `exitCode` and the window goes.
    virtual void EndApplication(int exitCode) = 0;
};

}  // namespace vk::app
