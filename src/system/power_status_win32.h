#pragma once
// The reading of the system's power status on Windows, apart from the call that makes it.

#include <windows.h>

namespace vk::system {

// True when `status` says the computer runs on its battery: the AC line is off. An unknown AC
// line, or a system that has no battery, counts as mains power.
bool OnBatteryPower(const SYSTEM_POWER_STATUS& status);

}  // namespace vk::system
