/*
 * Checks the bytes of the frames sent to the printer and the reading of its replies. Each builder
 * is run through Build, which hands it a scratch buffer and keeps the length it returns, so
 * content and length are tested together. Table cases compare against literal bytes, while
 * generated payloads check the rule that a data block sums to zero modulo 256 and an enter-update
 * command XORs to zero. For replies, ReplyBuffer recreates the cleared receive buffer that
 * JudgeReply and HasFastLoaderMark read from. No test shares state with another.
 */
#include "printer/frames.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace vk::printer {
namespace {

using Bytes = std::vector<uint8_t>;

// The 0xEE fill makes a byte the builder counts but never writes show up as a mismatch, where a
// zero fill could pass for a real 0x00. The returned length then cuts the buffer to the frame.
Bytes Build(const std::function<std::size_t(uint8_t*)>& builder) {
    Bytes frame(kTxFrameSize, 0xEE);
    frame.resize(builder(frame.data()));
    return frame;
}

// The image "abc" padded with 0xFF to one block.
Bytes AbcPayload() {
    // Three letters and 1017 bytes of 0xFF fill the 1020 bytes of a block's payload.
    Bytes payload(kBlockPayloadSize, 0xFF);
    payload[0] = 0x61;
    payload[1] = 0x62;
    payload[2] = 0x63;
    return payload;
}

// Lets an expected frame mix literal bytes with long runs. Braces list contents and parentheses
// give a count: Bytes(1017, 0xFF) is 1017 bytes, whereas Bytes{1, 2} is two.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The builder takes only the buffer, so argument-free builders fit directly and the others are
// wrapped in a lambda that fixes their arguments.
struct FixedFrameCase {
    std::string name;
    std::function<std::size_t(uint8_t*)> builder;
    Bytes expected;
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const FixedFrameCase& c, std::ostream* os) {
    *os << c.name;
}

class FixedFrames : public testing::TestWithParam<FixedFrameCase> {};

TEST_P(FixedFrames, BuildsExactBytes) {
    EXPECT_EQ(Build(GetParam().builder), GetParam().expected);
}

// Multi-byte numbers go out high byte first: 171 becomes 0x00 0xAB, and 0x12345 loses its top
// digit to become 0x23 0x45. BlockForAbc ends in 0xD2 because 0x01 + 0x61 + 0x62 + 0x63 + 1017 x
// 0xFF leaves 0x2E modulo 256, and 0x2E + 0xD2 = 0x100. With zero device data the command's check
// is just 0x1C ^ 0x4D ^ 0xC7 = 0x96.
INSTANTIATE_TEST_SUITE_P(
    Frames, FixedFrames,
    testing::Values(
        FixedFrameCase{"IdentityQuery", BuildIdentityQuery, {0x1B, 0xC3}},
        FixedFrameCase{"VersionQuery", BuildVersionQuery, {0x1B, 0xC7}},
        FixedFrameCase{"SpeedQuery", BuildSpeedQuery, {0x1B, 0xE5}},
        FixedFrameCase{"TransferEnd", BuildTransferEnd, {0x03, 0x00, 0x00}},
        FixedFrameCase{"HeaderForAbc",
                       [](uint8_t* f) { return BuildTransferHeader(f, 1, 0xF62D); },
                       {0x02, 0x00, 0x01, 0xF6, 0x2D}},
        FixedFrameCase{"HeaderForStockImage",
                       [](uint8_t* f) { return BuildTransferHeader(f, 171, 0x0102); },
                       {0x02, 0x00, 0xAB, 0x01, 0x02}},
        FixedFrameCase{"HeaderCountKeepsLow16Bits",
                       [](uint8_t* f) { return BuildTransferHeader(f, 0x12345, 0xFFFF); },
                       {0x02, 0x23, 0x45, 0xFF, 0xFF}},
        FixedFrameCase{"BlockForAbc",
                       [](uint8_t* f) { return BuildDataBlock(f, 0, AbcPayload().data()); },
                       Concat({{0x01, 0x00, 0x00, 0x61, 0x62, 0x63}, Bytes(1017, 0xFF), {0xD2}})},
        FixedFrameCase{"EnterUpdateWithZeroDeviceData",
                       [](uint8_t* f) {
                           const Bytes data(kDeviceDataSize, 0x00);
                           return BuildEnterUpdateCommand(f, data.data());
                       },
                       Concat({{0x1C, 0x4D, 0xC7}, Bytes(kDeviceDataSize, 0x00), {0x96}})},
        FixedFrameCase{
            "EnterUpdateCarriesDeviceData",
            [](uint8_t* f) {
                Bytes data(kDeviceDataSize, 0x00);
                // Only the first and last of the 19 device data bytes are set, so a copy shifted
                // or cut by one byte changes the frame. The check becomes 0x96 ^ 0x01 ^ 0x80 =
                // 0x17.
                data[0] = 0x01;
                data[18] = 0x80;
                return BuildEnterUpdateCommand(f, data.data());
            },
            Concat({{0x1C, 0x4D, 0xC7, 0x01}, Bytes(17, 0x00), {0x80, 0x96 ^ 0x01 ^ 0x80}})}),
    [](const auto& info) { return info.param.name; });

// The index is wider than the two bytes that carry it; the expected halves are spelled out so that
// swapped bytes are caught.
struct BlockCase {
    uint32_t index;
    Bytes payload;
    uint8_t indexHigh;
    uint8_t indexLow;
    uint8_t check;
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << "block " << c.index;
}

class DataBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(DataBlocks, CarriesIndexPayloadAndCheck) {
    const BlockCase& c = GetParam();
    const Bytes block =
        Build([&](uint8_t* f) { return BuildDataBlock(f, c.index, c.payload.data()); });
    // A fatal check, because the indexing and iterator arithmetic below need a block of full
    // length.
    ASSERT_EQ(block.size(), kDataBlockLength);
    EXPECT_EQ(block[0], 0x01);
    EXPECT_EQ(block[1], c.indexHigh);
    EXPECT_EQ(block[2], c.indexLow);
    EXPECT_EQ(Bytes(block.begin() + 3, block.end() - 1), c.payload);
    EXPECT_EQ(block.back(), c.check);
}

// With a rest of 0x00 the payload adds only its first byte to the sum, which lets a case steer the
// check value.
Bytes PayloadStartingWith(uint8_t first, uint8_t rest) {
    Bytes payload(kBlockPayloadSize, rest);
    payload[0] = first;
    return payload;
}

// Block 65535 is the highest index two bytes can hold: 0x01 + 0xFF + 0xFF = 0x1FF, so the check is
// 0x01.
INSTANTIATE_TEST_SUITE_P(
    Frames, DataBlocks,
    testing::Values(BlockCase{0, AbcPayload(), 0x00, 0x00, 0xD2},
                    // 0x01 + 0x01 + 0xFE: the first 1023 bytes already sum to 0 modulo 256.
                    BlockCase{256, PayloadStartingWith(0xFE, 0x00), 0x01, 0x00, 0x00},
                    // 0x01 + 0xAB + 1020 x 0x01 = 0x4A8: check 0x58.
                    BlockCase{171, Bytes(kBlockPayloadSize, 0x01), 0x00, 0xAB, 0x58},
                    BlockCase{65535, Bytes(kBlockPayloadSize, 0x00), 0xFF, 0xFF, 0x01}),
    [](const auto& info) { return "Block" + std::to_string(info.param.index); });

// Deterministic, varied bytes.
Bytes Varied(std::size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) {
        // Unsigned overflow wraps by definition, so the sequence is the same on each platform.
        // Bits 16 to 23 are used because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

TEST(Frames, EveryDataBlockSumsToZero) {
    for (uint32_t seed : {1u, 7u, 99u, 12345u}) {
        const Bytes payload = Varied(kBlockPayloadSize, seed);
        // Seed 12345 gives index 456765 (0x6F83D), more than two bytes hold, so the check has to
        // agree with the index bytes in the frame, not with the full index.
        const Bytes block =
            Build([&](uint8_t* f) { return BuildDataBlock(f, seed * 37, payload.data()); });
        // Starting from 0u keeps the sum in unsigned, wide enough for 1024 bytes; the modulo is
        // taken only at the end.
        const unsigned sum = std::accumulate(block.begin(), block.end(), 0u);
        EXPECT_EQ(sum % 256, 0u) << "seed " << seed;
    }
}

TEST(Frames, EveryEnterUpdateCommandXorsToZero) {
    for (uint32_t seed : {1u, 7u, 99u, 12345u}) {
        const Bytes data = Varied(kDeviceDataSize, seed);
        const Bytes frame =
            Build([&](uint8_t* f) { return BuildEnterUpdateCommand(f, data.data()); });
        // Guards the fixed offsets that follow: the device data lies at bytes 3 to 21, after the
        // three command bytes and before the check.
        ASSERT_EQ(frame.size(), kEnterUpdateLength);
        EXPECT_EQ(Bytes(frame.begin() + 3, frame.begin() + 22), data);
        uint8_t all = 0;
        for (uint8_t b : frame) all ^= b;
        EXPECT_EQ(all, 0) << "seed " << seed;
    }
}

// A reply buffer as a wait leaves it: cleared, then the chunk copied in.
std::array<uint8_t, kRxResponseSize> ReplyBuffer(const Bytes& bytes) {
    // Value-initialised to zero, so whatever lies past a short reply reads as 0x00. The bytes
    // passed in must fit kRxResponseSize, as the copy checks no bound.
    std::array<uint8_t, kRxResponseSize> buffer{};
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return buffer;
}

// The count is separate from the buffer so that a case can hold matching bytes and still say that
// nothing was received.
struct JudgeCase {
    std::string name;
    Bytes buffer;
    std::size_t count;
    ReplyCode expected;
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const JudgeCase& c, std::ostream* os) {
    *os << c.name;
}

class Judge : public testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, RecognisesCodeByFirstTwoBytes) {
    const auto buffer = ReplyBuffer(GetParam().buffer);
    EXPECT_EQ(JudgeReply(buffer.data(), GetParam().count), GetParam().expected);
}

// LoneAck passes because the cleared buffer supplies the 0x00 that follows 0x06 in a full
// acknowledgement, while LoneNak reads as 0x15 0x00, which is no known code. A count of 0 gives
// None even when the buffer starts with 0x06 0x00.
INSTANTIATE_TEST_SUITE_P(
    Replies, Judge,
    testing::Values(JudgeCase{"AckWithMoreBytes", {0x06, 0x00, 0x41, 0x15}, 4, ReplyCode::Ack},
                    JudgeCase{"LoneAck", {0x06}, 1, ReplyCode::Ack},
                    JudgeCase{"Nak1", {0x15, 0x01}, 2, ReplyCode::Nak1},
                    JudgeCase{"Nak2", {0x15, 0x02}, 2, ReplyCode::Nak2},
                    JudgeCase{"Nak3", {0x15, 0x03, 0x00}, 3, ReplyCode::Nak3},
                    JudgeCase{"Nak4", {0x15, 0x04}, 2, ReplyCode::Nak4},
                    JudgeCase{"UnknownNak", {0x15, 0x05}, 2, ReplyCode::None},
                    JudgeCase{"LoneNak", {0x15}, 1, ReplyCode::None},
                    JudgeCase{"AckOneByteLate", {0x00, 0x06, 0x00}, 3, ReplyCode::None},
                    JudgeCase{"AckWithWrongSecondByte", {0x06, 0x01}, 2, ReplyCode::None},
                    JudgeCase{"AckLeftInBufferButNoReply", {0x06, 0x00}, 0, ReplyCode::None},
                    JudgeCase{"TimeoutMark", Bytes(6, 0x39), 0, ReplyCode::None}),
    [](const auto& info) { return info.param.name; });

// HasFastLoaderMark is given no count, so a short reply is told apart only by the cleared buffer:
// ten bytes of 0x32 fill offsets 0 to 9 and leave 0x00 at offset 10.
TEST(Replies, FastLoaderMarkCountsAtOffsetTenOnly) {
    Bytes markOnly(11, 0x00);
    markOnly[10] = 0x32;
    Bytes markAmongOthers(20, 0x32);
    Bytes markElsewhere(20, 0x32);
    markElsewhere[10] = 0x31;
    EXPECT_TRUE(HasFastLoaderMark(ReplyBuffer(markOnly).data()));
    EXPECT_TRUE(HasFastLoaderMark(ReplyBuffer(markAmongOthers).data()));
    EXPECT_FALSE(HasFastLoaderMark(ReplyBuffer(markElsewhere).data()));
    EXPECT_FALSE(HasFastLoaderMark(ReplyBuffer(Bytes(10, 0x32)).data()));  // short reply
    EXPECT_FALSE(HasFastLoaderMark(ReplyBuffer(Bytes(6, 0x39)).data()));   // time-out mark
}

}  // namespace
}  // namespace vk::printer
