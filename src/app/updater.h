#pragma once
// One updater program as its entry assembles it: the serial link, the printer state, the frame
// buffers, the looks of the monitor's reports, the presence monitor, the flash guard and the form,
// each created once and handed to what uses it. The face creates its window (the view) and the UI
// thread's handoff queue first. UI thread.

#include <memory>

#include "app/flash_guard.h"
#include "app/form_view.h"
#include "app/main_form.h"
#include "app/power_status.h"
#include "app/presence_looks.h"
#include "app/update_log.h"
#include "base/handoff.h"
#include "printer/frames.h"
#include "printer/monitor.h"
#include "printer/printer_state.h"
#include "serial/serial_link.h"

namespace vk::app {

class Updater {
  public:
    // `opener`: how the link opens a port by its COM name (tests wrap or replace the platform's).
    // `logPath`: where the record of updates goes (empty: none). `faceGuard`: what the face's
    // desktop adds to the system's flash guard (empty: nothing). `runningOnBattery`: whether the
    // computer runs on battery, as the system or the face's desktop tells it.
    Updater(FormView& view, HandoffQueue& handoff,
            serial::PortOpener opener = serial::OpenPlatformPort,
            std::string logPath = DefaultUpdateLogPath(),
            std::unique_ptr<FlashGuard> faceGuard = nullptr,
            std::function<bool()> runningOnBattery = RunningOnBattery);

    // Declared in the order they are created; they go in the reverse order, the form first (it
    // stops the monitor and closes the port) and the link last.
    serial::SerialLink link;
    printer::PrinterStateData state;
    printer::FrameBuffers frames;
    PresenceLooks looks;
    printer::PresenceMonitor monitor;
    std::unique_ptr<FlashGuard> guard;
    UpdateLog log;
    MainForm form;
};

}  // namespace vk::app
