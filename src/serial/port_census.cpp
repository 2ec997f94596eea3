#include "serial/port_census.h"

#include <algorithm>
#include <cctype>

namespace vk::serial {
namespace {

constexpr std::string_view kComPrefix = "COM";
constexpr std::string_view kBluetoothEnumerator = "BTHENUM\\";
constexpr std::string_view kRfcommPrefix = "rfcomm";

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

unsigned PortNumber(std::string_view name) {
    // At most three digits: "COM256".
    constexpr std::size_t kMostDigits = 3;
    if (name.size() <= kComPrefix.size() || name.size() > kComPrefix.size() + kMostDigits ||
        name.substr(0, kComPrefix.size()) != kComPrefix || name[kComPrefix.size()] == '0') {
        return 0;
    }
    unsigned number = 0;
    for (const char digit : name.substr(kComPrefix.size())) {
        if (digit < '0' || digit > '9') return 0;
        number = number * 10 + static_cast<unsigned>(digit - '0');
    }
    return number <= kHighestPortNumber ? number : 0;
}

std::string CanonicalPortName(std::string_view word) {
    std::string upper(word);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return PortNumber(upper) != 0 ? upper : std::string();
}

bool IsDevicePath(std::string_view word) {
    return !word.empty() && word.front() == '/';
}

std::string PortName(unsigned number) {
    return std::string(kComPrefix) + std::to_string(number);
}

std::vector<std::string> ListedPortNames() {
    std::vector<std::string> names;
    for (unsigned n = 1; n <= kListedPorts; ++n) names.push_back(PortName(n));
    return names;
}

std::vector<std::string> NamesBeyondTheList(const std::vector<std::string>& systemNames) {
    std::vector<unsigned> numbers;
    for (const std::string& name : systemNames) {
        const unsigned number = PortNumber(CanonicalPortName(name));
        if (number > kListedPorts) numbers.push_back(number);
    }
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
    if (deviceName.size() <= kRfcommPrefix.size() ||
        deviceName.substr(0, kRfcommPrefix.size()) != kRfcommPrefix) {
        return false;
    }
    return std::all_of(deviceName.begin() + static_cast<std::ptrdiff_t>(kRfcommPrefix.size()),
                       deviceName.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace vk::serial
