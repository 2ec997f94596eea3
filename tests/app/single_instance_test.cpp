// One updater at a time, over the lock the program takes in its runtime folder: the second start
// is refused with its box and knocks on the first; a lock that cannot be taken safely lets the
// start go on; the lock ends with the first.

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "app/first_start.h"

namespace vk::app {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vk540-instance-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // A start as the program makes it: what it showed and told, and whether it may go on.
    struct Start {
        bool goesOn;
        std::vector<MessageBoxRequest> boxes;
        std::vector<std::string> told;
    };
    Start start(system::SingleInstance& instance) {
        Start result{};
        result.goesOn = ClaimFirstStart(
            instance, "", [&](const MessageBoxRequest& box) { result.boxes.push_back(box); },
            [&](const std::string& line) { result.told.push_back(line); });
        return result;
    }

    static bool Readable(int descriptor) {
        pollfd watched{descriptor, POLLIN, 0};
        return ::poll(&watched, 1, 0) == 1;
    }

    std::string m_folder;
};

TEST_F(SingleInstanceTest, ASecondStartIsRefusedAndKnocksOnTheFirst) {
    system::SingleInstance first(m_folder);
    const Start firstStart = start(first);
    EXPECT_TRUE(firstStart.goesOn);
    EXPECT_TRUE(firstStart.boxes.empty());
    ASSERT_GE(first.knockDescriptor(), 0);
    EXPECT_FALSE(Readable(first.knockDescriptor()));

    system::SingleInstance second(m_folder);
    const Start secondStart = start(second);
    EXPECT_FALSE(secondStart.goesOn);
    ASSERT_EQ(secondStart.boxes.size(), 1u);
    EXPECT_EQ(secondStart.boxes[0].caption, "Aviso");
    EXPECT_EQ(secondStart.boxes[0].text,
              "O atualizador já está aberto.\r\nUse a janela que já está aberta.");
    EXPECT_EQ(secondStart.boxes[0].buttons, MessageButtons::Ok);
    ASSERT_EQ(secondStart.told.size(), 1u);
    EXPECT_NE(secondStart.told[0].find("asked to show its window"), std::string::npos);
    // The first hears the knock once.
    EXPECT_TRUE(Readable(first.knockDescriptor()));
    EXPECT_TRUE(first.TakeKnock());
    EXPECT_FALSE(first.TakeKnock());
    EXPECT_GT(kExitAlreadyRunning, kExitNoPrinter);
}

// The lock is the process's: once the first has gone, the next start is the first again, and a
// socket left behind by an updater that was killed does not stop its knocks.
TEST_F(SingleInstanceTest, TheLockEndsWithTheFirst) {
    {
        system::SingleInstance first(m_folder);
        ASSERT_EQ(first.claim(), system::SingleInstance::Claim::First);
    }
    // What a killed updater leaves: a socket nobody listens on.
    const std::string socketPath = m_folder + "/vk540-updater.socket";
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    system::SingleInstance again(m_folder);
    EXPECT_EQ(again.claim(), system::SingleInstance::Claim::First);
    system::SingleInstance later(m_folder);
    EXPECT_TRUE(later.AskFirstToShow(""));
    EXPECT_TRUE(again.TakeKnock());
}

// Whatever else is at the lock's name is left alone, without a wait: the start goes on, and the
// terminal is told why no second window is prevented.
TEST_F(SingleInstanceTest, SomethingElseAtTheLocksNameLetsTheStartGoOn) {
    const std::string lock = m_folder + "/vk540-updater.lock";
    const std::string theirs = m_folder + "/someone-elses";
    for (const char* what : {"link", "fifo", "folder"}) {
        SCOPED_TRACE(what);
        fs::remove_all(lock);
        std::ofstream(theirs) << "theirs";
        if (std::string(what) == "link") fs::create_symlink(theirs, lock);
        if (std::string(what) == "fifo") {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        }
        if (std::string(what) == "folder") fs::create_directory(lock);
        system::SingleInstance instance(m_folder);
        const Start made = start(instance);
        EXPECT_EQ(instance.claim(), system::SingleInstance::Claim::Unguarded);
        EXPECT_TRUE(made.goesOn);
        EXPECT_TRUE(made.boxes.empty());
        ASSERT_EQ(made.told.size(), 1u);
        EXPECT_NE(made.told[0].find("a second window is not prevented: " + lock), std::string::npos)
            << made.told[0];
        EXPECT_EQ(fs::file_size(theirs), 6u);
    }
}

