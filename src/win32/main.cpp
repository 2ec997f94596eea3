// Program entry on Windows: the common controls, the handoff queue and the window, then the
// program's assembly runs in it. The exit status is one of app/exit_codes.h.

#include <exception>

#include "app/exit_codes.h"
#include "app/first_start.h"
#include "app/program.h"
#include "base/handoff.h"
#include "win32/main_window.h"

// After the program's headers (see main_window.h).
#include <commctrl.h>

namespace {

// A failed start is shown in a box, as the window shows every error; a console is no help to a
// program started from the desktop.
int StartFailed(const std::exception* exception) {
    vk::win32::ShowException(exception);
    return vk::app::kExitStartFailed;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // One updater at a time: a later start brings the first window forward and ends.
    vk::system::SingleInstance updaters;
    if (!vk::app::ClaimFirstStart(
            updaters, vk::win32::kWindowClassName,
            [](const vk::MessageBoxRequest& box) { vk::win32::ShowMessageBox(nullptr, box); },
            {})) {
        return vk::app::kExitAlreadyRunning;
    }
    try {
        vk::HandoffQueue handoff;
        vk::win32::TfmMain window(handoff, instance, showCommand);
        vk::app::Program program(window, handoff);
        // The end of an update sets the status through the view's EndApplication.
        return program.Run(window);
    } catch (const std::exception& e) {
        return StartFailed(&e);
    } catch (...) {
        return StartFailed(nullptr);
    }
}
