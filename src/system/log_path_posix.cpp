// Where the record of updates lives on a POSIX desktop: the XDG state folder, under the home
// folder the environment names or, without one (a root shell, a service, `env -i`), the user's
// entry in the user database.

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "system/update_log.h"

namespace vk::system {
namespace {

// The home folder in the user database; empty when there is no entry or it names none.
std::string HomeOfTheUser() {
    constexpr std::size_t kEntryBufferSize = 16384;
    std::vector<char> buffer(kEntryBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return {};
    }
    return found->pw_dir;
}

}  // namespace

std::string DefaultUpdateLogPath() {
    constexpr char kLogName[] = "/vk540-updater/updates.log";
    // A relative XDG_STATE_HOME is to be ignored, as the XDG rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + kLogName;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state" + kLogName;
    if (const std::string own = HomeOfTheUser(); !own.empty()) {
        return own + "/.local/state" + kLogName;
    }
    // Asked by the record and by the lock of one updater at a time: said once.
    static std::atomic<bool> told{false};
    if (told.exchange(true)) return {};
    // NOLINTNEXTLINE(cert-err33-c): a word on stderr; there is nothing to do if it fails.
    std::fprintf(stderr,
                 "%s: no record of updates is kept: neither XDG_STATE_HOME nor HOME nor the user "
                 "database names a home folder\n",
                 program_invocation_short_name);
    return {};
}

}  // namespace vk::system
