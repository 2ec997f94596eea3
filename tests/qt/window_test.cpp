// The window on real pseudo-terminals: start-up's port list and open, the change handler, the
// texts and the layout. All eight port names are mapped privately (PortMapDir).

#include <gtest/gtest.h>
#include <termios.h>

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/program.h"
#include "base/handoff.h"
#include "fixtures/pty_fixture.h"
#include "printer/printer_state.h"
#include "qt/box_dialog.h"
#include "qt/controls.h"
#include "qt/main_window.h"
#include "qt/pictures.h"
#include "serial/platform_port.h"
#include "serial/serial_link.h"
#include "update/firmware_images.h"

namespace vk::qt {
namespace {

using app::ControlId;
using serial::PlatformPort;
using serial::ReadOutcome;

// A real port whose CTS line reads down. The monitor then only samples the line and stops at
// once, instead of holding each test for seconds in an identification nobody answers.
class LineDownPort final : public serial::ForwardingPort {
  public:
    using ForwardingPort::ForwardingPort;
    // Zero clears CTS along with the other status bits. The override touches just this answer, so
    // the line settings a test reads back still come from a real open of the pseudo-terminal.
    uint32_t modemStatus() override { return 0; }
};

// Runs the real window and program with two parts replaced: message boxes are recorded instead of
// shown, and ports are opened through a hook that logs each attempt and can refuse, throw or call
// back. A test attaches its pseudo-terminals, calls startUp(), drives the lists with pickNext()
// and then checks m_boxes, m_opens, the link and the controls. Since picks and boxes are handled
// synchronously, most checks need no event loop.
class WindowTest : public ::testing::Test {
  protected:
    // The recorder is installed before there is a window, so a box raised during start-up is
    // captured too instead of blocking the run in a modal loop.
    WindowTest() {
        SetMessageBoxForTesting([this](const MessageBoxRequest& request) {
            m_boxes.push_back(request);
            return MessageAnswer::Ok;
        });
    }
    // The program refers to the window and so goes first. The box hook is cleared last: it
    // captures this fixture, and a box raised during the teardown still lands in m_boxes rather
    // than on the screen.
    ~WindowTest() override {
        m_program.reset();
        m_window.reset();
        SetMessageBoxForTesting({});
    }

    using PortPtr = std::unique_ptr<PlatformPort>;

    // A pseudo-terminal behind `name`.
    test::PtyPeer& attach(const std::string& name) {
        // Each peer is held by pointer, so the reference returned here stays good when a later
        // attach() makes the vector grow. Names must be attached before startUp() for its probe to
        // find them.
        m_ptys.push_back(std::make_unique<test::PtyPeer>());
        m_ports.map(name, m_ptys.back()->slavePath());
        return *m_ptys.back();
    }

    // The order matters: the program takes the window by reference, and the window needs its form
    // before StartUp() fills the lists and opens a port. Both are stored in the fixture before
    // StartUp() runs, so they can still be examined when it throws.
    TfmMain& startUp() {
        m_opens.clear();
        m_window = std::make_unique<TfmMain>(m_handoff);
        m_program = std::make_unique<app::Program>(*m_window, m_handoff,
                                                   app::ProgramSetup{.opener = opener()});
        m_window->setForm(&m_program->form);
        m_program->form.StartUp();
        return *m_window;
    }

    // The operator moves a list one entry down with the keyboard, as a pick.
    static void pickNext(QComboBox* list) {
        // Down on a closed combo box moves to the next entry and emits activated, which
        // setCurrentIndex() would not do; that makes it count as the user's choice. sendEvent()
        // delivers at once, so the change handler has finished when this returns.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
    }

    // Reads the slave's settings through the master end, as Linux allows, so the port under test
    // need not be opened a second time. A failed read is recorded as a test failure and gives
    // zeroed settings.
    static termios lineSettings(const test::PtyPeer& pty) {
        termios settings{};
        EXPECT_EQ(::tcgetattr(pty.master(), &settings), 0);
        return settings;
    }

    static QStringList items(const QComboBox* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
        return out;
    }

