// What the console program tells on Windows, where a closed console ends it whatever it does:
// the loader's line says, in Portuguese, not to close the window, and the help does not promise
// that a closed console is survived.

#include <gtest/gtest.h>

#include <string>

#include "cli/command_line.h"
#include "cli/output.h"

namespace vk::cli {
namespace {

TEST(WindowsConsole, TheLoadersLineSaysNotToCloseTheWindowInEveryTextMode) {
    for (const OutputMode mode : {OutputMode::Lines, OutputMode::Terminal}) {
        EventFormatter formatter(mode, 80);
        const std::string text = formatter.Format({"COM3", LoaderEntered{}});
        EXPECT_NE(text.find("COM3: the printer entered its loader"), std::string::npos) << text;
        EXPECT_NE(text.find("Não feche esta janela"), std::string::npos) << text;
    }
}

TEST(WindowsConsole, TheHelpSaysThatClosingTheConsoleEndsTheProgram) {
    const std::string help = HelpText();
    EXPECT_NE(help.find("Closing the console window DOES end it"), std::string::npos) << help;
    EXPECT_EQ(help.find("closed terminal"), std::string::npos) << help;
}

}  // namespace
}  // namespace vk::cli
