// The images this executable carries. Built twice: with the stock-size samples (or the images a
// release supplies) and with the small samples for quick end-to-end runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>

#include "update/firmware_images.h"

namespace vk::update {
namespace {

constexpr uint32_t kSampleLengths[2] = {VK_EXPECTED_SAMPLE_LENGTHS};

TEST(CarriedImages, SamplesAreMarkedAndDiffer) {
    if (!kSampleImages) GTEST_SKIP() << "this build carries supplied images";
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        const FirmwareImage& image = FirmwareImages[n];
        ASSERT_EQ(image.length, kSampleLengths[n]);
        const std::string marker = "VK540 SAMPLE IMAGE " + std::to_string(n) + " - NOT A FIRMWARE";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.bytes), marker.size()), marker);
    }
    const uint32_t shorter = std::min(FirmwareImages[0].length, FirmwareImages[1].length);
    const uint32_t differing = static_cast<uint32_t>(std::inner_product(
        FirmwareImages[0].bytes, FirmwareImages[0].bytes + shorter, FirmwareImages[1].bytes, 0u,
        std::plus<>(), [](uint8_t a, uint8_t b) { return a != b ? 1u : 0u; }));
    EXPECT_GT(differing, shorter / 2);  // pseudo-random after the marker, not a copy
}

TEST(CarriedImages, FitTheTransfer) {
    for (const FirmwareImage& image : FirmwareImages) {
        EXPECT_GT(image.length, 0u);
        EXPECT_LE(BlockCount(image.length), 65535u);
    }
}

}  // namespace
}  // namespace vk::update
