// Program entry: the application object, the window (start-up), the event loop. Exit code 0.

#include <exception>
#include <memory>

#include "ui/application.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    vk::ui::UpdaterApplication app(argc, argv);
    try {
        auto window = std::make_unique<vk::ui::TfmMain>();
        window->show();
        app.exec();
    } catch (const std::exception& e) {
        vk::ui::ShowException(&e);
    } catch (...) {
        vk::ui::ShowException(nullptr);
    }
    return 0;
}
