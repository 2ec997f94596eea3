// Only a serial line is a port: terminals that are something else (the operator's own, the console,
// the pseudo-terminal multiplexer, the virtual consoles) are refused before anything opens them.
// Every open of the port layer goes through device calls here that open only the pseudo-terminals
// the test made, so even a broken check could never open one of those devices, let alone write to
// it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "serial/fake_device_calls.h"
#include "serial/platform_port.h"
#include "serial/platform_port_posix.h"
#include "serial/serial_link.h"
#include "serial/test_ports.h"

namespace vk::serial {
namespace {

using vk::test::FakeDeviceCalls;
using vk::test::PtyPeer;
using vk::test::TestPorts;

constexpr const char* kPort = "COM4";

class DeviceGuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.valid());
        ASSERT_TRUE(m_otherPty.valid());
    }
    void TearDown() override {
        m_link.ClosePort();
        TestPorts().map(kPort, TestPorts().absentPath());
    }

    std::unique_ptr<PlatformPort> openPort(PortProblem* why = nullptr) {
        return OpenPosixPort(kPort, m_calls, why);
    }

    PtyPeer m_pty;
    PtyPeer m_otherPty;
    // Opens only this test's pseudo-terminals, whatever the link asks for.
    FakeDeviceCalls m_calls{{m_pty.slavePath(), m_otherPty.slavePath()}};
    SerialLink m_link{[this](const std::string& name, PortProblem* why) {
        return OpenPosixPort(name, m_calls, why);
    }};
};

// Terminals that are never a serial line, and character devices that are no terminal at all (an
// open of some has effects of its own), are refused by what the system says of them, unopened.
TEST_F(DeviceGuardTest, DevicesThatAreNoSerialLineAreRefusedBeforeAnyOpen) {
    struct Row {
        const char* device;
        PortProblem problem;
    };
    const Row rows[] = {
        {"/dev/tty", PortProblem::NotASerialLine},  {"/dev/console", PortProblem::NotASerialLine},
        {"/dev/ptmx", PortProblem::NotASerialLine}, {"/dev/tty0", PortProblem::NotASerialLine},
        {"/dev/tty1", PortProblem::NotASerialLine}, {"/dev/tty63", PortProblem::NotASerialLine},
        {"/dev/null", PortProblem::NotATerminal},   {"/dev/full", PortProblem::NotATerminal},
        {"/dev/kmsg", PortProblem::NotATerminal},   {"/dev/zero", PortProblem::NotATerminal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.device);
        struct stat info {};
        if (::stat(row.device, &info) != 0 || !S_ISCHR(info.st_mode)) {
            std::printf("%s is not on this machine: not tried\n", row.device);
            continue;
        }
        TestPorts().map(kPort, row.device);
        PortProblem why = PortProblem::None;
        EXPECT_EQ(openPort(&why), nullptr);
        EXPECT_EQ(why, row.problem);
        EXPECT_FALSE(m_link.OpenPort(kPort, 9600, true)) << "the probe";
        EXPECT_FALSE(m_link.OpenPort(kPort, 9600, false));
        EXPECT_EQ(m_calls.opened, std::vector<std::string>{}) << "opened before it was refused";
        m_calls.opened.clear();
    }

    TestPorts().map(kPort, m_pty.slavePath());
    EXPECT_NE(openPort(), nullptr) << "a pseudo-terminal stands for a serial line";
    EXPECT_EQ(m_calls.opened, std::vector<std::string>{m_pty.slavePath()});
}

struct DriverCase {
    unsigned major;
    unsigned minor;
    const char* type;
};

// The driver table as a machine with a USB adapter shows it, with a line of another layout.
TEST(TtyDriverTable, EachNumberFindsItsDriversType) {
    constexpr char kTable[] =
        "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
        "/dev/console         /dev/console    5       1 system:console\n"
        "/dev/ptmx            /dev/ptmx       5       2 system\n"
        "/dev/vc/0            /dev/vc/0       4       0 system:vtmaster\n"
        "usbserial            /dev/ttyUSB   188 0-511 serial\n"
        "serial               /dev/ttyS       4 64-67 serial\n"
        "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
        "pty_master           /dev/ptm      128 0-1048575 pty:master\n"
        "a line the kernel never writes\n"
        "unknown              /dev/tty        4 1-63 console";  // the last line without its end
    const DriverCase cases[] = {
        {5, 0, "system:/dev/tty"},
        {5, 2, "system"},
        {4, 0, "system:vtmaster"},
        {4, 1, "console"},
        {4, 63, "console"},
        {4, 64, "serial"},
        {4, 67, "serial"},
        {4, 68, ""},
        {188, 511, "serial"},
        {188, 512, ""},
        {136, 7, "pty:slave"},
        {128, 7, "pty:master"},
        {166, 0, ""},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(TtyDriverType(kTable, makedev(row.major, row.minor)), row.type)
            << row.major << ':' << row.minor;
    }
    EXPECT_EQ(TtyDriverType("", makedev(4, 64)), "");
}

