/*
 * Creates a folder path level by level, and judges a folder already there by its type, owner and
 * mode bits. Creation accepts existing folders whatever their owner or mode, so a caller that
 * needs privacy runs the check afterwards. Both give the cause as text, where empty from the check
 * means no problem.
 */
#include "system/own_folder_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace vk::system {

namespace {
constexpr mode_t kOwnFolderMode = 0700;
}  // namespace

bool MakeOwnFolders(const std::string& folder, std::string& why) {
    // For "/a/b" the steps are "/a", then "/a/b" when no slash is left; a step ending in a slash
    // repeats the one before and is skipped.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string step = folder.substr(0, end);
        if (!step.empty() && step.back() != '/' && ::mkdir(step.c_str(), kOwnFolderMode) != 0) {
            const int error = errno;
            struct stat found {};
            if (error != EEXIST) {
                why = "its folder " + step +
                      " cannot be made: " + std::generic_category().message(error);
                return false;
            }
            if (::stat(step.c_str(), &found) != 0 || !S_ISDIR(found.st_mode)) {
                why = step + " is not a folder";
                return false;
            }
        }
        if (end == std::string::npos) return true;
    }
}

std::string OwnFolderProblem(const std::string& folder, mode_t othersMayNot) {
    struct stat found {};
    if (::stat(folder.c_str(), &found) != 0) {
        return folder + ": " + std::generic_category().message(errno);
    }
    if (!S_ISDIR(found.st_mode)) return folder + " is not a folder";
    if (found.st_uid != ::geteuid()) {
        return folder + " belongs to another user (uid " + std::to_string(found.st_uid) + ")";
    }
    // Mode 0755 passes a mask of 022 but fails 077, which leaves 055.
    if ((found.st_mode & othersMayNot) != 0) {
        char mode[8];
        // NOLINTNEXTLINE(cert-err33-c): four octal digits fit.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(found.st_mode & 07777));
        return folder + " may be used by others (mode " + mode + ")";
    }
    return {};
}

}  // namespace vk::system
