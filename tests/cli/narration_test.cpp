// The narration's language and catalogue: which locale environments speak Portuguese, a message
// of the catalogue looked up in both languages through this system's own lookup (gettext with
// the build tree's .mo on Linux, the compiled table on Windows), and the filling of the places
// that let a translation reorder a sentence.

#include "cli/narration.h"

#include <gtest/gtest.h>

#include <string>

namespace vk::cli {
namespace {

struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language expected;
};

TEST(Narration, TheLocaleEnvironmentChoosesTheLanguageInPosixOrder) {
    const LocaleCase cases[] = {
        {nullptr, nullptr, nullptr, Language::English},
        {nullptr, nullptr, "pt_BR.UTF-8", Language::Portuguese},
        {nullptr, nullptr, "pt", Language::Portuguese},
        {nullptr, nullptr, "pt_PT@euro", Language::Portuguese},
        {nullptr, nullptr, "pt.UTF-8", Language::Portuguese},
        {nullptr, nullptr, "en_US.UTF-8", Language::English},
        {nullptr, nullptr, "C.UTF-8", Language::English},
        {nullptr, nullptr, "POSIX", Language::English},
        {nullptr, nullptr, "pl_PL.UTF-8", Language::English},  // a language that is not "pt"
        {nullptr, nullptr, "ptx", Language::English},
        {"en_US.UTF-8", "pt_BR.UTF-8", "pt_BR.UTF-8", Language::English},  // LC_ALL above all
        {"pt_BR.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Language::Portuguese},
        {nullptr, "pt_BR.UTF-8", "en_US.UTF-8", Language::Portuguese},  // LC_MESSAGES above LANG
        {nullptr, "C", "pt_BR.UTF-8", Language::English},
        {"", "", "pt_BR.UTF-8", Language::Portuguese},  // an empty variable counts as unset
        {"", "en_GB.UTF-8", "pt_BR.UTF-8", Language::English},
    };
    for (const LocaleCase& c : cases) {
        EXPECT_EQ(LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
            << "LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
            << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "(unset)")
            << " LANG=" << (c.lang ? c.lang : "(unset)");
    }
}

// Each test leaves the narration in English, as every other test of the program expects it.
class NarrationCatalogue : public ::testing::Test {
  protected:
    void TearDown() override { OpenCatalogue(Language::English); }
};

TEST_F(NarrationCatalogue, AMessageIsEnglishOrPortugueseAsTheLanguageOpened) {
    const char* english = "{1} (see --help)";
    ASSERT_EQ(OpenCatalogue(Language::Portuguese), Language::Portuguese);
    EXPECT_STREQ(Tr(english), "{1} (veja --help)");
    // A text the catalogue does not hold is narrated as it is written.
    EXPECT_STREQ(Tr("no such message in the catalogue"), "no such message in the catalogue");
    EXPECT_STREQ(Tr(""), "");
    ASSERT_EQ(OpenCatalogue(Language::English), Language::English);
    EXPECT_EQ(Tr(english), english);
}

TEST(Narration, FillPutsEachArgumentInItsPlace) {
    struct FillCase {
        const char* pattern;
        const char* expected;
    };
    const FillCase cases[] = {
        {"{1} of {2}", "a of b"},
        {"{2} de {1}", "b de a"},  // a translation's own order
        {"{1}{1}", "aa"},
        {"{3} stays", "{3} stays"},  // no third argument
        {"{0} {} {x} { {1", "{0} {} {x} { {1"},
        {"100% {1}}", "100% a}"},
    };
    for (const FillCase& c : cases) {
        EXPECT_EQ(Fill(c.pattern, {"a", "b"}), c.expected) << c.pattern;
    }
}

}  // namespace
}  // namespace vk::cli
