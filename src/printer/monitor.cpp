#include "printer/monitor.h"

#include <cstdint>

#include "base/stoppable_clock.h"
#include "base/worker_thread.h"
#include "printer/identification.h"

namespace vk::printer {
namespace {

constexpr Millis kRtsPulseSettle{200};  // pause after the RTS pulse at the start of a run
constexpr Millis kAnnounceWait{1300};   // yellow lamp before the first identification of a rise
constexpr Millis kAnnounceLook{100};    // sleep between looks at the clock during that wait
constexpr Millis kSettleWait{500};      // before every identification
constexpr Millis kSamplePeriod{100};    // wait for a change (and while held); pause after a change
constexpr int kMaxFailuresRetried = 5;  // the sixth failure in a row ends the retries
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

// One run: its window handoff, its terminate flag and the state that lives as long as the run.
class PresenceMonitor::RunState {
  public:
    RunState(PresenceMonitor& monitor, UiHandoff& handoff, const std::function<bool()>& terminated)
        : m(monitor),
          m_handoff(handoff),
          m_terminated(terminated),
          m_clock(monitor.m_clock, terminated, kStopLook) {}

    void Run() {
        m.m_identificationRequested.store(false);  // a new run identifies afresh anyway
        m.m_link.PurgePort();
        m.m_link.EscapeLine(serial::CLRRTS);
        m.m_link.EscapeLine(serial::SETRTS);
        m_clock.sleep(kRtsPulseSettle);

        for (;;) {
            if (m_terminated()) return;
            if (!CtsUp()) {
                m_printerSeen = false;
                m.m_state.PrinterIdentified.store(0);
                m_handoff.Synchronize([&] {
                    m.m_view.SetLampTimerEnabled(true);
                    m.m_view.SetLampPicture(LampColour::Red);
                    ShowPrinterAbsent(m.m_view);
                });
            } else {
                if (!m_printerSeen) {
                    ShowLamp(LampColour::Yellow);
                    // A stop ends the announcement and the settling, as it ends every wait of the run.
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
                m.m_identificationRequested.store(false);  // this identification answers it
                const bool retryAtOnce = IdentifyAndShow();
                LeaveIdentification();
                if (retryAtOnce || m_terminated()) continue;
            }

            WaitForChange();
            if (m_terminated()) return;
            if (m.m_identificationRequested.exchange(false)) {
                // The line did not change: announce and identify as for a printer just switched on.
                m_printerSeen = false;
                continue;
            }
            ShowLamp(LampColour::Red);
            m_clock.sleep(kSamplePeriod);
        }
    }

  private:
    enum class Gate { Identify, Resample, Terminate };

    bool CtsUp() { return (m.m_link.GetModemStatus() & serial::MS_CTS_ON) != 0; }

    void ShowLamp(LampColour colour) {
        m_handoff.Synchronize([&] { m.m_view.SetLampPicture(colour); });
    }

    // Waits until the CTS bit differs from its value at the start, the terminate flag is set, or
    // an identification is requested.
    void WaitForChange() {
        const bool initial = CtsUp();
        for (;;) {
            const bool sample = CtsUp();
            if (m_terminated() || m.m_identificationRequested.load()) return;
            m_clock.sleep(kSamplePeriod);
            if (sample != initial) return;
        }
    }

    // Right before an identification: enter it, unless the UI thread holds identifications. While
    // held the monitor keeps watching its terminate flag and the line; a release or a drop of the
    // line sends it back to the top of a cycle, where it samples afresh.
    Gate EnterIdentification() {
        m.m_identificationRunning.store(true);
        if (!m.m_identificationsHeld.load()) return Gate::Identify;
        LeaveIdentification();
        for (;;) {
            if (m_terminated()) return Gate::Terminate;
            if (!m.m_identificationsHeld.load() || !CtsUp()) return Gate::Resample;
            m_clock.sleep(kSamplePeriod);
        }
    }

    void LeaveIdentification() {
        m.m_identificationRunning.store(false);
        m.m_identificationLeft.raise();
    }

    // Identifies the printer and shows the outcome. True when the next cycle follows at once (a
    // failure with retries left); false when the monitor goes on to wait for a change of the line.
    bool IdentifyAndShow() {
        PrinterLine line{m.m_link, m_clock, m.m_frames, m.m_lineNote, m_terminated};
        const bool identified = IdentifyPrinter(m_failures, line, m.m_state);
        // Stopped in the middle: nothing it found counts, and the window keeps its looks.
        if (m_terminated()) return false;
        if (m.m_identificationNote) m.m_identificationNote(identified, m.m_state);
        if (identified) {
            // Changed before the handoff, so that no tick acts on a value older than the lamp.
            m.m_state.PrinterIdentified.store(1);
            m_failures = 0;
            // The timer gives the green lamp; enabling it here makes a ready printer always end
            // steady green, also when the line came back before the monitor saw it drop.
            m_handoff.Synchronize([&] {
                m.m_view.SetLampTimerEnabled(true);
                ShowPrinterReady(m.m_view, m.m_state);
            });
            return false;
        }
        m.m_state.PrinterIdentified.store(0);
        m_handoff.Synchronize([&] {
            m.m_view.SetLampTimerEnabled(true);
            ShowPrinterAbsent(m.m_view);
        });
        ++m_failures;
        if (m_failures <= kMaxFailuresRetried) return true;
        ShowLamp(LampColour::Red);
        return false;
    }

    PresenceMonitor& m;
    UiHandoff& m_handoff;
    const std::function<bool()>& m_terminated;
    StoppableClock m_clock;  // every wait of the run ends soon after a stop
    // Set once the line was seen up and announced; a line still up then leads straight to the
    // next identification.
    bool m_printerSeen = false;
    int m_failures = 0;  // identifications failed since the last success of this run
};

void ShowPrinterReady(MonitorView& view, const PrinterStateData& state) {
    std::string text = DetectedVersionText(state);
    if (state.ConversionRequired == 1) text += "(CONV)";
    view.SetVersionText(text);
    view.SetUpdateEnabled(true);
}

void ShowPrinterAbsent(MonitorView& view) {
    view.SetVersionText("");
    view.SetUpdateEnabled(false);
}

void LampTimerTick(MonitorView& view, const PrinterStateData& state) {
    if (state.PrinterIdentified.load() != 0) {
        view.SetLampVisible(true);
        view.SetLampPicture(LampColour::Green);
        view.SetLampTimerEnabled(false);
    } else {
        view.SetLampVisible(!view.LampVisible());
    }
}

PresenceMonitor::PresenceMonitor(serial::LinkOps& link, Clock& clock, HandoffQueue& handoff,
                                 MonitorView& view, PrinterStateData& state, FrameBuffers& frames)
    : m_link(link), m_clock(clock), m_handoff(handoff), m_view(view), m_state(state),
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
    m_identificationsHeld.store(true);
    // A monitor blocked in the handoff of its outcome needs this thread to serve it.
    for (;;) {
        m_handoff.ServePending();
        if (!m_identificationRunning.load()) return;
        clock.waitFor(m_identificationLeft, kHoldLook);
    }
}

void PresenceMonitor::ReleaseIdentifications() {
    m_identificationsHeld.store(false);
}

void PresenceMonitor::ForgetPrinter() {
    m_state.PrinterIdentified.store(0);
    m_view.SetLampTimerEnabled(true);
    ShowPrinterAbsent(m_view);
    RequestIdentification();
}

}  // namespace vk::printer
