// The Windows narration's choice of language from the user's UI language: Wine cannot be given a
// Portuguese UI language on a machine without that locale, so the choice is held here.

#include "cli/narration_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace vk::cli {
namespace {

TEST(WindowsNarration, EveryPortugueseUiLanguageAndNoOtherSpeaksPortuguese) {
    struct UiCase {
        LANGID language;
        Language expected;
    };
    const UiCase cases[] = {
        {MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN), Language::Portuguese},
        {MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE), Language::Portuguese},
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), Language::English},
        {MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN), Language::English},
        {MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), Language::English},
    };
    for (const UiCase& c : cases) {
        EXPECT_EQ(LanguageOfUiLanguage(c.language), c.expected) << std::hex << c.language;
    }
}

}  // namespace
}  // namespace vk::cli
