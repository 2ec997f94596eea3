#include "system/power_status_win32.h"

#include "system/power_status.h"

namespace vk::system {
namespace {

// ACLineStatus and BatteryFlag as SYSTEM_POWER_STATUS documents them.
constexpr BYTE kAcLineOffline = 0;
constexpr BYTE kBatteryFlagNoBattery = 128;
constexpr BYTE kBatteryFlagUnknown = 255;

}  // namespace

bool OnBatteryPower(const SYSTEM_POWER_STATUS& status) {
    // 255, the unknown status, sets the no-battery bit too: only a known flag can say "none".
    const bool noBattery = status.BatteryFlag != kBatteryFlagUnknown &&
                           (status.BatteryFlag & kBatteryFlagNoBattery) != 0;
    return status.ACLineStatus == kAcLineOffline && !noBattery;
}

bool RunningOnBattery() {
    SYSTEM_POWER_STATUS status{};
    return ::GetSystemPowerStatus(&status) != FALSE && OnBatteryPower(status);
}

}  // namespace vk::system
