// Why a port name does not open, as the window and the record tell it: found by trying the name
// as the link does, on the test's own pseudo-terminals and files under a private port map.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "serial/fake_device_calls.h"
#include "serial/platform_port.h"
#include "serial/platform_port_posix.h"
#include "serial/port_names.h"
#include "serial/serial_link.h"
#include "serial/test_ports.h"

namespace vk::serial {
namespace {

using test::PtyPeer;
using test::TestPorts;

constexpr const char* kPort = "COM6";

// A child process that keeps `path` open until it is killed: another program on the line.
class Holder {
  public:
    explicit Holder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
            const char byte = fd >= 0 ? 1 : 0;
            [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        char byte = 0;
        m_holding = ::read(ready[0], &byte, 1) == 1 && byte == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~Holder() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    bool holding() const { return m_holding; }
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

class PortProblemTest : public ::testing::Test {
  protected:
    void TearDown() override { TestPorts().map(kPort, TestPorts().absentPath()); }
    PtyPeer m_pty;
};

// Every open goes through device calls that record it and open only the test's own
// pseudo-terminal: a refused name must be refused before anything is opened, and no row can reach
// another device.
TEST_F(PortProblemTest, EachReasonIsToldApartBeforeAnyOpen) {
    ASSERT_TRUE(m_pty.valid());
    test::FakeDeviceCalls calls({m_pty.slavePath()});
    std::vector<std::string>& opened = calls.opened;
    const std::string file = TestPorts().root() + "/a-file";
    std::ofstream(file) << "not a device";
    // A second config home whose ports folder is a link to a folder that is gone.
    const std::string dangling = TestPorts().root() + "/dangling-config";
    std::filesystem::create_directories(dangling + "/vk540-updater");
    std::filesystem::create_symlink(TestPorts().root() + "/gone",
                                    dangling + "/vk540-updater/ports");
    const std::string ownConfig = std::getenv("XDG_CONFIG_HOME");
    struct Row {
        const char* name;
        std::string target;
        PortProblem problem;
        const char* config = nullptr;  // another XDG_CONFIG_HOME for the row
    };
    const Row rows[] = {
        {"absent", TestPorts().absentPath(), PortProblem::Absent},
        {"a regular file", file, PortProblem::NotATerminal},
        {"a device that is no terminal", "/dev/null", PortProblem::NotATerminal},
        {"the system console", "/dev/console", PortProblem::NotASerialLine},
        {"a map folder that is a dangling link", m_pty.slavePath(), PortProblem::MapUnreadable,
         dangling.c_str()},
        {"a free pseudo-terminal", m_pty.slavePath(), PortProblem::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestPorts().map(kPort, row.target);
        ::setenv("XDG_CONFIG_HOME", row.config ? row.config : ownConfig.c_str(), 1);
        opened.clear();
        EXPECT_EQ(DiagnosePosixPort(kPort, calls), row.problem);
        if (row.problem != PortProblem::None) {
            EXPECT_EQ(opened, std::vector<std::string>{});
        }
        if (row.config) {
            // Every name, COM1 as much as the one the row maps: none falls back to the machine's.
            for (const std::string& name : ListedPortNames()) {
                EXPECT_EQ(DiagnosePosixPort(name, calls), PortProblem::MapUnreadable) << name;
            }
            EXPECT_EQ(opened, std::vector<std::string>{});
        }
    }
    ::setenv("XDG_CONFIG_HOME", ownConfig.c_str(), 1);
    opened.clear();
    EXPECT_EQ(DiagnosePosixPort(PortName(kListedPorts + 1), calls), PortProblem::Absent)
        << "no such name";
    EXPECT_EQ(opened, std::vector<std::string>{});
}

// A session of its own on a pseudo-terminal, as a terminal window's shell has: the terminal is its
// controlling terminal, in a state a shell leaves it (canonical, echoing, with signals).
class TerminalSession {
  public:
    explicit TerminalSession(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            char byte = 0;
            // Opened without O_NOCTTY by a session leader, it becomes the controlling terminal.
            if (::setsid() >= 0) {
                const int fd = ::open(path.c_str(), O_RDWR);
                termios cooked{};
                if (fd >= 0 && ::tcgetsid(fd) == ::getpid() && ::tcgetattr(fd, &cooked) == 0) {
                    cooked.c_lflag |= ICANON | ECHO | ISIG;
                    cooked.c_iflag |= ICRNL;
                    byte = ::tcsetattr(fd, TCSANOW, &cooked) == 0 ? 1 : 0;
                }
            }
            [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        char byte = 0;
        m_ready = m_pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~TerminalSession() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    bool ready() const { return m_ready; }

  private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// A stale link to a pseudo-terminal whose number another program's terminal has taken since: the
// session there gets nothing typed into it and keeps its settings.
TEST_F(PortProblemTest, AnotherProgramsTerminalIsRefusedAndLeftAsItWas) {
    ASSERT_TRUE(m_pty.valid());
    TerminalSession session(m_pty.slavePath());
    ASSERT_TRUE(session.ready());
    const int watch = ::open(m_pty.slavePath().c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(watch, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(watch, &before), 0);
    TestPorts().map(kPort, m_pty.slavePath());

    EXPECT_EQ(DiagnosePort(kPort), PortProblem::ForeignTerminal);
    SerialLink link;
    EXPECT_FALSE(link.OpenPort(kPort, 9600, true));
    EXPECT_FALSE(link.OpenPort(kPort, 9600, false));
    EXPECT_EQ(link.LastOpenProblem(), PortProblem::ForeignTerminal);
    const uint8_t query[] = {0x1B, 0xC3};
    link.SendFrame(query, sizeof query);  // no port open: nothing may go anywhere

    EXPECT_EQ(m_pty.receive(std::chrono::milliseconds{200}), test::Bytes{})
        << "the terminal's session received something";
    termios after{};
    ASSERT_EQ(::tcgetattr(watch, &after), 0);
    ::close(watch);
    EXPECT_TRUE(SameSettings(before, after)) << "the terminal's settings changed";
}

TEST_F(PortProblemTest, APortOpenedByTheLinkElsewhereIsHeld) {
    ASSERT_TRUE(m_pty.valid());
    TestPorts().map(kPort, m_pty.slavePath());
    auto held = OpenPlatformPort(kPort);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(DiagnosePort(kPort), PortProblem::Held);
    held.reset();
    EXPECT_EQ(DiagnosePort(kPort), PortProblem::None);
}

// A device the user may not open: the usual case of a technician not yet in the group dialout.
TEST_F(PortProblemTest, ADeviceTheUserMayNotOpenIsToldAsSuch) {
    ASSERT_TRUE(m_pty.valid());
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    if (nobody == nullptr || nogroup == nullptr) GTEST_SKIP() << "no user nobody or group nogroup";
    TestPorts().map(kPort, m_pty.slavePath());
    // The map itself stays readable to the other user; the device is root's alone.
    for (std::filesystem::path dir = TestPorts().root() + "/vk540-updater/ports";
         dir.string().size() >= TestPorts().root().size(); dir = dir.parent_path()) {
        ::chmod(dir.c_str(), 0755);
    }
    ASSERT_EQ(::chmod(m_pty.slavePath().c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 ||
                ::setresgid(nogroup->gr_gid, nogroup->gr_gid, nogroup->gr_gid) != 0 ||
                ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
                std::_Exit(99);
            }
            std::_Exit(static_cast<int>(DiagnosePort(kPort)));
        },
        ::testing::ExitedWithCode(static_cast<int>(PortProblem::NoPermission)), "");
}

// The convention of dial-up programs and some point-of-sale services: a lock file named after the
// device, holding the id of a live process.
TEST_F(PortProblemTest, ALockFileOfALiveProcessMakesThePortHeld) {
    ASSERT_TRUE(m_pty.valid());
    if (::access(kLockDirectory, W_OK) != 0) GTEST_SKIP() << kLockDirectory << " is not writable";
    TestPorts().map(kPort, m_pty.slavePath());
    const std::string device = m_pty.slavePath();
    const std::string lockFile =
        std::string(kLockDirectory) + "/LCK.." + device.substr(device.rfind('/') + 1);
    Holder other(TestPorts().absentPath());  // a live process that holds nothing
    ASSERT_GT(other.pid(), 0);
    std::ofstream(lockFile) << std::string(10 - std::to_string(other.pid()).size(), ' ')
                            << other.pid() << "\n";
    EXPECT_EQ(DiagnosePort(kPort), PortProblem::Held);
    EXPECT_EQ(OpenPlatformPort(kPort), nullptr);
    std::ofstream(lockFile) << "2147483646\n";  // a process that is gone: a stale lock
    EXPECT_EQ(DiagnosePort(kPort), PortProblem::None);
    // Numbers no process id can be: cut to an int they would name every process (-1) or this
    // process's group (0), which always answer.
    for (const char* garbage : {"4294967295\n", "4294967296\n", "99999999999999999999999\n"}) {
        std::ofstream(lockFile) << garbage;
        EXPECT_EQ(DiagnosePort(kPort), PortProblem::None) << garbage;
    }
    // Anyone may write to the lock folder: a FIFO in the lock's place is no lock, and no stall.
    std::filesystem::remove(lockFile);
    ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
    EXPECT_EQ(DiagnosePort(kPort), PortProblem::None);
    std::filesystem::remove(lockFile);
    // Nor is a link, even to a file that would be a valid lock: it is not followed.
    const std::string validLock = TestPorts().root() + "/a-valid-lock";
    std::ofstream(validLock) << other.pid() << "\n";
    std::filesystem::create_symlink(validLock, lockFile);
    EXPECT_EQ(DiagnosePort(kPort), PortProblem::None);
    std::filesystem::remove(lockFile);
}

// A program that takes no lock at all is found by its open descriptor on the same device.
TEST_F(PortProblemTest, AnotherProcessWithTheDeviceOpenIsFound) {
    ASSERT_TRUE(m_pty.valid());
    struct stat device {};
    ASSERT_EQ(::stat(m_pty.slavePath().c_str(), &device), 0);
    EXPECT_FALSE(HeldByAnotherProcess(device.st_rdev));
    Holder other(m_pty.slavePath());
    ASSERT_TRUE(other.holding());
    EXPECT_TRUE(HeldByAnotherProcess(device.st_rdev));
}

// How an open of `path` by `nobody`, with no lock of any kind, ends.
enum class PlainOpen { Opened, Busy, Failed };

void PrintTo(PlainOpen outcome, std::ostream* os) {
    *os << (outcome == PlainOpen::Opened ? "opened"
            : outcome == PlainOpen::Busy ? "refused as busy"
                                         : "failed otherwise");
}

PlainOpen OpenAsNobody(const std::string& path, const passwd& nobody, const group& nogroup) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe in the child of a process with threads (the link's reader).
        if (::setgroups(0, nullptr) != 0 ||
            ::setresgid(nogroup.gr_gid, nogroup.gr_gid, nogroup.gr_gid) != 0 ||
            ::setresuid(nobody.pw_uid, nobody.pw_uid, nobody.pw_uid) != 0) {
            ::_exit(static_cast<int>(PlainOpen::Failed));
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        PlainOpen outcome = PlainOpen::Failed;
        if (fd >= 0) {
            outcome = PlainOpen::Opened;
        } else if (errno == EBUSY) {
            outcome = PlainOpen::Busy;
        }
        ::_exit(static_cast<int>(outcome));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return PlainOpen::Failed;
    }
    return static_cast<PlainOpen>(WEXITSTATUS(status));
}

// A program that takes no lock (a terminal program, a script that cats the device) opens the line
// by its path as a normal user: while the link holds the port only the exclusive flag keeps it
// off the line, since flock binds only those who ask for it.
TEST_F(PortProblemTest, AProgramThatTakesNoLockCannotOpenALineTheLinkHolds) {
    ASSERT_TRUE(m_pty.valid());
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to open as another user";
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) GTEST_SKIP() << "no user nobody or group nogroup";
    TestPorts().map(kPort, m_pty.slavePath());
    ASSERT_EQ(::chmod(m_pty.slavePath().c_str(), 0666), 0);
    ASSERT_EQ(OpenAsNobody(m_pty.slavePath(), *nobody, *nogroup), PlainOpen::Opened)
        << "the user may open the line at all";

    SerialLink link;
    ASSERT_TRUE(link.OpenPort(kPort, 9600, false));
    EXPECT_EQ(OpenAsNobody(m_pty.slavePath(), *nobody, *nogroup), PlainOpen::Busy);
    link.ClosePort();
    EXPECT_EQ(OpenAsNobody(m_pty.slavePath(), *nobody, *nogroup), PlainOpen::Opened)
        << "the line is free again once the link has closed it";
}

}  // namespace
}  // namespace vk::serial
