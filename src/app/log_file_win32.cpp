// The record's file on Windows: appended through the C++ library.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/update_log.h"

namespace vk::app {

bool AppendToLogFile(const std::string& path, const std::string& text, std::string& why) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::error_code noSize;
    const std::uintmax_t size = std::filesystem::file_size(path, noSize);
    if (!noSize && size >= kLogRotateBytes) {
        // The older file goes first: a rename onto an existing file may fail here.
        std::filesystem::remove(path + ".1", ignored);
        std::filesystem::rename(path, path + ".1", ignored);
    }
    // A line cut by a full disk must not take the next one into it.
    std::ifstream last(path, std::ios::binary | std::ios::ate);
    const bool cut =
        last && last.tellg() > 0 && last.seekg(-1, std::ios::end) && last.get() != '\n';
    last.close();
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (cut) out << '\n';
    out << text;
    out.flush();
    if (!out) why = "it cannot be opened or written";
    return static_cast<bool>(out);
}

}  // namespace vk::app
