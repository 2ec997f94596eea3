// Program entry on Qt: the application object, the window (start-up), the event loop.

#include <exception>

#include "app/updater.h"
#include "base/handoff.h"
#include "qt/application.h"
#include "qt/main_window.h"

int main(int argc, char** argv) {
    vk::qt::UpdaterApplication app(argc, argv);
    int exitCode = 0;
    try {
        vk::HandoffQueue handoff;
        vk::qt::TfmMain window(handoff);
        vk::app::Updater updater(window, handoff);
        window.setForm(&updater.form);
        updater.form.StartUp();
        window.show();
        exitCode = app.exec();
        // The window goes with the updater: the form stops the monitor and closes the port.
        window.setForm(nullptr);
    } catch (const std::exception& e) {
        vk::qt::ShowException(&e);
    } catch (...) {
        vk::qt::ShowException(nullptr);
    }
    return exitCode;
}
