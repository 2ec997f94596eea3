// The Windows program's start-up and its port boxes over drivers that Wine never plays: the form,
// the serial link and the Win32 port of the real program, a window that only records, and a fake
// of the system's calls (fake_comm_api.h). An outgoing Bluetooth port whose open blocks for 20 s
// must not keep the window from showing, and a port whose driver refuses the line's settings says
// so in the box and in the record.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/form_view.h"
#include "app/program.h"
#include "base/handoff.h"
#include "fake_comm_api.h"
#include "fixtures/fake_form_view.h"
#include "serial/serial_link.h"

namespace vk::win32test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

class StartUpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::remove_all(std::filesystem::path(m_logPath).parent_path());
        // Every name but COM1 and COM3 leads nowhere.
        for (const char* name : {"COM2", "COM4", "COM5", "COM6", "COM7", "COM8"}) {
            m_api->openErrors[name] = ERROR_FILE_NOT_FOUND;
        }
    }
    void TearDown() override {
        // A probe still waiting in its open ends here, before the test's fake is let go.
        m_api->releaseSlowOpens();
        const auto until = Steady::now() + 10s;
        while (m_api->slowOpensWaiting() > 0 && Steady::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
    }

    std::unique_ptr<app::Program> makeProgram() {
        return std::make_unique<app::Program>(
            m_view, m_handoff,
            app::ProgramSetup{.opener = MakeOpener(m_api), .logPath = m_logPath});
    }
    std::string record() const {
        std::ifstream file(m_logPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // True when one line of the record has `what` and, after it, `why`. Between them stands the
    // device the name leads to, which under Wine names the prefix's own path.
    bool recorded(const std::string& what, const std::string& why) const {
        std::istringstream lines(record());
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(what);
            if (at != std::string::npos && line.find(why, at) != std::string::npos) return true;
        }
        return false;
    }

    std::shared_ptr<FakeCommApi> m_api = std::make_shared<FakeCommApi>();
    test::FakeFormView m_view;
    HandoffQueue m_handoff;
    std::string m_logPath = ::testing::TempDir() + "vk540-start-up-test/updates.log";
};

TEST_F(StartUpTest, AnOpenThatBlocksFor20sKeepsTheWindowWaitingLessThanASecond) {
    m_api->slowOpens["COM3"] = ERROR_SEM_TIMEOUT;  // a Bluetooth port that cannot connect
    auto program = makeProgram();
    const auto start = Steady::now();
    program->form.StartUp();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start);
    std::printf("start-up with COM3's open blocked: %lld ms\n",
                static_cast<long long>(took.count()));
    EXPECT_LT(took, 1000ms);
    EXPECT_EQ(m_api->slowOpensWaiting(), 1) << "COM3's open is still under way";
    // Each name is opened once, its reason taken from that open; COM1 a second time to be used.
    std::map<std::string, int> opens;
    for (const Opened& open : m_api->opened()) ++opens[open.path];
    EXPECT_EQ(opens, (std::map<std::string, int>{{"\\\\.\\COM1", 2},
                                                 {"\\\\.\\COM2", 1},
                                                 {"\\\\.\\COM3", 1},
                                                 {"\\\\.\\COM4", 1},
                                                 {"\\\\.\\COM5", 1},
                                                 {"\\\\.\\COM6", 1},
                                                 {"\\\\.\\COM7", 1},
                                                 {"\\\\.\\COM8", 1}}));
    EXPECT_EQ(m_view[app::ControlId::cbPorta].items, (std::vector<std::string>{"COM1"}));
    EXPECT_EQ(m_view[app::ControlId::cbPorta].selected, 0);
    EXPECT_TRUE(m_view.boxes.empty());
    EXPECT_TRUE(recorded("not listed: ", "COM3 (\\\\.\\COM3")) << record();
    EXPECT_TRUE(recorded("COM3 (\\\\.\\COM3", ") the device does not answer")) << record();
    program.reset();
    EXPECT_EQ(m_api->handlesOpen(), 0);
}

TEST_F(StartUpTest, AProbeLeftWaitingClosesWhatItsLateOpenReturns) {
    m_api->slowOpens["COM5"] = 0;  // it opens, after the probe has given up on it
    serial::SerialLink link(MakeOpener(m_api));
    const auto problems = link.ProbePorts({"COM1", "COM5"}, 100ms);
    EXPECT_EQ(problems, (std::vector<serial::PortProblem>{serial::PortProblem::None,
                                                          serial::PortProblem::NoAnswer}));
    m_api->releaseSlowOpens();
    const auto until = Steady::now() + 10s;
    while (m_api->lateOpensClosed() == 0 && Steady::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(m_api->lateOpensClosed(), 1);
    EXPECT_EQ(m_api->handlesOpen(), 0);
}

// A driver that refuses the DCB leaves the port closed, and the box and the record say why.
TEST_F(StartUpTest, APortWhoseDriverRefusesTheSettingsSaysSo) {
    m_api->refuses = [](const DCB&) -> DWORD { return ERROR_INVALID_PARAMETER; };
    auto program = makeProgram();
    program->form.StartUp();
    EXPECT_EQ(m_view[app::ControlId::cbPorta].items, (std::vector<std::string>{"COM1", "COM3"}));
    EXPECT_EQ(m_view[app::ControlId::cbPorta].selected, -1)
        << "the first port did not open at 9600 bit/s";
    EXPECT_TRUE(m_view.boxes.empty()) << "start-up shows no box";

    m_view.Select(app::ControlId::cbPorta, 1);
    program->form.cbPortaChange();
    ASSERT_EQ(m_view.boxes.size(), 1u);
    EXPECT_EQ(m_view.boxes[0].text,
              "Erro ao abrir porta COM3.\r\nA porta recusou a velocidade ou a configuração da "
              "linha.");
    EXPECT_EQ(m_view.boxes[0].caption, "Erro");
    EXPECT_TRUE(recorded("start: COM1 (",
                         ") could not be opened at 9600 bit/s: the line's settings were refused"))
        << record();
    EXPECT_TRUE(recorded("port COM3 (",
                         ") could not be opened at 9600 bit/s: the line's settings were refused"))
        << record();
    program.reset();
    EXPECT_EQ(m_api->handlesOpen(), 0);
}

}  // namespace
}  // namespace vk::win32test
