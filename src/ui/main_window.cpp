/*
 * Runs the main window: it finds the ports that open, starts the printer monitor and shows what
 * the monitor reports. The constructor does the whole start-up in numbered steps and undoes it if
 * one throws. From then on the event loop drives the window: a pick in a list reopens the port,
 * the timer ticks the lamp, the button starts an update. The monitor's changes arrive through the
 * main handoff and end in the small setters at the bottom. Wherever the port is closed here, the
 * monitor is stopped first.
 */
#include "ui/main_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QStyledItemDelegate>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/handoff.h"
#include "ui/message_box.h"
#include "ui/pictures.h"
#include "ui/update_window.h"
#include "update/firmware_images.h"

namespace vk::ui {

// Set at the start of the constructor and cleared again when start-up throws; the destructor
// clears it only while it still points to the window being destroyed.
TfmMain* fmMain = nullptr;

namespace {

constexpr int kClientWidth = 343;
constexpr int kClientHeight = 371;
constexpr int kPortCount = 8;  // COM1 .. COM8
constexpr int kComboItemHeight = 19;
constexpr std::chrono::milliseconds kLampTimerInterval{500};
// The colour lbMain and lbRelease are created with; FormShow turns both to kShownBlue.
const QColor kLayoutRed(255, 0, 0);
const QColor kShownBlue(32, 112, 255);  // 0xFF7020 as the layout's TColor: red 32, green 112

// The size is in pixels, not points, so the text does not follow the font DPI and keeps its
// proportion to the fixed positions below.
QFont ArialBold(int pixelHeight) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelHeight);
    font.setBold(true);
    return font;
}

// The accented captions pass through here, so this source must stay stored as UTF-8; fromLatin1
// would turn each accented letter into two characters.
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
    // The list is the delegate's parent, so the delegate is deleted along with it.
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
    // Links neighbours pair by pair, four calls for the five widgets of CreateControls. The list
    // must name at least one widget, since the test already looks at it + 1.
    for (auto it = order.begin(); it + 1 != order.end(); ++it) QWidget::setTabOrder(*it, *(it + 1));
    for (const auto& [widget, policy] : saved) widget->setFocusPolicy(policy);
}

PictureImage* MakeLamp(QWidget* parent, int left, int top, printer::LampColour colour,
                       bool visible) {
    auto* image = new PictureImage(parent);
    image->setGeometry(left, top, 22, 20);
    image->setPicture(LampBitmap(colour));
    image->setVisible(visible);
    return image;
}

}  // namespace

// Three lines in one caption: the shorter the line, the more leading blanks it gets (33, 16 and
// 3), which draws them towards a common centre.
std::string TitleText() {
    return std::string(33, ' ') + "V." + update::TargetVersion + "\r\n" + std::string(16, ' ') +
           "ATUALIZA VK540 S-x/R-x\r\n" + std::string(3, ' ') + "CONVERTE VK540 S/N/R PARA S-x/R-x";
}

std::string WarningText() {
    return "Todos os dados da FLASH serão apagados!\r\n"
           "Se houver queda de energia ou interrupção\r\n"
           "do processo, a impressora só poderá ser\r\n"
           "reestabelecida na fábrica da ZORIVA!\r\n\n"
           "É aconselhável fechar todos os aplicativos\r\n"
           "e não utilizar o computador enquanto a\r\n"
           "atualização estiver ocorrendo.";
}

std::string ReleaseText() {
    // A build with the sample images must never pass for a release a technician could trust.
    return update::kSampleImages ? "VERSÃO DE TESTE" : "VERSÃO FINAL";
}

// Only an exact match counts. Other text gives 0, such as the empty text of a list without a
// selection.
uint32_t SpeedFromText(const std::string& text) {
    for (const auto& entry : kSpeedTable) {
        if (text == entry.text) return entry.baud;
    }
    return 0;
}

