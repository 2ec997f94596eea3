#pragma once
// One run of the command line, once its arguments are read: the ports listed, a printer
// identified, or several updated at once, each port on a thread of its own, and the exit status.

#include <functional>
#include <memory>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/port_job.h"
#include "system/flash_guard.h"

namespace vk::cli {

// What a run takes from its system; main() passes the real ones.
struct CliSystem {
    StdoutKind stdoutKind;
    // Called on the output's own thread; false once nothing more can be written.
    std::function<bool(const std::string&)> write;
    std::string logPath;  // the record of updates; empty: none
    // Main thread: the desktop's part of the flash guard (may give null).
    std::function<std::unique_ptr<system::FlashGuard>()> makeDesktopGuard;
    std::function<bool()> runningOnBattery;
    // Where the verdicts go once `write` fails (standard error); may be empty.
    std::function<bool(const std::string&)> writeError;
    // Update: whether the program was asked to end outside a flash (may be empty).
    std::function<bool()> stopRequested;
    // Update: the operator's terminal for the questions the flags leave open; null: none, and
    // each such question is a refusal. Not asked with --json, whose reader is a program.
    Terminal* terminal = nullptr;
};

// What each port's job takes from the command line.
JobSettings Settings(const CommandLine& commandLine);

// Main thread. `commandLine` is one of List, Identify, Update, CheckDevice. Returns the exit
// status (app/exit_codes.h): for several ports the worst of theirs (cli/exit_status.h).
int RunCli(const CommandLine& commandLine, const CliSystem& system);

}  // namespace vk::cli
