#pragma once
// What adapter a port is, for a technician's record: the key fact of a CH340, PL2303 or usbser
// problem is which chip and which driver stand behind the COM name. One source per operating
// system tells it (Windows: SetupAPI; Linux: sysfs); the line is written the same on both.

#include <string>

namespace vk::serial {

struct AdapterFacts {
    std::string name;           // Windows: the friendly name; Linux: the USB product
    std::string vendorId;       // four hex digits, "0403"
    std::string productId;      // four hex digits, "6001"
    std::string driver;         // Windows: the driver's service; Linux: the kernel driver
    std::string driverVersion;  // Windows: the installed driver's version
    std::string serialNumber;   // Linux: the USB serial number
};

// The adapter behind the port named `name` ("COM1".."COM256"; on POSIX through the port map, as
// DescribePort resolves it). Empty facts where the system tells nothing (a built-in port without
// a driver entry, a pseudo-terminal, a name that leads nowhere). Any thread; reads only.
AdapterFacts DescribeAdapter(const std::string& name);

// The facts as one line: "FT232R USB UART, 0403:6001, driver ftdi_sio, serial A50285BI";
// "not known" when there are none.
std::string AdapterText(const AdapterFacts& facts);

// The vendor and product of a Windows hardware id ("USB\VID_0403&PID_6001&REV_0600",
// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"), upper-case hex; false when it names none.
bool VendorProductFromHardwareId(const std::string& id, AdapterFacts& facts);

}  // namespace vk::serial
