// Program entry of vk540-cli. The exit status is one of app/exit_codes.h.

#include <cstdio>
#include <exception>
#include <memory>

#include "app/exit_codes.h"
#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/narration.h"
#include "system/power_status.h"
#include "system/update_log.h"

int main(int argc, char** argv) {
    using namespace vk::cli;
    PrepareProcess();
    // Ahead of the first Tr below, which gives the English text until the catalogue is open.
    StartNarration();
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    switch (commandLine.command) {
        case Command::Help:
            WriteStdout(HelpText());
            return vk::app::kExitOk;
        case Command::Version:
            WriteStdout(VersionText());
            return vk::app::kExitOk;
        case Command::Bad:
            // Fill does not scan what it puts in, so braces inside the error stay as they are.
            std::fprintf(stderr, "vk540-cli: %s\n",
                         Fill(Tr("{1} (see --help)"), {commandLine.error}).c_str());
            return vk::app::kExitUsage;
        default:
            break;
    }
    // Declared outside the try so that it outlives RunCli, which gets a raw pointer. It stays null
    // for commands other than Update, and on Windows.
    std::unique_ptr<Terminal> terminal;
    if (commandLine.command == Command::Update) {
        // Before any printer is spoken to: a stop then still ends with each port's verdict.
        NoteStopRequests();
        terminal = OpenTerminal();
    }
    try {
        // DescribeStdout runs here, once, and on Windows it also asks the console to take control
        // sequences; the writers are handed over uncalled.
        return RunCli(commandLine, {.stdoutKind = DescribeStdout(),
                                    .write = WriteStdout,
                                    .logPath = vk::system::DefaultUpdateLogPath(),
                                    .makeDesktopGuard = MakeDesktopGuard,
                                    .runningOnBattery = vk::system::RunningOnBattery,
                                    .writeError = WriteStderr,
                                    .stopRequested = StopRequestedOutsideTheFlash,
                                    .terminal = terminal.get()});
    } catch (const std::exception& e) {
        // An exception out of RunCli, or out of the calls that make its arguments, becomes the
        // start-failed status.
        std::fprintf(stderr, "vk540-cli: %s\n", e.what());
        return vk::app::kExitStartFailed;
    }
}
