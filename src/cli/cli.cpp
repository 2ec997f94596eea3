/*
 * Runs one command from start to end status. RunCli sets up the output writer and the update log,
 * then hands both to the function for the command. List and Update give each port a thread, and
 * the main thread serves a handoff queue until the last has ended; Identify works on the calling
 * thread. Threads write results into slots sized beforehand, one per port, so these need no lock,
 * and they are read only after the joins. Output passes through `report`, except for CheckDevice,
 * which writes directly and returns before the writer exists.
 */
#include "cli/cli.h"

#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "app/exit_codes.h"
#include "app/texts.h"
#include "base/handoff.h"
#include "base/version.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/held_back_watch.h"
#include "cli/narration.h"
#include "cli/output_writer.h"
#include "cli/port_job.h"
#include "cli/questions.h"
#include "cli/result_codes.h"
#include "cli/shared_guard.h"
#include "serial/adapter_facts.h"
#include "serial/port_names.h"
#include "serial/port_probe.h"
#include "serial/serial_link.h"
#include "system/about.h"
#include "system/update_log.h"
#include "update/firmware_images.h"

namespace vk::cli {

// `confirm` is the flag turned round: noConfirm true gives confirm false.
JobSettings Settings(const CommandLine& commandLine) {
    return {
        .yes = commandLine.yes,
        .convert = commandLine.convert,
        .allowSameVersion = commandLine.allowSameVersion,
        .dryRun = commandLine.dryRun,
        .verbose = commandLine.verbose,
        .confirm = !commandLine.noConfirm,
        .confirmWait = std::chrono::seconds(commandLine.confirmWaitSeconds),
    };
}

namespace {

// Runs `work(i)` for each of `count` ports, each on a thread of its own, while the main thread
// serves `mainThread` (the flash guard's arming) until all have ended. A thread that cannot be
// started runs `failed(i)` instead.
void OnThreadsOfTheirOwn(std::size_t count, HandoffQueue& mainThread,
                         const std::function<void(std::size_t)>& work,
                         const std::function<void(std::size_t)>& failed) {
    // Starts at the full count instead of growing with each start. Otherwise, with 3 ports, a
    // first thread that ended early would bring it to 0 while two were still to come.
    std::atomic<std::size_t> running{count};
    std::vector<std::thread> threads;
    // With the room reserved, emplace_back never reallocates while threads are being started.
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            // `i` is copied because the loop goes on changing it. The rest is held by reference,
            // which holds good because this function joins the threads before it returns.
            threads.emplace_back([&, i] {
                // An exception leaving a thread's function ends the whole program, so `work` has
                // to catch its own.
                work(i);
                // Counted down before the notification, so that the predicate the main thread then
                // looks at again sees the new value.
                running.fetch_sub(1);
                mainThread.NotifyAll();
            });
        } catch (const std::exception&) {
            // Runs on the main thread. No notification is needed: ServeUntil looks at the count
            // before it first sleeps.
            failed(i);
            running.fetch_sub(1);
        }
    }
    // Served before joining: a worker blocked in Synchronize ends only once its change has run
    // here, so joining first would deadlock.
    mainThread.ServeUntil([&] { return running.load() == 0; });
    // A count of 0 does not mean the threads are gone: the last may still be inside NotifyAll. The
    // join keeps the queue alive until it is out.
    for (std::thread& thread : threads) thread.join();
}

