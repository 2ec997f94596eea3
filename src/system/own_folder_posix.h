#pragma once
// Folders that are the user's alone, for what the program keeps of its own (the record of
// updates, the lock of one updater at a time): made 0700 as the XDG rules ask, and a folder found
// there judged by who owns it and who else may use it.

#include <sys/types.h>

#include <string>

namespace vk::system {

// Makes `folder` and the folders on its way that are missing, each 0700; false with the real
// cause in `why` when one cannot be made or something else than a folder stands on the way.
bool MakeOwnFolders(const std::string& folder, std::string& why);

// Empty when `folder` is a folder that this user owns and in which no one else has the rights of
// `othersMayNot` (mode bits: 077 for none at all, 022 for no writing); else why not, in a
// technician's words.
std::string OwnFolderProblem(const std::string& folder, mode_t othersMayNot);

}  // namespace vk::system
