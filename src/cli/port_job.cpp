#include "cli/port_job.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "app/exit_codes.h"
#include "app/texts.h"
#include "base/clock.h"
#include "base/version.h"
#include "cli/narration.h"
#include "cli/output_text.h"
#include "cli/questions.h"
#include "cli/result_codes.h"
#include "printer/identification.h"
#include "printer/monitor.h"
#include "printer/reply_reader.h"
#include "serial/adapter_facts.h"
#include "serial/link_ops.h"
#include "update/firmware_images.h"
#include "update/update_procedure.h"

namespace vk::cli {
namespace {

// No presence monitor runs beside the command line's exchanges: the job identifies the printer
// itself, once, before the update. A printer that answers other data than it was identified with
// stops the update, and counts as identified no more.
class NoMonitor final : public printer::MonitorControl {
  public:
    explicit NoMonitor(printer::PrinterStateData& state) : m_state(state) {}
    void StartMonitor() override {}
    void StopMonitor() override {}
    void HoldIdentifications(Clock&) override {}
    void ReleaseIdentifications() override {}
    void ForgetPrinter() override { m_state.PrinterIdentified.store(0); }

  private:
    printer::PrinterStateData& m_state;
};

std::string Compact(std::string hex) {
    std::erase(hex, ' ');
    return hex;
}

std::string Seconds(Millis took) {
    char text[32];
    // NOLINTNEXTLINE(cert-err33-c): any duration of a run fits.
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(took.count()) / 1000.0);
    return text;
}

bool FlagGiven(const JobSettings& flags, update::Question question) {
    switch (question) {
        case update::Question::ConversionWarning:
            return flags.convert;
        case update::Question::VersionWarning:
            return flags.allowSameVersion;
        case update::Question::BatteryWarning:
        case update::Question::Confirmation:
            break;
    }
    return flags.yes;
}

const char* QuestionFlag(update::Question question) {
    switch (question) {
        case update::Question::ConversionWarning:
            return "--convert";
        case update::Question::VersionWarning:
            return "--allow-same-version";
        case update::Question::BatteryWarning:
        case update::Question::Confirmation:
            break;
    }
    return "--yes";
}

// A refusal in the job's result line.
Told RefusalSummary(update::Refusal refusal) {
    switch (refusal) {
        case update::Refusal::SampleImages:
            return Tell("refused: sample images, real port");
        case update::Refusal::PortSpeed:
            return Tell("refused: the port cannot run at the loader's speed");
        case update::Refusal::BridgeSpeed:
            return Tell("refused: a Bluetooth link does not carry the loader's speed");
        case update::Refusal::LoaderUnanswered:
            return Tell("{1} (may be in its loader)", {app::kTryAgain});
        case update::Refusal::TryAgain:
            break;
    }
    return {app::kTryAgain, app::kTryAgain};
}

// The summary's few words, in English for the record and the JSON lines and in the narration's
// language for the table; its NEW column shows the version the printer gave, and the record has
// the whole verdict.
Told ConfirmationSummary(const update::ConfirmationOutcome& outcome) {
    switch (outcome.result) {
        case update::ConfirmationResult::Confirmed:
            return Tell("updated, confirmed as {1}", {outcome.model});
        case update::ConfirmationResult::OtherFirmware:
            return Tell("NOT confirmed: back as {1}", {outcome.model});
        case update::ConfirmationResult::Stopped:
            return Tell("NOT confirmed: wait ended");
        case update::ConfirmationResult::NoAnswer:
            break;
    }
    return Tell("NOT confirmed: no answer in {1}", {Seconds(outcome.waited)});
}

}  // namespace

// The port as the protocol code reaches it; with -v every frame sent and every chunk received is
// reported as it passes.
class PortJob::Line final : public serial::ForwardingLink {
  public:
    Line(serial::LinkOps& link, PortJob& job) : ForwardingLink(link), m_job(job) {}

    bool SendFrame(const uint8_t* bytes, std::size_t length) override {
        if (m_job.m_settings.verbose) report(true, bytes, length);
        return inner().SendFrame(bytes, length);
    }
    uint16_t ReadResponseWithin(uint8_t* destination, Millis limit, Clock& clock) override {
        const uint16_t count = inner().ReadResponseWithin(destination, limit, clock);
        if (m_job.m_settings.verbose && count > 0) report(false, destination, count);
        return count;
    }

