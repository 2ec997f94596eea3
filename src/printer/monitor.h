#pragma once
// The presence monitor: a background thread that watches CTS, identifies the printer whenever the
// line comes up, and shows the outcome through the window (lamp, version label, update button).
// The program's entry creates one PresenceMonitor and hands it to the window and the update.
//
// Threads: the PresenceMonitor's operations run on the UI thread, as do LampTimerTick,
// ShowPrinterReady and ShowPrinterAbsent. The run (Run) goes on the monitor's thread and reaches
// the window only through the handoff.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/handoff.h"
#include "printer/frames.h"
#include "printer/printer_state.h"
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

// UI thread. lbVersion := DetectedVersion (+ "(CONV)" for a conversion); btEnviar enabled.
void ShowPrinterReady(MonitorView& view, const PrinterStateData& state);
// UI thread. lbVersion emptied; btEnviar disabled.
void ShowPrinterAbsent(MonitorView& view);
// UI thread, every lamp timer tick: blink until a printer is identified, then steady green.
void LampTimerTick(MonitorView& view, const PrinterStateData& state);

// The monitor as the window and the update steer it. UI thread.
class MonitorControl {
public:
    virtual ~MonitorControl() = default;
    // Creates and starts the monitor's thread. Does nothing while one runs.
    virtual void StartMonitor() = 0;
    // Terminates the monitor, waits for its end while serving the handoff, destroys it. No-op
    // when there is none. On return no monitor runs.
    virtual void StopMonitor() = 0;
    // Keeps the monitor from starting an identification (it goes on sampling the line and its
    // terminate flag) and returns once none is in progress, serving the handoff while it waits
    // and spending the wait on `clock` (the window's, so that it stays served). The update calls
    // it when the button is pressed, so that its exchanges never meet one, and PrinterState is
    // settled when it returns.
    virtual void HoldIdentifications(Clock& clock) = 0;
    // Lets the monitor identify again.
    virtual void ReleaseIdentifications() = 0;
    // The printer last identified no longer counts (another port or speed was picked, or the
    // printer on the line answered with other data): PrinterIdentified cleared, the lamp timer
    // enabled, ShowPrinterAbsent; and a running monitor identifies the printer again at once,
    // without waiting for the line to change, also on a line whose CTS never changes.
    virtual void ForgetPrinter() = 0;
};

class PresenceMonitor final : public MonitorControl {
public:
    // `clock`: the monitor thread's; `handoff`: the UI thread's queue, served by StopMonitor and
    // HoldIdentifications while they wait.
    PresenceMonitor(serial::LinkOps& link, Clock& clock, HandoffQueue& handoff, MonitorView& view,
                    PrinterStateData& state, FrameBuffers& frames);
    ~PresenceMonitor() override;  // stops a monitor still running
    PresenceMonitor(const PresenceMonitor&) = delete;
    PresenceMonitor& operator=(const PresenceMonitor&) = delete;

    void StartMonitor() override;
    void StopMonitor() override;
    bool MonitorRunning() const { return m_thread != nullptr; }
    void HoldIdentifications(Clock& clock) override;
    void ReleaseIdentifications() override;
    void ForgetPrinter() override;
    // Any thread. The monitor leaves its wait for a change of the line and identifies again, with
    // the yellow announcement, as when the line has just come up. Consumed by the next
    // identification.
    void RequestIdentification() { m_identificationRequested.store(true); }

    // Called on the monitor's thread after each identification, with its outcome and what it
    // found; set before StartMonitor. For the record of the program.
    using IdentificationNote = std::function<void(bool identified, const PrinterStateData& state)>;
    void SetIdentificationNote(IdentificationNote note) { m_identificationNote = std::move(note); }
    // Called on the monitor's thread with what an identification found on the line unasked (late
    // or stray bytes it took away); set before StartMonitor.
    void SetLineNote(std::function<void(const std::string&)> note) { m_lineNote = std::move(note); }

    // One run (the body of ThreadTestaImpr) on the calling thread, its window changes handed over
    // through `handoff`, until `terminated()` is seen true at the top of a cycle or in the wait for
    // a change. Tests call it on their own thread with an inline handoff.
    void Run(UiHandoff& handoff, const std::function<bool()>& terminated);

private:
    class ThreadTestaImpr;
    class RunState;

    serial::LinkOps& m_link;
    Clock& m_clock;
    HandoffQueue& m_handoff;
    MonitorView& m_view;
    PrinterStateData& m_state;
    FrameBuffers& m_frames;
    std::unique_ptr<ThreadTestaImpr> m_thread;
    IdentificationNote m_identificationNote;
    std::function<void(const std::string&)> m_lineNote;

    // The gate between the monitor and the update: the UI thread holds identifications, the
    // monitor marks the one it runs (until its outcome is shown). Each side stores its own flag
    // before it reads the other's, so with sequentially consistent atomics one sees the other.
    std::atomic<bool> m_identificationsHeld{false};
    std::atomic<bool> m_identificationRunning{false};
    WakeSignal m_identificationLeft;
    // Raised when the identified printer no longer counts. On a line whose CTS never changes (a
    // pseudo-terminal, many USB adapters) nothing else would ever make the monitor identify again.
    std::atomic<bool> m_identificationRequested{false};
};

}  // namespace vk::printer
