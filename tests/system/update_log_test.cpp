// The record of updates meets whatever is at its name: it writes only into a regular file reached
// without a link, never blocks on what it finds, and a record that cannot be written costs one
// line on stderr and nothing else.

#include "system/update_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vk::system {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UpdateLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vk540-log-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_log = m_root + "/state/vk540-updater/updates.log";
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string m_root;
    std::string m_log;
};

constexpr char kRefusal[] = "cannot be written";

TEST_F(UpdateLogTest, OnlyARegularFileReachedWithoutALinkIsWritten) {
    struct Row {
        const char* what;
        std::function<void(const std::string& log, const std::string& root)> arrange;
        bool written;
    };
    const Row rows[] = {
        {"no file yet", [](auto&, auto&) {}, true},
        {"a record of an earlier run",
         [](const std::string& log, auto&) { std::ofstream(log) << "an earlier line\n"; }, true},
        {"a link to another file",
         [](const std::string& log, const std::string& root) {
             std::ofstream(root + "/someone-elses") << "theirs\n";
             fs::create_symlink(root + "/someone-elses", log);
         },
         false},
        {"a link that leads nowhere",
         [](const std::string& log, const std::string& root) {
             fs::create_symlink(root + "/not-yet", log);
         },
         false},
        {"a folder", [](const std::string& log, auto&) { fs::create_directory(log); }, false},
        {"a second name of another file (a hard link)",
         [](const std::string& log, const std::string& root) {
             std::ofstream(root + "/someone-elses") << "theirs\n";
             fs::create_hard_link(root + "/someone-elses", log);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(m_root);
        fs::create_directories(fs::path(m_log).parent_path());
        row.arrange(m_log, m_root);
        const std::string someoneElses = ReadFile(m_root + "/someone-elses");

        UpdateLog log(m_log);
        ::testing::internal::CaptureStderr();
        log.Note("first");
        log.Note("second");
        const std::string told = ::testing::internal::GetCapturedStderr();

        if (row.written) {
            EXPECT_EQ(told, "");
            const std::string record = ReadFile(m_log);
            EXPECT_NE(record.find(" first\n"), std::string::npos) << record;
            EXPECT_NE(record.find(" second\n"), std::string::npos) << record;
        } else {
            EXPECT_NE(told.find(kRefusal), std::string::npos) << told;
            EXPECT_EQ(told.find('\n'), told.size() - 1) << "one line, once: " << told;
            EXPECT_EQ(ReadFile(m_root + "/someone-elses"), someoneElses) << "written through";
            EXPECT_FALSE(fs::exists(m_root + "/not-yet")) << "created through a link";
        }
    }
}

// A FIFO at the record's name: without a reader an open would wait for one (the program would
// hang before its window); with one, the reader must get nothing.
TEST_F(UpdateLogTest, AFifoIsNeitherWaitedForNorWritten) {
    fs::create_directories(fs::path(m_log).parent_path());
    ASSERT_EQ(::mkfifo(m_log.c_str(), 0600), 0);
    constexpr unsigned kHangLimitSeconds = 5;
    EXPECT_EXIT(
        {
            ::alarm(kHangLimitSeconds);  // a blocked open ends the child by SIGALRM
            UpdateLog(m_log).Note("into a FIFO nobody reads");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), kRefusal);

    const int reader = ::open(m_log.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ::testing::internal::CaptureStderr();
    UpdateLog(m_log).Note("into a FIFO someone reads");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(kRefusal), std::string::npos);
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the reader received the record";
    ::close(reader);
}

// At the file-size limit a write fails (the program ignores SIGXFSZ, as the child does here): the
// record is given up with its line on stderr, and the program goes on.
TEST_F(UpdateLogTest, AWriteThatFailsIsToldOnceAndTheProgramGoesOn) {
    // The record already holds as much as the limit allows; the file that catches the child's
    // stderr stays below it.
    constexpr rlim_t kLimit = 4096;
    fs::create_directories(fs::path(m_log).parent_path());
    std::ofstream(m_log) << std::string(kLimit, 'x');
    EXPECT_EXIT(
        {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = kLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            UpdateLog log(m_log);
            log.Note("beyond the limit");
            log.Note("again");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "cannot be written \\(File too large\\); no record is kept");
}

// Each line carries its time and the process that wrote it: two programs may share the file.
TEST_F(UpdateLogTest, EveryLineNamesItsProcess) {
    {
        UpdateLog log(m_log);
        log.Note("one");
        log.Note("two");
    }
    std::istringstream lines(ReadFile(m_log));
    const std::string process = " [" + std::to_string(::getpid()) + "] ";
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_EQ(line.find(process), 24u) << line;  // after "2026-12-16T04:21:07.123Z"
    }
    EXPECT_EQ(count, 2);
}

// A fault that lasts (a printer that asks for the same block forever) writes its line once, then
// a count every kRepeatsPerCountLine repeats, and the rest when another line comes or the record
// is closed; nothing is lost and the file stays small.
TEST_F(UpdateLogTest, RepeatedLinesAreCounted) {
    const std::string again = "COM3: block 3: NAK1 (15 01), sent again";
    {
        UpdateLog log(m_log);
        for (int i = 0; i < 250; ++i) log.Note(again);
        log.Note("COM3: block 3: NAK4 (15 04): transfer error 1");
        log.Note("back to the window");
        log.Note("back to the window");
    }
    std::vector<std::string> lines;
    std::istringstream record(ReadFile(m_log));
    for (std::string line; std::getline(record, line);)
        lines.push_back(line.substr(line.find("] ") + 2));
    const std::vector<std::string> expected = {
        again,
        "the same line 100 times more since ",
        "the same line 100 times more since ",
        "the same line 49 times more since ",
        "COM3: block 3: NAK4 (15 04): transfer error 1",
        "back to the window",
        "the same line 1 time more since ",
    };
    ASSERT_EQ(lines.size(), expected.size()) << ReadFile(m_log);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
    }
    EXPECT_NE(lines[3].find("Z: " + again), std::string::npos) << "the line counted: " << lines[3];
    EXPECT_NE(lines[6].find("Z: back to the window"), std::string::npos) << lines[6];
}

// At about 1 MiB the record is moved aside, one older file kept: the newest lines are in the
// record, the ones before them in the older file, and the one before that is gone. A link at the
// older file's name is replaced, never followed.
TEST_F(UpdateLogTest, TheRecordIsRotatedAtAboutOneMebibyte) {
    fs::create_directories(fs::path(m_log).parent_path());
    const std::string older = m_log + ".1";
    std::ofstream(m_root + "/someone-elses") << "theirs\n";
    fs::create_symlink(m_root + "/someone-elses", older);
    std::ofstream(m_log) << std::string(kLogRotateBytes - 1, 'a') << '\n';
    {
        UpdateLog log(m_log);
        log.Note("first of the new file");
    }
    EXPECT_EQ(fs::file_size(older), kLogRotateBytes);
    EXPECT_FALSE(fs::is_symlink(older));
    EXPECT_EQ(ReadFile(m_root + "/someone-elses"), "theirs\n");
    const std::string fresh = ReadFile(m_log);
    EXPECT_EQ(fresh.find('\n'), fresh.size() - 1) << fresh;
    EXPECT_NE(fresh.find("first of the new file"), std::string::npos);

    // Below the size nothing moves; at it again, the older file is the last one.
    std::ofstream(m_log, std::ios::app)
        << std::string(kLogRotateBytes - fresh.size() - 1, 'b') << '\n';
    {
        UpdateLog log(m_log);
        log.Note("first of the third file");
    }
    EXPECT_EQ(ReadFile(older).substr(0, fresh.size()), fresh) << "the older file is the last one";
    EXPECT_NE(ReadFile(m_log).find("first of the third file"), std::string::npos);
    EXPECT_LT(fs::file_size(m_log), 200u);
    EXPECT_FALSE(fs::exists(m_log + ".2"));
}

// An older file's name that a rename cannot take (a folder holds it): the record grows on, and no
// line is lost for it.
TEST_F(UpdateLogTest, ARecordThatCannotBeMovedAsideGrowsOn) {
    fs::create_directories(m_log + ".1");
    std::ofstream(m_log) << std::string(kLogRotateBytes, 'a');
    {
        UpdateLog log(m_log);
        log.Note("still written");
    }
    EXPECT_TRUE(fs::is_directory(m_log + ".1"));
    const std::string record = ReadFile(m_log);
    EXPECT_GT(record.size(), kLogRotateBytes);
    EXPECT_NE(record.find("still written\n"), std::string::npos);
}

// A line cut short (a write limit, a full disk; another program's, or an earlier run's) is closed
// before the next line: whoever reads the record by line sees every run's start.
TEST_F(UpdateLogTest, EveryLineStartsOnALineOfItsOwn) {
    fs::create_directories(fs::path(m_log).parent_path());
    std::ofstream(m_log) << "2027-01-02T23:26:04.000Z [24545] COM1: block 3: a clos";
    {
        UpdateLog log(m_log);
        log.Note("start: vk540-cli");
        log.Note("next");
    }
    std::istringstream record(ReadFile(m_log));
    std::vector<std::string> lines;
    for (std::string line; std::getline(record, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << ReadFile(m_log);
    EXPECT_EQ(lines[0], "2027-01-02T23:26:04.000Z [24545] COM1: block 3: a clos");
    EXPECT_NE(lines[1].find("] start: vk540-cli"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("] next"), std::string::npos) << lines[2];
}

// What the record makes is its user's alone, whatever the umask lets through: the folders it
// creates 0700, the file 0600. A folder that was there keeps its own mode.
TEST_F(UpdateLogTest, TheFoldersAndTheFileMadeAreTheUsersAlone) {
    fs::create_directories(m_root + "/state");
    fs::permissions(m_root + "/state", fs::perms(0755));
    const mode_t before = ::umask(0);
    UpdateLog(m_log).Note("made");
    ::umask(before);
    const auto mode = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    EXPECT_EQ(mode(m_root + "/state"), 0755u);
    EXPECT_EQ(mode(m_root + "/state/vk540-updater"), 0700u);
    EXPECT_EQ(mode(m_log), 0600u);
}

// A folder that cannot be made is told with what stands in its way, once.
TEST_F(UpdateLogTest, AFolderThatCannotBeMadeIsToldWithItsCause) {
    const struct {
        const char* what;
        std::string blocked;  // a file made here
        std::string told;
    } rows[] = {
        {"a file at the folder's name", m_root + "/state/vk540-updater",
         m_root + "/state/vk540-updater is not a folder"},
        {"a file on the folder's way", m_root + "/state", m_root + "/state is not a folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(m_root);
        fs::create_directories(fs::path(row.blocked).parent_path());
        std::ofstream(row.blocked) << "a file\n";
        UpdateLog log(m_log);
        ::testing::internal::CaptureStderr();
        log.Note("first");
        log.Note("second");
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find("(" + row.told + ")"), std::string::npos) << told;
        EXPECT_EQ(told.find('\n'), told.size() - 1) << "one line, once: " << told;
    }
}

// Without XDG_STATE_HOME and HOME (a root shell, a service, env -i) the record still has its place:
// under the home folder of the user's entry.
TEST(UpdateLogPlace, WithoutHomeTheUsersEntryGivesThePlace) {
    const passwd* user = ::getpwuid(::getuid());
    if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') {
        GTEST_SKIP() << "this user has no entry with a home folder";
    }
    const std::string expected =
        std::string(user->pw_dir) + "/.local/state/vk540-updater/updates.log";
    const char* home = std::getenv("HOME");
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string savedHome = home != nullptr ? home : "";
    const std::string savedState = state != nullptr ? state : "";
    ::unsetenv("HOME");
    ::setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
    const std::string found = DefaultUpdateLogPath();
    if (home != nullptr) ::setenv("HOME", savedHome.c_str(), 1);
    if (state != nullptr) {
        ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    } else {
        ::unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace vk::system
