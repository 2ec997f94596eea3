#pragma once
// Qt starts its platform inside the application object's constructor and aborts (status 134) when
// it cannot: no X server at DISPLAY, a platform named that has no plugin, a Wayland session
// without Qt's plugin for it. While a DisplayStartWatch lives, Qt's messages are held back; a
// fatal one ends the program at once with kExitNoDisplay and one line on stderr that names what
// Qt found wrong first. When the watch goes, the messages it held are passed on as Qt would have
// printed them. Main thread, around the construction of the application object only.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace vk::qt {

class DisplayStartWatch {
  public:
    DisplayStartWatch();
    ~DisplayStartWatch();
    DisplayStartWatch(const DisplayStartWatch&) = delete;
    DisplayStartWatch& operator=(const DisplayStartWatch&) = delete;

  private:
    struct HeldMessage {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QtMessageHandler m_previous = nullptr;
    std::vector<HeldMessage> m_held;
};

}  // namespace vk::qt
