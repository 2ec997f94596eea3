// The kernel's own word on a terminal, played in a fake tree of its files: a line the kernel
// writes its console to is refused as a system terminal, and a serial node with no UART behind it
// reads as absent, by the open, the probe and the check before a port is mapped alike. The device
// is the test's own pseudo-terminal, dressed up by the fake tree as the console or as a serial
// port; only it may be opened.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "serial/fake_device_calls.h"
#include "serial/kernel_tty_posix.h"
#include "serial/platform_port_posix.h"
#include "serial/serial_link.h"
#include "serial/test_ports.h"

namespace vk::serial {
namespace {

namespace fs = std::filesystem;
using vk::test::FakeDeviceCalls;
using vk::test::PtyPeer;
using vk::test::TestPorts;

constexpr const char* kPort = "COM6";

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// What the fake tree says of the pseudo-terminal. A field left empty is not written.
struct KernelView {
    const char* name;
    bool serialDriver;      // the driver table calls its major a serial driver (else pty:slave)
    const char* uartType;   // sysfs `type` of the serial core: "0" no UART, "4" a 16550A
    const char* active;     // console/active, "%" standing for a name whose `dev` is the pty's
    bool consoleLinksHere;  // /dev/console in the tree is a node that stands for the pty
    PortProblem problem;
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const KernelView& c, std::ostream* os) {
    *os << c.name;
}

class KernelConsoleTest : public ::testing::TestWithParam<KernelView> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.valid());
        struct stat info {};
        ASSERT_EQ(::stat(m_pty.slavePath().c_str(), &info), 0);
        m_device = info.st_rdev;
        m_root = fs::path(::testing::TempDir()) /
                 ("vk540-kernel-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::remove_all(m_root);
        const std::string number =
            std::to_string(major(m_device)) + ":" + std::to_string(minor(m_device));
        const KernelView& view = GetParam();
        WriteFile(m_root / "proc/tty/drivers",
                  std::string("pty_slave /dev/pts ") + std::to_string(major(m_device)) +
                      " 0-1048575 " + (view.serialDriver ? "serial" : "pty:slave") + "\n");
        const fs::path entry = m_root / "sys/dev/char" / number;
        fs::create_directories(entry);
        fs::create_symlink("../../../class/tty", entry / "subsystem");
        if (*view.uartType != '\0') WriteFile(entry / "type", std::string(view.uartType) + "\n");
        WriteFile(m_root / "sys/class/tty/ttyS0/dev", number + "\n");
        WriteFile(m_root / "sys/class/tty/tty0/dev", "4:0\n");
        std::string active = view.active;
        if (const auto at = active.find('%'); at != std::string::npos)
            active.replace(at, 1, "ttyS0");
        if (!active.empty()) WriteFile(m_root / "sys/class/tty/console/active", active + "\n");
        fs::create_directories(m_root / "dev");
        if (view.consoleLinksHere) fs::create_symlink(m_pty.slavePath(), m_root / "dev/console");
        m_calls.kernelFiles = m_root.string();
        TestPorts().map(kPort, m_pty.slavePath());
    }
    void TearDown() override {
        TestPorts().map(kPort, TestPorts().absentPath());
        fs::remove_all(m_root);
    }

    PtyPeer m_pty;
    dev_t m_device = 0;
    fs::path m_root;
    FakeDeviceCalls m_calls{{m_pty.slavePath()}};
};

TEST_P(KernelConsoleTest, TheOpenTheProbeAndTheCheckAgree) {
    const PortProblem expected = GetParam().problem;
    EXPECT_EQ(CheckPosixDevice(m_pty.slavePath(), m_calls), expected) << "the check before a map";
    EXPECT_EQ(DiagnosePosixPort(kPort, m_calls), expected) << "the start-up's reason";
    PortProblem why = PortProblem::None;
    const auto port = OpenPosixPort(kPort, m_calls, &why);
    EXPECT_EQ(why, expected);
    EXPECT_EQ(port != nullptr, expected == PortProblem::None);
    if (expected != PortProblem::None) {
        EXPECT_EQ(m_calls.opened, std::vector<std::string>{}) << "opened before it was refused";
    }
}

INSTANTIATE_TEST_SUITE_P(
    KernelFiles, KernelConsoleTest,
    testing::Values(
        KernelView{"NoConsoleHere", false, "", "tty0", false, PortProblem::None},
        KernelView{"TheConsoleOnThisLine", false, "", "%", false, PortProblem::NotASerialLine},
        KernelView{"TheConsoleAmongOthers", false, "", "tty0 %", false,
                   PortProblem::NotASerialLine},
        KernelView{"TheConsoleNodeStandsForIt", false, "", "", true, PortProblem::NotASerialLine},
        KernelView{"ANameLeadingOutOfTheFolder", false, "", "../ttyS0 ./ttyS0", false,
                   PortProblem::None},
        KernelView{"ASerialPortWithItsUart", true, "4", "tty0", false, PortProblem::None},
        KernelView{"ASerialNodeWithoutUart", true, "0", "tty0", false, PortProblem::Absent},
        KernelView{"ASerialConsoleWithoutUart", true, "0", "%", false, PortProblem::Absent}),
    [](const auto& info) { return std::string(info.param.name); });

// What sysfs writes, read as the kernel means it.
TEST(KernelFiles, OnlyAnUnknownUartTypeMeansNoUart) {
    const fs::path root = fs::path(::testing::TempDir()) / "vk540-uart-types";
    const dev_t device = makedev(4, 65);
    const struct {
        std::optional<std::string> type;
        bool none;
    } rows[] = {{"0\n", true},   {"0", true}, {"4\n", false},
                {"14\n", false}, {"", false}, {std::nullopt, false}};
    for (const auto& row : rows) {
        fs::remove_all(root);
        fs::create_directories(root / "sys/dev/char/4:65");
        if (row.type) WriteFile(root / "sys/dev/char/4:65/type", *row.type);
        EXPECT_EQ(HasNoUart(device, root.string()), row.none) << row.type.value_or("(none)");
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace vk::serial
