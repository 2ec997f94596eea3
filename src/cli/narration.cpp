/*
 * Picks a language from locale names and fills the numbered places of texts, in English and in
 * translation with the same arguments.
 */
#include "cli/narration.h"

#include <cstddef>
#include <vector>

namespace vk::cli {
namespace {

bool Set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

}  // namespace

Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    // An empty variable counts as not set: an empty LC_ALL lets LANG decide, while LC_ALL "C"
    // hides a Portuguese LANG.
    const char* locale = Set(lcAll) ? lcAll : Set(lcMessages) ? lcMessages : Set(lang) ? lang : "";
    const std::string_view name(locale);
    // A locale name is language[_territory][.codeset][@modifier].
    if (name.substr(0, 2) != "pt") return Language::English;
    if (name.size() == 2) return Language::Portuguese;
    const char next = name[2];
    // The third character must end the language part, or a three-letter code that begins with "pt"
    // would pass for Portuguese.
    return next == '_' || next == '.' || next == '@' ? Language::Portuguese : Language::English;
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
    const std::vector<std::string_view> values(arguments);
    std::string text;
    text.reserve(pattern.size());
    std::size_t at = 0;
    while (at < pattern.size()) {
        if (pattern[at] == '{') {
            const std::size_t close = pattern.find('}', at);
            std::size_t place = 0;
            bool digits = close != std::string_view::npos && close > at + 1;
            for (std::size_t i = at + 1; digits && i < close; ++i) {
                const char c = pattern[i];
                // At most three digits count, which keeps place from overflowing: {12} is a place,
                // {1234} stays as text.
                digits = c >= '0' && c <= '9' && i < at + 4;
                place = place * 10 + static_cast<std::size_t>(c - '0');
            }
            if (digits && place >= 1 && place <= values.size()) {
                text.append(values[place - 1]);
                // Goes on after the brace in the pattern, so places inside an argument are not
                // filled.
                at = close + 1;
                continue;
            }
        }
        text.push_back(pattern[at]);
        ++at;
    }
    return text;
}

Told Tell(const char* pattern, std::initializer_list<std::string_view> arguments) {
    return {Fill(pattern, arguments), Fill(Tr(pattern), arguments)};
}

}  // namespace vk::cli
