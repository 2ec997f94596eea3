#pragma once
// The language vk540-cli narrates in: Portuguese where the user's locale or UI language is
// Portuguese, English otherwise. Every text of the narration is written in English in the
// sources, wrapped in Tr(), and looked up in the one catalogue (po/pt_BR.po) with the system's
// standard tools: glibc's gettext on Linux, a table compiled from the same catalogue on Windows.
// The window's own texts (app/texts.h) are Portuguese already and are never wrapped.
// Choosing the language is one source per operating system, chosen by CMake.

#include <initializer_list>
#include <string>
#include <string_view>

namespace vk::cli {

enum class Language { English, Portuguese };

// The catalogue's domain: the name of its .mo under share/locale/LANG/LC_MESSAGES.
inline constexpr char kNarrationDomain[] = "vk540-cli";

// The language of the POSIX locale environment: the first of LC_ALL, LC_MESSAGES and LANG that
// is set and not empty names the locale of the messages; Portuguese when its language is "pt"
// (pt, pt_BR, pt_PT.UTF-8, pt_BR@variant, ...). Null stands for a variable that is not set.
Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

// Main thread, before any other thread starts and before the first Tr(): chooses the language
// from this system's settings and opens the catalogue. Returns the language the narration
// speaks, which is English where the catalogue cannot be opened.
Language StartNarration();

// Opens the catalogue of `wanted` (English needs none) and narrates in it from then on; returns
// the language the narration speaks. Main thread, while no other thread narrates.
Language OpenCatalogue(Language wanted);

// `english` in the narration's language; `english` itself before StartNarration, in English or
// where the catalogue has no translation. The text returned lives as long as the program. Any
// thread after StartNarration.
const char* Tr(const char* english);

// `english` as it is: marks a text for the catalogue where it is made, for a Tr() of the same
// text where it is shown.
constexpr const char* TrNoop(const char* english) {
    return english;
}

// A text in English, for the record and the JSON lines, which never change with the language,
// and in the narration's language, for the terminal.
struct Told {
    std::string english;
    std::string shown;
};

// `pattern` filled with `arguments` (as Fill), in English and in the narration's language.
Told Tell(const char* pattern, std::initializer_list<std::string_view> arguments = {});

// `pattern` with each {1}, {2}, ... replaced by the argument of that place, so that a
// translation can put the parts in its own order. A place without an argument stays as it is.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> arguments);

}  // namespace vk::cli
