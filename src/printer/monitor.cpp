#include "printer/monitor.h"

#include <cstdint>
#include <optional>

#include "base/stoppable_clock.h"
#include "base/worker_thread.h"
#include "printer/identification.h"

namespace vk::printer {
namespace {

constexpr Millis kRtsPulseSettle{200};  // pause after the RTS pulse at the start of a run
constexpr Millis kAnnounceWait{1300};   // announced, before a rise's first identification
constexpr Millis kAnnounceLook{100};    // sleep between looks at the clock during that wait
constexpr Millis kSettleWait{500};      // before every identification
constexpr Millis kSamplePeriod{100};    // wait for a change (and while held); pause after a change
constexpr int kMaxFailuresRetried = 5;  // the sixth failure in a row ends the retries
// After the retries, on a line whose CTS has never been seen down (a driver without modem lines
// reports it always on, as do many USB adapters): the pause before the next identification. Such
// a line never changes when a printer is switched on, so it is asked again at this slow pace.
constexpr Millis kSlowRetryWait{2000};
// How often a held press looks at the handoff while it waits for an identification to end.
constexpr Millis kHoldLook{20};
// How often every wait of a run looks at the terminate flag: a stop (a pick of port or speed, the
// window closing) ends the run within about this long, also in the middle of an identification,
// so the window is never left unserved while the monitor finishes a wait.
constexpr Millis kStopLook{20};

}  // namespace

class PresenceMonitor::ThreadTestaImpr final : public WorkerThread {
  public:
    explicit ThreadTestaImpr(PresenceMonitor& monitor)
        : WorkerThread(monitor.m_handoff), m_monitor(monitor) {
        Start();  // a monitor runs from its creation
    }
    ~ThreadTestaImpr() override {
        // Execute uses the monitor: the run must be over before this object goes.
        Terminate();
        WaitFor();
    }

  protected:
    void Execute() override {
        m_monitor.Run(handoff(), [this] { return Terminated(); });
    }

  private:
    PresenceMonitor& m_monitor;
};

// One run: the parts it works with, its handoff to the UI thread, its terminate flag and the state
// that lives as long as the run.
class PresenceMonitor::RunState {
  public:
    RunState(PresenceMonitor& monitor, UiHandoff& handoff, const std::function<bool()>& terminated)
        : m_link(monitor.m_link),
          m_events(monitor.m_events),
          m_state(monitor.m_state),
          m_frames(monitor.m_frames),
          m_gate(monitor.m_gate),
          m_identificationNote(monitor.m_identificationNote),
          m_lineNote(monitor.m_lineNote),
          m_handoff(handoff),
          m_terminated(terminated),
          m_clock(monitor.m_clock, terminated, kStopLook) {}

    void Run() {
        m_gate.requested.store(false);  // a new run identifies afresh anyway
        m_link.PurgePort();
        m_link.EscapeLine(serial::CLRRTS);
        m_link.EscapeLine(serial::SETRTS);
        m_clock.sleep(kRtsPulseSettle);

        for (;;) {
            if (m_terminated()) return;
            if (!CtsUp()) {
                m_printerSeen = false;
                m_state.PrinterIdentified.store(0);
                Report(&PresenceEvents::LineDown);
            } else {
                if (!m_printerSeen) {
                    Report(&PresenceEvents::PrinterAnnounced);
                    // A stop ends the announcement and the settling, as it ends every wait of the
                    // run.
                    const Millis start = m_clock.now();
                    while (!m_terminated() && m_clock.now() - start < kAnnounceWait) {
                        m_clock.sleep(kAnnounceLook);
                    }
                    if (m_terminated()) return;
                }
                m_printerSeen = true;
                m_clock.sleep(kSettleWait);
                if (m_terminated()) return;

                switch (EnterIdentification()) {
                    case Gate::Terminate:
                        return;
                    case Gate::Resample:
                        continue;
                    case Gate::Identify:
                        break;
                }
                m_gate.requested.store(false);  // this identification answers it
                const bool retryAtOnce = IdentifyAndReport();
                LeaveIdentification();
                if (retryAtOnce || m_terminated()) continue;
            }

            // A line that cannot tell a printer switched on is asked again now and then, unless
            // the printer was found: then only a change of the line or a new pick counts.
            const bool slowRetry = m_failures > kMaxFailuresRetried && !m_ctsSeenDown;
            const bool waitOver =
                WaitForChange(slowRetry ? std::optional(kSlowRetryWait) : std::nullopt);
            if (m_terminated()) return;
            if (waitOver) continue;  // the lamp keeps saying no printer: no announcement
            if (m_gate.requested.exchange(false)) {
                // The line did not change: announce and identify as for a printer just switched on.
                m_printerSeen = false;
                continue;
            }
            Report(&PresenceEvents::LineChanged);
            m_clock.sleep(kSamplePeriod);
        }
    }

  private:
    enum class Gate { Identify, Resample, Terminate };

