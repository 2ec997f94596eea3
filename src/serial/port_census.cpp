/*
 * Judges device names by their text alone, without asking the system. Raw COM names are reduced to
 * numbers through port_names.h, filtered and rebuilt as names, while Bluetooth links are told by
 * how an instance id or terminal name begins.
 */
#include "serial/port_census.h"

#include <algorithm>
#include <cctype>

namespace vk::serial {
namespace {

constexpr std::string_view kBluetoothEnumerator = "BTHENUM\\";
constexpr std::string_view kRfcommPrefix = "rfcomm";

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // toupper is undefined for a negative char, hence the casts.
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsDevicePath(std::string_view word) {
    return !word.empty() && word.front() == '/';
}

std::vector<std::string> NamesBeyondTheList(const std::vector<std::string>& systemNames) {
    std::vector<unsigned> numbers;
    for (const std::string& name : systemNames) {
        // A word that is no port name becomes empty, then 0, and so drops out below together with
        // COM1 to COM8.
        const unsigned number = PortNumber(CanonicalPortName(name));
        if (number > kListedPorts) numbers.push_back(number);
    }
    // unique removes only neighbouring repeats, so the sort must come first; by number COM9
    // precedes COM10, which text order would reverse.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<std::string> names;
    names.reserve(numbers.size());
    for (const unsigned number : numbers) names.push_back(PortName(number));
    return names;
}

bool IsBluetoothInstance(std::string_view instanceId) {
    return StartsWithIgnoringCase(instanceId, kBluetoothEnumerator);
}

bool IsRfcommName(std::string_view deviceName) {
    // The bare prefix is refused here, because all_of over no characters is true.
    if (deviceName.size() <= kRfcommPrefix.size() ||
        deviceName.substr(0, kRfcommPrefix.size()) != kRfcommPrefix) {
        return false;
    }
    return std::all_of(deviceName.begin() + static_cast<std::ptrdiff_t>(kRfcommPrefix.size()),
                       deviceName.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace vk::serial
