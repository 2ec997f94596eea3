#include "app/main_form.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/exit_codes.h"
#include "app/flash_thread.h"
#include "app/texts.h"
#include "base/sliced_clock.h"
#include "base/version.h"
#include "serial/adapter_facts.h"
#include "serial/port_census.h"
#include "serial/port_names.h"
#include "serial/port_probe.h"
#include "update/update_procedure.h"

namespace vk::app {
namespace {

// How often the window is served while the UI thread waits during an update: often enough to
// repaint and to answer the desktop, seldom enough to cost nothing against a 150 ms reply pause.
constexpr Millis kServeSlice{20};

using enum ControlId;
// The lists the operator picks the line with: locked while a transfer holds the line.
constexpr ControlId kLineLists[] = {cbPorta, cbSpeedPC};

// The window's side of one update: its boxes, the controls it changes, the serving of the window
// through every wait, the flash on its own thread, and the guard of the flash.
class UpdateSide final : public update::UpdateUi {
  public:
    UpdateSide(FormView& view, const FormParts& parts, bool& exitRequested)
        : m_view(view),
          m_parts(parts),
          m_clock(
              parts.clock, [this] { m_view.ServePending(); }, kServeSlice),
          m_exitRequested(exitRequested) {}

    // After the end of the program was asked for, nothing is lifted: the printer waits in its
    // loader until the program is gone.
    ~UpdateSide() override {
        if (m_locked && !m_ended) SetTransferLock(false);
    }

    // From the press on the window stays painted and answers the desktop in every wait, while
    // clicks and keys are dropped (a second press must not start a second run) and a request to
    // close is refused; the boxes take their answers as usual.
    void Run(update::UpdateEnv& env, const std::string& header) {
        m_clock.setServing(true);
        m_view.SetInputDiscarded(true);
        // Also when an exception leaves before the loader command: its box needs the mouse.
        struct GiveBack {
            UpdateSide& side;
            ~GiveBack() {
                if (side.m_ended) return;  // the window goes as it is
                side.m_view.SetInputDiscarded(false);
                side.m_clock.setServing(false);
            }
        } giveBack{*this};
        m_parts.log.Note(header);
        const Millis start = m_clock.now();
        update::RunUpdateProcedure(env);
        char took[64];
        // NOLINTNEXTLINE(cert-err33-c): the longest phrase and any real duration fit in 64.
        std::snprintf(took, sizeof took, "%s after %.1f s",
                      m_ended ? "the program ends" : "back to the window",
                      static_cast<double>((m_clock.now() - start).count()) / 1000.0);
        m_parts.log.Note(took);
    }

    Clock& clock() { return m_clock; }
    bool ended() const { return m_ended; }

    bool Ask(update::Question question) override {
        return box(QuestionBox(question)) == MessageAnswer::Yes;
    }
    void Refuse(update::Refusal refusal) override { box(RefusalBox(refusal)); }
    bool RunningOnBattery() override {
        return m_parts.runningOnBattery && m_parts.runningOnBattery();
    }
    void SetTransferLock(bool locked) override {
        if (locked == m_locked) return;
        m_locked = locked;
        for (const ControlId list : kLineLists) m_view.SetEnabled(list, !locked);
        if (locked) {
            m_parts.guard.Arm();
            if (const std::string shortfall = m_parts.guard.ArmShortfall(); !shortfall.empty()) {
                Note("flash guard: " + shortfall);
            }
            return;
        }
        m_parts.guard.Disarm();
        // A request to end that came while the printer was being handed to its loader was held
        // back; the printer stayed as it was, so now the program may end as asked.
        if (m_parts.guard.StopRequestedWhileArmed() && !m_exitRequested) {
            Note("asked to end while the printer was handed to its loader: the program ends");
            m_exitRequested = true;
        }
    }
    std::string PortName() override { return m_view.SelectedText(cbPorta); }
    bool ExitRequested() override { return m_exitRequested; }

    std::optional<update::Verdict> RunFlash(const Flash& flash) override {
        if (!m_parts.flashOnItsOwnThread) {
            std::optional<update::Verdict> verdict = flash();
            showProgress();
            return verdict;
        }
        // The window only watches: nothing it does, and nothing that happens to it, can cut off
        // a printer's flash.
        FlashThread thread(flash, m_parts.log);
        while (!thread.Done()) {
            showProgress();
            m_clock.sleep(kServeSlice);
        }
        showProgress();
        return thread.Join();
    }

