// Whether the computer runs on battery, from the kernel's power supplies as a notebook, a desktop
// and a notebook on mains show them.

#include "system/power_status_posix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vk::system {
namespace {

// A supply: its folder name and its files.
using Supply = std::pair<std::string, std::map<std::string, std::string>>;

// One machine: the supplies its folder shows and the answer expected for them. The name also
// becomes part of the test's name and of its folder, so it must be unique and made of letters and
// digits.
struct PowerCase {
    std::string name;
    std::vector<Supply> supplies;
    bool onBattery;
};
void PrintTo(const PowerCase& c, std::ostream* os) {
    *os << c.name;
}

class PowerSupplies : public testing::TestWithParam<PowerCase> {};

// Builds the supplies as a folder tree, one folder each and one file per attribute, such as
// BAT0/status holding "Discharging", and passes the root of that tree to the function under test.
TEST_P(PowerSupplies, TellWhetherTheComputerRunsOnItsBattery) {
    const std::filesystem::path root =
        std::filesystem::path(::testing::TempDir()) / ("vk540-power-" + GetParam().name);
    // A supply left by an earlier run would change the answer. The root is then made even for a
    // case without supplies, which tests an empty folder, not a missing one.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& [folder, files] : GetParam().supplies) {
        std::filesystem::create_directories(root / folder);
        // The stream is a temporary, so each file is closed and complete before the folder is
        // read.
        for (const auto& [file, text] : files) std::ofstream(root / folder / file) << text << "\n";
    }
    EXPECT_EQ(RunningOnBatteryIn(root.string()), GetParam().onBattery);
}

const Supply kMainsOnline{"AC", {{"type", "Mains"}, {"online", "1"}}};
const Supply kMainsOffline{"AC", {{"type", "Mains"}, {"online", "0"}}};
const Supply kDischarging{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}};
const Supply kCharging{"BAT0", {{"type", "Battery"}, {"status", "Charging"}}};
// Discharging like the notebook's battery; its scope "Device" is what sets it apart.
const Supply kMouse{"hidpp_battery_0",
                    {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}}};

INSTANTIATE_TEST_SUITE_P(
    Power, PowerSupplies,
    testing::Values(PowerCase{"NotebookOnBattery", {kMainsOffline, kDischarging}, true},
                    PowerCase{"NotebookOnMains", {kMainsOnline, kCharging}, false},
                    // A wireless mouse's battery says nothing of the computer's own supply.
                    PowerCase{"DesktopWithAWirelessMouse", {kMainsOnline, kMouse}, false},
                    PowerCase{"DesktopWithoutSupplies", {}, false},
                    PowerCase{"DesktopWithOnlyAWirelessMouse", {kMouse}, false},
                    PowerCase{"BatteryWithoutMainsSupply", {kDischarging}, true}),
    [](const auto& info) { return info.param.name; });

// A folder that is not there gives the same answer as an empty one: not on battery.
TEST(PowerSuppliesMissing, CountAsMains) {
    EXPECT_FALSE(RunningOnBatteryIn(::testing::TempDir() + "vk540-no-such-folder"));
}

}  // namespace
}  // namespace vk::system