int List(const CommandLine& commandLine, const Report& report, system::UpdateLog& log) {
    const std::vector<std::string> names = serial::ListedPortNames();
    serial::SerialLink prober;
    const std::vector<serial::PortProblem> problems = prober.ProbePorts(names, serial::kProbeBound);
    Listing listing;
    std::string unusable;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string device = serial::DescribePort(names[i]);
        ListedPort port;
        port.port = names[i];
        port.device = device;
        const serial::PortDescription parts = serial::DescribePortParts(names[i]);
        port.devicePath = parts.path;
        port.deviceNote = parts.note;
        port.problem = problems.at(i);
        port.identifyAsked = commandLine.identify;
        // A name that leads to no device has no adapter to tell of.
        if (commandLine.verbose && port.problem != serial::PortProblem::Absent) {
            port.adapter = serial::AdapterText(serial::DescribeAdapter(names[i]));
        }
        listing.ports.push_back(std::move(port));
        // Gathers the unusable ports into one record line, parted by semicolons: two of them read
        // "A (device) reason; B (device) reason".
        if (problems.at(i) != serial::PortProblem::None) {
            unusable += (unusable.empty() ? "" : "; ") + names[i] + " (" + device + ") " +
                        app::PortProblemForRecord(problems.at(i));
        }
    }
    if (!unusable.empty()) log.Note("list: not listed: " + unusable);
    bool anyPrinter = false;
    if (commandLine.identify) {
        // The table tells what each port holds; of a job's own events only -v's pass.
        const Report frames = [&report](Event event) {
            if (std::holds_alternative<Frame>(event.body) ||
                std::holds_alternative<Noted>(event.body)) {
                report(std::move(event));
            }
        };
        // No job is given this queue; it only brings word that a thread has ended.
        HandoffQueue mainThread;
        OnThreadsOfTheirOwn(
            listing.ports.size(), mainThread,
            [&](std::size_t i) {
                ListedPort& port = listing.ports[i];
                // A port the probe found unusable is not opened again; its row keeps the problem
                // found.
                if (port.problem != serial::PortProblem::None) return;
                try {
                    PortJob job(port.port, Settings(commandLine), frames, log);
                    port.printer = job.Identify(&port.noPrinter, &port.noPrinterCode);
                } catch (const std::exception& e) {
                    // One port's failure stays in its own row, and the other ports are still
                    // identified.
                    port.noPrinter = std::string("unexpected error: ") + e.what();
                    port.noPrinterCode = kUnexpectedErrorCode;
                }
            },
            [&](std::size_t i) {
                listing.ports[i].noPrinter = TrNoop("no thread to identify it");
                listing.ports[i].noPrinterCode = kNoThreadCode;
            });
        // Worked out after the joins, so the threads share no flag, and before the listing is
        // moved away.
        for (const ListedPort& port : listing.ports) anyPrinter = anyPrinter || port.printer;
    }
    report(Event{"", std::move(listing)});
    // Without identify the status is Ok even when nothing was listed. With it, one printer among
    // several ports is enough for Ok.
    return commandLine.identify && !anyPrinter ? app::kExitNoPrinter : app::kExitOk;
}

int Identify(const CommandLine& commandLine, const Report& report, system::UpdateLog& log) {
    // Needs at least one port on the command line: front() of an empty list is undefined.
    PortJob job(commandLine.ports.front(), Settings(commandLine), report, log);
    if (job.Identify()) return app::kExitOk;
    // Asked only after Identify has failed, to tell a port that did not open from one where no
    // printer was found.
    return job.PortDidNotOpen() ? app::kExitPortUnusable : app::kExitNoPrinter;
}

