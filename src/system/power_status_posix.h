#pragma once
// What the POSIX power source reads: the kernel's power supplies (Linux's sysfs class), so that
// a test can give it a folder of its own.

#include <string>

namespace vk::system {

inline constexpr char kPowerSupplyDirectory[] = "/sys/class/power_supply";

// True when `directory` shows a battery that discharges and no mains supply online. Any thread.
bool RunningOnBatteryIn(const std::string& directory);

}  // namespace vk::system
