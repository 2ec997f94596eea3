// Where the record of updates lives on Windows: the user's local application data.

#include <cstdlib>
#include <string>

#include "app/update_log.h"

namespace vk::app {

std::string DefaultUpdateLogPath() {
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr || local[0] == '\0') return {};
    return std::string(local) + "\\vk540-updater\\updates.log";
}

}  // namespace vk::app
