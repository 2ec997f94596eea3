/*
 * Shows an exception that escapes an event handler as an error box and reports the event as not
 * handled, so that the program goes on with the next event.
 */
#include "ui/application.h"

#include "ui/message_box.h"
#include "ui/pictures.h"

namespace vk::ui {

UpdaterApplication::UpdaterApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setWindowIcon(ProgramIcon());
}

bool UpdaterApplication::notify(QObject* receiver, QEvent* event) {
    // Qt's event loop lets no exception through; catching here keeps the loop running.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(&e);
    } catch (...) {
        ShowException(nullptr);
    }
    return false;
}

void ShowException(const std::exception* exception) {
    // Null stands for an exception of some other type, which has no text to show.
    ShowMessageBox(exception ? exception->what() : "",
                   QCoreApplication::applicationName().toStdString(), BoxButtons::Ok,
                   BoxIcon::Error);
}

}  // namespace vk::ui
