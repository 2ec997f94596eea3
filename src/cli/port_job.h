#pragma once
// What the command line does on one port, on a thread of its own: its own serial link, printer
// state and frame buffers, the printer there identified as the window's monitor would, and the
// window's update procedure with its questions answered by the command line's flags.

#include <functional>
#include <optional>
#include <string>

#include "cli/events.h"
#include "cli/shared_guard.h"
#include "printer/frames.h"
#include "printer/printer_state.h"
#include "serial/serial_link.h"
#include "system/update_log.h"
#include "update/restart_confirmation.h"

namespace vk::cli {

class TerminalQuestions;

struct JobSettings {
    bool yes = false;
    bool convert = false;
    bool allowSameVersion = false;
    bool dryRun = false;
    bool verbose = false;  // the frames and replies, and the record's lines, as events
    // After a success: wait for the printer's restart and ask it what it runs now.
    bool confirm = true;
    Millis confirmWait = update::kDefaultConfirmWait;
};

// Where a job's events go (the output writer); thread-safe.
using Report = std::function<void(Event)>;

class PortJob {
  public:
    PortJob(std::string port, const JobSettings& settings, Report report, system::UpdateLog& log);
    ~PortJob();  // the port closed
    PortJob(const PortJob&) = delete;
    PortJob& operator=(const PortJob&) = delete;

    // Opens the port at the running firmware's speed and identifies the printer there, sending
    // nothing while its CTS is down. Reports Identified or NoPrinter; the port stays open.
    // `whyNot` tells why nothing was identified, `whyNotCode` its stable name.
    std::optional<PrinterInfo> Identify(std::string* whyNot = nullptr,
                                        std::string* whyNotCode = nullptr);

    // Identify, then one run of the update procedure, the flash in place on this thread under
    // `guard`. `runningOnBattery`: whether the computer runs on its battery. `questions`: where
    // the questions the flags do not answer are asked (null: each such question is a refusal
    // that names every flag still missing). The port is closed at the end. Returns the port's
    // line of the summary.
    SummaryRow Update(SharedFlashGuard& guard, const std::function<bool()>& runningOnBattery,
                      TerminalQuestions* questions = nullptr);

    // After Identify: whether nothing was identified because the port did not open.
    bool PortDidNotOpen() const { return m_portDidNotOpen; }

  private:
    class Line;
    class UpdateSide;

    // After a success: the printer's restart awaited and judged, the summary's row told the
    // verdict. The guard stays entered through the wait, so Ctrl+C ends the wait, not the program.
    void Confirm(SharedFlashGuard& guard, SummaryRow& row);

    void post(EventBody body);
    void record(const std::string& line);

    std::string m_port;
    JobSettings m_settings;
    Report m_report;
    system::UpdateLog& m_log;
    serial::SerialLink m_link;
    printer::PrinterStateData m_state;
    printer::FrameBuffers m_frames;
    bool m_portDidNotOpen = false;
};

}  // namespace vk::cli