// The line goes back to its own settings when the link lets it go, whatever the link set.
TEST_F(DeviceGuardTest, TheLineGetsBackTheSettingsItHadBeforeTheOpen) {
    const int watch = ::open(m_pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watch, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(watch, &before), 0);
    before.c_lflag |= ICANON | ECHO | ISIG;  // a terminal as a shell leaves it
    before.c_iflag |= ICRNL | IXON;
    ::cfsetspeed(&before, B2400);
    ASSERT_EQ(::tcsetattr(watch, TCSANOW, &before), 0);
    ASSERT_EQ(::tcgetattr(watch, &before), 0);

    TestPorts().map(kPort, m_pty.slavePath());
    ASSERT_TRUE(m_link.OpenPort(kPort, 115200, false));
    termios during{};
    ASSERT_EQ(::tcgetattr(watch, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the link works on a raw line";
    EXPECT_EQ(::cfgetospeed(&during), B115200);
    m_link.ClosePort();

    termios after{};
    ASSERT_EQ(::tcgetattr(watch, &after), 0);
    ::close(watch);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(::cfgetospeed(&after), B2400);
    EXPECT_EQ(std::vector<cc_t>(after.c_cc, after.c_cc + NCCS),
              std::vector<cc_t>(before.c_cc, before.c_cc + NCCS));
}

struct NumberCase {
    unsigned major;
    unsigned minor;
    bool serialLine;
};

TEST(SerialLineNumbers, TheVirtualConsolesEndWhereTheSerialLinesBegin) {
    const NumberCase cases[] = {
        {5, 0, false},      // /dev/tty
        {5, 1, false},      // /dev/console
        {5, 2, false},      // /dev/ptmx
        {4, 0, false},      // /dev/tty0, the current virtual console
        {4, 63, false},     // /dev/tty63
        {4, 64, true},      // /dev/ttyS0
        {4, 67, true},      // /dev/ttyS3
        {188, 0, true},     // /dev/ttyUSB0
        {166, 1, true},     // /dev/ttyACM1
        {143, 1000, true},  // a pseudo-terminal slave
    };
    for (const auto& row : cases) {
        EXPECT_EQ(MayBeSerialLine(makedev(row.major, row.minor)), row.serialLine)
            << row.major << ':' << row.minor;
    }
}

// Made in a child that starts a session of its own, so the test does not depend on whether it runs
// in a terminal: the controlling terminal is refused by its number, another pseudo-terminal is not.
TEST_F(DeviceGuardTest, TheControllingTerminalIsRefusedAndOtherPseudoTerminalsAreNot) {
    constexpr int kRefusedAsExpected = 0;
    constexpr int kNoSession = 3;
    EXPECT_EXIT(
        {
            if (::setsid() < 0) std::_Exit(kNoSession);
            // Opened without O_NOCTTY by a session leader, it becomes the controlling terminal.
            const int own = ::open(m_pty.slavePath().c_str(), O_RDWR);
            if (own < 0 || ::tcgetsid(own) != ::getpid()) std::_Exit(kNoSession);

            TestPorts().map(kPort, m_pty.slavePath());
            const bool refused = openPort() == nullptr && m_calls.opened.empty();
            TestPorts().map(kPort, m_otherPty.slavePath());
            const bool otherOpens = openPort() != nullptr && m_calls.opened.size() == 1;
            std::_Exit(refused && otherOpens ? kRefusedAsExpected : 1);
        },
        ::testing::ExitedWithCode(kRefusedAsExpected), "");
}

TEST_F(DeviceGuardTest, ALinkPointedElsewhereBetweenTheCheckAndTheOpenIsRefused) {
    TestPorts().map(kPort, m_pty.slavePath());
    m_calls.beforeOpen = [this] { TestPorts().map(kPort, m_otherPty.slavePath()); };
    EXPECT_EQ(openPort(), nullptr);
    EXPECT_EQ(m_calls.opened.size(), 1u);
    m_calls.beforeOpen = nullptr;
    EXPECT_NE(openPort(), nullptr) << "the same link, left alone, opens";
}

}  // namespace
}  // namespace vk::serial
