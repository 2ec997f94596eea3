// The power source on Linux: the kernel's power supplies. A notebook on battery shows a supply of
// type "Battery" whose status is "Discharging", and no supply of type "Mains" online; a desktop
// shows no battery at all. Where the folder is missing (another system) nothing tells: mains.

#include "system/power_status_posix.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "system/power_status.h"

namespace vk::system {
namespace {

// The first word of a small sysfs file; empty when it cannot be read.
std::string ReadWord(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

}  // namespace

bool RunningOnBatteryIn(const std::string& directory) {
    std::error_code error;
    bool discharging = false;
    for (const auto& supply : std::filesystem::directory_iterator(directory, error)) {
        const std::string type = ReadWord(supply.path() / "type");
        if (type == "Mains" && ReadWord(supply.path() / "online") == "1") return false;
        // A wireless mouse's or keyboard's battery ("scope" Device) is not the computer's.
        if (type == "Battery" && ReadWord(supply.path() / "scope") != "Device" &&
            ReadWord(supply.path() / "status") == "Discharging") {
            discharging = true;
        }
    }
    return discharging;
}

bool RunningOnBattery() {
    return RunningOnBatteryIn(kPowerSupplyDirectory);
}

}  // namespace vk::system
