#pragma once
// What every end-to-end update test needs: an emulated printer on COM1, identified over the real
// link at 9600 bit/s, and one run of the update procedure with a scripted operator.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/e2e_support.h"
#include "printer/printer_state.h"
#include "serial/serial_link.h"

namespace vk::e2e {

inline constexpr char kSuccessText[] =
    "Arquivo transferido com sucesso!\r\n\nDesligue e ligue a impressora para que a\r\n"
    "atualização seja finalizada!";
inline constexpr char kNewVersion[] = "01.21.06";  // what the emulator reports after an update

class UpdateE2eTest : public ::testing::Test {
  protected:
    void TearDown() override { m_link.ClosePort(); }

    // Starts the emulator with `args`, identifies it and runs the update to its end.
    void identifyAndUpdate(const std::vector<std::string>& args) {
        ASSERT_TRUE(m_printer.start(args));
        ASSERT_TRUE(OpenAndIdentify(m_link, SystemClock(), m_program));
        RunUpdate(m_link, SystemClock(), m_operator, m_monitor, m_program);
    }

    // The operator's last box, which every run past the loader's entry ends with.
    const ScriptedOperator::Box& lastBox() const { return m_operator.boxes().back(); }

    // A run that ended with the image in the printer: the success box, the end of the
    // application, the exact image received, and the new version after a reopen at 9600 bit/s.
    void expectCleanRun() {
        ASSERT_FALSE(m_operator.boxes().empty());
        EXPECT_EQ(lastBox().text, kSuccessText);
        EXPECT_EQ(lastBox().caption, "Aviso");
        EXPECT_EQ(lastBox().buttons, MessageButtons::Ok);
        EXPECT_EQ(lastBox().icon, MessageIcon::Information);
        EXPECT_EQ(m_operator.conclusions, 1);
        EXPECT_EQ(m_monitor.stops, 1);

        const auto& image = update::FirmwareImages[m_program.state.ImageIndex];
        const Bytes expected = PaddedImage(image);
        const Bytes received = m_printer.saved();
        EXPECT_EQ(received.size(), expected.size());
        EXPECT_TRUE(received == expected) << "the saved image differs from the carried one";

        m_link.ClosePort();
        ASSERT_TRUE(OpenAndIdentify(m_link, SystemClock(), m_program));
        EXPECT_EQ(printer::DetectedVersionText(m_program.state), kNewVersion);
    }

    // A run that the printer broke off in its loader: one error box with `text`, the end of the
    // application, and no TransferEnd (the emulator saves only at one).
    void expectFailedRun(const std::string& text) {
        ASSERT_FALSE(m_operator.boxes().empty());
        EXPECT_EQ(lastBox().text, text);
        EXPECT_EQ(lastBox().caption, "Erro");
        EXPECT_EQ(lastBox().buttons, MessageButtons::Ok);
        EXPECT_EQ(lastBox().icon, MessageIcon::Error);
        EXPECT_TRUE(m_operator.switched);
        EXPECT_EQ(m_operator.conclusions, 1);
        EXPECT_FALSE(m_printer.savedAnything());
    }

    serial::SerialLink m_link;
    Program m_program;
    EmulatedPrinter m_printer;
    ScriptedOperator m_operator;
    IdleMonitor m_monitor{m_program.state};
};

}  // namespace vk::e2e
