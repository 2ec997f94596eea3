// The narration's language on Windows, from the user's UI language, and its catalogue as the
// table compiled at build time from the same .po the Linux program's .mo is made of (mingw-w64
// has no gettext).

#include "cli/narration_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cli/narration.h"

namespace vk::cli {
namespace {

struct CatalogueEntry {
    const char* english;
    const char* portuguese;
};

// Sorted by the English text's bytes, as std::strcmp orders them.
constexpr CatalogueEntry kCatalogue[] = {
#include "narration_catalogue.inc"
};

// Set on the main thread before any other thread starts; read-only afterwards.
bool g_portuguese = false;

}  // namespace

Language LanguageOfUiLanguage(unsigned short languageId) {
    return PRIMARYLANGID(languageId) == LANG_PORTUGUESE ? Language::Portuguese : Language::English;
}

Language OpenCatalogue(Language wanted) {
    g_portuguese = wanted == Language::Portuguese && std::size(kCatalogue) > 0;
    return g_portuguese ? Language::Portuguese : Language::English;
}

Language StartNarration() {
    return OpenCatalogue(LanguageOfUiLanguage(::GetUserDefaultUILanguage()));
}

const char* Tr(const char* english) {
    if (!g_portuguese || english == nullptr || english[0] == '\0') return english;
    const auto* end = std::end(kCatalogue);
    const auto* found = std::lower_bound(std::begin(kCatalogue), end, english,
                                         [](const CatalogueEntry& entry, const char* text) {
                                             return std::strcmp(entry.english, text) < 0;
                                         });
    return found != end && std::strcmp(found->english, english) == 0 ? found->portuguese : english;
}

}  // namespace vk::cli
