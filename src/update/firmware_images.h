#pragma once
// The two firmware images carried inside the program, and what a transfer derives from one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vk::update {

// The version of the carried images.
inline constexpr char TargetVersion[] = "01.21.06";

struct FirmwareImage {
    const uint8_t* bytes;
    uint32_t length;
};

// The table of carried images, present for the whole run.
extern const FirmwareImage FirmwareImages[2];

// The SHA-256 of each carried image, 64 lower-case hex digits, taken from the image files when the
// program was built: what a technician compares with the firmware he was given.
extern const char FirmwareImageSha256[2][65];

// True when the build carries the sample images of firmware/ rather than supplied ones.
extern const bool kSampleImages;

// 1 selects image 1, any other value image 0.
const FirmwareImage& SelectImage(uint8_t imageIndex);
// The same rule over another table of two images (tests carry their own).
const FirmwareImage& SelectImage(const FirmwareImage (&images)[2], uint8_t imageIndex);

// Length divided by the payload size, rounded up.
uint32_t BlockCount(uint32_t length);

// The image followed by 0xFF up to whole blocks.
std::vector<uint8_t> BuildTransferBuffer(const FirmwareImage& image);

// Every byte added as unsigned, low 16 bits kept.
uint16_t Sum16(const uint8_t* bytes, std::size_t length);

}  // namespace vk::update
