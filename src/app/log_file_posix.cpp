// The record's file on POSIX. Anyone who can write the state folder (or a wrong link) may have put
// something else at its name: a FIFO would block the open until someone reads it, a link could
// send the record into a file of someone else's choosing, a device's open could have effects of
// its own. Only a regular file reached without a link is written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/update_log.h"

namespace vk::app {

namespace {

bool Append(const std::string& path, const std::string& text, std::string& why, bool mayRotate) {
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
    if (mayRotate && static_cast<std::uintmax_t>(found.st_size) >= kLogRotateBytes) {
        // Only the file just opened is moved aside: another program writing the same record may
        // have done so a moment ago. A rename replaces whatever has the older file's name, a link
        // included, without following it.
        struct stat named {};
        const bool ours = ::lstat(path.c_str(), &named) == 0 && named.st_dev == found.st_dev &&
                          named.st_ino == found.st_ino;
        if (!ours || ::rename(path.c_str(), (path + ".1").c_str()) == 0) {
            ::close(fd);
            return Append(path, text, why, false);
        }
        // The older name cannot be taken (a folder holds it): the record grows on rather than
        // losing its lines.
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

}  // namespace

bool AppendToLogFile(const std::string& path, const std::string& text, std::string& why) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return Append(path, text, why, true);
}

}  // namespace vk::app
