// Program entry: the application object, the window (start-up), the event loop. Exit code 0.

#include <exception>
#include <memory>

#include "ui/application.h"
#include "serial/serial_link.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    vk::ui::UpdaterApplication app(argc, argv);
    try {
        vk::serial::SerialLink link;
        auto window = std::make_unique<vk::ui::TfmMain>(link);
        window->show();
        app.exec();
    } catch (const std::exception& e) {
        vk::ui::ShowException(&e);
    } catch (...) {
        vk::ui::ShowException(nullptr);
    }
    return 0;
}