    test::PortMapDir m_ports;
    // Declared ahead of the program, so the peers outlive the ports opened on them.
    std::vector<std::unique_ptr<test::PtyPeer>> m_ptys;
    std::mutex m_openMutex;
    // Written under m_openMutex by the parallel probes. The tests read and clear it without the
    // lock, which relies on the probes being over once StartUp() has returned.
    std::vector<std::string> m_opens;
    std::vector<MessageBoxRequest> m_boxes;
    // This name passes its first open and is refused from the second on, as a port would be that
    // another program takes between the probe and the real open.
    std::string m_refusedAfterProbe;
    int m_refusedSeen = 0;
    bool m_throwOnOpen = false;
    std::function<void()> m_onOpen;  // runs at every open, before the port is opened
    // The lock covers the bookkeeping alone. The callback, the throw and the real open happen
    // outside it, so a slow open of one name does not hold up the probes of the others.
    serial::PortOpener opener() {
        // Start-up probes the names all at once, each on a thread of its own.
        return [this](const std::string& name, serial::PortProblem* why) {
            bool refused = false;
            {
                std::lock_guard lock(m_openMutex);
                m_opens.push_back(name);
                // The counter moves just for the matching name, because && stops at a mismatch.
                // For COM3 the probe makes it 1, and 1 > 1 is false, so it passes; the real open
                // makes it 2 and is refused.
                refused = name == m_refusedAfterProbe && ++m_refusedSeen > 1;
            }
            // The callback is not guarded by the mutex. It is set after startUp() has returned, so
            // the parallel probes do not run it; keep it so, since it reads widgets.
            if (m_onOpen) m_onOpen();
            if (m_throwOnOpen) throw std::runtime_error("probe exploded");
            if (refused) {
                if (why != nullptr) *why = serial::PortProblem::Held;
                return PortPtr();
            }
            // A failed open must stay a null pointer: wrapped in a LineDownPort it would look like
            // an open port to the caller. The reason has already gone out through `why`.
            auto port = serial::OpenPlatformPort(name, why);
            return port ? PortPtr(std::make_unique<LineDownPort>(std::move(port))) : PortPtr();
        };
    }
    serial::SerialLink& link() { return m_program->link; }

    HandoffQueue m_handoff;
    std::unique_ptr<TfmMain> m_window;
    std::unique_ptr<app::Program> m_program;
};

// Two of the eight names exist, so the list must hold just those, in name order, with the first
// one opened at the default speed.
TEST_F(WindowTest, ListsOpenablePortsAndOpensTheFirstAt9600N81) {
    const auto& com3 = attach("COM3");
    attach("COM5");
    TfmMain& window = startUp();

    EXPECT_EQ(items(window.control<QComboBox>(ControlId::cbPorta)), QStringList({"COM3", "COM5"}));
    EXPECT_EQ(window.control<QComboBox>(ControlId::cbPorta)->currentIndex(), 0);
    EXPECT_EQ(window.control<QComboBox>(ControlId::cbSpeedPC)->currentText(), "9600");
    ASSERT_TRUE(link().PortIsOpen());
    // Read from the terminal itself rather than from the link's own record: eight data bits, no
    // parity, one stop bit and no hardware flow control.
    const termios line = lineSettings(com3);
    EXPECT_EQ(cfgetospeed(&line), B9600);
    EXPECT_EQ(cfgetispeed(&line), B9600);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // Each name probed once, then the one open of COM3: start-up's own selections reopened
    // nothing.
    ASSERT_EQ(m_opens.size(), 9u);
    // The probes run on separate threads and are logged in whatever order they arrive, so the
    // first eight entries are sorted before the comparison. Only the ninth, the real open, has a
    // fixed place.
    std::vector<std::string> probed(m_opens.begin(), m_opens.end() - 1);
    std::sort(probed.begin(), probed.end());
    EXPECT_EQ(probed, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                                "COM7", "COM8"}));
    EXPECT_EQ(m_opens.back(), "COM3");
    EXPECT_TRUE(m_boxes.empty());
}

