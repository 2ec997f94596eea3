/*
 * Converts between COM names and their numbers, with 0 or an empty string meaning no valid name.
 * The strict parser alone decides validity: the any-case form capitalises its word and then asks
 * it.
 */
#include "serial/port_names.h"

#include <algorithm>
#include <cctype>

namespace vk::serial {
namespace {

constexpr std::string_view kComPrefix = "COM";

}  // namespace

unsigned PortNumber(std::string_view name) {
    // At most three digits: "COM256".
    constexpr std::size_t kMostDigits = 3;
    // The length is tested first, so the index after the prefix exists. Refusing a leading 0 gives
    // each number one spelling and leaves 0 free to mean failure.
    if (name.size() <= kComPrefix.size() || name.size() > kComPrefix.size() + kMostDigits ||
        name.substr(0, kComPrefix.size()) != kComPrefix || name[kComPrefix.size()] == '0') {
        return 0;
    }
    unsigned number = 0;
    for (const char digit : name.substr(kComPrefix.size())) {
        if (digit < '0' || digit > '9') return 0;
        number = number * 10 + static_cast<unsigned>(digit - '0');
    }
    // Three digits give at most 999, so the sum cannot overflow; COM257 is refused only here.
    return number <= kHighestPortNumber ? number : 0;
}

std::string CanonicalPortName(std::string_view word) {
    std::string upper(word);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return PortNumber(upper) != 0 ? upper : std::string();
}

std::string PortName(unsigned number) {
    return std::string(kComPrefix) + std::to_string(number);
}

std::vector<std::string> ListedPortNames() {
    std::vector<std::string> names;
    for (unsigned n = 1; n <= kListedPorts; ++n) names.push_back(PortName(n));
    return names;
}

}  // namespace vk::serial
