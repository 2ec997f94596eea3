/*
 * Waits for a printer to come back after its image was written and compares the model and version
 * it reports with those expected of that image. ConfirmRestart reopens the port, then runs a
 * presence monitor on the calling thread until Watch has an answer, the caller stops it or the
 * time is over. Watch turns the monitor's reports into signals, notes and the answered flag that
 * ends the run. Each way out passes through the finish lambda, which stamps the time waited and
 * records the result.
 */
#include "update/restart_confirmation.h"

#include <algorithm>

#include "base/handoff.h"
#include "printer/identification.h"
#include "printer/monitor.h"
#include "printer/printer_state.h"
#include "update/firmware_images.h"

namespace vk::update {
namespace {

// How often a port that cannot be opened again (an adapter powered by the printer, say) is tried
// while the wait lasts.
constexpr Millis kReopenRetry{2000};

// The monitor's reports, taken as the wait's events. Everything runs on the calling thread.
class Watch final : public printer::PresenceEvents {
  public:
    explicit Watch(ConfirmationEnv& env) : m_env(env) {}
    void setMonitor(printer::PresenceMonitor& monitor) { m_monitor = &monitor; }

    void LineDown() override {
        // The old value of m_down is tested before it is set, so repeated reports of a line that
        // is already down give one signal and one note.
        if (!m_down && m_env.signals.lineDown) m_env.signals.lineDown();
        if (!m_down) note("CTS went down: the printer is off");
        m_down = true;
        m_everDown = true;
    }
    void PrinterAnnounced() override {
        // A line that comes up without a drop seen before it gives no signal: that is no restart.
        if (m_down && m_env.signals.lineUp) m_env.signals.lineUp();
        if (m_down) note("CTS came up again: the printer is asked after the monitor's delays");
        m_down = false;
    }
    void Identified(const printer::PrinterStateData& state) override {
        answered = true;
        model = state.ModelCode.data();
        version = printer::DetectedVersionText(state);
    }
    void IdentificationFailed() override {}
    void RetriesGivenUp() override {
        // After a restart the line stays up; the monitor alone would wait for another change, but
        // the printer may just have been slow to start: ask it again while the wait lasts.
        if (m_everDown && !m_down && m_monitor != nullptr) m_monitor->RequestIdentification();
    }
    void LineChanged() override {}
    void PrinterForgotten() override {}

    void noteIdentification(bool identified, const std::string& why) {
        if (identified) return;
        note("asked, not identified: " + why);
        if (why.rfind(printer::kUnknownModelCause, 0) == 0) {
            // It answered, as a model this program does not know: no need to wait any longer.
            answered = true;
            const std::size_t open = why.find('"');
            // The model is the text between the first two quotes: with open at 10 and close at 14,
            // substr(11, 3) takes it. Without a quote, open + 1 wraps round to 0, the second
            // search finds nothing either, and the whole cause is kept.
            const std::size_t close = why.find('"', open + 1);
            model = open == std::string::npos || close == std::string::npos
                        ? why
                        : why.substr(open + 1, close - open - 1);
            // An empty version cannot equal TargetVersion, so this answer ends as OtherFirmware,
            // and ConfirmationText leaves the version out.
            version.clear();
        }
    }

    bool answered = false;
    std::string model;
    std::string version;
    bool everDown() const { return m_everDown; }

  private:
    void note(const std::string& line) {
        if (m_env.signals.note) m_env.signals.note(line);
    }