// Nothing is attached, so all eight names are reported missing. Start-up keeps quiet about that;
// the message comes when the user makes a pick.
TEST_F(WindowTest, WithoutPortsStartsSilentlyAndASpeedPickSaysNoPortIsThere) {
    TfmMain& window = startUp();
    EXPECT_EQ(window.control<QComboBox>(ControlId::cbPorta)->count(), 0);
    EXPECT_EQ(window.control<QComboBox>(ControlId::cbPorta)->currentIndex(), -1);
    EXPECT_FALSE(link().PortIsOpen());
    EXPECT_TRUE(m_boxes.empty());

    // The port list is empty and has nothing to pick, so the speed list is what triggers the open.
    pickNext(window.control<QComboBox>(ControlId::cbSpeedPC));
    ASSERT_EQ(m_boxes.size(), 1u);
    // The box says why, name by name, as start-up found it.
    const std::string& text = m_boxes[0].text;
    // rfind() with position 0 matches only at the very start of the text, which makes this a
    // prefix check. Together with the search for COM8 below it covers both ends of the list of
    // names.
    EXPECT_EQ(text.rfind("Nenhuma porta serial disponível.\r\n\r\n"
                         "COM1: A porta não existe neste computador.\r\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\r\nCOM8: A porta não existe neste computador."), std::string::npos)
        << text;
    EXPECT_EQ(m_boxes[0].caption, "Erro");
    EXPECT_EQ(m_boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(m_boxes[0].buttons, MessageButtons::Ok);
    EXPECT_FALSE(link().PortIsOpen());
    // The failed open does not undo the pick: the list has moved from 9600 to 19200 and stays
    // there.
    EXPECT_EQ(window.control<QComboBox>(ControlId::cbSpeedPC)->currentText(), "19200");
}

TEST_F(WindowTest, ASpeedPickReopensTheSamePortAtThatSpeed) {
    const auto& com3 = attach("COM3");
    TfmMain& window = startUp();
    // Drops the nine opens of start-up. The single COM3 expected below then shows that a speed
    // pick reopens the current port without probing the names again.
    m_opens.clear();

    pickNext(window.control<QComboBox>(ControlId::cbSpeedPC));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(m_opens, std::vector<std::string>{"COM3"});
    ASSERT_TRUE(link().PortIsOpen());
    const termios line = lineSettings(com3);
    EXPECT_EQ(cfgetospeed(&line), B19200);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST_F(WindowTest, APortHeldElsewhereGivesItsBoxKeepsThePickAndTheNextPickRetries) {
    attach("COM3");
    attach("COM5");
    TfmMain& window = startUp();
    // Taken after start-up, so COM5 passed its probe and is listed. The call goes straight to the
    // platform, not through the fixture's opener, and leaves m_opens alone.
    auto holder = serial::OpenPlatformPort("COM5");
    ASSERT_TRUE(holder);

    pickNext(window.control<QComboBox>(ControlId::cbPorta));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
              "Erro ao abrir porta COM5.\r\nA porta está em uso por outro programa.");
    EXPECT_EQ(window.control<QComboBox>(ControlId::cbPorta)->currentText(), "COM5");
    // COM3 was open before the pick. The link must not fall back to it while the list shows COM5.
    EXPECT_FALSE(link().PortIsOpen());

    // With COM5 free again, a pick in the other list is enough to retry it: the open uses what
    // both lists show at that moment. The box count staying at 1 shows the retry succeeded.
    holder.reset();
    pickNext(window.control<QComboBox>(ControlId::cbSpeedPC));
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(link().PortIsOpen());
}

// A press between the pick and the new run's identification would otherwise use the old port's
// printer: its model, image and device data.
TEST_F(WindowTest, APickForgetsThePrinterBeforeTheReopen) {
    attach("COM3");
    attach("COM5");
    TfmMain& window = startUp();
    auto holder = serial::OpenPlatformPort("COM5");  // the second pick fails to open
    ASSERT_TRUE(holder);
    // The speed list has to come first. Its pick reopens COM3 and succeeds, while the port pick
    // then moves to the held COM5 and fails; the other way round both passes would try COM5 and
    // fail.
    for (QComboBox* list : {window.control<QComboBox>(ControlId::cbSpeedPC),
                            window.control<QComboBox>(ControlId::cbPorta)}) {
        SCOPED_TRACE(list == window.control<QComboBox>(ControlId::cbPorta) ? "failed reopen"
                                                                           : "reopen");
        // Puts the window by hand into the state of an identified printer, since the line reads
        // down and no identification will get there by itself.
        m_program->state.PrinterIdentified = 1;
        window.SetText(ControlId::lbVersion, "01.20.00");
        window.SetEnabled(ControlId::btEnviar, true);
        // Starts as true so that the check below also fails if the pick never reaches the opener.
        bool readyAtOpen = true;
        // Looks at the state at the moment of the open. Checking after the pick alone would miss a
        // window that was cleared too late, when the reopen had already begun. It refers to this
        // pass's local, so each pass sets it anew.
        m_onOpen = [&] {
            readyAtOpen = m_program->state.PrinterIdentified.load() != 0 ||
                          window.control(ControlId::btEnviar)->isEnabled() ||
                          !window.control<CaptionLabel>(ControlId::lbVersion)->caption().isEmpty();
        };
        pickNext(list);
        EXPECT_FALSE(readyAtOpen);
        EXPECT_FALSE(window.control(ControlId::btEnviar)->isEnabled());
        EXPECT_TRUE(window.control<CaptionLabel>(ControlId::lbVersion)->caption().isEmpty());
        EXPECT_TRUE(window.TimerNoImpr->isActive());  // the lamp no longer shows steady green
    }
    EXPECT_FALSE(link().PortIsOpen());
}

// During an update the window drops the user's clicks and keys, and they are not delivered later;
// once the printer is in its loader it loses its close box.
TEST_F(WindowTest, DiscardedInputNeverReachesAControlAndTheCloseBoxGoes) {
    attach("COM3");
    TfmMain& window = startUp();
    window.show();
    m_opens.clear();

    // The pick is sent while input is dropped, and the events are then run twice, before and after
    // input is let in again. A key that had merely been queued would show up in the second run as
    // an open in m_opens.
    window.SetInputDiscarded(true);
    pickNext(window.control<QComboBox>(ControlId::cbSpeedPC));
    QApplication::processEvents();
    EXPECT_EQ(window.control<QComboBox>(ControlId::cbSpeedPC)->currentText(), "9600");
    window.SetInputDiscarded(false);
    QApplication::processEvents();
    EXPECT_TRUE(m_opens.empty()) << "dropped, not deferred";
    // The same key now works, so it was the discarding that stopped it before and not the way the
    // test sends it.
    pickNext(window.control<QComboBox>(ControlId::cbSpeedPC));
    EXPECT_EQ(m_opens, std::vector<std::string>{"COM3"});

    // The flags are read from the native window, which exists because the window has been shown.
    // Changing them through QWidget::setWindowFlags() would hide the window, hence the visibility
    // check at the end.
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_TRUE(window.windowHandle()->flags() & Qt::WindowCloseButtonHint);
    window.RemoveCloseBox();
    EXPECT_FALSE(window.windowHandle()->flags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowHandle()->flags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(window.isVisible()) << "the flags change without hiding the window";
}

// The first open of COM3 is the probe and passes; the second is start-up's own and is refused. The
// port stays in the list for a later try, nothing is selected, and no box appears.
TEST_F(WindowTest, APortThatPassesTheProbeButWillNotOpenStaysListedAndUnselected) {
    attach("COM3");
    m_refusedAfterProbe = "COM3";
    TfmMain& window = startUp();
    EXPECT_EQ(items(window.control<QComboBox>(ControlId::cbPorta)), QStringList({"COM3"}));
    EXPECT_EQ(window.control<QComboBox>(ControlId::cbPorta)->currentIndex(), -1);
    EXPECT_FALSE(link().PortIsOpen());
    EXPECT_TRUE(m_boxes.empty());
}

// The exception starts on a probe's thread and has to reach the caller of StartUp(). The program
// object was stored before that call, so its monitor and link can still be checked here.
TEST_F(WindowTest, AFailedStartUpLeavesNoWindowBehind) {
    m_throwOnOpen = true;
    EXPECT_THROW(startUp(), std::runtime_error);
    EXPECT_FALSE(m_program->monitor.MonitorRunning());
    EXPECT_FALSE(link().PortIsOpen());
}

TEST_F(WindowTest, TextsAreStoredExactlyAndShownWithLineBreaks) {
    TfmMain& window = startUp();
    const QString title = QString::fromUtf8(
        "                                 V.01.21.06\r\n"
        "                ATUALIZA VK540 S-x/R-x\r\n"
        "   CONVERTE VK540 S/N/R PARA S-x/R-x");
    const QString warning = QString::fromUtf8(
        "Todos os dados da FLASH serão apagados!\r\nSe houver queda de energia ou interrupção\r\n"
        "do processo, a impressora só poderá ser\r\nreestabelecida na fábrica da ZORIVA!\r\n\n"
        "É aconselhável fechar todos os aplicativos\r\ne não utilizar o computador enquanto a\r\n"
        "atualização estiver ocorrendo.");
    // caption() gives back the text exactly as stored, with its CR LF pairs, while text() is what
    // the label draws. The two are checked separately because only the drawn form has its line
    // breaks converted.
    EXPECT_EQ(window.control<CaptionLabel>(ControlId::lbMain)->caption(), title);
    EXPECT_EQ(window.control<CaptionLabel>(ControlId::StaticText1)->caption(), warning);
    EXPECT_EQ(window.control<CaptionLabel>(ControlId::lbMain)->text().split('\n').size(), 3);
    const QStringList shown =
        window.control<CaptionLabel>(ControlId::StaticText1)->text().split('\n');
    // The warning holds six CR LF pairs and one lone LF, seven breaks and so eight lines. The lone
    // LF directly follows the fourth pair, which leaves the fifth line, index 4, empty.
    ASSERT_EQ(shown.size(), 8);
    EXPECT_TRUE(shown[4].isEmpty());
    EXPECT_FALSE(window.control<CaptionLabel>(ControlId::StaticText1)->text().contains('\r'));
    EXPECT_EQ(window.control<CaptionLabel>(ControlId::lbVersion)->caption(), "");
    EXPECT_EQ(window.control<CaptionLabel>(ControlId::lbRelease)->caption(),
              QString::fromUtf8(update::kSampleImages ? "VERSÃO DE TESTE" : "VERSÃO FINAL"));
    EXPECT_EQ(window.windowTitle(), "ZORIVA TECNOLOGIA");
}

TEST_F(WindowTest, ControlsFollowTheLayout) {
    TfmMain& window = startUp();
    // One control's expected state straight after start-up, before the window is first shown.
    // Positions are relative to the parent widget.
    struct Row {
        ControlId id;
        QRect geometry;  // a label sizes itself: its size is compared with a tolerance
        // True gives the size some slack: Label1, listed as 182 wide, may measure from 176 to 188,
        // and its height may differ by 2. Positions are exact for all rows.
        bool label;
        bool visible;
        bool enabled;
        int fontPixels;  // 0: no font of its own
    };
    const Row rows[] = {
        {ControlId::Bevel3, {16, 64, 313, 78}, false, true, true, 0},
        {ControlId::Label1, {90, 73, 182, 19}, true, true, true, 16},
        {ControlId::Label2, {42, 149, 141, 19}, true, true, true, 16},
        {ControlId::lbVersion, {192, 149, 0, 19}, true, true, true, 16},
        {ControlId::Led, {14, 148, 22, 20}, false, true, true, 0},
        {ControlId::LedAmarelo, {264, 149, 22, 20}, false, false, true, 0},
        {ControlId::LedVermelho, {288, 149, 22, 20}, false, false, true, 0},
        {ControlId::LedVerde, {312, 149, 22, 20}, false, false, true, 0},
        {ControlId::lbAguarde, {17, 318, 77, 19}, true, false, true, 16},
        // The layout's width is that of "VERSÃO FINAL"; a sample build's longer text grows it.
        {ControlId::lbRelease,
         {6, 349, update::kSampleImages ? 141 : 107, 18},
         true,
         true,
         true,
         15},
        {ControlId::ProgressBar, {32, 316, 145, 25}, false, false, true, 0},
        {ControlId::btEnviar, {188, 320, 145, 43}, false, true, false, 19},
        {ControlId::cbPorta, {35, 104, 121, 27}, false, true, true, 16},
        {ControlId::cbSpeedPC, {171, 104, 110, 27}, false, true, true, 16},
        {ControlId::StaticText1, {16, 180, 313, 126}, false, true, true, 12},
    };
    constexpr int kLabelSlack = 6;  // Liberation Sans has Arial's widths; rounding differs a little
    for (const Row& row : rows) {
        SCOPED_TRACE(app::Control(row.id).name);
        const QWidget* control = window.control(row.id);
        const QRect actual = control->geometry();
        EXPECT_EQ(actual.topLeft(), row.geometry.topLeft());
        if (row.label) {
            EXPECT_NEAR(actual.width(), row.geometry.width(), kLabelSlack);
            EXPECT_NEAR(actual.height(), row.geometry.height(), 2);
        } else {
            EXPECT_EQ(actual.size(), row.geometry.size());
        }
        // The window has not been shown in this test, so isVisible() would be false for every
        // control. isHidden() reports the control's own setting instead.
        EXPECT_EQ(!control->isHidden(), row.visible);
        EXPECT_EQ(control->isEnabled(), row.enabled);
        if (row.fontPixels != 0) {
            const QFont font = control->font();
            EXPECT_EQ(font.family(), "Arial");
            EXPECT_TRUE(font.bold());
            EXPECT_EQ(font.pixelSize(), row.fontPixels);
            // font.family() above is the family asked for, whereas QFontInfo tells which one was
            // really found. Where Arial is not installed its substitute has to be Liberation Sans,
            // or the label widths would not hold.
            EXPECT_TRUE(QFontInfo(font).family() == "Arial" ||
                        QFontInfo(font).family() == "Liberation Sans")
                << QFontInfo(font).family().toStdString();
        }
    }
    // The title keeps its place and grows to its three lines.
    EXPECT_EQ(window.control<CaptionLabel>(ControlId::lbMain)->pos(), QPoint(16, 4));
    // Three lines of at least 16 pixels each, so 48 or more; the exact height depends on the
    // font's line spacing.
    EXPECT_GE(window.control<CaptionLabel>(ControlId::lbMain)->height(), 3 * 16);

    const QStringList speeds = {"1200",  "2400",  "4800",   "9600",  "19200",
                                "38400", "57600", "115200", "230400"};
    EXPECT_EQ(items(window.control<QComboBox>(ControlId::cbSpeedPC)), speeds);
    EXPECT_EQ(window.control<SmoothProgressBar>(ControlId::ProgressBar)->min(), 0);
    EXPECT_EQ(window.control<SmoothProgressBar>(ControlId::ProgressBar)->max(), 100);
    EXPECT_TRUE(window.TimerNoImpr->isActive());
    EXPECT_EQ(window.TimerNoImpr->interval(), 500);

    // Keyboard order, as the focus chain runs from the first list.
    const std::vector<QWidget*> tabOrder = {
        window.control(ControlId::cbPorta), window.control(ControlId::cbSpeedPC),
        window.control(ControlId::btEnviar), window.control(ControlId::ProgressBar),
        window.control(ControlId::StaticText1)};
    std::vector<QWidget*> chain;
    // The focus chain is a ring that may also contain widgets outside this list, which are
    // skipped. The walk ends even if a control is missing: the first one then comes round again,
    // the count still reaches five, and the comparison fails.
    for (QWidget* w = tabOrder.front(); chain.size() < tabOrder.size(); w = w->nextInFocusChain()) {
        if (std::find(tabOrder.begin(), tabOrder.end(), w) != tabOrder.end()) chain.push_back(w);
    }
    EXPECT_EQ(chain, tabOrder);

    // Fixed client area; a close box, no minimise or maximise box.
    EXPECT_EQ(window.minimumSize(), QSize(343, 371));
    EXPECT_EQ(window.maximumSize(), QSize(343, 371));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

// The title is red until the window is shown. The colours are read from the palette, so no
// painting is needed.
TEST_F(WindowTest, TheFirstShowTurnsTitleAndReleaseBlue) {
    TfmMain& window = startUp();
    EXPECT_EQ(
        window.control<CaptionLabel>(ControlId::lbMain)->palette().color(QPalette::WindowText),
        QColor(255, 0, 0));
    window.show();
    for (QWidget* label :
         {static_cast<QWidget*>(window.control<CaptionLabel>(ControlId::lbMain)),
          static_cast<QWidget*>(window.control<CaptionLabel>(ControlId::lbRelease))})
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(32, 112, 255));
}

TEST_F(WindowTest, TheLampTakesTheColouredPicturesAndTheTimerBlinksIt) {
    TfmMain& window = startUp();
    window.show();
    // With no port the monitor finds the line down and hands over a red lamp.
    QPointer<TfmMain> guard(&window);
    // The red lamp is posted by the monitor's thread and takes effect only when this thread serves
    // its events. The wait is bounded: 100 rounds of at most about 30 ms each, some 3 seconds.
    for (int i = 0; i < 100 && window.control<PictureImage>(ControlId::Led)->picture() !=
                                   window.control<PictureImage>(ControlId::LedVermelho)->picture();
         ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(window.control<PictureImage>(ControlId::Led)->picture(),
              window.control<PictureImage>(ControlId::LedVermelho)->picture());
    // No events are served from here on, so a change posted by the monitor cannot overwrite the
    // lamp before it is compared.
    window.SetPicture(ControlId::Led, app::LampColour::Yellow);
    EXPECT_EQ(window.control<PictureImage>(ControlId::Led)->picture(),
              window.control<PictureImage>(ControlId::LedAmarelo)->picture());

    const bool before = window.IsVisible(ControlId::Led);
    // The timer's handler is called directly instead of waiting out its 500 ms; one call flips the
    // lamp's visibility once.
    m_program->form.TimerNoImprTimer();
    EXPECT_NE(window.IsVisible(ControlId::Led), before);
}

// Each kind of change lands on the control it names and no other; one on a control of a kind it
// does not fit changes nothing.
TEST(WindowView, EachChangeReachesTheControlItNames) {
    // The window stands alone here, with no program or form behind it, so what the controls show
    // comes from its constructor and the calls below. The queue is declared first because the
    // window refers to it.
    HandoffQueue handoff;
    TfmMain window(handoff);
    const auto caption = [&](ControlId id) { return window.control<CaptionLabel>(id)->caption(); };
    const auto list = [&](ControlId id) { return window.control<QComboBox>(id); };
    const auto bar = window.control<SmoothProgressBar>(ControlId::ProgressBar);

    window.SetText(ControlId::lbVersion, "01.20.00");
    // The lamp is a picture and cbPorta a list. Neither takes a text, and the list must not gain
    // an entry from it.
    window.SetText(ControlId::Led, "not a text control");
    window.SetText(ControlId::cbPorta, "not a text control");
    EXPECT_EQ(caption(ControlId::lbVersion), "01.20.00");
    EXPECT_EQ(caption(ControlId::Label2), QString::fromUtf8(app::kVersionCaption));
    EXPECT_EQ(list(ControlId::cbPorta)->count(), 0);

    window.SetVisible(ControlId::lbAguarde, true);
    // True although the window itself is not on screen: IsVisible() answers for the control's own
    // setting.
    EXPECT_TRUE(window.IsVisible(ControlId::lbAguarde));
    EXPECT_FALSE(window.IsVisible(ControlId::ProgressBar));
    window.SetEnabled(ControlId::cbPorta, false);
    EXPECT_FALSE(list(ControlId::cbPorta)->isEnabled());
    EXPECT_TRUE(list(ControlId::cbSpeedPC)->isEnabled());

    window.SetItems(ControlId::cbPorta, {"COM1", "COM2", "COM3"});
    // Three entries followed by two must leave two, not five. A combo box selects its first entry
    // by itself when filled from empty, so the empty selected text below shows that the selection
    // was cleared.
    window.SetItems(ControlId::cbPorta, {"COM4", "COM5"});
    EXPECT_EQ(list(ControlId::cbPorta)->count(), 2) << "the entries are replaced";
    EXPECT_EQ(window.SelectedText(ControlId::cbPorta), "");
    // Indexes start at zero, so 1 is COM5.
    window.Select(ControlId::cbPorta, 1);
    EXPECT_EQ(window.SelectedText(ControlId::cbPorta), "COM5");
    EXPECT_EQ(window.SelectedText(ControlId::lbMain), "");

    window.SetMaximum(ControlId::ProgressBar, 7);
    window.SetPosition(ControlId::ProgressBar, 3);
    window.SetMaximum(ControlId::lbMain, 1);
    EXPECT_EQ(bar->max(), 7);
    EXPECT_EQ(bar->position(), 3);

    // The hidden green lamp holds the reference picture. The visible lamp must end up equal to it,
    // and the red one sent to a label must change nothing.
    const QImage before = window.control<PictureImage>(ControlId::LedVerde)->picture();
    window.SetPicture(ControlId::Led, app::LampColour::Green);
    window.SetPicture(ControlId::lbMain, app::LampColour::Red);
    EXPECT_EQ(window.control<PictureImage>(ControlId::Led)->picture(), before);
}

TEST(LampPictures, AreSmallBitmapsOnAWhiteKeyThatBecomesTransparent) {
    for (auto colour : {app::LampColour::Grey, app::LampColour::Yellow, app::LampColour::Red,
                        app::LampColour::Green}) {
        const QImage bitmap = LampBitmap(colour);
        EXPECT_EQ(bitmap.size(), QSize(17, 16));
        // With 24 bits there is no alpha channel, so the transparency checked below comes from the
        // colour key alone.
        EXPECT_EQ(bitmap.depth(), 24);
        EXPECT_EQ(bitmap.pixel(0, 15), qRgb(255, 255, 255));
        // The key is the colour of the bottom-left pixel, (0, 15) in a bitmap 16 high. Pixels of
        // that colour become transparent wherever they are, so white inside the lamp would turn
        // into a hole.
        const QImage shown = TransparentByBottomLeft(bitmap);
        EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(shown.pixel(16, 15)), 0);
        int opaque = 0;
        // Counts fully opaque pixels among the 17 x 16 = 272. A disc of radius 7 covers about 154,
        // so the limit of 120 leaves room for a rough edge.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 17; ++x) opaque += qAlpha(shown.pixel(x, y)) == 255;
        EXPECT_GT(opaque, 120);  // a disc of radius 7 or so, with no white hole in it
    }
    EXPECT_NE(LampBitmap(app::LampColour::Red), LampBitmap(app::LampColour::Green));
}

TEST(ProgramIcon, ComesInFiveSizesWithAlpha) {
    const QIcon icon = ProgramIcon();
    for (int size : kIconSizes) {
        // QIcon scales a pixmap down but not up. An exact size here therefore means the icon holds
        // an image at least that large.
        const QImage image = icon.pixmap(size, size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
}

// Qt's own progress bar shows a busy animation when its minimum and maximum are both 0. Here that
// range has to draw the same picture as position 0.
TEST(SmoothProgressBar, AnEmptyRangeDrawsAnEmptyBarNotABusyOne) {
    SmoothProgressBar bar(nullptr);
    bar.resize(145, 25);
    bar.setPosition(0);
    const QImage empty = bar.grab().toImage();
    bar.setMax(0);
    EXPECT_EQ(bar.grab().toImage(), empty);
    bar.setMax(10);
    bar.setPosition(5);
    // At 5 of 10 the picture must differ, which proves that grab() does capture the filled part
    // and that the equality above means something.
    EXPECT_NE(bar.grab().toImage(), empty);
}

// Relies on the test program's application object catching what a handler throws, since Qt does
// not carry exceptions through its event loop.
TEST(Application, AnExceptionInAHandlerIsShownAndTheLoopGoesOn) {
    std::vector<MessageBoxRequest> boxes;
    SetMessageBoxForTesting([&](const MessageBoxRequest& request) {
        boxes.push_back(request);
        return MessageAnswer::Ok;
    });
    QObject context;
    bool laterRan = false;
    QMetaObject::invokeMethod(
        &context, [] { throw std::runtime_error("handler failed"); }, Qt::QueuedConnection);
    // Queued behind the throwing call, so it runs only if the loop survives that one.
    QMetaObject::invokeMethod(
        &context, [&] { laterRan = true; }, Qt::QueuedConnection);
    QApplication::processEvents();
    QApplication::processEvents();
    // The hook refers to the local `boxes`. It is removed before the first ASSERT, which could
    // leave the function early and keep a dangling reference installed.
    SetMessageBoxForTesting({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "handler failed");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
    EXPECT_TRUE(laterRan);
}

// Each CR LF pair becomes one LF and a lone LF stays, so the blank line before c is kept.
TEST(MessageBoxText, ShowsEachCrLfAsOneLineBreak) {
    EXPECT_EQ(DisplayText("a\r\nb\r\n\nc"), "a\nb\n\nc");
}

// The real box: Ctrl+C copies what it shows, and Return takes the default button (No here).
TEST(MessageBoxText, CtrlCCopiesTheWholeBoxAndReturnTakesTheDefault) {
    // Emptied first, so that text left by an earlier copy cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    QString copied;
    // Must be scheduled before ShowMessageBox(), which does not return until the box is answered.
    // The timer fires inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
        QApplication::sendEvent(box, &copy);
        copied = QGuiApplication::clipboard()->text();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Return goes to the widget with the focus, as a real key press would, or to the box
        // itself if none has it. This closes the box and lets ShowMessageBox() return.
        QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &enter);
    });
    const MessageAnswer answer =
        ShowMessageBox({"Primeira linha\r\n\nÚltima & linha", "Aviso",
                        MessageButtons::YesNoDefaultNo, MessageIcon::Information});
    EXPECT_EQ(answer, MessageAnswer::No);
    const std::string rule = "---------------------------\n";
    // The copy holds caption, text and buttons between rules, each button followed by three
    // spaces. The & in the message is kept because it is plain text there, not a mnemonic mark.
    EXPECT_EQ(copied.toStdString(), rule + "Aviso\n" + rule + "Primeira linha\n\nÚltima & linha\n" +
                                        rule + "Yes   No   \n" + rule);
}

// A single & is dropped and a doubled one becomes one &, so "A && B" gives "A & B". A label of
// just "&" becomes empty but still gets its three spaces, which is why six spaces end the button
// line.
TEST(MessageBoxText, CopiedButtonLabelsLoseTheirMnemonicMarks) {
    EXPECT_EQ(BoxCopyText("C", "T", {"&Sim", "N&ão", "A && B", "&"}),
              "---------------------------\nC\n---------------------------\nT\n"
              "---------------------------\nSim   Não   A & B      \n"
              "---------------------------\n");
}

}  // namespace
}  // namespace vk::qt