// The steps build on each other: the port list needs the controls, the first port is tried before
// the monitor starts, and the wake is in place before the monitor can hand anything over.
TfmMain::TfmMain(serial::LinkOps& link, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_link(link) {
    fmMain = this;
    try {
        CreateControls();                  // 1
        lbVersion->setCaption(QString());  // 2
        FillPortList();                    // 3
        const std::string first =
            cbPorta->count() > 0 ? cbPorta->itemText(0).toStdString() : std::string();  // 4
        // kStartSpeedEntry must be the row of kStartBaud in kSpeedTable, or the list would show
        // another speed than the one opened in step 6.
        cbSpeedPC->setCurrentIndex(kStartSpeedEntry);                                   // 5
        // A failure here shows no box: step 7 leaves the port list without a selection, and the
        // monitor is started all the same.
        const bool opened = m_link.OpenPort(first, kStartBaud, false);                 // 6
        cbPorta->setCurrentIndex(opened ? 0 : -1);                                      // 7
        lbMain->setCaption(Utf8(TitleText()));                                          // 8
        SetLampTimerEnabled(true);                                                      // 9

        // The monitor hands its window changes over through the main handoff; a queued call
        // lets the event loop (a modal box's included) serve them.
        MainHandoff().setWake([this] {
            // A queued call runs on the window's own thread, whichever thread raised the wake, and
            // Qt drops it if the window is destroyed first.
            QMetaObject::invokeMethod(
                this, [] { MainHandoff().ServePending(); }, Qt::QueuedConnection);
        });
        printer::ConfigureMonitor(m_link, SystemClock(), MainHandoff(), *this);
        printer::StartMonitor();

        StaticText1->setCaption(Utf8(WarningText()));  // 10
        fmMain->repaint();                             // 11
    } catch (...) {
        // Nothing may go on using a window that will not exist.
        printer::StopMonitor();
        // The destructor does not run for an object whose constructor throws, so its clean-up is
        // done here too.
        m_link.ClosePort();
        MainHandoff().setWake({});
        fmMain = nullptr;
        throw;
    }
}

// The wake holds a pointer to this window, so it must be taken out before the window is gone.
TfmMain::~TfmMain() {
    FormDestroy();
    MainHandoff().setWake({});
    if (fmMain == this) fmMain = nullptr;
}

// The controls are children of the window, which deletes them. The first captions of lbVersion,
// StaticText1 and lbMain are replaced by the constructor before the window is shown.
void TfmMain::CreateControls() {
    setWindowTitle(QString::fromLatin1(kWindowCaption));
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
    // Stays disabled until SetUpdateEnabled turns it on.
    btEnviar->setEnabled(false);
    connect(btEnviar, &QPushButton::clicked, this, [this] { btEnviarClick(); });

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
    // Rows follow kSpeedTable one to one, so a table index is also a row, and SpeedFromText can
    // find the speed by the row's text.
    for (const auto& entry : kSpeedTable) cbSpeedPC->addItem(QString::fromLatin1(entry.text));
    // An operator's pick only: start-up's own selections must not reopen the port.
    connect(cbPorta, &QComboBox::activated, this, [this] { cbPortaChange(); });
    // A new speed needs the same full reopen as a new port, hence the shared handler.
    connect(cbSpeedPC, &QComboBox::activated, this, [this] { cbPortaChange(); });

    TimerNoImpr = new QTimer(this);
    // Only set up here; the timer first runs when the constructor calls SetLampTimerEnabled.
    TimerNoImpr->setInterval(kLampTimerInterval);
    connect(TimerNoImpr, &QTimer::timeout, this, [this] { TimerNoImprTimer(); });

    Label2 = MakeLabel(this, "Versão Detectada:", 42, 149, 16);
    lbVersion = MakeLabel(this, "00.00.00", 192, 149, 16);

    StaticText1 = new CaptionLabel(QString(), false, this);
    StaticText1->setFont(ArialBold(12));
    StaticText1->setGeometry(16, 180, 313, 126);
    StaticText1->setCaption(QStringLiteral("StaticText1"));

    Led = MakeLamp(this, 14, 148, printer::LampColour::Grey, true);
    // These three are created hidden and serve as stores: SetLampPicture copies their pictures
    // into Led.
    LedAmarelo = MakeLamp(this, 264, 149, printer::LampColour::Yellow, false);
    LedVermelho = MakeLamp(this, 288, 149, printer::LampColour::Red, false);
    LedVerde = MakeLamp(this, 312, 149, printer::LampColour::Green, false);

    lbMain = MakeLabel(this, "lbMain", 16, 4, 15);
    SetTextColour(lbMain, kLayoutRed);
    // Lies over the place of ProgressBar; both start hidden.
    lbAguarde = MakeLabel(this, "Aguarde...", 17, 318, 16);
    lbAguarde->hide();
    lbRelease = MakeLabel(this, "", 6, 349, 15);
    lbRelease->setCaption(Utf8(ReleaseText()));
    SetTextColour(lbRelease, kLayoutRed);

    SetTabOrder({cbPorta, cbSpeedPC, btEnviar, ProgressBar, StaticText1});
}

void TfmMain::FillPortList() {
    QStringList names;
    for (int n = 1; n <= kPortCount; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (m_link.OpenPort(name, 0, true)) names << QString::fromStdString(name);
    }
    // If only COM1 and COM3 open, they take rows 0 and 1. A row is therefore not a port number,
    // and cbPortaChange goes by the text.
    cbPorta->addItems(names);  // one batch
    // A list selects its first item by itself; start-up decides the selection later.
    cbPorta->setCurrentIndex(-1);
}

// Centres the frame, title bar included, on the full screen area. On a 1920 x 1080 screen at 0, 0
// a frame of 343 x 401 gets its top left corner at 788, 339. Without a screen the window stays
// where it is.
void TfmMain::CentreOnScreen() {
    const QScreen* screen = this->screen();
    if (!screen) return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
}

void TfmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show centres the window; a later one leaves it where the operator moved it,
    // yet still runs FormShow.
    if (!m_centred) {
        m_centred = true;
        CentreOnScreen();
    }
    FormShow();
}

