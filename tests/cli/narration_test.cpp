// The narration's language and catalogue: which locale environments speak Portuguese, a message
// of the catalogue looked up in both languages through this system's own lookup (gettext with
// the build tree's .mo on Linux, the compiled table on Windows), what the terminal shows in
// Portuguese while the JSON lines stay English, and the filling of the places that let a
// translation reorder a sentence.

#include "cli/narration.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/output.h"
#include "cli/output_text.h"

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

// A reason the system gives (a hold against sleep refused, say) is shown in the narration's
// language with its accents, not with a '?' for each.
TEST_F(NarrationCatalogue, TheSystemsOwnMessagesKeepTheirAccents) {
    ASSERT_EQ(OpenCatalogue(Language::Portuguese), Language::Portuguese);
    const std::string reason = std::strerror(ENOENT);
    EXPECT_EQ(reason.find('?'), std::string::npos) << reason;
}

TEST_F(NarrationCatalogue, InPortugueseTheTerminalIsTranslatedAndTheJsonLinesAreNot) {
    ASSERT_EQ(OpenCatalogue(Language::Portuguese), Language::Portuguese);
    // Made as a job makes it: the English result for the record and JSON, the shown one beside.
    const Told result = Tell("refused: needs {1}", {"--convert"});
    SummaryRow row{"COM1", "10071", "01.20.00", "", result.english, 2.0, 5, "missing_flag"};
    row.shownResult = result.shown;
    const Event summary{"", Summary{{row}}};

    const std::string table = EventFormatter(OutputMode::Lines, 80).Format(summary);
    EXPECT_NE(table.find("PORTA  MODELO  VERSÃO    NOVA  RESULTADO"), std::string::npos) << table;
    EXPECT_NE(table.find("recusada: precisa de --convert"), std::string::npos) << table;
    const std::string json = EventFormatter(OutputMode::Json, 80).Format(summary);
    EXPECT_NE(json.find("\"text\":\"refused: needs --convert\""), std::string::npos) << json;
    EXPECT_EQ(json.find("recusada"), std::string::npos) << json;
}

TEST_F(NarrationCatalogue, APortugueseBarKeepsItsLengthFromBlockToBlock) {
    ASSERT_EQ(OpenCatalogue(Language::Portuguese), Language::Portuguese);
    // The time left in Portuguese is wider than in English: the bar must not grow or shrink
    // with the minutes left, nor pass its width.
    constexpr std::size_t kWidth = 60;
    const Progress early{100, 171, 4100, 99 * 60 + 59};
    const Progress late{170, 171, 4100, 5};
    const std::string first = ProgressSegment("COM1", early, kWidth);
    const std::string last = ProgressSegment("COM1", late, kWidth);
    EXPECT_NE(first.find("faltam 99:59"), std::string::npos) << first;
    EXPECT_NE(last.find("faltam 0:05"), std::string::npos) << last;
    EXPECT_EQ(first.find(']'), last.find(']')) << first << "\n" << last;
    EXPECT_EQ(first.size(), last.size()) << first << "\n" << last;
    EXPECT_LE(first.size(), kWidth) << first;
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
