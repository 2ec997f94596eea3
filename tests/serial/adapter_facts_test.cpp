// What the record says of the adapter behind a port: read from a sysfs tree laid out as the kernel
// lays out a usb-serial port, a CDC-ACM device and a built-in UART, and the line both systems
// write from the facts.

#include "serial/adapter_facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "serial/adapter_facts_posix.h"

namespace vk::serial {
namespace {

namespace fs = std::filesystem;

class FakeSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::path(::testing::TempDir()) / ("vk540-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(sys() / "class" / "tty");
        fs::create_directories(dev());
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path sys() const { return m_root / "sys"; }
    fs::path dev() const { return m_root / "dev"; }

    static void Write(const fs::path& file, const std::string& text) {
        std::ofstream(file) << text << "\n";
    }
    // A USB device at `usb` (under sys/devices) with its descriptors.
    fs::path UsbDevice(const std::string& usb, const std::string& vendor,
                       const std::string& product, const std::string& name,
                       const std::string& serial) {
        const fs::path folder = sys() / "devices/pci0000:00/0000:00:14.0/usb1" / usb;
        fs::create_directories(folder);
        Write(folder / "idVendor", vendor);
        Write(folder / "idProduct", product);
        Write(folder / "product", name);
        if (!serial.empty()) Write(folder / "serial", serial);
        return folder;
    }
    // The tty NAME whose device is `device`, served by the kernel driver `driver`, and its node.
    void Tty(const std::string& name, const fs::path& device, const std::string& driver) {
        fs::create_directories(device);
        const fs::path drivers = sys() / "bus/usb/drivers" / driver;
        fs::create_directories(drivers);
        fs::create_directory_symlink(drivers, device / "driver");
        fs::create_directories(sys() / "class/tty" / name);
        fs::create_directory_symlink(device, sys() / "class/tty" / name / "device");
        Write(dev() / name, "");
    }

    fs::path m_root;
};

TEST_F(FakeSysfs, AUsbSerialPortNamesItsDriverAndTheUsbDeviceAboveIt) {
    const fs::path usb = UsbDevice("1-2", "0403", "6001", "FT232R USB UART", "A50285BI");
    Tty("ttyUSB0", usb / "1-2:1.0" / "ttyUSB0", "ftdi_sio");
    // Reached through a link, as the port map's link or /dev/serial/by-id lead to it.
    fs::create_symlink(dev() / "ttyUSB0", dev() / "usb-FTDI_FT232R-if00-port0");

    const AdapterFacts facts =
        AdapterFactsFromSysfs(sys().string(), (dev() / "usb-FTDI_FT232R-if00-port0").string());
    EXPECT_EQ(AdapterText(facts), "FT232R USB UART, 0403:6001, driver ftdi_sio, serial A50285BI");
}

TEST_F(FakeSysfs, ACdcAcmDeviceWithoutSerialNumber) {
    const fs::path usb = UsbDevice("1-4", "1a86", "55d4", "USB Single Serial", "");
    Tty("ttyACM0", usb / "1-4:1.0", "cdc_acm");
    EXPECT_EQ(AdapterText(AdapterFactsFromSysfs(sys().string(), (dev() / "ttyACM0").string())),
              "USB Single Serial, 1a86:55d4, driver cdc_acm");
}

TEST_F(FakeSysfs, ABuiltInPortHasADriverAndNoUsbDevice) {
    Tty("ttyS0", sys() / "devices/pnp0/00:01", "serial");
    EXPECT_EQ(AdapterText(AdapterFactsFromSysfs(sys().string(), (dev() / "ttyS0").string())),
              "driver serial");
}

TEST_F(FakeSysfs, ATerminalSysfsDoesNotKnowIsNotKnown) {
    Write(dev() / "pts-3", "");
    // A tty entry without a device (a virtual terminal, a Bluetooth link), and none at all.
    fs::create_directories(sys() / "class/tty/rfcomm0");
    Write(dev() / "rfcomm0", "");
    EXPECT_EQ(AdapterText(AdapterFactsFromSysfs(sys().string(), (dev() / "pts-3").string())),
              "not known");
    EXPECT_EQ(AdapterText(AdapterFactsFromSysfs(sys().string(), (dev() / "rfcomm0").string())),
              "not known");
}

TEST(HardwareId, GivesTheVendorAndProductOfEachBusesSpelling) {
    struct Case {
        const char* id;
        const char* vendorProduct;  // empty: none
    };
    for (const Case& c :
         {Case{"USB\\VID_0403&PID_6001&REV_0600", "0403:6001"},
          Case{"FTDIBUS\\VID_0403+PID_6015+DN01ABCDA\\0000", "0403:6015"},
          Case{"usb\\vid_1a86&pid_7523", "1A86:7523"},
          Case{"BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002", ""},
          Case{"ACPI\\PNP0501", ""}, Case{"USB\\VID_04", ""}, Case{"USB\\VID_04G3&PID_6001", ""}}) {
        AdapterFacts facts;
        const bool found = VendorProductFromHardwareId(c.id, facts);
        EXPECT_EQ(found ? facts.vendorId + ":" + facts.productId : "", c.vendorProduct) << c.id;
    }
}

}  // namespace
}  // namespace vk::serial
