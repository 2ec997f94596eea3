#pragma once
// The window as the program's core drives it: one call per kind of change, each naming the control
// of the layout it changes (form_layout.h's ControlId), which each face (Qt on Linux, Win32 on
// Windows) implements over its toolkit; a control added to the layout needs no new call. The calls
// the presence looks make too are PrinterStatusView's.
//
// A call on a control of a kind it does not fit changes nothing. Every call is made on the UI
// thread.

#include <cstdint>
#include <string>
#include <vector>

#include "app/presence_looks.h"
#include "base/message_box.h"

namespace vk::app {

class FormView : public PrinterStatusView {
  public:
    // A label's or the static text's text colour, 0xRRGGBB.
    virtual void SetTextColour(ControlId id, uint32_t rgb) = 0;

    // A drop-down list's entries, in one batch without a redraw between them, and no selection.
    // cbSpeedPC holds kSpeedTable's texts from the start.
    virtual void SetItems(ControlId id, const std::vector<std::string>& items) = 0;
    virtual void Select(ControlId id, int index) = 0;  // -1: no selection
    // The text a list shows; empty with no selection.
    virtual std::string SelectedText(ControlId id) = 0;

    // A progress bar's maximum (its minimum is the layout's) and position.
    virtual void SetMaximum(ControlId id, uint32_t maximum) = 0;
    virtual void SetPosition(ControlId id, uint32_t position) = 0;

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
