#pragma once
// The program's assembly: the serial link, the printer state, the frame buffers, the looks of the
// monitor's reports, the presence monitor, the flash guard, the record of updates and the form,
// each created once and handed to what uses it; and its run in a face's window, with the order in
// which the pieces meet and part. The face creates its window (the view) and the UI thread's
// handoff queue first, and both entries call Run. UI thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/form_view.h"
#include "app/main_form.h"
#include "app/presence_looks.h"
#include "base/handoff.h"
#include "printer/frames.h"
#include "printer/monitor.h"
#include "printer/printer_state.h"
#include "serial/serial_link.h"
#include "system/flash_guard.h"
#include "system/power_status.h"
#include "system/update_log.h"

namespace vk::app {

// What the program's entry needs of a face's window beyond the view.
class ProgramWindow {
  public:
    virtual ~ProgramWindow() = default;
    // Where the window's events go from now on; null: nowhere.
    virtual void setForm(MainForm* form) = 0;
    // Shows the window (FormShow runs then) and serves it until the program ends (EndApplication,
    // or the window closed); returns the exit status. `serving` runs once, on the UI thread, from
    // the event loop that serves the window: a box it shows is ended by what ends the program.
    virtual int showAndServe(const std::function<void()>& serving) = 0;
};

// The link as the program's parts use it: it also remembers the name of the port it last opened,
// for the record's lines that the monitor's thread writes. portName: any thread.
class PortNamingLink final : public serial::ForwardingLink {
  public:
    using ForwardingLink::ForwardingLink;
    bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) override;
    std::string portName() const;

  private:
    mutable std::mutex m_mutex;
    std::string m_name;
};

// What differs between the programs and the tests that assemble one.
struct ProgramSetup {
    // How the link opens a port by its COM name (tests wrap or replace the platform's).
    serial::PortOpener opener = serial::OpenPlatformPort;
    // The program's name, for its lines on stderr.
    std::string programName = "vk540-updater";
    // Where the record of updates goes; empty: nowhere.
    std::string logPath = system::DefaultUpdateLogPath();
    // What the face's desktop adds to the system's flash guard; empty: nothing.
    std::unique_ptr<system::FlashGuard> faceGuard = nullptr;
    // Whether the computer runs on its battery, as the system or the face's desktop tells it.
    std::function<bool()> runningOnBattery = system::RunningOnBattery;
};

class Program {
  public:
    Program(FormView& view, HandoffQueue& handoff, ProgramSetup setup = {});

    // The program's life in `window`, the view it was made with: its events go to the form,
    // start-up runs, the window is shown and served until the program ends, and its events go
    // nowhere before the form may go (it stops the monitor and closes the port when this object
    // does). Returns the exit status (app/exit_codes.h); what start-up throws reaches the caller,
    // the monitor stopped and the port closed.
    int Run(ProgramWindow& window);

    // Declared in the order they are created; they go in the reverse order, the form first (it
    // stops the monitor and closes the port) and the link last.
    serial::SerialLink link;
    PortNamingLink namedLink{link};  // what the monitor and the form use
    printer::PrinterStateData state;
    printer::FrameBuffers frames;
    PresenceLooks looks;
    printer::PresenceMonitor monitor;
    std::unique_ptr<system::FlashGuard> guard;
    system::UpdateLog log;
    MainForm form;
};

}  // namespace vk::app
