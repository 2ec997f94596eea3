#pragma once
// Where a port name ("COM1".."COM256") lives on this machine. A symlink with the port's name in the
// port directory wins, so a technician (or a test) can point any name at any terminal device;
// otherwise the listed names (port_names.h) take the usual device of their number, and the names
// above have none.

#include <optional>
#include <string>

namespace vk::serial {

// $XDG_CONFIG_HOME/vk540-updater/ports, or ~/.config/vk540-updater/ports when XDG_CONFIG_HOME is
// unset or not absolute. Empty when neither variable gives a directory.
std::string PortMapDirectory();

// How a name was looked up in the port map.
enum class PortLookup {
    Mapped,      // the map has an entry of that name (a link that may lead nowhere)
    Usual,       // the map surely has no such entry, or there is no map: the usual device
    NotAName,    // not one of COM1..COM256, or one above the listed ones that the map does not name
    Unreadable,  // the map cannot tell: a folder on its way dangles, is no folder, may not be
                 // searched, or its name is too long
};

struct PortPath {
    PortLookup lookup = PortLookup::NotAName;
    std::string path;  // the device path for Mapped and Usual; empty otherwise
};

// Looks `name` up without opening anything (only lstat and stat along the map's path). Only a
// name surely absent from a map that can be read, or a map that does not exist at all, takes the
// usual device: a map we cannot read could hide a link that was meant to win, and must never let
// the machine's own port of that number through. The path need not exist.
// Reads the environment on every call. Thread-safe as long as nobody changes the environment.
PortPath LookUpPort(const std::string& name);

// The device path of LookUpPort for Mapped and Usual; nothing otherwise.
std::optional<std::string> ResolvePortPath(const std::string& name);

}  // namespace vk::serial
