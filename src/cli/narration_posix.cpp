// The narration's language on POSIX, from the locale environment, and its catalogue through
// glibc's gettext: the .mo under share/locale beside the program's bin folder (the installed
// tree's and the build tree's alike).

#include <libintl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/narration.h"

namespace vk::cli {
namespace {

// The catalogue is Brazilian Portuguese; it speaks to every Portuguese locale.
constexpr char kCatalogueLanguage[] = "pt_BR";
// Built into glibc and always UTF-8: the messages' locale where the user's own locale is not
// generated on this machine. gettext translates nothing in the "C" locale.
constexpr char kFallbackMessagesLocale[] = "C.UTF-8";

// Set on the main thread before any other thread starts; read-only afterwards.
bool g_portuguese = false;

// The folder of the running program, from the kernel; empty where it cannot tell.
std::string ProgramFolder() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

bool IsPlainC(const char* locale) {
    return locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

}  // namespace

Language OpenCatalogue(Language wanted) {
    g_portuguese = false;
    if (wanted != Language::Portuguese) return Language::English;
    const std::string folder = ProgramFolder();
    if (folder.empty()) return Language::English;
    // The locale and the environment change here only, on the main thread before any other
    // thread starts (StartNarration), or in a test that runs alone.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread yet.
    const char* messages = std::setlocale(LC_MESSAGES, "");
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread yet.
    if (IsPlainC(messages)) messages = std::setlocale(LC_MESSAGES, kFallbackMessagesLocale);
    if (IsPlainC(messages)) return Language::English;
    // The system's own messages (strerror) come translated too, converted to the character set
    // of LC_CTYPE: in the "C" locale each accented letter would come out as '?'.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread yet.
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    // Where this fails too, only the system's messages lose their accents.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread yet.
    if (IsPlainC(ctype)) static_cast<void>(std::setlocale(LC_CTYPE, kFallbackMessagesLocale));
    // LANGUAGE names the catalogue gettext takes, above the locale's own name: the one there is,
    // whatever the user's list says (the language was chosen from LC_ALL, LC_MESSAGES and LANG).
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread yet.
    if (::setenv("LANGUAGE", kCatalogueLanguage, 1) != 0) return Language::English;
    const std::string catalogues = folder + "/" VK_LOCALE_FROM_BIN;
    if (::bindtextdomain(kNarrationDomain, catalogues.c_str()) == nullptr) return Language::English;
    // The narration is written as UTF-8 whatever the locale's codeset.
    if (::bind_textdomain_codeset(kNarrationDomain, "UTF-8") == nullptr) return Language::English;
    // The empty message gives the catalogue's header where the catalogue was found.
    const char* header = ::dgettext(kNarrationDomain, "");
    if (header == nullptr || header[0] == '\0') return Language::English;
    g_portuguese = true;
    return Language::Portuguese;
}

Language StartNarration() {
    return OpenCatalogue(
        LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")));
}

const char* Tr(const char* english) {
    if (!g_portuguese || english == nullptr || english[0] == '\0') return english;
    // dgettext may set errno; the caller's errno is not the narration's to change.
    const int saved = errno;
    const char* text = ::dgettext(kNarrationDomain, english);
    errno = saved;
    return text;
}

}  // namespace vk::cli
