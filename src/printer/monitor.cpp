#include "printer/monitor.h"

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/worker_thread.h"
#include "printer/identification.h"
#include "printer/printer_state.h"

namespace vk::printer {
namespace {

constexpr Millis kRtsPulseSettle{200};  // pause after the RTS pulse at the start of a run
constexpr Millis kAnnounceWait{1300};   // yellow lamp before the first identification of a rise
constexpr Millis kAnnounceLook{100};    // sleep between looks at the clock during that wait
constexpr Millis kSettleWait{500};      // before every identification
constexpr Millis kSamplePeriod{100};    // wait for a change (and while held); pause after a change
constexpr int kMaxFailuresRetried = 5;  // the sixth failure in a row ends the retries

// Set once the line was seen up and announced; a line still up then leads straight to the next
// identification. The monitor's thread alone uses it.
uint8_t PrinterSeen = 0;

// The gate between the monitor and the update: the UI thread holds identifications, the monitor
// marks the one it runs (until its outcome is shown). Each side stores its own flag before it
// reads the other's, so with sequentially consistent atomics at least one sees the other.
std::atomic<bool> IdentificationsHeld{false};
std::atomic<bool> IdentificationRunning{false};

// Raised when the identified printer no longer counts. On a line whose CTS never changes (a
// pseudo-terminal, many USB adapters) nothing else would ever make the monitor identify again.
std::atomic<bool> IdentificationRequested{false};

struct ConfiguredEnv {
    serial::LinkOps* link = nullptr;
    Clock* clock = nullptr;
    HandoffQueue* handoff = nullptr;
    MonitorView* view = nullptr;
};
ConfiguredEnv Configured;

// The queue a HoldIdentifications serves while it waits for a running identification.
HandoffQueue& HolderQueue() {
    return Configured.handoff ? *Configured.handoff : MainHandoff();
}

class ThreadTestaImpr final : public WorkerThread {
  public:
    explicit ThreadTestaImpr(const ConfiguredEnv& env)
        : WorkerThread(*env.handoff), m_env{*env.link, *env.clock, *env.handoff, *env.view} {
        Start();  // a monitor runs from its creation
    }
    ~ThreadTestaImpr() override {
        // Execute uses this object's members: the run must be over before they go.
        Terminate();
        WaitFor();
    }

  protected:
    void Execute() override {
        RunMonitor(m_env, [this] { return Terminated(); });
    }

