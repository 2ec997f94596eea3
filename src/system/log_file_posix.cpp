// The record's file on POSIX. Anyone who can write the state folder (or a wrong link) may have put
// something else at its name: a FIFO would block the open until someone reads it, a link could
// send the record into a file of someone else's choosing, a device's open could have effects of
// its own. Only a regular file reached without a link is written, and only one of a single name: a
// hard link made by someone who may write the folder would have the record grow a file of theirs.
// What this program creates is its user's alone (folders 0700 as the XDG rules ask, the file 0600):
// the record names the machine's ports and printers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "system/own_folder_posix.h"
#include "system/update_log.h"

namespace vk::system {

namespace {

constexpr mode_t kFileMode = 0600;

std::string Cause(int error) {
    return std::generic_category().message(error);
}

// True when the record's last byte ends a line (or it is empty); a line cut by a write limit or a
// full disk must not take the next line into it.
bool EndsWithALine(int fd, off_t size) {
    char last = '\n';
    return size == 0 || ::pread(fd, &last, 1, size - 1) != 1 || last == '\n';
}

bool Append(const std::string& path, const std::string& text, std::string& why, bool mayRotate) {
    struct stat found {};
    if (::lstat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) {
        why = S_ISLNK(found.st_mode) ? "it is a link" : "it is not a regular file";
        return false;
    }
    if (found.st_nlink > 1) {
        why = "it has other names (a hard link)";
        return false;
    }
    // Checked once more on what was opened: something may have taken the name meanwhile.
    const int fd = ::open(
        path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
        kFileMode);
    if (fd < 0) {
        why = errno == ELOOP ? "it is a link" : Cause(errno);
        return false;
    }
    if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode) || found.st_nlink > 1) {
        ::close(fd);
        why = S_ISREG(found.st_mode) ? "it has other names (a hard link)"
                                     : "it is not a regular file";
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
    const std::string line = EndsWithALine(fd, found.st_size) ? text : '\n' + text;
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t wrote = ::write(fd, line.data() + written, line.size() - written);
        if (wrote > 0) {
            written += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno != EINTR) {
            // EFBIG at the file-size limit (SIGXFSZ is ignored), ENOSPC, EIO, ...
            why = Cause(errno);
            ::close(fd);
            return false;
        }
    }
    if (::close(fd) != 0 && errno != EINTR) {
        why = Cause(errno);
        return false;
    }
    return true;
}

}  // namespace

bool AppendToLogFile(const std::string& path, const std::string& text, std::string& why) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeOwnFolders(path.substr(0, slash), why)) {
        return false;
    }
    return Append(path, text, why, true);
}

}  // namespace vk::system