    // The flash's thread: what the window shows is left for the window's thread to pick up.
    void Note(const std::string& line) override { m_parts.log.Note("  " + line); }
    void ShowSwitching() override { report(Stage::Switching); }
    void ShowProgress(uint32_t blockCount) override {
        m_blockCount.store(blockCount);
        m_position.store(0);
        report(Stage::Progress);
    }
    void SetProgress(uint32_t position) override {
        m_position.store(position);
        if (!m_parts.flashOnItsOwnThread) showProgress();
    }
    void HideProgress() override { report(Stage::Done); }

    void Conclude(const update::Verdict& verdict) override {
        box(VerdictBox(verdict));
        m_ended = true;
        m_view.EndApplication(VerdictExitCode(verdict));
    }

  private:
    // How far the flash has come, as the window shows it.
    enum class Stage { Idle, Switching, Progress, Done };

    void report(Stage stage) {
        m_stage.store(stage);
        if (!m_parts.flashOnItsOwnThread) showProgress();
    }

    // Window thread: brings the window up to what the flash reported.
    void showProgress() {
        const Stage stage = m_stage.load();
        while (m_shownStage != stage) {
            m_shownStage = static_cast<Stage>(static_cast<int>(m_shownStage) + 1);
            switch (m_shownStage) {
                case Stage::Switching:
                    m_view.RemoveCloseBox();
                    m_view.SetEnabled(btEnviar, false);
                    m_view.SetVisible(lbAguarde, true);
                    m_view.Repaint();
                    break;
                case Stage::Progress:
                    m_view.SetVisible(lbAguarde, false);
                    m_view.SetVisible(ProgressBar, true);
                    m_view.SetPosition(ProgressBar, 0);
                    m_view.SetMaximum(ProgressBar, m_blockCount.load());
                    m_shownPosition = 0;
                    break;
                case Stage::Done:
                    m_view.SetVisible(ProgressBar, false);
                    break;
                case Stage::Idle:
                    break;
            }
        }
        const uint32_t position = m_position.load();
        if (m_shownStage == Stage::Progress && position != m_shownPosition) {
            m_shownPosition = position;
            m_view.SetPosition(ProgressBar, position);
            m_view.Repaint();
        }
    }

    MessageAnswer box(const MessageBoxRequest& request) {
        // A key pressed during a wait must not answer this box unread: it is dropped with the
        // rest of what is queued, then the operator's answer to the box gets through.
        m_view.ServePending();
        m_view.SetInputDiscarded(false);
        const MessageAnswer answer = m_view.ShowBox(request);
        const std::string shown = request.text.substr(0, request.text.find('\r'));
        if (request.buttons == MessageButtons::Ok) {
            Note("box \"" + shown + "\"");
        } else {
            Note("box \"" + shown +
                 "\": " + (answer == MessageAnswer::Yes ? kYesAnswer : kNoAnswer));
        }
        m_view.SetInputDiscarded(true);
        return answer;
    }

    FormView& m_view;
    const FormParts& m_parts;
    SlicedClock m_clock;
    bool& m_exitRequested;
    bool m_locked = false;
    bool m_ended = false;
    std::atomic<Stage> m_stage{Stage::Idle};
    std::atomic<uint32_t> m_blockCount{0};
    std::atomic<uint32_t> m_position{0};
    Stage m_shownStage = Stage::Idle;  // window thread
    uint32_t m_shownPosition = 0;      // window thread
};

}  // namespace

uint32_t SpeedFromText(const std::string& text) {
    for (const auto& entry : kSpeedTable) {
        if (text == entry.text) return entry.baud;
    }
    return 0;
}

MainForm::MainForm(FormView& view, const FormParts& parts) : m_view(view), m_parts(parts) {}

MainForm::~MainForm() {
    FormDestroy();
}

void MainForm::StartUp() {
    try {
        m_view.SetText(lbRelease, ReleaseText(m_parts.sampleImages));  // 1: what the layout leaves
        m_view.SetText(lbVersion, "");                                 // 2
        const std::vector<std::string> candidates = serial::ListedPortNames();  // 3
        const std::vector<serial::PortProblem> problems =
            m_parts.link.ProbePorts(candidates, serial::kProbeBound);
        std::vector<std::string> names;
        std::string unusable;
        m_unusable.clear();
        // `shown`: the name with what it leads to, as the record and the terminal read it.
        const auto notListed = [&](const std::string& name, const std::string& shown,
                                   serial::PortProblem problem) {
            m_unusable.push_back({name, problem});
            const std::string remedy = PortRemedyForRecord(problem);
            const std::string why =
                shown + " " + PortProblemForRecord(problem) + (remedy.empty() ? "" : ": " + remedy);
            unusable += (unusable.empty() ? "" : "; ") + why;
            if (m_parts.console) m_parts.console("not listed: " + why);
        };
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const std::string& name = candidates[i];
            const serial::PortProblem problem = problems.at(i);
            if (problem == serial::PortProblem::None) {
                names.push_back(name);
                continue;
            }
            notListed(name, name + " (" + serial::DescribePort(name) + ")", problem);
        }
        // A port the list cannot show (a USB adapter that Windows made COM12) is named with
        // what makes it reachable, or the technician is left with a list that lacks it.
        if (m_parts.portsBeyondTheList) {
            for (const std::string& name : m_parts.portsBeyondTheList()) {
                notListed(name, name, serial::PortProblem::BeyondTheList);
            }
        }
        if (!unusable.empty()) m_parts.log.Note("start: not listed: " + unusable);
        m_noPortOpens = names.empty();
        m_view.SetItems(cbPorta, names);
        const std::string first = names.empty() ? std::string() : names.front();      // 4
        m_view.Select(cbSpeedPC, kStartSpeedEntry);                                   // 5
        const bool opened = m_parts.link.OpenPort(first, serial::kStartBaud, false);  // 6
        if (!names.empty() && !opened) {
            m_parts.log.Note("start: " + first + " (" + serial::DescribePort(first) +
                             ") could not be opened at 9600 bit/s: " +
                             PortProblemForRecord(m_parts.link.LastOpenProblem()));
        }
        m_view.Select(cbPorta, opened ? 0 : -1);  // 7
        m_view.SetText(lbMain, TitleText());      // 8
        m_view.SetLampTimerEnabled(true);         // 9
        m_parts.monitor.StartMonitor();
        m_view.SetText(StaticText1, WarningText());  // 10
        m_view.Repaint();                            // 11
    } catch (...) {
        // Nothing may go on using a window that will not exist.
        m_parts.monitor.StopMonitor();
        m_parts.link.ClosePort();
        throw;
    }
}

