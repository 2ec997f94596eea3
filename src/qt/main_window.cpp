#include "qt/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWindow>
#include <utility>
#include <vector>

#include "qt/box_dialog.h"
#include "qt/pictures.h"

namespace vk::qt {

namespace {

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

QFont ToQFont(const app::LayoutFont& layout) {
    QFont font(QString::fromUtf8(layout.family));
    font.setPixelSize(layout.pixelHeight);
    font.setWeight(static_cast<QFont::Weight>(layout.weight));
    return font;
}

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

void PaintText(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Items of the drop-down lists are one fixed height, as the layout sets them.
class FixedHeightItems final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(app::kListItemHeight);
        return size;
    }
};

// The control of a kind, as Qt makes it.
QWidget* MakeControl(const app::ControlRow& row, const QImage& lampPicture, QWidget* parent) {
    switch (row.kind) {
        case app::ControlKind::Frame: {
            auto* frame = new QFrame(parent);
            frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            frame->setLineWidth(1);
            return frame;
        }
        case app::ControlKind::Label:
            return new CaptionLabel(QString(), true, parent);
        case app::ControlKind::StaticText:
            return new CaptionLabel(QString(), false, parent);
        case app::ControlKind::Lamp: {
            auto* image = new PictureImage(parent);
            image->setPicture(lampPicture);
            return image;
        }
        case app::ControlKind::ProgressBar: {
            auto* bar = new SmoothProgressBar(parent);
            bar->setMin(app::kProgressMinimum);
            bar->setMax(app::kProgressMaximum);
            bar->setStep(app::kProgressStep);
            return bar;
        }
        case app::ControlKind::Button:
            return new QPushButton(parent);
        case app::ControlKind::DropDownList: {
            auto* list = new QComboBox(parent);  // not editable: selection only
            list->setItemDelegate(new FixedHeightItems(list));
            return list;
        }
    }
    return new QWidget(parent);
}

// Qt orders only widgets that take focus. The progress bar and the static text take none, yet keep
// their places in the chain: they are ordered while briefly focusable.
void SetTabOrder(const std::vector<QWidget*>& order) {
    std::vector<std::pair<QWidget*, Qt::FocusPolicy>> saved;
    for (QWidget* widget : order) {
        saved.emplace_back(widget, widget->focusPolicy());
        if (widget->focusPolicy() == Qt::NoFocus) widget->setFocusPolicy(Qt::TabFocus);
    }
    for (std::size_t i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
    for (const auto& [widget, policy] : saved) widget->setFocusPolicy(policy);
}

}  // namespace

bool InputDiscarder::eventFilter(QObject* watched, QEvent* event) {
    if (IsUserInput(event->type())) return true;
    return QObject::eventFilter(watched, event);
}

TfmMain::TfmMain(HandoffQueue& handoff, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_handoff(handoff) {
    CreateControls();
    // The monitor hands its window changes over through the queue; a queued call lets the event
    // loop (a modal box's included) serve them.
    m_handoff.setWake([this] {
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): Qt owns and frees the call.
        QMetaObject::invokeMethod(
            this, [this] { m_handoff.ServePending(); }, Qt::QueuedConnection);
    });
    // Direct: the session manager's question is answered before the signal's emit returns.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &TfmMain::OnSessionEnding,
            Qt::DirectConnection);
}

void TfmMain::OnSessionEnding(QSessionManager& manager) {
    if (!m_form || m_form->CloseAllowed()) return;
    // A session manager that lets nobody interact ends the session anyway; the login manager's
    // hold (the flash guard) still keeps the machine from going down under the flash.
    if (manager.allowsInteraction()) {
        manager.cancel();
        manager.release();
    }
}

TfmMain::~TfmMain() {
    m_handoff.setWake({});
    SetInputDiscarded(false);
}

void TfmMain::CreateControls() {
    setWindowTitle(QString::fromUtf8(app::kWindowCaption));
    setFixedSize(app::kClientWidth, app::kClientHeight);
    setFont(ToQFont(app::kFormFont));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);

    for (std::size_t i = 0; i < m_lampPictures.size(); ++i) {
        m_lampPictures[i] = LampBitmap(static_cast<app::LampColour>(i));
    }
    // In the order of the layout, so that later controls lie over earlier ones; the rows are in
    // the order of their ids.
    for (const app::ControlRow& row : app::kControls) {
        QWidget* made = MakeControl(row, m_lampPictures[static_cast<std::size_t>(row.lamp)], this);
        if (row.font.family != nullptr) made->setFont(ToQFont(row.font));
        made->setGeometry(row.rect.left, row.rect.top, row.rect.width, row.rect.height);
        if (auto* text = dynamic_cast<CaptionLabel*>(made)) {
            text->setCaption(QString::fromUtf8(row.caption));  // a label takes its text's size
        } else if (auto* button = dynamic_cast<QPushButton*>(made)) {
            button->setText(QString::fromUtf8(row.caption));
        }
        if (row.colour == app::TextColour::Title) {
            PaintText(made, QColor(static_cast<QRgb>(app::kTitleLayoutRed)));
        }
        made->setVisible(row.visible);
        made->setEnabled(row.enabled);
        m_controls.push_back(made);
    }
    std::vector<QWidget*> tabOrder;
    for (const app::ControlId id : app::TabOrder()) tabOrder.push_back(control(id));
    SetTabOrder(tabOrder);

    QComboBox* speeds = list(app::ControlId::cbSpeedPC);
    for (const auto& entry : app::kSpeedTable) speeds->addItem(QString::fromLatin1(entry.text));
    TimerNoImpr = new QTimer(this);
    TimerNoImpr->setInterval(app::kLampTimerInterval);
    ConnectControls();
}

