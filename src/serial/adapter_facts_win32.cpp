// The adapter behind a COM name on Windows, from SetupAPI: the device of the Ports class whose
// hardware key holds that PortName gives its friendly name ("USB-SERIAL CH340 (COM5)"), its
// hardware id (the USB vendor and product), its service (the driver: CH341SER_A64, FTDIBUS,
// usbser, Ser2pl64, BTHMODEM) and, in its software key, the installed driver's version. Only
// reads: nothing here opens the port.

#include <windows.h>
// After windows.h, which they need.
#include <setupapi.h>

#include <cwctype>
#include <string>
#include <vector>

#include "base/utf16_win32.h"
#include "serial/adapter_facts.h"

namespace vk::serial {
namespace {

// The Ports (COM & LPT) device class, GUID_DEVCLASS_PORTS of devguid.h.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// A text a registry value or device property holds, without the terminating nulls a REG_SZ may
// or may not carry; a REG_MULTI_SZ gives its first string.
std::wstring TextOf(const std::vector<BYTE>& bytes, DWORD size) {
    const auto* chars = reinterpret_cast<const wchar_t*>(bytes.data());
    std::wstring text(chars, size / sizeof(wchar_t));
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return text;
}

std::wstring RegistryText(HKEY key, const wchar_t* value) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
        return {};
    }
    std::vector<BYTE> bytes(size + sizeof(wchar_t));
    if (::RegQueryValueExW(key, value, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    return TextOf(bytes, size);
}

std::wstring PropertyText(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD size = 0;
    ::SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, nullptr, 0, &size);
    if (size == 0 || (type != REG_SZ && type != REG_MULTI_SZ)) return {};
    std::vector<BYTE> bytes(size + sizeof(wchar_t));
    if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, bytes.data(), size,
                                             &size)) {
        return {};
    }
    return TextOf(bytes, size);
}

// The value of a device's hardware (DIREG_DEV) or software (DIREG_DRV) key.
std::wstring DeviceKeyText(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD keyType,
                           const wchar_t* value) {
    const HKEY key =
        ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, keyType, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE || key == nullptr) return {};
    std::wstring text = RegistryText(key, value);
    ::RegCloseKey(key);
    return text;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i])) return false;
    }
    return true;
}

}  // namespace

AdapterFacts DescribeAdapter(const std::string& name) {
    AdapterFacts facts;
    const HDEVINFO devices = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return facts;
    const std::wstring wanted = base::Wide(name);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        if (!SameName(DeviceKeyText(devices, device, DIREG_DEV, L"PortName"), wanted)) continue;
        facts.name = base::Utf8(PropertyText(devices, device, SPDRP_FRIENDLYNAME));
        VendorProductFromHardwareId(base::Utf8(PropertyText(devices, device, SPDRP_HARDWAREID)),
                                    facts);
        facts.driver = base::Utf8(PropertyText(devices, device, SPDRP_SERVICE));
        facts.driverVersion =
            base::Utf8(DeviceKeyText(devices, device, DIREG_DRV, L"DriverVersion"));
        break;
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return facts;
}

}  // namespace vk::serial
