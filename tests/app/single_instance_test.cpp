// One updater at a time, over the lock the program takes in its runtime folder: the second start
// is refused with its box and knocks on the first; a lock that cannot be taken safely lets the
// start go on; the lock ends with the first.

#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/exit_codes.h"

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
    Start start(SingleInstance& instance) {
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
    SingleInstance first(m_folder);
    const Start firstStart = start(first);
    EXPECT_TRUE(firstStart.goesOn);
    EXPECT_TRUE(firstStart.boxes.empty());
    ASSERT_GE(first.knockDescriptor(), 0);
    EXPECT_FALSE(Readable(first.knockDescriptor()));

    SingleInstance second(m_folder);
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
        SingleInstance first(m_folder);
        ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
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

    SingleInstance again(m_folder);
    EXPECT_EQ(again.claim(), SingleInstance::Claim::First);
    SingleInstance later(m_folder);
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
        SingleInstance instance(m_folder);
        const Start made = start(instance);
        EXPECT_EQ(instance.claim(), SingleInstance::Claim::Unguarded);
        EXPECT_TRUE(made.goesOn);
        EXPECT_TRUE(made.boxes.empty());
        ASSERT_EQ(made.told.size(), 1u);
        EXPECT_NE(made.told[0].find("a second window is not prevented: " + lock), std::string::npos)
            << made.told[0];
        EXPECT_EQ(fs::file_size(theirs), 6u);
    }
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheStartGoesOn) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string value = saved ? saved : "";
    for (const char* runtime : {"", "relative/folder"}) {
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        SingleInstance instance;
        EXPECT_EQ(instance.claim(), SingleInstance::Claim::Unguarded) << runtime;
        EXPECT_FALSE(instance.why().empty());
    }
    ::setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    SingleInstance there;
    EXPECT_EQ(there.claim(), SingleInstance::Claim::First);
    EXPECT_TRUE(fs::is_regular_file(m_folder + "/vk540-updater.lock"));
    if (saved) {
        ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
}  // namespace vk::app
