// The adapter behind a port on Linux, from sysfs: /sys/class/tty/NAME/device is the tty's device
// (the USB interface for ttyACM, the usb-serial port for ttyUSB), whose driver link names the
// kernel driver (cdc_acm, ftdi_sio, ch341-uart, pl2303, cp210x); the USB device that carries it
// is the first folder above with an idVendor.

#include "serial/adapter_facts_posix.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "serial/platform_port.h"

namespace vk::serial {
namespace {

namespace fs = std::filesystem;

// An attribute's first line; sysfs attributes of interest are one short line each.
std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    constexpr std::size_t kLongest = 128;  // a product name or serial number is far shorter
    if (line.size() > kLongest) line.resize(kLongest);
    return line;
}

}  // namespace

AdapterFacts AdapterFactsFromSysfs(const std::string& sysRoot, const std::string& device) {
    AdapterFacts facts;
    std::error_code error;
    const fs::path devicePath = fs::canonical(device, error);
    const std::string name = (error ? fs::path(device) : devicePath).filename().string();
    if (name.empty()) return facts;
    const fs::path root = fs::canonical(sysRoot, error);
    if (error) return facts;
    const fs::path ttyDevice = fs::canonical(root / "class" / "tty" / name / "device", error);
    if (error) return facts;  // a pseudo-terminal, a Bluetooth link, a name that is no tty
    const fs::path driver = fs::canonical(ttyDevice / "driver", error);
    if (!error) facts.driver = driver.filename().string();
    // Up to the tree's root, never past it.
    for (fs::path folder = ttyDevice; folder != root && folder.has_relative_path();
         folder = folder.parent_path()) {
        if (!fs::exists(folder / "idVendor", error)) continue;
        facts.vendorId = Attribute(folder / "idVendor");
        facts.productId = Attribute(folder / "idProduct");
        facts.name = Attribute(folder / "product");
        facts.serialNumber = Attribute(folder / "serial");
        break;
    }
    return facts;
}

AdapterFacts DescribeAdapter(const std::string& name) {
    const std::string device = DescribePort(name);
    if (device.empty() || device.front() != '/') return {};
    return AdapterFactsFromSysfs("/sys", device);
}

}  // namespace vk::serial
