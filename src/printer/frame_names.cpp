#include "printer/frame_names.h"

#include <array>
#include <cstring>
#include <utility>

#include "printer/frames.h"

namespace vk::printer {

std::string FrameName(const uint8_t* bytes, std::size_t length) {
    std::array<uint8_t, kTxFrameSize> known{};
    const std::pair<std::size_t (*)(uint8_t*), const char*> queries[] = {
        {BuildIdentityQuery, "identity query"},
        {BuildVersionQuery, "version query"},
        {BuildSpeedQuery, "speed query"},
    };
    for (const auto& [build, name] : queries) {
        const std::size_t size = build(known.data());
        if (size == length && std::memcmp(known.data(), bytes, size) == 0) return name;
    }
    // The others differ in length.
    switch (length) {
        case kEnterUpdateLength:
            return "loader command";
        case kTransferHeaderLength:
            return "transfer header";
        case kDataBlockLength:
            return "data block";
        case kTransferEndLength:
            return "transfer end";
        default:
            return {};
    }
}

}  // namespace vk::printer
