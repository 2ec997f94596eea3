// The flash on its own thread: its result and its exception reach the window's thread, and a
// toolkit that ends the program from the window's thread while it runs (an exit for a lost X
// display, an abort for a lost Wayland one) waits for its verdict and ends with the verdict's
// status, the record telling what happened. The ends run in child processes.

#include "app/flash_thread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vk::app {
namespace {

using namespace std::chrono_literals;
using update::Verdict;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FlashThread, HandsItsVerdictOrItsExceptionToTheWindowsThread) {
    system::UpdateLog log("");
    std::atomic<bool> release{false};
    FlashThread running(
        [&]() -> std::optional<Verdict> {
            while (!release.load()) std::this_thread::sleep_for(1ms);
            return Verdict{Verdict::Kind::TransferError, 2, ""};
        },
        log);
    EXPECT_FALSE(running.Done());
    release = true;
    const auto verdict = running.Join();
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->transferError, 2);

    FlashThread refused([]() -> std::optional<Verdict> { return std::nullopt; }, log);
    EXPECT_FALSE(refused.Join().has_value());

    FlashThread failing([]() -> std::optional<Verdict> { throw std::runtime_error("no port"); },
                        log);
    EXPECT_THROW(failing.Join(), std::runtime_error);
}

enum class WindowEnd { Exit, Abort };

// In a child: a flash of 300 ms that ends with `verdict`, and the window's thread ended by its
// toolkit once the flash has begun. Returns the child's exit status (-1 if it did not exit).
int StatusOfAWindowEndedDuringTheFlash(WindowEnd how, std::optional<Verdict> verdict,
                                       const std::string& logPath) {
    std::atomic<bool> flashing{false};
    const pid_t child = ::fork();
    if (child == 0) {
        system::UpdateLog log(logPath);
        FlashThread running(
            [verdict, &flashing]() -> std::optional<Verdict> {
                flashing = true;
                flashing.notify_all();
                std::this_thread::sleep_for(300ms);
                return verdict;
            },
            log);
        flashing.wait(false);
        if (how == WindowEnd::Exit) std::exit(1);  // "The X11 connection broke"
        std::abort();                              // "The Wayland connection broke"
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct EndCase {
    std::string name;
    WindowEnd how;
    std::optional<Verdict> verdict;
    int status;
    std::string recorded;
};
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowEndedDuringTheFlash : public testing::TestWithParam<EndCase> {};

TEST_P(WindowEndedDuringTheFlash, EndsWithTheVerdictsStatusOnceTheFlashIsOver) {
    const std::string logPath = ::testing::TempDir() + "vk540-flash-" + GetParam().name + ".log";
    std::filesystem::remove(logPath);
    EXPECT_EQ(StatusOfAWindowEndedDuringTheFlash(GetParam().how, GetParam().verdict, logPath),
              GetParam().status);
    const std::string record = ReadFile(logPath);
    EXPECT_NE(record.find("the window was ended by its toolkit during the flash"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find(GetParam().recorded), std::string::npos) << record;
}

INSTANTIATE_TEST_SUITE_P(FlashThread, WindowEndedDuringTheFlash,
                         testing::Values(EndCase{"ExitThenSuccess", WindowEnd::Exit,
                                                 Verdict{Verdict::Kind::Success, -1, ""}, 0,
                                                 "the flash without its window: success"},
                                         EndCase{"AbortThenSuccess", WindowEnd::Abort,
                                                 Verdict{Verdict::Kind::Success, -1, ""}, 0,
                                                 "the flash without its window: success"},
                                         EndCase{"ExitThenTransferError", WindowEnd::Exit,
                                                 Verdict{Verdict::Kind::TransferError, 3, ""}, 13,
                                                 "the flash without its window: transfer error 3"},
                                         EndCase{"ExitBeforeTheLoaderTookIt", WindowEnd::Exit,
                                                 std::nullopt, kExitWindowLostBeforeTheLoader,
                                                 "nothing was written"}),
                         [](const auto& info) { return info.param.name; });

// The abort's handler says so on stderr with the line made before the flash, and the program
// still ends with the verdict's status once the flash is over.
TEST(FlashThreadAbort, SaysSoOnStderrAndEndsWithTheVerdict) {
    std::atomic<bool> flashing{false};
    EXPECT_EXIT(
        {
            system::UpdateLog log("", "vk540-cli");
            FlashThread running(
                [&flashing]() -> std::optional<Verdict> {
                    flashing = true;
                    flashing.notify_all();
                    std::this_thread::sleep_for(200ms);
                    return Verdict{Verdict::Kind::TransferError, 5, ""};
                },
                log);
            flashing.wait(false);
            std::abort();
        },
        ::testing::ExitedWithCode(15),
        "vk540-cli: the window was ended during the flash; the program ends with the flash's "
        "verdict");
}

// An abort inside the flash itself has no verdict to wait for: it goes on as an abort, and does
// not leave the program hanging.
TEST(FlashThreadAbort, AnAbortOfTheFlashItselfIsNotWaitedOn) {
    constexpr unsigned kHangLimitSeconds = 5;
    EXPECT_EXIT(
        {
            ::alarm(kHangLimitSeconds);  // a handler that waits for ever ends by SIGALRM
            system::UpdateLog log("");
            FlashThread running([]() -> std::optional<Verdict> { std::abort(); }, log);
            running.Join();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace vk::app