  private:
    MonitorEnv m_env;
};

std::unique_ptr<ThreadTestaImpr> Monitor;

bool CtsUp(serial::LinkOps& link) {
    return (link.GetModemStatus() & serial::MS_CTS_ON) != 0;
}

void ShowLamp(MonitorEnv& env, LampColour colour) {
    env.handoff.Synchronize([&] { env.view.SetLampPicture(colour); });
}

// Waits until the CTS bit differs from its value at the start, the terminate flag is set, or an
// identification is requested.
void WaitForChange(MonitorEnv& env, const std::function<bool()>& terminated) {
    const bool initial = CtsUp(env.link);
    for (;;) {
        const bool sample = CtsUp(env.link);
        if (terminated() || IdentificationRequested.load()) return;
        env.clock.sleep(kSamplePeriod);
        if (sample != initial) return;
    }
}

enum class Gate { Identify, Resample, Terminate };

// Right before an identification: enter it, unless the UI thread holds identifications. While
// held the monitor keeps watching its terminate flag and the line; a release or a drop of the
// line sends it back to the top of a cycle, where it samples afresh.
Gate EnterIdentification(MonitorEnv& env, const std::function<bool()>& terminated) {
    IdentificationRunning.store(true);
    if (!IdentificationsHeld.load()) return Gate::Identify;
    IdentificationRunning.store(false);
    HolderQueue().NotifyAll();
    for (;;) {
        if (terminated()) return Gate::Terminate;
        if (!IdentificationsHeld.load() || !CtsUp(env.link)) return Gate::Resample;
        env.clock.sleep(kSamplePeriod);
    }
}

void LeaveIdentification() {
    IdentificationRunning.store(false);
    HolderQueue().NotifyAll();
}

// Identifies the printer and shows the outcome. True when the next cycle follows at once (a
// failure with retries left); false when the monitor goes on to wait for a change of the line.
bool IdentifyAndShow(MonitorEnv& env, int& failures) {
    if (IdentifyPrinter(failures, env.link, env.clock)) {
        // Changed before the handoff, so that no tick acts on a value older than the lamp.
        PrinterState.PrinterIdentified.store(1);
        failures = 0;
        // The timer gives the green lamp; enabling it here makes a ready printer always end
        // steady green, also when the line came back before the monitor saw it drop.
        env.handoff.Synchronize([&] {
            env.view.SetLampTimerEnabled(true);
            ShowPrinterReady(env.view);
        });
        return false;
    }
    PrinterState.PrinterIdentified.store(0);
    env.handoff.Synchronize([&] {
        env.view.SetLampTimerEnabled(true);
        ShowPrinterAbsent(env.view);
    });
    ++failures;
    if (failures <= kMaxFailuresRetried) return true;
    ShowLamp(env, LampColour::Red);
    return false;
}

}  // namespace

void ShowPrinterReady(MonitorView& view) {
    std::string text = DetectedVersionText();
    if (PrinterState.ConversionRequired == 1) text += "(CONV)";
    view.SetVersionText(text);
    view.SetUpdateEnabled(true);
}

void ShowPrinterAbsent(MonitorView& view) {
    view.SetVersionText("");
    view.SetUpdateEnabled(false);
}

void LampTimerTick(MonitorView& view) {
    if (PrinterState.PrinterIdentified.load() != 0) {
        view.SetLampVisible(true);
        view.SetLampPicture(LampColour::Green);
        view.SetLampTimerEnabled(false);
    } else {
        view.SetLampVisible(!view.LampVisible());
    }
}

void RunMonitor(MonitorEnv& env, const std::function<bool()>& terminated) {
    PrinterSeen = 0;
    IdentificationRequested.store(false);  // a new run identifies afresh anyway
    int failures = 0;
    env.link.PurgePort();
    env.link.EscapeLine(serial::CLRRTS);
    env.link.EscapeLine(serial::SETRTS);
    env.clock.sleep(kRtsPulseSettle);

    for (;;) {
        if (terminated()) return;
        if (!CtsUp(env.link)) {
            PrinterSeen = 0;
            PrinterState.PrinterIdentified.store(0);
            env.handoff.Synchronize([&] {
                env.view.SetLampTimerEnabled(true);
                env.view.SetLampPicture(LampColour::Red);
                ShowPrinterAbsent(env.view);
            });
        } else {
            if (!PrinterSeen) {
                ShowLamp(env, LampColour::Yellow);
                // The terminate flag is not looked at here: a stop waits for the announcement.
                const Millis start = env.clock.now();
                while (env.clock.now() - start < kAnnounceWait) env.clock.sleep(kAnnounceLook);
            }
            PrinterSeen = 1;
            env.clock.sleep(kSettleWait);

            switch (EnterIdentification(env, terminated)) {
                case Gate::Terminate:
                    return;
                case Gate::Resample:
                    continue;
                case Gate::Identify:
                    break;
            }
            IdentificationRequested.store(false);  // this identification answers any request
            const bool retryAtOnce = IdentifyAndShow(env, failures);
            LeaveIdentification();
            if (retryAtOnce) continue;
        }

        WaitForChange(env, terminated);
        if (terminated()) return;
        if (IdentificationRequested.exchange(false)) {
            // The line did not change: announce and identify as for a printer just switched on.
            PrinterSeen = 0;
            continue;
        }
        ShowLamp(env, LampColour::Red);
        env.clock.sleep(kSamplePeriod);
    }
}

void ConfigureMonitor(serial::LinkOps& link, Clock& clock, HandoffQueue& handoff,
                      MonitorView& view) {
    Configured = {&link, &clock, &handoff, &view};
}

void StartMonitor() {
    if (Monitor || !Configured.link) return;
    Monitor = std::make_unique<ThreadTestaImpr>(Configured);
}

void StopMonitor() {
    if (!Monitor) return;
    Monitor->Terminate();
    Monitor->WaitFor();
    Monitor.reset();
}

bool MonitorRunning() {
    return Monitor != nullptr;
}

void HoldIdentifications() {
    IdentificationsHeld.store(true);
    // A monitor blocked in the handoff of its outcome needs this thread to serve it.
    HolderQueue().ServeUntil([] { return !IdentificationRunning.load(); });
}

void ReleaseIdentifications() {
    IdentificationsHeld.store(false);
}

void ForgetPrinter() {
    PrinterState.PrinterIdentified.store(0);
    if (Configured.view) {
        Configured.view->SetLampTimerEnabled(true);
        ShowPrinterAbsent(*Configured.view);
    }
    RequestIdentification();
}

void RequestIdentification() {
    IdentificationRequested.store(true);
}

}  // namespace vk::printer
