// Where the record of updates lives on a POSIX desktop: the XDG state folder.

#include <cstdlib>
#include <string>

#include "app/update_log.h"

namespace vk::app {

std::string DefaultUpdateLogPath() {
    constexpr char kLogName[] = "/vk540-updater/updates.log";
    // A relative XDG_STATE_HOME is to be ignored, as the XDG rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + kLogName;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state" + kLogName;
    return {};
}

}  // namespace vk::app