    bool CtsUp() {
        const bool up = (m_link.GetModemStatus() & serial::MS_CTS_ON) != 0;
        if (!up) m_ctsSeenDown = true;
        return up;
    }

    // Hands the report to the UI thread and waits until it has run there.
    void Report(void (PresenceEvents::*event)()) {
        m_handoff.Synchronize([&] { (m_events.*event)(); });
    }

    // Waits until the CTS bit differs from its value at the start, the terminate flag is set, or
    // an identification is requested; or, with a `limit`, until that has passed without any of
    // them (true then).
    bool WaitForChange(std::optional<Millis> limit) {
        const bool initial = CtsUp();
        const Millis start = m_clock.now();
        for (;;) {
            const bool sample = CtsUp();
            if (m_terminated() || m_gate.requested.load()) return false;
            m_clock.sleep(kSamplePeriod);
            if (sample != initial) return false;
            if (limit && m_clock.now() - start >= *limit) return true;
        }
    }

    // Right before an identification: enter it, unless the UI thread holds identifications. While
    // held the monitor keeps watching its terminate flag and the line; a release or a drop of the
    // line sends it back to the top of a cycle, where it samples afresh.
    Gate EnterIdentification() {
        m_gate.running.store(true);
        if (!m_gate.held.load()) return Gate::Identify;
        LeaveIdentification();
        for (;;) {
            if (m_terminated()) return Gate::Terminate;
            if (!m_gate.held.load() || !CtsUp()) return Gate::Resample;
            m_clock.sleep(kSamplePeriod);
        }
    }

    void LeaveIdentification() {
        m_gate.running.store(false);
        m_gate.left.raise();
    }

    // Identifies the printer and reports the outcome. True when the next cycle follows at once (a
    // failure with retries left); false when the monitor goes on to wait for a change of the line.
    bool IdentifyAndReport() {
        PrinterLine line{m_link, m_clock, m_frames, m_lineNote, m_terminated};
        std::string why;
        const bool identified = IdentifyPrinter(m_failures, line, m_state, &why);
        // Stopped in the middle: nothing it found counts, and nothing is reported.
        if (m_terminated()) return false;
        if (m_identificationNote) m_identificationNote(identified, m_state, why);
        if (identified) {
            m_state.PrinterIdentified.store(1);
            m_failures = 0;
            m_handoff.Synchronize([&] { m_events.Identified(m_state); });
            return false;
        }
        m_state.PrinterIdentified.store(0);
        Report(&PresenceEvents::IdentificationFailed);
        ++m_failures;
        if (m_failures <= kMaxFailuresRetried) return true;
        Report(&PresenceEvents::RetriesGivenUp);
        return false;
    }

    serial::LinkOps& m_link;
    PresenceEvents& m_events;
    PrinterStateData& m_state;
    FrameBuffers& m_frames;
    IdentificationGate& m_gate;
    const IdentificationNote& m_identificationNote;
    const std::function<void(const std::string&)>& m_lineNote;
    UiHandoff& m_handoff;
    const std::function<bool()>& m_terminated;
    StoppableClock m_clock;  // every wait of the run ends soon after a stop
    // Set once the line was seen up and announced; a line still up then leads straight to the
    // next identification.
    bool m_printerSeen = false;
    int m_failures = 0;  // identifications failed since the last success of this run
    // Set once CTS was seen down in this run: the line has modem lines that tell a printer
    // switched off from one switched on.
    bool m_ctsSeenDown = false;
};

PresenceMonitor::PresenceMonitor(serial::LinkOps& link, Clock& clock, HandoffQueue& handoff,
                                 PresenceEvents& events, PrinterStateData& state,
                                 FrameBuffers& frames)
    : m_link(link),
      m_clock(clock),
      m_handoff(handoff),
      m_events(events),
      m_state(state),
      m_frames(frames) {}

PresenceMonitor::~PresenceMonitor() {
    StopMonitor();
}

void PresenceMonitor::Run(UiHandoff& handoff, const std::function<bool()>& terminated) {
    RunState(*this, handoff, terminated).Run();
}

void PresenceMonitor::StartMonitor() {
    if (m_thread) return;
    m_thread = std::make_unique<ThreadTestaImpr>(*this);
}

void PresenceMonitor::StopMonitor() {
    if (!m_thread) return;
    m_thread->Terminate();
    m_thread->WaitFor();
    m_thread.reset();
}

void PresenceMonitor::HoldIdentifications(Clock& clock) {
    m_gate.held.store(true);
    // A monitor blocked in the handoff of its outcome needs this thread to serve it.
    for (;;) {
        m_handoff.ServePending();
        if (!m_gate.running.load()) return;
        clock.waitFor(m_gate.left, kHoldLook);
    }
}

void PresenceMonitor::ReleaseIdentifications() {
    m_gate.held.store(false);
}

void PresenceMonitor::ForgetPrinter() {
    m_state.PrinterIdentified.store(0);
    m_events.PrinterForgotten();
    RequestIdentification();
}

}  // namespace vk::printer
