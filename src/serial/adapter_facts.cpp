// The adapter's facts as a line, and a hardware id read, the same on every system.

#include "serial/adapter_facts.h"

#include <cctype>
#include <cstddef>

namespace vk::serial {
namespace {

// The four hex digits after `key` in `id`, matched without regard to case; empty when absent.
std::string HexAfter(const std::string& id, const char* key) {
    std::string upper;
    for (const char c : id) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string wanted(key);
    const std::size_t at = upper.find(wanted);
    constexpr std::size_t kDigits = 4;
    if (at == std::string::npos || at + wanted.size() + kDigits > upper.size()) return {};
    std::string digits = upper.substr(at + wanted.size(), kDigits);
    for (const char c : digits) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return {};
    }
    return digits;
}

}  // namespace

bool VendorProductFromHardwareId(const std::string& id, AdapterFacts& facts) {
    const std::string vendor = HexAfter(id, "VID_");
    const std::string product = HexAfter(id, "PID_");
    if (vendor.empty() || product.empty()) return false;
    facts.vendorId = vendor;
    facts.productId = product;
    return true;
}

std::string AdapterText(const AdapterFacts& facts) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += ", ";
        text += part;
    };
    add(facts.name);
    if (!facts.vendorId.empty()) add(facts.vendorId + ":" + facts.productId);
    if (!facts.driver.empty()) {
        add("driver " + facts.driver +
            (facts.driverVersion.empty() ? "" : " " + facts.driverVersion));
    }
    if (!facts.serialNumber.empty()) add("serial " + facts.serialNumber);
    return text.empty() ? "not known" : text;
}

}  // namespace vk::serial
