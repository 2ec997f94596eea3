#pragma once
// The behaviour of the program's one window, TfmMain, without a toolkit: start-up, the handlers of
// its controls, its destruction, and the window's side of the update. It drives the controls
// through FormView; each face creates the controls and passes its events here.
//
// Every member runs on the UI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/form_layout.h"
#include "app/form_view.h"
#include "app/texts.h"
#include "base/clock.h"
#include "printer/frames.h"
#include "printer/monitor.h"
#include "printer/printer_state.h"
#include "serial/link_ops.h"
#include "system/flash_guard.h"
#include "system/update_log.h"
#include "update/firmware_images.h"

namespace vk::app {

// The speed list, in its order; the start-up entry is kStartSpeedEntry.
struct SpeedEntry {
    const char* text;
    uint32_t baud;
};
inline constexpr SpeedEntry kSpeedTable[] = {
    {"1200", 1200},   {"2400", 2400},   {"4800", 4800},     {"9600", 9600},     {"19200", 19200},
    {"38400", 38400}, {"57600", 57600}, {"115200", 115200}, {"230400", 230400},
};
inline constexpr int kStartSpeedEntry = 3;
static_assert(kSpeedTable[kStartSpeedEntry].baud == serial::kStartBaud,
              "the list shows the speed the port is first opened at");
// The text's speed by exact comparison with the table; 0 for a text not in it.
uint32_t SpeedFromText(const std::string& text);

// What the form works with, created by the program's entry.
struct FormParts {
    serial::LinkOps& link;
    printer::MonitorControl& monitor;
    printer::PrinterStateData& state;
    printer::FrameBuffers& frames;
    Clock& clock;  // the UI thread's: its waits during an update keep the window served
    system::FlashGuard& guard;
    system::UpdateLog& log;
    const update::FirmwareImage (&images)[2];
    bool sampleImages;  // the build carries the sample images, not a firmware
    // The flash runs on a thread of its own that the window only watches, its waits spent on
    // `flashClock`; tests run it in place on their one clock.
    bool flashOnItsOwnThread;
    Clock& flashClock;
    // Whether the computer runs on its battery; empty: never asked.
    std::function<bool()> runningOnBattery = {};
    // One line for the terminal the program was started from (stderr), without the program's
    // name or the line's end; empty: nowhere.
    std::function<void(const std::string&)> console = {};
    // The serial devices that exist under no listed name (serial::PortsBeyondTheList), named
    // among start-up's reasons; empty: none looked for.
    std::function<std::vector<std::string>()> portsBeyondTheList = {};
};

class MainForm {
  public:
    MainForm(FormView& view, const FormParts& parts);
    ~MainForm();  // FormDestroy, if it has not run
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // Start-up steps 2 to 11; the face has created the controls (step 1). Lists the ports that
    // can be opened, opens the first at 9600 bit/s, starts the lamp timer and the monitor. If it
    // throws, the monitor is stopped and the port closed first.
    void StartUp();

    // The window is shown and its event loop serves it: when start-up found no name that opens,
    // a box says why for each name.
    void StartUpShown();

    // Handlers.
    void FormShow();
    void FormDestroy();  // stops the monitor, then closes the port; only its first call acts
    void btEnviarClick();
    void TimerNoImprTimer();
    void cbPortaChange();  // the change handler of cbPorta and of cbSpeedPC

    // The program is asked to end from outside the window: a stop or termination signal, or a
    // closed terminal, to the Linux program (the Windows program's console events never end it).
    // Idle, it ends at once, as a close of the window does; during an update it ends when the
    // procedure returns, unless the printer has entered its loader by then. From the loader
    // command on the flash guard holds such requests back; one held back while the printer did
    // not take that command ends the program too, after its box.
    void RequestExit();

    // A request to close the window; false from the press of btEnviar until the procedure
    // returns, and for good once it has ended the program.
    bool CloseAllowed() const { return !m_updating; }

  private:
    FormView& m_view;
    FormParts m_parts;
    bool m_updating = false;
    bool m_exitRequested = false;
    bool m_destroyed = false;
    std::vector<UnusablePort> m_unusable;  // what start-up could not list, and why
    bool m_noPortOpens = false;
};

}  // namespace vk::app
