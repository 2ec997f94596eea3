#include "qt/application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "qt/box_dialog.h"
#include "qt/pictures.h"

namespace vk::qt {

UpdaterApplication::UpdaterApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setWindowIcon(ProgramIcon());
    // Lets a desktop match the window to the installed menu entry (its icon in the task bar).
    setDesktopFileName(QStringLiteral(VK_DESKTOP_NAME));
    // Qt's own words (a box's Yes and No, an edit field's menu) in the system's language, as the
    // system's own dialogs show them. The program's texts are not translated. Without a catalogue
    // for the locale Qt keeps its English.
    auto* qtTexts = new QTranslator(this);
    if (qtTexts->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(qtTexts);
    } else {
        delete qtTexts;
    }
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
    ShowMessageBox({exception ? exception->what() : "",
                    QCoreApplication::applicationName().toStdString(), MessageButtons::Ok,
                    MessageIcon::Error});
}

}  // namespace vk::qt
