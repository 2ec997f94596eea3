// Program entry on Qt: the command line and the display check, then the application object, the
// handoff queue and the window, and the program's assembly runs in it. The exit status is one of
// app/exit_codes.h.

#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/exit_codes.h"
#include "app/first_start.h"
#include "app/program.h"
#include "base/handoff.h"
#include "qt/application.h"
#include "qt/box_dialog.h"
#include "qt/command_line.h"
#include "qt/display_start.h"
#include "qt/exit_signals.h"
#include "qt/main_window.h"
#include "qt/upower.h"
#include "system/login_hold_posix.h"

namespace {

// A failed start is shown in a box, as the window shows every error, and also on stderr for a
// technician who started the program from a terminal or a script.
int StartFailed(const std::exception* exception) {
    std::fprintf(stderr, "vk540-updater: the start failed: %s\n",
                 exception ? exception->what() : "unknown error");
    vk::qt::ShowException(exception);
    return vk::app::kExitStartFailed;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vk::qt;
    using namespace vk::app;
    // Before the application object: Qt aborts when it finds no display, and --help must not
    // need one.
    const CommandLine commandLine = ParseCommandLine(argc, argv);
    switch (commandLine.request) {
        case Request::Help:
            std::fputs(HelpText().c_str(), stdout);
            return kExitOk;
        case Request::Version:
            std::fputs(VersionText().c_str(), stdout);
            return kExitOk;
        case Request::Bad:
            std::fprintf(stderr, "vk540-updater: %s (see --help)\n", commandLine.error.c_str());
            return kExitUsage;
        case Request::Run:
            break;
    }
    if (!DisplayReachable(commandLine)) {
        std::fputs(NoDisplayLine("neither DISPLAY nor WAYLAND_DISPLAY is set").c_str(), stderr);
        return kExitNoDisplay;
    }
    // A record at the file-size limit must be skipped, not end the program: the write then
    // fails with EFBIG, which the record reports once.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);

    std::unique_ptr<UpdaterApplication> application;
    {
        // A display that is set but cannot be reached ends here, not in Qt's abort.
        DisplayStartWatch watch;
        application = std::make_unique<UpdaterApplication>(argc, argv);
    }
    // One updater at a time; the box of a second start needs the application object.
    vk::system::SingleInstance instance;
    if (!ClaimFirstStart(
            instance, "", [](const vk::MessageBoxRequest& box) { ShowMessageBox(box); },
            [](const std::string& line) {
                std::fprintf(stderr, "vk540-updater: %s\n", line.c_str());
            })) {
        return kExitAlreadyRunning;
    }
    try {
        vk::HandoffQueue handoff;
        TfmMain window(handoff);
        // A later start knocks: the window comes to the front where the desktop allows it.
        std::unique_ptr<QSocketNotifier> knocks;
        if (instance.knockDescriptor() >= 0) {
            knocks = std::make_unique<QSocketNotifier>(instance.knockDescriptor(),
                                                       QSocketNotifier::Read);
            QObject::connect(knocks.get(), &QSocketNotifier::activated, &window, [&] {
                if (instance.TakeKnock()) window.ComeToFront();
            });
        }
        ProgramSetup setup;
        setup.faceGuard = std::make_unique<vk::system::LoginInhibitor>(kFlashGuardReason);
        // The desktop's power service knows the computer's own battery; the kernel's supplies tell
        // where it does not answer.
        setup.runningOnBattery = [] { return UPowerOnBattery() || vk::system::RunningOnBattery(); };
        Program program(window, handoff, std::move(setup));
        ExitSignals exitSignals([&program] { program.form.RequestExit(); });
        // The end of an update sets the status through the view's EndApplication.
        return program.Run(window);
    } catch (const std::exception& e) {
        return StartFailed(&e);
    } catch (...) {
        return StartFailed(nullptr);
    }
}
