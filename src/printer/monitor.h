#pragma once
// The presence monitor: a background thread that watches CTS, identifies the printer whenever the
// line comes up, and shows the outcome through the window (lamp, version label, update button).
//
// Threads: StartMonitor, StopMonitor, Hold/ReleaseIdentifications, ForgetPrinter, LampTimerTick,
// ShowPrinterReady and ShowPrinterAbsent run on the UI thread. The run (RunMonitor) runs on the monitor's thread and
// reaches the window only through the handoff.

#include <functional>
#include <string>

#include "base/clock.h"
#include "base/handoff.h"
#include "serial/link_ops.h"

namespace vk::printer {

enum class LampColour { Grey, Yellow, Red, Green };

// The window as the monitor sees it. Every call is made on the UI thread.
class MonitorView {
public:
    virtual ~MonitorView() = default;
    virtual void SetLampPicture(LampColour colour) = 0;  // copy the coloured picture into Led
    virtual void SetLampVisible(bool visible) = 0;
    virtual bool LampVisible() const = 0;
    virtual void SetLampTimerEnabled(bool enabled) = 0;
    virtual void SetVersionText(const std::string& text) = 0;  // lbVersion
    virtual void SetUpdateEnabled(bool enabled) = 0;           // btEnviar
};

// What one run needs. Production: the serial link, the steady clock, MainHandoff, the window.
struct MonitorEnv {
    serial::LinkOps& link;
    Clock& clock;
    UiHandoff& handoff;
    MonitorView& view;
};

// UI thread. lbVersion := DetectedVersion (+ "(CONV)" for a conversion); btEnviar enabled.
void ShowPrinterReady(MonitorView& view);
// UI thread. lbVersion emptied; btEnviar disabled.
void ShowPrinterAbsent(MonitorView& view);
// UI thread, every lamp timer tick: blink until a printer is identified, then steady green.
void LampTimerTick(MonitorView& view);

// One run of the monitor (the body of ThreadTestaImpr), until `terminated()` is seen true at the
// top of a cycle or in the wait for a change. Tests call it on their own thread.
void RunMonitor(MonitorEnv& env, const std::function<bool()>& terminated);

// The environment StartMonitor gives each new monitor. Set once at start-up, before StartMonitor.
void ConfigureMonitor(serial::LinkOps& link, Clock& clock, HandoffQueue& handoff,
                      MonitorView& view);

// Creates and starts a monitor. Call only while none exists.
void StartMonitor();
// Terminates the monitor, waits for its end while serving the handoff, destroys it. No-op when
// there is none.
void StopMonitor();
bool MonitorRunning();

// Keeps the monitor from starting an identification (it goes on sampling the line and its
// terminate flag) and returns once none is in progress, serving the handoff while it waits.
// The update calls it when the button is pressed, so that its exchanges never meet one.
void HoldIdentifications();
// Lets the monitor identify again.
void ReleaseIdentifications();

// UI thread. The printer last identified no longer counts (another port or speed was picked, or
// the printer on the line answered with other data): PrinterIdentified cleared, the lamp timer
// enabled, ShowPrinterAbsent on the configured view; and a running monitor identifies the printer
// again at once, without waiting for the line to change (RequestIdentification).
void ForgetPrinter();
// Any thread. The monitor leaves its wait for a change of the line and identifies again, with the
// yellow announcement, as when the line has just come up. Consumed by the next identification.
void RequestIdentification();

}  // namespace vk::printer
