#include "qt/display_start.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/exit_codes.h"
#include "qt/command_line.h"

namespace vk::qt {
namespace {

// The one watch that is alive, and what guards it: Qt's handler is a plain function, and a
// thread that Qt starts during the construction may log too.
std::mutex g_watchMutex;
DisplayStartWatch* g_watch = nullptr;

}  // namespace

DisplayStartWatch::DisplayStartWatch() {
    std::lock_guard lock(g_watchMutex);
    g_watch = this;
    m_previous = qInstallMessageHandler(&DisplayStartWatch::Handle);
}

DisplayStartWatch::~DisplayStartWatch() {
    {
        std::lock_guard lock(g_watchMutex);
        qInstallMessageHandler(m_previous);
        g_watch = nullptr;
    }
    for (const HeldMessage& held : m_held) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        if (m_previous != nullptr) {
            m_previous(held.type, context, held.text);
        } else {
            qt_message_output(held.type, context, held.text);
        }
    }
}

void DisplayStartWatch::Handle(QtMsgType type, const QMessageLogContext& context,
                               const QString& text) {
    std::lock_guard lock(g_watchMutex);
    if (g_watch == nullptr) {
        // A call that was on its way while the watch went: said plainly.
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    if (type != QtFatalMsg) {
        g_watch->m_held.push_back({type, QByteArray(context.category), text});
        return;
    }
    // Qt's first complaint says why ("could not connect to display :99", "Could not find the Qt
    // platform plugin ..."); its fatal message only says that none could be started.
    const QString& first = g_watch->m_held.empty() ? text : g_watch->m_held.front().text;
    const std::string reason = first.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
    std::fputs(NoDisplayLine(reason).c_str(), stderr);  // unbuffered: out before the end
    // Nothing of ours has started yet: no port is open, no thread of ours runs.
    std::_Exit(app::kExitNoDisplay);
}

}  // namespace vk::qt
