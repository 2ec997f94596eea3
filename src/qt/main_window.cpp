#include "qt/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWindow>
#include <initializer_list>
#include <utility>
#include <vector>

#include "qt/message_box.h"
#include "qt/pictures.h"

namespace vk::qt {

namespace {

constexpr int kClientWidth = 343;
constexpr int kClientHeight = 371;
constexpr int kComboItemHeight = 19;
const QColor kLayoutRed(255, 0, 0);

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

QFont ArialBold(int pixelHeight) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelHeight);
    font.setBold(true);
    return font;
}

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

void SetTextColour(QWidget* widget, const QColor& colour) {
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
        size.setHeight(kComboItemHeight);
        return size;
    }
};

CaptionLabel* MakeLabel(QWidget* parent, const char* caption, int left, int top, int fontPixels) {
    auto* label = new CaptionLabel(QString(), true, parent);
    label->setFont(ArialBold(fontPixels));
    label->move(left, top);
    label->setCaption(Utf8(caption));
    return label;
}

QComboBox* MakeList(QWidget* parent, const QRect& geometry) {
    auto* list = new QComboBox(parent);  // not editable: selection only
    list->setFont(ArialBold(16));
    list->setGeometry(geometry);
    list->setItemDelegate(new FixedHeightItems(list));
    return list;
}

// Qt orders only widgets that take focus. The progress bar and the static text take none, yet keep
// their places in the chain: they are ordered while briefly focusable.
void SetTabOrder(std::initializer_list<QWidget*> order) {
    std::vector<std::pair<QWidget*, Qt::FocusPolicy>> saved;
    for (QWidget* widget : order) {
        saved.emplace_back(widget, widget->focusPolicy());
        if (widget->focusPolicy() == Qt::NoFocus) widget->setFocusPolicy(Qt::TabFocus);
    }
    for (auto it = order.begin(); it + 1 != order.end(); ++it) QWidget::setTabOrder(*it, *(it + 1));
    for (const auto& [widget, policy] : saved) widget->setFocusPolicy(policy);
}

PictureImage* MakeLamp(QWidget* parent, int left, int top, app::LampColour colour, bool visible) {
    auto* image = new PictureImage(parent);
    image->setGeometry(left, top, 22, 20);
    image->setPicture(LampBitmap(colour));
    image->setVisible(visible);
    return image;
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
    setWindowTitle(QString::fromLatin1(app::kWindowCaption));
    setFixedSize(kClientWidth, kClientHeight);
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setPixelSize(11);
    setFont(formFont);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);

    btEnviar = new QPushButton(QStringLiteral("Atualizar"), this);
    btEnviar->setGeometry(188, 320, 145, 43);
    btEnviar->setFont(ArialBold(19));
    btEnviar->setEnabled(false);
    connect(btEnviar, &QPushButton::clicked, this, [this] {
        if (m_form) m_form->btEnviarClick();
    });

    ProgressBar = new SmoothProgressBar(this);
    ProgressBar->setGeometry(32, 316, 145, 25);
    ProgressBar->setMin(0);
    ProgressBar->setMax(100);
    ProgressBar->setStep(2);
    ProgressBar->hide();

    Bevel3 = new QFrame(this);
    Bevel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Bevel3->setLineWidth(1);
    Bevel3->setGeometry(16, 64, 313, 78);

    Label1 = MakeLabel(this, " Porta de Comunicação ", 90, 73, 16);

    cbPorta = MakeList(this, QRect(35, 104, 121, 27));
    cbSpeedPC = MakeList(this, QRect(171, 104, 110, 27));
    for (const auto& entry : app::kSpeedTable) cbSpeedPC->addItem(QString::fromLatin1(entry.text));
    // An operator's pick only: start-up's own selections must not reopen the port.
    const auto changed = [this] {
        if (m_form) m_form->cbPortaChange();
    };
    connect(cbPorta, &QComboBox::activated, this, changed);
    connect(cbSpeedPC, &QComboBox::activated, this, changed);

    TimerNoImpr = new QTimer(this);
    TimerNoImpr->setInterval(app::kLampTimerInterval);
    connect(TimerNoImpr, &QTimer::timeout, this, [this] {
        if (m_form) m_form->TimerNoImprTimer();
    });

    Label2 = MakeLabel(this, "Versão Detectada:", 42, 149, 16);
    lbVersion = MakeLabel(this, "00.00.00", 192, 149, 16);

    StaticText1 = new CaptionLabel(QString(), false, this);
    StaticText1->setFont(ArialBold(12));
    StaticText1->setGeometry(16, 180, 313, 126);
    StaticText1->setCaption(QStringLiteral("StaticText1"));

    Led = MakeLamp(this, 14, 148, app::LampColour::Grey, true);
    LedAmarelo = MakeLamp(this, 264, 149, app::LampColour::Yellow, false);
    LedVermelho = MakeLamp(this, 288, 149, app::LampColour::Red, false);
    LedVerde = MakeLamp(this, 312, 149, app::LampColour::Green, false);

    lbMain = MakeLabel(this, "lbMain", 16, 4, 15);
    SetTextColour(lbMain, kLayoutRed);
    lbAguarde = MakeLabel(this, "Aguarde...", 17, 318, 16);
    lbAguarde->hide();
    lbRelease = MakeLabel(this, "VERSÃO FINAL", 6, 349, 15);
    SetTextColour(lbRelease, kLayoutRed);

    SetTabOrder({cbPorta, cbSpeedPC, btEnviar, ProgressBar, StaticText1});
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