int Update(const CommandLine& commandLine, const CliSystem& system, const Report& report,
           system::UpdateLog& log) {
    // The order of these locals matters: the questions and the watch call into `shared`, so they
    // are declared after it and destroyed before it.
    HandoffQueue mainThread;
    const std::unique_ptr<system::FlashGuard> guard =
        system::MakeFlashGuard(system.makeDesktopGuard ? system.makeDesktopGuard() : nullptr);
    SharedFlashGuard shared(*guard, mainThread, system.stopRequested);
    // One object serves all the ports' threads; left empty, the jobs get a null pointer.
    std::optional<TerminalQuestions> questions;
    if (system.terminal != nullptr && !commandLine.json) {
        questions.emplace(*system.terminal, [&shared] { return shared.StopRequested(); });
    }
    const std::vector<std::string>& ports = commandLine.ports;
    // Sized beforehand, so the summary keeps the command line's order, whichever port ends first.
    std::vector<SummaryRow> rows(ports.size());
    // A request to end that the guard holds back is told at once, not only at the end.
    HeldBackWatch watch([&shared] { return shared.HeldBack(); },
                        [&report] {
                            report(Event{"", HeldBack{}});
                        });
    OnThreadsOfTheirOwn(
        ports.size(), mainThread,
        [&](std::size_t i) {
            try {
                PortJob job(ports[i], Settings(commandLine), report, log);
                rows[i] =
                    job.Update(shared, system.runningOnBattery, questions ? &*questions : nullptr);
            } catch (const std::exception& e) {
                report(Event{ports[i], Failed{e.what()}});
                rows[i] = {ports[i],
                           "",
                           "",
                           "",
                           TrNoop("unexpected error"),
                           0,
                           app::kExitStartFailed,
                           kUnexpectedErrorCode};
            }
        },
        [&](std::size_t i) {
            // No Failed event is posted for this port; its summary row alone tells of it.
            rows[i] = {ports[i],
                       "",
                       "",
                       "",
                       TrNoop("no thread to update it"),
                       0,
                       app::kExitStartFailed,
                       kNoThreadCode};
        });
    // Stopped ahead of the summary, while `shared` and `report`, which its callbacks use, still
    // exist.
    watch.Stop();
    std::vector<int> codes;
    codes.reserve(rows.size());
    // Copied out first, because the rows are moved into the summary below.
    for (const SummaryRow& row : rows) codes.push_back(row.exitCode);
    report(Event{"", Summary{std::move(rows)}});
    return WorstExitCode(codes);
}

// One line on what the device is; the window's words for a refusal.
int CheckDevice(const CommandLine& commandLine, const CliSystem& system) {
    const serial::PortProblem problem = serial::CheckSerialDevice(commandLine.device);
    if (problem == serial::PortProblem::None) {
        system.write(Fill(Tr("{1}: a serial line"), {commandLine.device}) + "\n");
        return app::kExitOk;
    }
    system.write(commandLine.device + ": " + app::PortProblemText(problem) + "\n");
    return app::kExitNoPrinter;
}

}  // namespace

int RunCli(const CommandLine& commandLine, const CliSystem& system) {
    // Asks nothing of the ports or the record.
    if (commandLine.command == Command::CheckDevice) return CheckDevice(commandLine, system);
    // The json flag wins over the terminal: with it, a terminal still gets Json. Without it,
    // output sent to a pipe or file gets Lines.
    const OutputMode mode = commandLine.json             ? OutputMode::Json
                            : system.stdoutKind.terminal ? OutputMode::Terminal
                                                         : OutputMode::Lines;
    OutputOptions options;
    options.mode = mode;
    options.columns = system.stdoutKind.columns;
    options.cursorUp = system.stdoutKind.cursorUp;
    options.quiet = commandLine.quiet;
    OutputWriter output(EventFormatter(options), system.write, system.writeError);
    // Called from several ports' threads at once, so Post has to be thread-safe.
    const Report report = [&output](Event event) { output.Post(std::move(event)); };
    report(Event{"", Started{kProgramName,
                             kProgramVersion,
                             update::kSampleImages,
                             {update::FirmwareImageSha256[0], update::FirmwareImageSha256[1]}}});
    system::UpdateLog log(system.logPath, kProgramName);
    log.Note(system::StartRecordLine(kProgramName));
    // Stands for a command the switch does not handle.
    int status = app::kExitUsage;
    switch (commandLine.command) {
        case Command::List:
            status = List(commandLine, report, log);
            break;
        case Command::Identify:
            status = Identify(commandLine, report, log);
            break;
        case Command::Update:
            status = Update(commandLine, system, report, log);
            break;
        default:
            break;
    }
    // Posted after the command's own events, and before Close, since nothing may be posted after
    // that.
    report(Event{"", Ended{status}});
    output.Close();
    return status;
}

}  // namespace vk::cli
