// Program entry on Windows: the common controls, the handoff queue, the window (start-up) and the
// message loop. The exit status is one of app/exit_codes.h.

#include <exception>

#include "app/exit_codes.h"
#include "app/updater.h"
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
    try {
        vk::HandoffQueue handoff;
        vk::win32::TfmMain window(handoff, instance);
        vk::app::Updater updater(window, handoff);
        window.setForm(&updater.form);
        updater.form.StartUp();
        window.Show(showCommand);
        // The end of an update sets the status through the view's EndApplication.
        const int status = window.RunMessageLoop();
        // The form goes first: it stops the monitor and closes the port.
        window.setForm(nullptr);
        return status;
    } catch (const std::exception& e) {
        return StartFailed(&e);
    } catch (...) {
        return StartFailed(nullptr);
    }
}