  private:
    void report(bool sent, const uint8_t* bytes, std::size_t length) {
        const std::size_t shown = std::min(length, kFrameBytesShown);
        m_job.post(Frame{sent, length, std::vector<uint8_t>(bytes, bytes + shown)});
    }

    PortJob& m_job;
};

// The window's side of the update, played by the command line: each question answered by its
// flag, every box told as an event, the flash run in place on the port's thread.
class PortJob::UpdateSide final : public update::UpdateUi {
  public:
    UpdateSide(PortJob& job, SharedFlashGuard& guard, const PrinterInfo& printer,
               const std::function<bool()>& runningOnBattery, TerminalQuestions* questions)
        : m_job(job),
          m_guard(guard),
          m_printer(printer),
          m_runningOnBattery(runningOnBattery),
          m_questions(questions) {}

    // Whatever way the procedure left, a guard entered is left.
    ~UpdateSide() override { leaveGuard(); }

    bool Ask(update::Question question) override {
        const bool yes = FlagGiven(m_job.m_settings, question);
        const std::string flag = QuestionFlag(question);
        const std::string text = app::QuestionBox(question).text;
        const std::string asked = "question \"" + text.substr(0, text.find('\r')) + "\": ";
        if (!yes && m_questions != nullptr) return askOnTerminal(question, asked);
        // One refusal names every flag the update would still need, not only this question's.
        const std::string missing = yes ? "" : missingFlags(question);
        // A run stopped for want of --yes tells what it would have done.
        if (missing.find("--yes") != std::string::npos) m_job.post(WouldUpdate{m_printer});
        m_job.post(Asked{question, yes, yes ? flag : missing});
        m_job.record(asked + (yes ? std::string(app::kYesAnswer) + " (" + flag + ")"
                                  : std::string(app::kNoAnswer) + " (without " + missing + ")"));
        if (!yes)
            finish(app::kExitRefusedByMissingFlag, kMissingFlagCode,
                   Tell("refused: needs {1}", {missing}));
        return yes;
    }

    void Refuse(update::Refusal refusal) override {
        m_job.post(Refused{refusal});
        const std::string told = app::RefusalBox(refusal).text;
        m_job.record("told \"" + told.substr(0, told.find('\r')) + "\"" +
                     (refusal == update::Refusal::LoaderUnanswered
                          ? " (the printer may be in its loader: switch it off and on)"
                          : ""));
        finish(app::kExitStartFailed, RefusalCode(refusal), RefusalSummary(refusal));
    }

    bool RunningOnBattery() override { return m_runningOnBattery && m_runningOnBattery(); }

    void SetTransferLock(bool locked) override {
        if (locked == m_entered) return;
        if (!locked) {
            leaveGuard();
            return;
        }
        m_entered = true;
        if (const std::string shortfall = m_guard.Enter(); !shortfall.empty()) {
            Note("flash guard: " + shortfall);
            // Before the loader command: the operator can still plug the mains in or keep the
            // lid open.
            m_job.post(GuardShortfall{shortfall});
        }
    }

    std::string PortName() override { return m_job.m_port; }

    // Asked once, after the last query before the loader command: a dry run ends there, and so
    // does an update once the program was asked to end while another printer's flash held the
    // request back.
    bool ExitRequested() override {
        if (m_job.m_settings.dryRun) {
            m_job.post(DryRunPassed{});
            m_job.record("dry run: stopped before the loader command");
            finish(app::kExitOk, kDryRunPassedCode, Tell("dry run passed"));
            return true;
        }
        if (m_guard.StopRequested()) {
            stopped();
            return true;
        }
        return false;
    }

    // No window to keep served: the flash runs here, on the port's own thread.
    std::optional<update::Verdict> RunFlash(const Flash& flash) override { return flash(); }

    void Note(const std::string& line) override {
        m_job.record("  " + line);
        if (m_job.m_settings.verbose) m_job.post(Noted{line});
    }

    void ShowSwitching() override {
        m_job.post(LoaderEntered{});
        m_job.post(Waiting{Waiting::For::LoaderStart, update::kLoaderStartWait});
    }

    void ShowProgress(uint32_t blockCount) override {
        m_blocks = blockCount;
        m_transferStart = SystemClock().now();
        m_job.post(TransferStarted{blockCount});
    }

