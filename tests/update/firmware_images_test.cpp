/*
 * Checks how a firmware image becomes the byte buffer that is sent, and how one of two images is
 * chosen. A table of lengths drives one parameterized test, which builds an image, pads it and
 * compares size, content, fill and checksum with figures worked out independently. The single
 * tests after it pin down sums with known results and the choice by index.
 */
#include "update/firmware_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace vk::update {
namespace {

struct BufferCase {
    std::string name;
    uint32_t length;
    // Length divided by 1020, rounded up: 1021 gives 2, and 0 gives 0.
    uint32_t blocks;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const BufferCase& c, std::ostream* os) {
    *os << c.name;
}

class TransferBufferFigures : public testing::TestWithParam<BufferCase> {};

// The buffer is the image, then 0xFF up to whole blocks, and Sum16 counts the fill.
TEST_P(TransferBufferFigures, PadsToWholeBlocksAndSumsEveryByte) {
    std::vector<uint8_t> bytes(GetParam().length);
    // The pattern repeats every 256 bytes, which does not divide 1020, so data shifted by a whole
    // block would not compare equal.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    const FirmwareImage image{bytes.data(), GetParam().length};

    EXPECT_EQ(BlockCount(image.length), GetParam().blocks);
    const std::vector<uint8_t> buffer = BuildTransferBuffer(image);
    // Must stop the test on a mismatch, because the comparisons below would read past the end of a
    // shorter buffer.
    ASSERT_EQ(buffer.size(), std::size_t{GetParam().blocks} * 1020);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + bytes.size(), buffer.end(),
                            [](uint8_t b) { return b == 0xFF; }));
    unsigned long total = 0;
    for (uint8_t b : buffer) total += b;
    EXPECT_EQ(Sum16(buffer.data(), buffer.size()), total % 65536);
}

INSTANTIATE_TEST_SUITE_P(Firmware, TransferBufferFigures,
                         testing::Values(BufferCase{"Empty", 0, 0}, BufferCase{"OneByte", 1, 1},
                                         BufferCase{"OneBlockExactly", 1020, 1},
                                         BufferCase{"OneBlockAndOne", 1021, 2},
                                         BufferCase{"WholeBlocksGetNoFill", 5 * 1020, 5},
                                         BufferCase{"StockLength", 174268, 171}),
                         [](const auto& info) { return info.param.name; });

TEST(FirmwareImages, OneByteImageSumsItsByteAnd1019Fills) {
    const uint8_t byte = 0x61;
    const std::vector<uint8_t> buffer = BuildTransferBuffer({&byte, 1});
    EXPECT_EQ(Sum16(buffer.data(), buffer.size()), (0x61 + 1019 * 255) % 65536);
}

TEST(FirmwareImages, StockLengthHas152FillBytesThatCountInSum16) {
    // 171 blocks of 1020 are 174420 bytes, 152 more than the image; with a zero image the sum,
    // 38760, comes from the fill alone.
    const std::vector<uint8_t> zeros(174268, 0x00);
    const std::vector<uint8_t> buffer = BuildTransferBuffer({zeros.data(), 174268});
    EXPECT_EQ(buffer.size(), 174420u);
    EXPECT_EQ(Sum16(buffer.data(), buffer.size()), 152 * 255);
}

TEST(FirmwareImages, SumKeepsTheLow16Bits) {
    const std::vector<uint8_t> bytes(258, 0xFF);  // 65790 = 0x100FE
    EXPECT_EQ(Sum16(bytes.data(), bytes.size()), 0x00FE);
    EXPECT_EQ(Sum16(nullptr, 0), 0);
}

TEST(FirmwareImages, IndexOneSelectsImageOneAndAnyOtherImageZero) {
    const uint8_t a = 1, b = 2;
    // Both entries have length 1, so the checks compare addresses to tell which entry was
    // returned.
    const FirmwareImage table[2] = {{&a, 1}, {&b, 1}};
    EXPECT_EQ(&SelectImage(table, 1), &table[1]);
    for (uint8_t index : {0, 2, 255}) EXPECT_EQ(&SelectImage(table, index), &table[0]);
    EXPECT_EQ(&SelectImage(1), &FirmwareImages[1]);
    EXPECT_EQ(&SelectImage(0), &FirmwareImages[0]);
}

}  // namespace
}  // namespace vk::update
