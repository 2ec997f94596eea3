// The real window and its presence monitor against the emulated printer on COM1: what the operator
// sees in the first seconds, with the monitor's real thread, the real handoff and the real link.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/program.h"
#include "fixtures/e2e_support.h"
#include "qt/box_dialog.h"
#include "qt/main_window.h"

namespace vk::qt {
namespace {

using app::ControlId;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Steady = std::chrono::steady_clock;

int CountOf(const std::string& text, const std::string& word) {
    int count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

class MonitorEndToEnd : public ::testing::Test {
  protected:
    MonitorEndToEnd() {
        SetMessageBoxForTesting([this](const MessageBoxRequest& request) {
            m_boxes.push_back(request.text);
            return MessageAnswer::Ok;
        });
    }
    ~MonitorEndToEnd() override {
        m_program.reset();  // stops the monitor, then closes the port
        m_window.reset();
        SetMessageBoxForTesting({});
    }

    void startWindow() {
        m_window = std::make_unique<TfmMain>(m_handoff);
        m_program = std::make_unique<app::Program>(*m_window, m_handoff);
        m_window->setForm(&m_program->form);
        m_program->form.StartUp();
        m_window->show();
    }

    // Serves the window's event loop until `done` holds or `limit` has passed.
    bool serveUntil(const std::function<bool()>& done, Steady::duration limit) {
        const auto deadline = Steady::now() + limit;
        while (!done()) {
            if (Steady::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    }

    bool lampIs(const PictureImage* colour) const {
        return m_window->control<PictureImage>(ControlId::Led)->picture() == colour->picture();
    }

    e2e::EmulatedPrinter m_printer;
    HandoffQueue m_handoff;
    std::unique_ptr<TfmMain> m_window;
    std::unique_ptr<app::Program> m_program;
    std::vector<std::string> m_boxes;
};

TEST_F(MonitorEndToEnd, AnAnsweringPrinterIsShownReadyWithASteadyGreenLamp) {
    ASSERT_TRUE(m_printer.start({"--firmware-version", "01.20.07"}));
    startWindow();
    ASSERT_EQ(m_window->control<QComboBox>(ControlId::cbPorta)->currentText(), "COM1");

    EXPECT_TRUE(serveUntil([&] { return m_window->control(ControlId::btEnviar)->isEnabled(); },
                           seconds(15)));
    EXPECT_EQ(m_window->control<CaptionLabel>(ControlId::lbVersion)->caption(), "01.20.07");
    // The next tick of the lamp timer settles the lamp.
    EXPECT_TRUE(serveUntil([&] { return !m_window->TimerNoImpr->isActive(); }, seconds(3)));
    EXPECT_TRUE(lampIs(m_window->control<PictureImage>(ControlId::LedVerde)));
    EXPECT_TRUE(m_window->control<PictureImage>(ControlId::Led)->isVisible());
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(MonitorEndToEnd, ASilentPrinterIsTriedSixTimesThenTheLampTurnsRed) {
    ASSERT_TRUE(m_printer.start({"--mute"}));
    const auto started = Steady::now();
    startWindow();

    // Two queries in the first identification, one in each of the five that follow.
    EXPECT_TRUE(
        serveUntil([&] { return lampIs(m_window->control<PictureImage>(ControlId::LedVermelho)); },
                   seconds(45)));
    const auto took = Steady::now() - started;
    EXPECT_GT(took, seconds(19)) << "six identifications take about 21.6 s";
    EXPECT_LT(took, seconds(40));
    EXPECT_TRUE(m_window->TimerNoImpr->isActive()) << "the red lamp blinks";
    EXPECT_FALSE(m_window->control(ControlId::btEnviar)->isEnabled());
    EXPECT_EQ(m_window->control<CaptionLabel>(ControlId::lbVersion)->caption(), "");

    // A pseudo-terminal's CTS never changes, so nothing would tell a printer switched on: the
    // monitor asks again at a slow pace, about 2.6 s after the last failure and then every 5 s.
    serveUntil([] { return false; }, milliseconds(1500));
    EXPECT_EQ(CountOf(m_printer.log(), "IdentityQuery"), 7) << m_printer.log();
    EXPECT_TRUE(
        serveUntil([&] { return CountOf(m_printer.log(), "IdentityQuery") == 8; }, seconds(8)))
        << m_printer.log();
    EXPECT_EQ(CountOf(m_printer.log(), "VersionQuery"), 0);
    EXPECT_TRUE(lampIs(m_window->control<PictureImage>(ControlId::LedVermelho)));
}

}  // namespace
}  // namespace vk::qt
