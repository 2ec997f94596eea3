/*
 * Carries out the update procedure's requests on the main window. Run passes this object to the
 * procedure as its user interface, and the procedure calls back for boxes, progress and the
 * transfer lock. SetTransferLock switches input, port and speed lists, closing, signals and the
 * clock's serving together, and m_locked records the state for MessageBox and the destructor.
 * Serve is the one place that processes events, called directly or by the clock.
 */
#include "ui/update_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include "base/clock.h"
#include "printer/printer_state.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

namespace vk::ui {
namespace {

// How often the window is served during the procedure's waits: often enough to repaint and to
// answer the desktop's ping, seldom enough to cost nothing against a 150 ms reply pause.
constexpr Millis kServeSlice{20};

// Close, paint and timer events are not listed and so pass the filter; closing is refused
// separately, through setCloseRefused.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::InputMethod:
            return true;
        default:
            return false;
    }
}

BoxIcon ToBoxIcon(update::MessageIcon icon) {
    switch (icon) {
        case update::MessageIcon::Question: return BoxIcon::Question;
        case update::MessageIcon::Error: return BoxIcon::Error;
        case update::MessageIcon::Information: break;
    }
    return BoxIcon::Information;
}

}  // namespace

bool InputDiscarder::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends delivery, so the event never reaches its target.
    if (IsUserInput(event->type())) return true;
    return QObject::eventFilter(watched, event);
}

UpdateWindow::UpdateWindow(TfmMain& form, serial::LinkOps& link)
    : m_form(form), m_link(link), m_clock(SystemClock(), [this] { Serve(); }, kServeSlice) {}

UpdateWindow::~UpdateWindow() {
    // A run may end with the lock still on; without this the lists would stay disabled, the window
    // would refuse to close and both signals would stay ignored.
    if (m_locked) SetTransferLock(false);
}

void UpdateWindow::Run() {
    update::UpdateEnv env{m_link,
                          m_clock,
                          update::SystemMonitor(),
                          *this,
                          printer::PrinterState,
                          update::FirmwareImages,
                          update::kSampleImages};
    update::RunUpdateProcedure(env);
}

// User input is deliberately included: excluding it would leave clicks and keys queued for later,
// whereas here the installed filter takes them out and drops them.
void UpdateWindow::Serve() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

update::MessageAnswer UpdateWindow::MessageBox(const std::string& text, const std::string& caption,
                                               update::MessageButtons buttons,
                                               update::MessageIcon icon) {
    const bool yesNo = buttons != update::MessageButtons::Ok;
    const BoxAnswer defaultButton = buttons == update::MessageButtons::YesNoDefaultYes ? BoxAnswer::Yes
                                    : yesNo                                          ? BoxAnswer::No
                                                                                     : BoxAnswer::Ok;
    if (m_locked) {
        // A key pressed during the flash must not dismiss the box unread: drop what is queued,
        // then let the operator's answer to this box through.
        Serve();
        qApp->removeEventFilter(&m_discarder);
    }
    const BoxAnswer answer = ShowMessageBox(text, caption, yesNo ? BoxButtons::YesNo : BoxButtons::Ok,
                                            ToBoxIcon(icon), defaultButton);
    // The filter goes back before the procedure continues, so that its state matches m_locked
    // again.
    if (m_locked) qApp->installEventFilter(&m_discarder);
    switch (answer) {
        case BoxAnswer::Yes: return update::MessageAnswer::Yes;
        case BoxAnswer::No: return update::MessageAnswer::No;
        case BoxAnswer::Ok: break;
    }
    return update::MessageAnswer::Ok;
}

void UpdateWindow::SetTransferLock(bool locked) {
    // A repeated call must do nothing. A second lock would save SIG_IGN as the old action, and the
    // later unlock would then restore "ignore" instead of the original handling.
    if (locked == m_locked) return;
    m_locked = locked;
    m_clock.setServing(locked);
    m_form.cbPorta->setEnabled(!locked);
    m_form.cbSpeedPC->setEnabled(!locked);
    m_form.setCloseRefused(locked);
    if (locked) {
        qApp->installEventFilter(&m_discarder);
        // A closed terminal or a Ctrl+C in it must not kill a program that is writing a flash.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &m_oldInt);
        sigaction(SIGHUP, &ignore, &m_oldHup);
    } else {
        qApp->removeEventFilter(&m_discarder);
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGHUP, &m_oldHup, nullptr);
    }
}

void UpdateWindow::ShowSwitching() {
    // Through the native window's flags: changing the widget's flags would hide and re-show it.
    if (QWindow* window = m_form.windowHandle()) {
        // CustomizeWindowHint turns off the default title bar hints, so that the cleared menu and
        // close button really go. Before the native window exists there is no handle and this step
        // is skipped.
        window->setFlags((window->flags() | Qt::CustomizeWindowHint) &
                         ~(Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint));
    }
    m_form.btEnviar->setEnabled(false);
    m_form.lbAguarde->show();
    // repaint draws at once, without waiting for the event loop to run.
    m_form.repaint();
}

std::string UpdateWindow::PortName() { return m_form.cbPorta->currentText().toStdString(); }

void UpdateWindow::ShowProgress(uint32_t blockCount) {
    m_form.lbAguarde->hide();
    m_form.ProgressBar->show();
    m_form.ProgressBar->setPosition(0);
    m_form.ProgressBar->setMax(static_cast<int>(blockCount));
}

// The procedure passes the index of the block about to be sent: with 10 blocks the last position
// is 9, and a restart from block 0 moves the bar back.
void UpdateWindow::SetProgress(uint32_t position) {
    m_form.ProgressBar->setPosition(static_cast<int>(position));
    m_form.repaint();
}

void UpdateWindow::DispatchMessages() { Serve(); }

void UpdateWindow::HideProgress() { m_form.ProgressBar->hide(); }

// exit only tells the event loop to finish; control returns to the caller, and destructors still
// run.
void UpdateWindow::EndApplication() { QCoreApplication::exit(0); }

}  // namespace vk::ui
