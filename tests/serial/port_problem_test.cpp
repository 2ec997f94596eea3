// Why a port name does not open, as the window and the record tell it: found by trying the name
// as the link does, on the test's own pseudo-terminals and files under a private port map.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "serial/platform_port.h"
#include "serial/platform_port_posix.h"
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

TEST_F(PortProblemTest, EachReasonIsToldApart) {
    ASSERT_TRUE(m_pty.valid());
    const std::string file = TestPorts().root() + "/a-file";
    std::ofstream(file) << "not a device";
    struct Row {
        const char* name;
        std::string target;
        PortProblem problem;
    };
    const Row rows[] = {
        {"absent", TestPorts().absentPath(), PortProblem::Absent},
        {"a regular file", file, PortProblem::NotATerminal},
        {"the system console", "/dev/console", PortProblem::NotASerialLine},
        {"a free pseudo-terminal", m_pty.slavePath(), PortProblem::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestPorts().map(kPort, row.target);
        EXPECT_EQ(DiagnosePort(kPort), row.problem);
    }
    EXPECT_EQ(DiagnosePort("COM9"), PortProblem::Absent) << "no such name";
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
