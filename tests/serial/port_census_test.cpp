// The rules on port names and on what the system's tables hold, without the system: which words
// name a port, which of the system's COM names lie beyond the window's list, and which devices
// are Bluetooth links whose far end keeps its own speed.

#include "serial/port_census.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk::serial {
namespace {

TEST(PortNames, OnlyComAndANumberFromOneTo256AreAName) {
    const std::pair<const char*, unsigned> cases[] = {
        {"COM1", 1},    {"COM8", 8},  {"COM9", 9},  {"COM12", 12},   {"COM256", 256}, {"COM257", 0},
        {"COM0", 0},    {"COM01", 0}, {"COM", 0},   {"com1", 0},     {"COM1 ", 0},    {"COM1x", 0},
        {"COM1000", 0}, {"LPT1", 0},  {"COM-1", 0}, {"/dev/tty", 0}, {"", 0},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(PortNumber(name), number) << name;
    EXPECT_EQ(CanonicalPortName("com12"), "COM12");
    EXPECT_EQ(CanonicalPortName("Com256"), "COM256");
    EXPECT_EQ(CanonicalPortName("com257"), "");
    EXPECT_EQ(ListedPortNames(), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5",
                                                           "COM6", "COM7", "COM8"}));
}

TEST(PortNames, TheNamesBeyondTheListAreEachNamedOnceInTheirOrder) {
    EXPECT_EQ(NamesBeyondTheList({"COM3", "COM12", "com9", "COM100", "COM12", "COM8", "COM10",
                                  "\\Device\\Serial0", "COM300", "", "COM1"}),
              (std::vector<std::string>{"COM9", "COM10", "COM12", "COM100"}));
    EXPECT_TRUE(NamesBeyondTheList({"COM1", "COM4"}).empty());
}

TEST(PortNames, ABluetoothLinkIsKnownByItsEnumeratorOrItsDeviceName) {
    EXPECT_TRUE(IsBluetoothInstance("BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG"));
    EXPECT_TRUE(IsBluetoothInstance("bthenum\\{00001101}"));
    EXPECT_FALSE(IsBluetoothInstance("USB\\VID_0403&PID_6001\\A50285BI"));
    EXPECT_FALSE(IsBluetoothInstance("ACPI\\PNP0501\\1"));
    EXPECT_FALSE(IsBluetoothInstance("BTHENU"));
    EXPECT_TRUE(IsRfcommName("rfcomm0"));
    EXPECT_TRUE(IsRfcommName("rfcomm12"));
    EXPECT_FALSE(IsRfcommName("rfcomm"));
    EXPECT_FALSE(IsRfcommName("ttyUSB0"));
    EXPECT_FALSE(IsRfcommName("rfcommX"));
}

}  // namespace
}  // namespace vk::serial
