#pragma once
// Where a port name ("COM1".."COM8") lives on this machine. A symlink with the port's name in the
// port directory wins, so a technician (or a test) can point any name at any terminal device;
// otherwise the usual device of that number is taken.

#include <optional>
#include <string>

namespace vk::serial {

// $XDG_CONFIG_HOME/vk540-updater/ports, or ~/.config/vk540-updater/ports when XDG_CONFIG_HOME is
// unset or not absolute. Empty when neither variable gives a directory.
std::string PortMapDirectory();

// The device path for `name`; nothing for names other than COM1..COM8, and nothing when the port
// directory cannot tell whether it maps `name` (no permission, not a folder, a path too long):
// only a name surely absent from it takes the usual device. The path need not exist.
// Reads the environment on every call. Thread-safe as long as nobody changes the environment.
std::optional<std::string> ResolvePortPath(const std::string& name);

}  // namespace vk::serial
