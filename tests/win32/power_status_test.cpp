// The reading of the system's power status: only an AC line the system knows to be off counts as
// running on battery.

#include <gtest/gtest.h>

#include "system/power_status_win32.h"

namespace vk::system {
namespace {

struct PowerCase {
    const char* name;
    BYTE acLine;
    BYTE batteryFlag;
    bool onBattery;
};

TEST(PowerStatusTest, OnlyAnAcLineKnownToBeOffIsBatteryPower) {
    const PowerCase cases[] = {
        {"a notebook unplugged, battery high", 0, 1, true},
        {"a notebook unplugged, battery between low and high", 0, 0, true},
        {"a notebook unplugged, battery critical", 0, 2 | 4, true},
        {"a notebook unplugged whose battery flags cannot be read", 0, 255, true},
        {"a notebook on mains power, charging", 1, 8, false},
        {"a desktop on mains power without a battery", 1, 128, false},
        {"an AC line the system cannot read", 255, 1, false},
        {"nothing the system can read", 255, 255, false},
        {"an AC line off on a system without a battery", 0, 128, false},
    };
    for (const auto& c : cases) {
        SYSTEM_POWER_STATUS status{};
        status.ACLineStatus = c.acLine;
        status.BatteryFlag = c.batteryFlag;
        status.BatteryLifePercent = 255;
        EXPECT_EQ(OnBatteryPower(status), c.onBattery) << c.name;
    }
}

}  // namespace
}  // namespace vk::system