void TfmMain::FormShow() {
    SetTextColour(lbMain, kShownBlue);
    SetTextColour(lbRelease, kShownBlue);
}

// The monitor uses the link from a thread of its own, and a port may be closed only while no other
// thread is inside a link operation, hence this order.
void TfmMain::FormDestroy() {
    printer::StopMonitor();
    m_link.ClosePort();
}

void TfmMain::btEnviarClick() {
    // The UpdateWindow is a temporary: it lives until Run returns.
    UpdateWindow(*this, m_link).Run();
}

void TfmMain::closeEvent(QCloseEvent* event) {
    if (m_closeRefused) {
        // An ignored close event leaves the window open. The return matters, since
        // QWidget::closeEvent would accept the event again.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TfmMain::TimerNoImprTimer() {
    printer::LampTimerTick(*this);
}

// Moves the link to the picked port and speed. The old port must be closed first, because
// SerialLink refuses to open one while another is held.
void TfmMain::cbPortaChange() {
    printer::StopMonitor();
    // The old port's printer must not stay ready for a press before the new run has identified
    // whatever is on the new line (or stay ready at all when the reopen fails).
    printer::ForgetPrinter();
    m_link.ClosePort();
    // No row is selected after start-up failed to open its port; picking just a speed then gives
    // an empty name.
    const std::string name =
        cbPorta->currentIndex() < 0 ? std::string() : cbPorta->currentText().toStdString();
    const uint32_t baud = SpeedFromText(cbSpeedPC->currentText().toStdString());
    if (m_link.OpenPort(name, baud, false)) {
        printer::StartMonitor();
        return;
    }
    // The monitor stays stopped and the port closed until the next pick. Picking the same entry
    // again is a retry, since activated is sent even when the selection does not change.
    ShowMessageBox("Erro ao abrir porta " + name + ".", "Erro", BoxButtons::Ok, BoxIcon::Error);
}

// Takes the picture from the hidden lamp of that colour. Grey has no such lamp, as Led itself
// began grey and has its picture replaced, so it is fetched anew.
void TfmMain::SetLampPicture(printer::LampColour colour) {
    switch (colour) {
        case printer::LampColour::Yellow:
            Led->setPicture(LedAmarelo->picture());
            return;
        case printer::LampColour::Red:
            Led->setPicture(LedVermelho->picture());
            return;
        case printer::LampColour::Green:
            Led->setPicture(LedVerde->picture());
            return;
        case printer::LampColour::Grey:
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

// QTimer::start on an active timer begins its 500 ms anew, so a caller enabling it every 400 ms
// would hold off the tick for good.
void TfmMain::SetLampTimerEnabled(bool enabled) {
    // Enabling a running timer leaves its rhythm alone.
    if (enabled && !TimerNoImpr->isActive()) TimerNoImpr->start();
    if (!enabled) TimerNoImpr->stop();
}

// The printer's bytes, one character each: a version text is plain digits and points.
void TfmMain::SetVersionText(const std::string& text) {
    // Latin-1 has a character for each byte value, where UTF-8 decoding would replace invalid
    // bytes. Passing the size keeps a zero byte from cutting the text short.
    lbVersion->setCaption(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void TfmMain::SetUpdateEnabled(bool enabled) {
    btEnviar->setEnabled(enabled);
}

}  // namespace vk::ui
