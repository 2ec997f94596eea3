// The record's file on Windows: appended through the C++ library.

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/update_log.h"

namespace vk::app {

bool AppendToLogFile(const std::string& path, const std::string& text, std::string& why) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << text;
    out.flush();
    if (!out) why = "it cannot be opened or written";
    return static_cast<bool>(out);
}

}  // namespace vk::app
