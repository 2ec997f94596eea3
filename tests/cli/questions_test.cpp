// The window's questions asked on a terminal: a pseudo-terminal pair stands for the operator's,
// its far end typed on as the operator types.

#include "cli/questions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "app/texts.h"
#include "cli/terminal_posix.h"

namespace vk::cli {
namespace {

// The operator's end and the program's end of one pseudo-terminal.
class PtyPair {
  public:
    // A step that fails returns early and leaves m_program at -1. The constructor can't report
    // that itself, so each test checks ok() first. O_NOCTTY keeps either end from becoming the
    // controlling terminal of the test process.
    PtyPair() {
        m_operator = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_operator < 0 || ::grantpt(m_operator) != 0 || ::unlockpt(m_operator) != 0) return;
        m_program = ::open(::ptsname(m_operator), O_RDWR | O_NOCTTY);
    }
    ~PtyPair() {
        if (m_operator >= 0) ::close(m_operator);
    }
    // A copy would close the same descriptor a second time.
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_operator >= 0 && m_program >= 0; }
    int program() const { return m_program; }  // handed to the terminal, which closes it
    // The pair holds the keys until they are read, so a test can type before it asks. A failed
    // ASSERT_EQ here leaves only this method; the test goes on.
    void type(const std::string& keys) const {
        ASSERT_EQ(::write(m_operator, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // What the program wrote so far.
    std::string screen() const {
        std::string text;
        char chunk[512];
        pollfd ready{m_operator, POLLIN, 0};
        // Output counts as finished once 50 ms pass with nothing to read. Without the poll, the
        // read would block when the screen is empty.
        while (::poll(&ready, 1, 50) > 0) {
            const ssize_t got = ::read(m_operator, chunk, sizeof chunk);
            if (got <= 0) break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return text;
    }

  private:
    int m_operator = -1;
    int m_program = -1;
};

struct AnswerCase {
    const char* name;
    update::Question question;
    const char* typed;
    TerminalQuestions::Answer answer;
};
// GoogleTest finds this by argument type and shows the case's name in its messages instead of the
// struct's raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

using Answer = TerminalQuestions::Answer;
class TerminalAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(TerminalAnswer, ReadsTheOperatorsLine) {
    const AnswerCase& c = GetParam();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Declared after the pair, so it is destroyed before it, and the questions that use it go
    // before both.
    const auto terminal = TerminalOn(pty.program(), true);
    // The stop request is never raised here, so only the typed input can end the question.
    TerminalQuestions questions(*terminal, [] { return false; });
    pty.type(c.typed);
    // With "talvez\ns\n" the first line is neither yes nor no, so this one call goes on to the
    // second line and returns Yes.
    EXPECT_EQ(questions.Ask("COM3", app::QuestionBox(c.question)), c.answer);
}

// "\x04" is Ctrl+D at the start of a line: the end of the terminal's input.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalAnswer,
    testing::Values(
        AnswerCase{"S", update::Question::Confirmation, "S\n", Answer::Yes},
        AnswerCase{"SimWithSpaces", update::Question::ConversionWarning, "  Sim \n", Answer::Yes},
        AnswerCase{"N", update::Question::Confirmation, "n\n", Answer::No},
        AnswerCase{"Nao", update::Question::Confirmation, "Não\n", Answer::No},
        AnswerCase{"EmptyTakesTheConfirmationsDefaultYes", update::Question::Confirmation, "\n",
                   Answer::Yes},
        AnswerCase{"EmptyTakesTheWarningsDefaultNo", update::Question::ConversionWarning, "\n",
                   Answer::No},
        AnswerCase{"EndOfInputIsNo", update::Question::Confirmation, "\x04", Answer::No},
        AnswerCase{"AnotherWordAsksAgain", update::Question::VersionWarning, "talvez\ns\n",
                   Answer::Yes}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalQuestion, ShowsTheWindowsTextAndItsDefault) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const auto terminal = TerminalOn(pty.program(), true);
    TerminalQuestions questions(*terminal, [] { return false; });
    // The "x" is no answer and brings out the "S ou N? " checked below; the "n" then ends the
    // question with No.
    pty.type("x\nn\n");
    ASSERT_EQ(questions.Ask("COM3", app::QuestionBox(update::Question::ConversionWarning)),
              Answer::No);
    // Read only after Ask has returned, when both prompts are already written.
    const std::string screen = pty.screen();
    EXPECT_NE(screen.find("COM3: Conversão de impressora S/N/R para novo modelo S-x/R-x."),
              std::string::npos)
        << screen;
    // The capital N marks the default, the same No that an empty line gives for this question in
    // the cases above.
    EXPECT_NE(screen.find("Deseja continuar? [s/N] "), std::string::npos) << screen;
    EXPECT_NE(screen.find("S ou N? "), std::string::npos) << screen;
}

TEST(TerminalQuestion, ARequestToEndStopsTheWait) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const auto terminal = TerminalOn(pty.program(), true);
    // Atomic because one thread sets it while the other polls it.
    std::atomic<bool> stop{false};
    TerminalQuestions questions(*terminal, [&stop] { return stop.load(); });
    std::thread operatorSide([&stop] {
        // The delay gives Ask time to be waiting already when the request comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.store(true);
    });
    // Nothing typed: only the request ends it.
    EXPECT_EQ(questions.Ask("COM3", app::QuestionBox(update::Question::Confirmation)),
              Answer::Stopped);
    // Joined before `stop` goes out of scope, as the thread holds a reference to it. The check
    // above is an EXPECT so that a failure still gets here: destroying a joinable thread ends the
    // process.
    operatorSide.join();
}

}  // namespace
}  // namespace vk::cli
