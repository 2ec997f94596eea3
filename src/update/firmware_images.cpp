/*
 * Picks the image to send and derives from it the block count, the padded buffer and the checksum.
 */
#include "update/firmware_images.h"

#include <algorithm>

#include "printer/frames.h"

namespace vk::update {

using printer::kBlockPayloadSize;

const FirmwareImage& SelectImage(uint8_t imageIndex) {
    return SelectImage(FirmwareImages, imageIndex);
}

const FirmwareImage& SelectImage(const FirmwareImage (&images)[2], uint8_t imageIndex) {
    return images[imageIndex == 1 ? 1 : 0];
}

uint32_t BlockCount(uint32_t length) {
    // Nothing is added before the division, so a length near the 32-bit limit cannot wrap; length
    // 0 gives 0 blocks.
    return length / kBlockPayloadSize + (length % kBlockPayloadSize != 0 ? 1 : 0);
}

std::vector<uint8_t> BuildTransferBuffer(const FirmwareImage& image) {
    constexpr uint8_t kFill = 0xFF;
    std::vector<uint8_t> buffer(std::size_t{BlockCount(image.length)} * kBlockPayloadSize, kFill);
    std::copy_n(image.bytes, image.length, buffer.begin());
    return buffer;
}

uint16_t Sum16(const uint8_t* bytes, std::size_t length) {
    uint16_t sum = 0;
    // The cast keeps the sum modulo 65536: 0xFFFF plus 0x02 gives 0x0001.
    for (std::size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    return sum;
}

}  // namespace vk::update