    void SetProgress(uint32_t position) override {
        // The pace is counted from the first block on (the header's fixed wait is no part of
        // it), and afresh after a restart from block 0.
        if (position == 0) m_transferStart = SystemClock().now();
        m_job.post(progress(position));
    }

    void HideProgress() override {
        m_job.post(progress(m_blocks));
        m_job.post(Waiting{Waiting::For::Verdict, serial::kNormalWait});
    }

    void Conclude(const update::Verdict& verdict) override {
        const int exitCode = app::VerdictExitCode(verdict);
        m_job.post(Concluded{verdict, exitCode});
        const std::string told = app::VerdictBox(verdict).text;
        m_job.record("told \"" + told.substr(0, told.find('\r')) + "\"");
        Told outcome = Tell("updated");
        if (verdict.kind == update::Verdict::Kind::TransferError) {
            outcome = Tell("transfer error {1}", {std::to_string(verdict.transferError)});
        } else if (verdict.kind == update::Verdict::Kind::Aborted) {
            outcome = Tell("stopped by an unexpected error");
        }
        finish(exitCode, VerdictCode(verdict), outcome);
        m_updated = verdict.kind == update::Verdict::Kind::Success;
        // This printer's flash is over; the others' may go on. A confirmation to come keeps the
        // guard, so that a Ctrl+C in its wait ends the wait and not the program.
        if (!m_updated || !m_job.m_settings.confirm) leaveGuard();
    }

    // The confirmation is over: its verdict replaces the transfer's.
    void ConfirmationDone(int code, std::string resultCode, Told result) {
        finish(code, std::move(resultCode), std::move(result));
        leaveGuard();
    }

    bool entered() const { return m_entered; }
    bool updated() const { return m_updated; }
    int code() const { return m_code; }
    const Told& result() const { return m_result; }
    const std::string& resultCode() const { return m_resultCode; }

  private:
    void stopped() {
        m_job.post(Stopped{});
        m_job.record("asked to end: stopped before the loader command");
        finish(app::kExitStartFailed, kStoppedCode, Tell("stopped: asked to end"));
    }

    // The operator answers for the flag not given; a request to end stops the update.
    bool askOnTerminal(update::Question question, const std::string& asked) {
        const TerminalQuestions::Answer answer =
            m_questions->Ask(m_job.m_port, app::QuestionBox(question));
        if (answer == TerminalQuestions::Answer::Stopped) {
            stopped();
            return false;
        }
        const bool yes = answer == TerminalQuestions::Answer::Yes;
        m_job.record(asked + (yes ? app::kYesAnswer : app::kNoAnswer) + " (on the terminal)");
        if (!yes) {
            finish(app::kExitRefusedByMissingFlag, kRefusedOnTerminalCode,
                   Tell("refused on the terminal"));
        }
        return yes;
    }

    // The flags of this question and of those after it that were not given, each once:
    // "--convert and --yes".
    std::string missingFlags(update::Question from) {
        const std::vector<update::Question> questions =
            update::QuestionsFor(m_job.m_state, RunningOnBattery());
        auto at = std::find(questions.begin(), questions.end(), from);
        if (at == questions.end()) at = questions.begin();
        std::vector<std::string> flags{QuestionFlag(from)};
        for (; at != questions.end(); ++at) {
            const std::string flag = QuestionFlag(*at);
            if (!FlagGiven(m_job.m_settings, *at) &&
                std::find(flags.begin(), flags.end(), flag) == flags.end()) {
                flags.push_back(flag);
            }
        }
        std::string named;
        for (std::size_t i = 0; i < flags.size(); ++i) {
            if (i > 0) named += i + 1 == flags.size() ? " and " : ", ";
            named += flags[i];
        }
        return named;
    }

    void finish(int code, std::string resultCode, Told result) {
        m_code = code;
        m_resultCode = std::move(resultCode);
        m_result = std::move(result);
    }

    void leaveGuard() {
        if (!m_entered) return;
        m_entered = false;
        m_guard.Leave();
    }