void MainForm::StartUpShown() {
    if (!m_noPortOpens) return;
    m_noPortOpens = false;
    m_view.ShowBox(NoPortOpensBox(m_unusable));
}

void MainForm::FormShow() {
    for (const ControlRow& row : kControls) {
        if (row.colour == TextColour::Title) m_view.SetTextColour(row.id, kShownBlue);
    }
}

void MainForm::FormDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    m_parts.monitor.StopMonitor();
    m_parts.link.ClosePort();
}

void MainForm::btEnviarClick() {
    if (m_updating) return;
    m_updating = true;
    UpdateSide side(m_view, m_parts, m_exitRequested);
    update::UpdateEnv env{m_parts.link,   side.clock(),         m_parts.monitor,
                          side,           m_parts.state,        m_parts.frames,
                          m_parts.images, m_parts.sampleImages, m_parts.flashClock};
    struct Done {
        MainForm& form;
        UpdateSide& side;
        ~Done() { form.m_updating = side.ended(); }
    } done{*this, side};
    const std::string port = m_view.SelectedText(cbPorta);
    side.Run(env, "update: vk540-updater " + std::string(kProgramVersion) +
                      (m_parts.sampleImages ? " (sample images)" : " (release images)") +
                      ", port " + port + " (" + serial::DescribePort(port) + ") at " +
                      m_view.SelectedText(cbSpeedPC) +
                      " bit/s, adapter: " + serial::AdapterText(serial::DescribeAdapter(port)));
    if (m_exitRequested && !side.ended()) m_view.EndApplication(kExitOk);
}

void MainForm::RequestExit() {
    m_exitRequested = true;
    if (!m_updating) m_view.EndApplication(kExitOk);
}

void MainForm::TimerNoImprTimer() {
    LampTimerTick(m_view, m_parts.state);
}

void MainForm::cbPortaChange() {
    m_parts.monitor.StopMonitor();
    // The old port's printer must not stay ready for a press before the new run has identified
    // whatever is on the new line (or stay ready at all when the reopen fails).
    m_parts.monitor.ForgetPrinter();
    m_parts.link.ClosePort();
    const std::string name = m_view.SelectedText(cbPorta);
    const uint32_t baud = SpeedFromText(m_view.SelectedText(cbSpeedPC));
    if (m_parts.link.OpenPort(name, baud, false)) {
        m_parts.monitor.StartMonitor();
        return;
    }
    // Without a port in the list there is no name to report: the box repeats why start-up found
    // none.
    if (name.empty()) {
        m_parts.log.Note("no serial port available");
        m_view.ShowBox(NoPortBox(m_unusable));
        return;
    }
    const serial::PortProblem problem = m_parts.link.LastOpenProblem();
    m_parts.log.Note("port " + name + " (" + serial::DescribePort(name) +
                     ") could not be opened at " + std::to_string(baud) +
                     " bit/s: " + PortProblemForRecord(problem));
    m_view.ShowBox(PortErrorBox(name, problem));
}

}  // namespace vk::app
