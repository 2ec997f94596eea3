#pragma once
// The presence monitor: a background thread that watches CTS, identifies the printer whenever the
// line comes up, and reports what it saw (PresenceEvents). How that looks is the window's business.
// The program's entry creates one PresenceMonitor and hands it to the window and the update.
//
// Threads: the PresenceMonitor's operations run on the UI thread, and so does every report. The
// run (Run) goes on the monitor's thread and hands its reports over to the UI thread.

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

// What the monitor saw, reported as it happens. Every call is made on the UI thread: the monitor
// hands it over and waits until it has run. PrinterIdentified is set or cleared before the report
// that goes with it, so that whoever reads the flag meanwhile never sees an older value.
class PresenceEvents {
  public:
    virtual ~PresenceEvents() = default;
    // CTS is down: no printer on the line (PrinterIdentified cleared).
    virtual void LineDown() = 0;
    // CTS came up: the printer on the line is about to be identified, the first time since.
    virtual void PrinterAnnounced() = 0;
    // An identification succeeded; `state` holds what it found (PrinterIdentified set).
    virtual void Identified(const PrinterStateData& state) = 0;
    // An identification failed (PrinterIdentified cleared). The monitor tries again at once,
    // until RetriesGivenUp.
    virtual void IdentificationFailed() = 0;
    // The sixth failure in a row (and each failure after it): the monitor now waits for a change
    // of the line; on a line whose CTS was never seen down (no modem lines, or CTS that never
    // moves) it also identifies again every few seconds, without a new announcement.
    virtual void RetriesGivenUp() = 0;
    // The line changed while the monitor waited for a change (a printer switched off or on, a
    // cable pulled or plugged); it is sampled afresh 100 ms later.
    virtual void LineChanged() = 0;
    // The printer last identified no longer counts (ForgetPrinter; PrinterIdentified cleared).
    virtual void PrinterForgotten() = 0;
};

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
    // it when it is started, so that its exchanges never meet one, and PrinterState is settled
    // when it returns.
    virtual void HoldIdentifications(Clock& clock) = 0;
    // Lets the monitor identify again.
    virtual void ReleaseIdentifications() = 0;
    // The printer last identified no longer counts (another port or speed was picked, or the
    // printer on the line answered with other data): PrinterIdentified cleared and reported as
    // forgotten; and a running monitor identifies the printer again at once, without waiting for
    // the line to change, also on a line whose CTS never changes.
    virtual void ForgetPrinter() = 0;
};

class PresenceMonitor final : public MonitorControl {
  public:
    // `clock`: the monitor thread's; `handoff`: the UI thread's queue, served by StopMonitor and
    // HoldIdentifications while they wait; `events`: where what the monitor sees is reported.
    PresenceMonitor(serial::LinkOps& link, Clock& clock, HandoffQueue& handoff,
                    PresenceEvents& events, PrinterStateData& state, FrameBuffers& frames);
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
    // the announcement, as when the line has just come up. Consumed by the next identification.
    void RequestIdentification() { m_gate.requested.store(true); }

    // Called on the monitor's thread after each identification, with its outcome, what it found
    // and, for a failure, why (IdentifyPrinter's words); set before StartMonitor. For the record
    // of the program.
    using IdentificationNote =
        std::function<void(bool identified, const PrinterStateData& state, const std::string& why)>;
    void SetIdentificationNote(IdentificationNote note) { m_identificationNote = std::move(note); }
    // Called on the monitor's thread with what an identification found on the line unasked (late
    // or stray bytes it took away); set before StartMonitor.
    void SetLineNote(std::function<void(const std::string&)> note) { m_lineNote = std::move(note); }

    // One run (the body of ThreadTestaImpr) on the calling thread, its reports handed over through
    // `handoff`, until `terminated()` is seen true at the top of a cycle or in the wait for a
    // change. Tests call it on their own thread with an inline handoff.
    void Run(UiHandoff& handoff, const std::function<bool()>& terminated);

  private:
    class ThreadTestaImpr;
    class RunState;

    // The gate between the monitor and the update: the UI thread holds identifications, the
    // monitor marks the one it runs (until its outcome is reported). Each side stores its own flag
    // before it reads the other's, so with sequentially consistent atomics one sees the other.
    struct IdentificationGate {
        std::atomic<bool> held{false};
        std::atomic<bool> running{false};
        WakeSignal left;  // raised as the running identification ends
        // Raised when the identified printer no longer counts. On a line whose CTS never changes
        // (a pseudo-terminal, many USB adapters) nothing else would make the monitor identify
        // again.
        std::atomic<bool> requested{false};
    };

    serial::LinkOps& m_link;
    Clock& m_clock;
    HandoffQueue& m_handoff;
    PresenceEvents& m_events;
    PrinterStateData& m_state;
    FrameBuffers& m_frames;
    std::unique_ptr<ThreadTestaImpr> m_thread;
    IdentificationNote m_identificationNote;
    std::function<void(const std::string&)> m_lineNote;
    IdentificationGate m_gate;
};

}  // namespace vk::printer
