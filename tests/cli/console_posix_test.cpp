// What the command line tells on Linux, where the flash guard holds a closed terminal, Ctrl+C and
// a plain kill back: the loader's line adds no warning about the terminal, and the help says what
// holds and what does not.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/output.h"

namespace vk::cli {
namespace {

TEST(PosixTerminal, TheLoadersLineWarnsOnlyAboutThePrinter) {
    EventFormatter formatter(OutputMode::Lines, 80);
    EXPECT_EQ(formatter.Format({"COM1", LoaderEntered{}}),
              "COM1: the printer entered its loader: do not switch it off until the end "
              "(Aguarde...)\n");
}

TEST(PosixTerminal, TheHelpSaysWhatEndsAFlashAndWhatDoesNot) {
    const std::string help = HelpText();
    EXPECT_NE(help.find("a\nclosed terminal or a plain kill do not end the program"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("A kill -9,\na power loss or a flat battery still end the transfer."),
              std::string::npos)
        << help;
}

// Before any flash a request to end is noted, not obeyed at once: the run stops each printer at its
// last safe point and still ends with its table. (Each test runs in a process of its own.)
TEST(PosixTerminal, ARequestToEndBeforeAnyFlashIsNotedAndEndsNothing) {
    EXPECT_FALSE(StopRequestedOutsideTheFlash());
    NoteStopRequests();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ASSERT_EQ(std::raise(signal), 0);
    }
    EXPECT_TRUE(StopRequestedOutsideTheFlash());
}

}  // namespace
}  // namespace vk::cli
