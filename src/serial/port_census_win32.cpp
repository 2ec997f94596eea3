// The COM ports of a Windows machine above the listed ones, from the system's own table of serial
// devices; and the device instance behind a COM name, from the Ports class of the device manager,
// which tells a Bluetooth link (BTHENUM\) from a cable.

// platform_port_win32.h first: see there.
// clang-format off
#include "serial/platform_port_win32.h"
// clang-format on

#include <setupapi.h>

#include <array>
#include <string>
#include <vector>

#include "serial/port_census.h"

namespace vk::serial {
namespace {

// Every serial device's name (\Device\Serial0, \Device\VCP0, \Device\BthModem0, ...) with its COM
// name, written by the drivers as their ports appear.
constexpr char kSerialCommKey[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// The value of a port's hardware key that holds its COM name.
constexpr char kPortNameValue[] = "PortName";
// The device setup class "Ports (COM & LPT)", {4d36e978-e325-11ce-bfc1-08002be10318}.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// A device instance id is at most 200 characters (MAX_DEVICE_ID_LEN); a COM name far less.
constexpr DWORD kInstanceIdSize = 256;
constexpr DWORD kValueSize = 64;

// A REG_SZ value read into `size` bytes at most; empty when it is missing or of another type.
std::string StringValue(HKEY key, const char* name) {
    std::array<char, kValueSize + 1> value{};
    DWORD type = 0;
    DWORD size = kValueSize;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                           &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return std::string(value.data());  // the array's last byte stays 0
}

// Under Wine the table holds every name of Wine's port map, whether its device exists or not, and
// names Wine gave on its own: only a mapped name whose Unix path leads to something other than a
// folder counts (an emulator's pseudo-terminal; a real adapter named in the map).
bool WineNameLeadsToADevice(Win32CommApi& api, const std::string& name) {
    const auto mapped = api.wineMappedPath(name);
    if (!mapped || mapped->empty()) return false;
    using DosFileName = LPWSTR(CDECL*)(LPCSTR);
    const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    const auto toDos = kernel == nullptr ? nullptr
                                         : reinterpret_cast<DosFileName>(reinterpret_cast<void*>(
                                               ::GetProcAddress(kernel, "wine_get_dos_file_name")));
    if (toDos == nullptr) return false;
    const LPWSTR dosPath = toDos(mapped->c_str());
    if (dosPath == nullptr) return false;
    // Wine's attribute calls fail on a device node; its directory listing finds the entry when
    // its target exists, and never one that leads nowhere.
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(dosPath, &found);
    ::HeapFree(::GetProcessHeap(), 0, dosPath);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::vector<std::string> PortsBeyondTheList() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        std::array<char, kInstanceIdSize> device{};
        DWORD deviceSize = static_cast<DWORD>(device.size());
        std::array<char, kValueSize + 1> data{};
        DWORD dataSize = kValueSize;
        DWORD type = 0;
        const LONG status = ::RegEnumValueA(key, index, device.data(), &deviceSize, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data.data()), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) break;
        // A name or value too long for a COM port is no COM port; the next one may be.
        if (status == ERROR_SUCCESS && type == REG_SZ) names.emplace_back(data.data());
    }
    ::RegCloseKey(key);
    std::vector<std::string> beyond = NamesBeyondTheList(names);
    Win32CommApi& api = SystemCommApi();
    if (api.underWine()) {
        std::erase_if(
            beyond, [&api](const std::string& name) { return !WineNameLeadsToADevice(api, name); });
    }
    return beyond;
}

std::optional<std::string> SystemDeviceInstance(const std::string& portName) {
    const HDEVINFO ports = ::SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (ports == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> found;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; !found && ::SetupDiEnumDeviceInfo(ports, index, &device); ++index) {
        const HKEY key =
            ::SetupDiOpenDevRegKey(ports, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE) continue;
        const std::string name = StringValue(key, kPortNameValue);
        ::RegCloseKey(key);
        if (name.empty() || ::lstrcmpiA(name.c_str(), portName.c_str()) != 0) continue;
        std::array<char, kInstanceIdSize> id{};
        if (::SetupDiGetDeviceInstanceIdA(ports, &device, id.data(), static_cast<DWORD>(id.size()),
                                          nullptr)) {
            found = std::string(id.data());
        }
    }
    ::SetupDiDestroyDeviceInfoList(ports);
    return found;
}

}  // namespace vk::serial