    Progress progress(uint32_t done) const {
        Progress progress{done, m_blocks};
        const Millis elapsed = SystemClock().now() - m_transferStart;
        if (done > 0 && elapsed.count() > 0) {
            progress.bytesPerSecond = static_cast<double>(done) * printer::kBlockPayloadSize *
                                      1000.0 / static_cast<double>(elapsed.count());
            progress.secondsLeft =
                static_cast<int>(static_cast<long long>(m_blocks - std::min(done, m_blocks)) *
                                 elapsed.count() / done / 1000);
        }
        return progress;
    }

    PortJob& m_job;
    SharedFlashGuard& m_guard;
    PrinterInfo m_printer;
    const std::function<bool()>& m_runningOnBattery;
    TerminalQuestions* m_questions;
    bool m_entered = false;
    bool m_updated = false;
    // The procedure may return without a word only where nothing was sent (no printer state to
    // work from): that counts as an update that did not begin.
    int m_code = app::kExitStartFailed;
    Told m_result = Tell("did not begin");
    std::string m_resultCode = kDidNotBeginCode;
    uint32_t m_blocks = 0;
    Millis m_transferStart{0};
};

PortJob::PortJob(std::string port, const JobSettings& settings, Report report,
                 system::UpdateLog& log)
    : m_port(std::move(port)), m_settings(settings), m_report(std::move(report)), m_log(log) {}

PortJob::~PortJob() {
    m_link.ClosePort();
}

void PortJob::post(EventBody body) {
    m_report(Event{m_port, std::move(body)});
}

void PortJob::record(const std::string& line) {
    m_log.Note(m_port + ": " + line);
}

std::optional<PrinterInfo> PortJob::Identify(std::string* whyNot, std::string* whyNotCode) {
    auto none = [&](const std::string& reason,
                    const std::string& code) -> std::optional<PrinterInfo> {
        post(NoPrinter{reason, code, m_portDidNotOpen});
        if (whyNot != nullptr) *whyNot = reason;
        if (whyNotCode != nullptr) *whyNotCode = code;
        return std::nullopt;
    };
    m_portDidNotOpen = false;
    if (!m_link.OpenPort(m_port, serial::kStartBaud, false)) {
        m_portDidNotOpen = true;
        const serial::PortProblem problem = m_link.LastOpenProblem();
        record("port " + m_port + " (" + serial::DescribePort(m_port) +
               ") could not be opened at " + std::to_string(serial::kStartBaud) +
               " bit/s: " + app::PortProblemForRecord(problem));
        return none(OneLine(app::PortErrorBox(m_port, problem).text), PortProblemCode(problem));
    }
    // As the window's monitor: nothing is sent to a line whose printer does not say it is there.
    if ((m_link.GetModemStatus() & serial::MS_CTS_ON) == 0) {
        record("identification: CTS is down; nothing sent");
        return none(
            TrNoop("CTS is down (the printer is off, or the cable has no CTS line); nothing was "
                   "sent"),
            kCtsDownCode);
    }
    Line line(m_link, *this);
    printer::PrinterLine printerLine{line, SystemClock(), m_frames,
                                     [this](const std::string& text) {
                                         record("identification: " + text);
                                         if (m_settings.verbose)
                                             post(Noted{"identification: " + text});
                                     }};
    std::string why;
    if (!printer::IdentifyPrinter(0, printerLine, m_state, &why)) {
        record("identification failed: " + why);
        return none("nothing answered as a VK540 model this program knows (" + why + ")",
                    kNotIdentifiedCode);
    }
    m_state.PrinterIdentified.store(1);
    PrinterInfo info;
    info.model = m_state.ModelCode.data();
    info.version = printer::DetectedVersionText(m_state);
    info.deviceData =
        Compact(printer::HexBytes(m_state.DeviceData.data(), m_state.DeviceData.size()));
    info.conversion = m_state.ConversionRequired != 0;
    info.image = m_state.ImageIndex == 1 ? 1 : 0;
    info.blocks = update::BlockCount(update::SelectImage(m_state.ImageIndex).length);
    record("identified: model " + info.model + ", version " + info.version);
    post(Identified{info});
    return info;
}