void TfmMain::ConnectControls() {
    connect(control<QPushButton>(app::ControlId::btEnviar), &QPushButton::clicked, this, [this] {
        if (m_form) m_form->btEnviarClick();
    });
    // An operator's pick only: start-up's own selections must not reopen the port.
    const auto changed = [this] {
        if (m_form) m_form->cbPortaChange();
    };
    connect(list(app::ControlId::cbPorta), &QComboBox::activated, this, changed);
    connect(list(app::ControlId::cbSpeedPC), &QComboBox::activated, this, changed);
    connect(TimerNoImpr, &QTimer::timeout, this, [this] {
        if (m_form) m_form->TimerNoImprTimer();
    });
}

void TfmMain::CentreOnScreen() {
    const QScreen* screen = this->screen();
    if (!screen) return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
}

void TfmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_centred) {
        m_centred = true;
        CentreOnScreen();
    }
    if (m_form) m_form->FormShow();
}

void TfmMain::closeEvent(QCloseEvent* event) {
    // The form refuses it while an update runs: the printer may be in its loader.
    if (m_form && !m_form->CloseAllowed()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// A call on a control of another kind finds no widget of its class and changes nothing.
void TfmMain::SetText(app::ControlId id, const std::string& text) {
    if (auto* label = control<CaptionLabel>(id)) {
        label->setCaption(Utf8(text));
    } else if (auto* button = control<QPushButton>(id)) {
        button->setText(Utf8(text));
    }
}

void TfmMain::SetVisible(app::ControlId id, bool visible) {
    control(id)->setVisible(visible);
}

// The control's own flag: it holds also while the window itself is not shown.
bool TfmMain::IsVisible(app::ControlId id) const {
    return !control(id)->isHidden();
}

void TfmMain::SetEnabled(app::ControlId id, bool enabled) {
    control(id)->setEnabled(enabled);
}

void TfmMain::SetPicture(app::ControlId id, app::LampColour colour) {
    if (auto* lamp = control<PictureImage>(id)) {
        lamp->setPicture(m_lampPictures[static_cast<std::size_t>(colour)]);
    }
}

void TfmMain::SetLampTimerEnabled(bool enabled) {
    // Enabling a running timer leaves its rhythm alone.
    if (enabled && !TimerNoImpr->isActive()) TimerNoImpr->start();
    if (!enabled) TimerNoImpr->stop();
}

void TfmMain::SetTextColour(app::ControlId id, uint32_t rgb) {
    PaintText(control(id), QColor(static_cast<QRgb>(rgb)));
}

void TfmMain::SetItems(app::ControlId id, const std::vector<std::string>& items) {
    QComboBox* entries = list(id);
    if (!entries) return;
    QStringList texts;
    for (const std::string& item : items) texts << QString::fromStdString(item);
    entries->clear();
    entries->addItems(texts);  // one batch
    // A list selects its first item by itself; start-up decides the selection later.
    entries->setCurrentIndex(-1);
}

void TfmMain::Select(app::ControlId id, int index) {
    if (QComboBox* entries = list(id)) entries->setCurrentIndex(index);
}

std::string TfmMain::SelectedText(app::ControlId id) {
    const QComboBox* entries = list(id);
    if (!entries || entries->currentIndex() < 0) return {};
    return entries->currentText().toStdString();
}

void TfmMain::SetMaximum(app::ControlId id, uint32_t maximum) {
    if (auto* bar = control<SmoothProgressBar>(id)) bar->setMax(static_cast<int>(maximum));
}

void TfmMain::SetPosition(app::ControlId id, uint32_t position) {
    if (auto* bar = control<SmoothProgressBar>(id)) bar->setPosition(static_cast<int>(position));
}

void TfmMain::RemoveCloseBox() {
    // Through the native window's flags: changing the widget's flags would hide and re-show it.
    if (QWindow* window = windowHandle()) {
        window->setFlags((window->flags() | Qt::CustomizeWindowHint) &
                         ~(Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint));
    }
}

void TfmMain::SetInputDiscarded(bool discarded) {
    if (discarded == m_discarding) return;
    m_discarding = discarded;
    if (discarded) {
        qApp->installEventFilter(&m_discarder);
    } else {
        qApp->removeEventFilter(&m_discarder);
    }
}

void TfmMain::Repaint() {
    repaint();
}

void TfmMain::ServePending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

MessageAnswer TfmMain::ShowBox(const MessageBoxRequest& request) {
    return ShowMessageBox(request);
}

void TfmMain::EndApplication(int exitCode) {
    QCoreApplication::exit(exitCode);
}

void TfmMain::ComeToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    // A box open over the window stays in front of it: it waits for the operator.
    if (QWidget* box = QApplication::activeModalWidget(); box != nullptr && box != this) {
        box->raise();
        box->activateWindow();
    }
}

int TfmMain::showAndServe(const std::function<void()>& serving) {
    show();
    // From the loop that exec runs: a box shown there ends with the program (a signal, a session
    // that ends), where one shown before exec would leave exec to run on.
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): Qt owns and frees the call.
    QMetaObject::invokeMethod(this, serving, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

}  // namespace vk::qt