void TfmMain::SetLampPicture(app::LampColour colour) {
    switch (colour) {
        case app::LampColour::Yellow:
            Led->setPicture(LedAmarelo->picture());
            return;
        case app::LampColour::Red:
            Led->setPicture(LedVermelho->picture());
            return;
        case app::LampColour::Green:
            Led->setPicture(LedVerde->picture());
            return;
        case app::LampColour::Grey:
            Led->setPicture(LampBitmap(colour));
            return;
    }
}

void TfmMain::SetLampVisible(bool visible) {
    Led->setVisible(visible);
}

// The control's own flag: it holds also while the window itself is not shown.
bool TfmMain::LampVisible() const {
    return !Led->isHidden();
}

void TfmMain::SetLampTimerEnabled(bool enabled) {
    // Enabling a running timer leaves its rhythm alone.
    if (enabled && !TimerNoImpr->isActive()) TimerNoImpr->start();
    if (!enabled) TimerNoImpr->stop();
}

void TfmMain::SetVersionText(const std::string& text) {
    lbVersion->setCaption(Utf8(text));
}

void TfmMain::SetUpdateEnabled(bool enabled) {
    btEnviar->setEnabled(enabled);
}

void TfmMain::FillPortList(const std::vector<std::string>& names) {
    QStringList items;
    for (const std::string& name : names) items << QString::fromStdString(name);
    cbPorta->addItems(items);  // one batch
    // A list selects its first item by itself; start-up decides the selection later.
    cbPorta->setCurrentIndex(-1);
}

void TfmMain::SelectPort(int index) {
    cbPorta->setCurrentIndex(index);
}

std::string TfmMain::PortText() {
    return cbPorta->currentIndex() < 0 ? std::string() : cbPorta->currentText().toStdString();
}

void TfmMain::SelectSpeed(int index) {
    cbSpeedPC->setCurrentIndex(index);
}

std::string TfmMain::SpeedText() {
    return cbSpeedPC->currentText().toStdString();
}

void TfmMain::SetListsEnabled(bool enabled) {
    cbPorta->setEnabled(enabled);
    cbSpeedPC->setEnabled(enabled);
}

void TfmMain::SetTitleText(const std::string& text) {
    lbMain->setCaption(Utf8(text));
}

void TfmMain::SetWarningText(const std::string& text) {
    StaticText1->setCaption(Utf8(text));
}

void TfmMain::SetReleaseText(const std::string& text) {
    lbRelease->setCaption(Utf8(text));
}

void TfmMain::SetTitleColour(uint32_t rgb) {
    const QColor colour(static_cast<QRgb>(rgb));
    SetTextColour(lbMain, colour);
    SetTextColour(lbRelease, colour);
}

void TfmMain::SetWaitVisible(bool visible) {
    lbAguarde->setVisible(visible);
}

void TfmMain::SetProgressVisible(bool visible) {
    ProgressBar->setVisible(visible);
}

void TfmMain::SetProgressMaximum(uint32_t maximum) {
    ProgressBar->setMax(static_cast<int>(maximum));
}

void TfmMain::SetProgressPosition(uint32_t position) {
    ProgressBar->setPosition(static_cast<int>(position));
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

}  // namespace vk::qt