SummaryRow PortJob::Update(SharedFlashGuard& guard, const std::function<bool()>& runningOnBattery,
                           TerminalQuestions* questions) {
    const Millis start = SystemClock().now();
    SummaryRow row;
    row.port = m_port;
    auto finish = [&](int code, std::string resultCode, const Told& result) {
        m_link.ClosePort();
        row.exitCode = code;
        row.resultCode = std::move(resultCode);
        row.result = result.english;
        row.shownResult = result.shown;
        const Millis took = SystemClock().now() - start;
        row.seconds = static_cast<double>(took.count()) / 1000.0;
        record("ends after " + Seconds(took) + ": " + row.result);
        return row;
    };
    const std::optional<PrinterInfo> printer = Identify();
    if (!printer && m_portDidNotOpen) {
        return finish(app::kExitPortUnusable, kPortDoesNotOpenCode, Tell("port does not open"));
    }
    if (!printer) return finish(app::kExitNoPrinter, kNoPrinterCode, Tell("no printer"));
    row.model = printer->model;
    row.version = printer->version;
    record(std::string("update: vk540-cli ") + kProgramVersion +
           (update::kSampleImages ? " (sample images)" : " (release images)") + ", port " + m_port +
           " (" + serial::DescribePort(m_port) + ") at " + std::to_string(serial::kStartBaud) +
           " bit/s, adapter: " + serial::AdapterText(serial::DescribeAdapter(m_port)) +
           (m_settings.dryRun ? ", a dry run" : ""));

    UpdateSide side(*this, guard, *printer, runningOnBattery, questions);
    // Before the flash, which turns its own errors into a verdict. A printer that may have taken
    // the loader command counts as one left in its loader.
    auto failed = [&](const std::string& what) {
        post(Failed{what});
        record("unexpected error: " + what);
        return finish(side.entered() ? app::kExitUpdateAborted : app::kExitStartFailed,
                      kUnexpectedErrorCode, Tell("unexpected error"));
    };
    NoMonitor monitor(m_state);
    Line line(m_link, *this);
    update::UpdateEnv env{line,
                          SystemClock(),
                          monitor,
                          side,
                          m_state,
                          m_frames,
                          update::FirmwareImages,
                          update::kSampleImages,
                          SystemClock()};
    try {
        update::RunUpdateProcedure(env);
    } catch (const std::exception& e) {
        return failed(e.what());
    } catch (...) {
        return failed("an unknown exception");
    }
    if (side.updated()) {
        row.newVersion = update::TargetVersion;
        if (m_settings.confirm) {
            Confirm(guard, row);
            side.ConfirmationDone(row.exitCode, row.resultCode, {row.result, row.shownResult});
        }
    }
    return finish(side.code(), side.resultCode(), side.result());
}

void PortJob::Confirm(SharedFlashGuard& guard, SummaryRow& row) {
    record("confirmation: waiting up to " + Seconds(m_settings.confirmWait) +
           " for the printer to be switched off and on");
    const Millis start = SystemClock().now();
    bool off = false;
    const auto told = [&](bool switchedOff, bool switchedOn) {
        const Millis left = m_settings.confirmWait - (SystemClock().now() - start);
        post(Confirming{static_cast<int>(std::max<long long>(0, (left.count() + 999) / 1000)),
                        switchedOff, switchedOn});
    };
    told(false, false);
    Line line(m_link, *this);
    update::ConfirmationEnv env{line,
                                SystemClock(),
                                m_frames,
                                m_port,
                                serial::kStartBaud,
                                m_state.ImageIndex,
                                m_settings.confirmWait,
                                [&guard] { return guard.StopRequested(); }};
    env.signals.lineDown = [&] {
        off = true;
        told(true, false);
    };
    env.signals.lineUp = [&] { told(off, true); };
    env.signals.note = [this](const std::string& text) {
        record(text);
        if (m_settings.verbose) post(Noted{text});
    };
    const update::ConfirmationOutcome outcome = update::ConfirmRestart(env);
    post(ConfirmationEnded{outcome.result, outcome.model, outcome.version, outcome.expectedModel,
                           outcome.expectedVersion});
    const bool confirmed = outcome.result == update::ConfirmationResult::Confirmed;
    // The version the printer reported, or none.
    row.newVersion = outcome.version;
    const Told summary = ConfirmationSummary(outcome);
    row.result = summary.english;
    row.shownResult = summary.shown;
    row.resultCode = ConfirmationResultCode(outcome.result);
    row.exitCode = confirmed ? app::kExitOk : app::kExitNotConfirmed;
}

}  // namespace vk::cli