// The environment's folders for one test, put back after it.
class SavedVariable {
  public:
    explicit SavedVariable(const char* name) : m_name(name) {
        const char* value = std::getenv(name);
        m_had = value != nullptr;
        if (m_had) m_value = value;
    }
    ~SavedVariable() {
        if (m_had) {
            ::setenv(m_name, m_value.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

  private:
    const char* m_name;
    bool m_had = false;
    std::string m_value;
};

struct RuntimeCase {
    const char* what;
    std::optional<std::string> runtime;  // XDG_RUNTIME_DIR, under the test's folder when it is
                                         // absolute; nothing: unset
    mode_t mode;                         // the runtime folder's, when the test makes it
    bool othersOwnIt;                    // the runtime folder belongs to another user
    bool lockInRuntime;                  // else in the state folder
    std::string note;                    // what the terminal is told of the runtime folder
};

// Without a runtime folder of the user's alone, one updater at a time still holds: the lock moves
// to the program's state folder (made 0700), and a runtime folder that others may use or that is
// another user's is passed over with a word on the terminal.
TEST_F(SingleInstanceTest, WithoutARuntimeFolderOfItsOwnTheLockIsInTheStateFolder) {
    SavedVariable savedRuntime("XDG_RUNTIME_DIR");
    SavedVariable savedState("XDG_STATE_HOME");
    const std::string state = m_folder + "/state";
    const std::string stateLock = state + "/vk540-updater/vk540-updater.lock";
    const RuntimeCase cases[] = {
        {"unset", std::nullopt, 0, false, false, ""},
        {"empty", "", 0, false, false, ""},
        {"relative", "relative/folder", 0, false, false, ""},
        {"the user's alone", "/run", 0700, false, true, ""},
        {"open to everyone", "/run", 01777, false, false, "may be used by others (mode 1777)"},
        {"readable by the group", "/run", 0750, false, false, "may be used by others (mode 0750)"},
        {"another user's", "/run", 0700, true, false, "belongs to another user (uid 65534)"},
        {"no folder", "/missing", 0, false, false, "No such file or directory"},
    };
    for (const RuntimeCase& row : cases) {
        SCOPED_TRACE(row.what);
        fs::remove_all(state);
        const std::string runtime =
            row.runtime && row.runtime->rfind('/', 0) == 0 ? m_folder + *row.runtime : "";
        fs::remove_all(m_folder + "/run");
        if (row.mode != 0) {
            fs::create_directory(runtime);
            ::chmod(runtime.c_str(), row.mode);
        }
        if (row.othersOwnIt) {
            if (::geteuid() != 0) {
                std::printf("not root: a folder of another user is not tried\n");
                continue;
            }
            ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
        }
        if (row.runtime) {
            ::setenv("XDG_RUNTIME_DIR", runtime.empty() ? row.runtime->c_str() : runtime.c_str(),
                     1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);

        system::SingleInstance first;
        const Start made = start(first);
        EXPECT_EQ(first.claim(), system::SingleInstance::Claim::First) << first.why();
        EXPECT_TRUE(made.goesOn);
        const std::string lock = row.lockInRuntime ? runtime + "/vk540-updater.lock" : stateLock;
        EXPECT_TRUE(fs::is_regular_file(lock)) << lock;
        if (row.note.empty()) {
            EXPECT_TRUE(made.told.empty()) << made.told[0];
        } else {
            ASSERT_EQ(made.told.size(), 1u);
            EXPECT_NE(made.told[0].find("XDG_RUNTIME_DIR is not used"), std::string::npos);
            EXPECT_NE(made.told[0].find(row.note), std::string::npos) << made.told[0];
            EXPECT_FALSE(fs::exists(runtime + "/vk540-updater.lock")) << "a lock there anyway";
        }
        if (!row.lockInRuntime) {
            struct stat folder {};
            ASSERT_EQ(::stat((state + "/vk540-updater").c_str(), &folder), 0);
            EXPECT_EQ(folder.st_mode & 07777, 0700u);
        }
        system::SingleInstance second;
        EXPECT_EQ(second.claim(), system::SingleInstance::Claim::Second);
        EXPECT_TRUE(second.AskFirstToShow(""));
        EXPECT_TRUE(first.TakeKnock());
    }
}

// A state folder that others may write is no place for the lock either: the start goes on
// unguarded and says why.
TEST_F(SingleInstanceTest, AStateFolderOthersMayWriteHoldsNoLock) {
    SavedVariable savedRuntime("XDG_RUNTIME_DIR");
    SavedVariable savedState("XDG_STATE_HOME");
    const std::string state = m_folder + "/state";
    fs::create_directories(state + "/vk540-updater");
    ::chmod((state + "/vk540-updater").c_str(), 0777);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    system::SingleInstance instance;
    const Start made = start(instance);
    EXPECT_EQ(instance.claim(), system::SingleInstance::Claim::Unguarded);
    EXPECT_TRUE(made.goesOn);
    ASSERT_EQ(made.told.size(), 1u);
    EXPECT_NE(made.told[0].find("may be used by others (mode 0777)"), std::string::npos)
        << made.told[0];
    EXPECT_FALSE(fs::exists(state + "/vk540-updater/vk540-updater.lock"));
}

}  // namespace
}  // namespace vk::app
