// The record's file on POSIX. Anyone who can write the state folder (or a wrong link) may have put
// something else at its name: a FIFO would block the open until someone reads it, a link could
// send the record into a file of someone else's choosing, a device's open could have effects of
// its own. Only a regular file reached without a link is written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/update_log.h"

namespace vk::app {

bool AppendToLogFile(const std::string& path, const std::string& text, std::string& why) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    struct stat found {};
    if (::lstat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) {
        why = S_ISLNK(found.st_mode) ? "it is a link" : "it is not a regular file";
        return false;
    }
    // Checked once more on what was opened: something may have taken the name meanwhile.
    const int fd = ::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = errno == ELOOP ? "it is a link" : std::generic_category().message(errno);
        return false;
    }
    if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode)) {
        ::close(fd);
        why = "it is not a regular file";
        return false;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + written, text.size() - written);
        if (wrote > 0) {
            written += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno != EINTR) {
            // EFBIG at the file-size limit (SIGXFSZ is ignored), ENOSPC, EIO, ...
            why = std::generic_category().message(errno);
            ::close(fd);
            return false;
        }
    }
    if (::close(fd) != 0 && errno != EINTR) {
        why = std::generic_category().message(errno);
        return false;
    }
    return true;
}

}  // namespace vk::app