    ConfirmationEnv& m_env;
    printer::PresenceMonitor* m_monitor = nullptr;
    bool m_down = false;
    bool m_everDown = false;
};

}  // namespace

std::string ModelAfterUpdate(uint8_t imageIndex) {
    // Follows the rule of SelectImage: 1 means image 1, any other value image 0.
    const uint8_t image = imageIndex == 1 ? 1 : 0;
    const auto current = std::find_if(
        printer::ModelTable.begin(), printer::ModelTable.end(),
        [&](const printer::ModelEntry& m) { return !m.olderModel && m.imageIndex == image; });
    return current == printer::ModelTable.end() ? std::string() : std::string(current->code);
}

ConfirmationOutcome ConfirmRestart(ConfirmationEnv& env) {
    ConfirmationOutcome outcome;
    outcome.expectedModel = ModelAfterUpdate(env.imageIndex);
    outcome.expectedVersion = TargetVersion;
    const Millis start = env.clock.now();
    const auto stopped = [&] { return env.stopRequested && env.stopRequested(); };
    // Counted from before the port is reopened, so failed tries use up the same wait as the
    // printer's restart.
    const auto over = [&] { return env.clock.now() - start >= env.wait; };
    const auto note = [&](const std::string& line) {
        if (env.signals.note) env.signals.note(line);
    };
    const auto finish = [&](ConfirmationResult result) {
        outcome.result = result;
        // Set before the note below, since the NoAnswer phrase prints this time.
        outcome.waited = env.clock.now() - start;
        note("confirmation: " + ConfirmationText(outcome));
        return outcome;
    };

    // The loader ran at its own speed; the firmware answers at the start speed.
    env.link.ClosePort();
    while (!env.link.ReopenPort(env.port, env.baud)) {
        note("the port could not be opened again at " + std::to_string(env.baud) + " bit/s");
        if (stopped()) return finish(ConfirmationResult::Stopped);
        if (over()) return finish(ConfirmationResult::NoAnswer);
        // The pause shrinks to what is left of the wait: with 5000 ms allowed and 4500 gone it is
        // 500, not 2000.
        env.clock.sleep(std::min(kReopenRetry, env.wait - (env.clock.now() - start)));
    }

    printer::PrinterStateData state;
    HandoffQueue unused;  // the run below hands its reports over inline
    InlineHandoff inlineHandoff;
    Watch watchSide(env);
    Watch* const watch = &watchSide;
    printer::PresenceMonitor monitor(env.link, env.clock, unused, watchSide, state, env.frames);
    // Watch must exist before the monitor that reports to it, so it gets its pointer back only
    // here, before Run starts.
    watchSide.setMonitor(monitor);
    monitor.SetIdentificationNote(
        [&](bool identified, const printer::PrinterStateData&, const std::string& why) {
            watch->noteIdentification(identified, why);
        });
    monitor.SetLineNote([&](const std::string& line) { note("line: " + line); });
    monitor.Run(inlineHandoff, [&] { return watch->answered || stopped() || over(); });

    outcome.lineDropped = watch->everDown();
    // An answer counts even when the stop or the end of the wait came at the same moment, so it is
    // looked at first.
    if (watch->answered) {
        outcome.model = watch->model;
        outcome.version = watch->version;
        const bool same =
            outcome.model == outcome.expectedModel && outcome.version == outcome.expectedVersion;
        return finish(same ? ConfirmationResult::Confirmed : ConfirmationResult::OtherFirmware);
    }
    return finish(stopped() ? ConfirmationResult::Stopped : ConfirmationResult::NoAnswer);
}

std::string ConfirmationText(const ConfirmationOutcome& outcome) {
    const std::string seen =
        "model " + outcome.model + (outcome.version.empty() ? "" : ", version " + outcome.version);
    switch (outcome.result) {
        case ConfirmationResult::Confirmed:
            return "confirmed: " + seen;
        case ConfirmationResult::OtherFirmware:
            return "not confirmed: back with " + seen + " (expected model " +
                   outcome.expectedModel + ", version " + outcome.expectedVersion + ")";
        case ConfirmationResult::Stopped:
            return "not confirmed: the wait was ended by the operator";
        case ConfirmationResult::NoAnswer:
            break;
    }
    // Whole seconds, rounded down: 4999 ms reads as 4 s.
    return "not confirmed: no answer within " + std::to_string(outcome.waited.count() / 1000) +
           " s";
}

}  // namespace vk::update
