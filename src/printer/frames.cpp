#include "printer/frames.h"

#include <algorithm>
#include <cstring>

namespace vk::printer {

namespace {

// Bytes on the wire.
constexpr uint8_t kEsc = 0x1B;                // starts every query to the running firmware
constexpr uint8_t kIdentityQueryCode = 0xC3;  // asks for the model code
constexpr uint8_t kVersionQueryCode = 0xC7;   // asks for the version and the device data
constexpr uint8_t kSpeedQueryCode = 0xE5;     // asks for the loader's bit rate
constexpr uint8_t kFs = 0x1C;                 // starts the command that enters the loader
constexpr uint8_t kEnterUpdateLetter = 0x4D;  // 'M'
constexpr uint8_t kEnterUpdateCode = 0xC7;    // hands the printer over to its loader
constexpr uint8_t kHeaderType = 0x02;         // TransferHeader
constexpr uint8_t kBlockType = 0x01;          // DataBlock
constexpr uint8_t kEndType = 0x03;            // TransferEnd, followed by two zero bytes
constexpr uint8_t kAck = 0x06;                // the loader took the frame (followed by 0x00)
constexpr uint8_t kNak = 0x15;                // the second byte says which negative reply
constexpr uint8_t kFastLoaderMark = 0x32;     // '2': the loader runs at 115200 bit/s

// Reply field offsets.
constexpr std::size_t kModelCodeOffset = 1;
constexpr std::size_t kVersionOffset = 1;
constexpr std::size_t kDeviceDataOffset = 12;
constexpr std::size_t kFastLoaderOffset = 10;

struct CodeBytes {
    ReplyCode code;
    uint8_t first;
    uint8_t second;
};
constexpr std::array<CodeBytes, 5> kReplyCodes{{
    {ReplyCode::Ack, kAck, 0x00},
    {ReplyCode::Nak1, kNak, 0x01},
    {ReplyCode::Nak2, kNak, 0x02},
    {ReplyCode::Nak3, kNak, 0x03},
    {ReplyCode::Nak4, kNak, 0x04},
}};

std::size_t BuildQuery(uint8_t* frame, uint8_t code) {
    frame[0] = kEsc;
    frame[1] = code;
    return kQueryLength;
}

// Block count and index: low 16 bits, high byte first.
void PutBigEndian16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

}  // namespace

std::size_t BuildIdentityQuery(uint8_t* frame) {
    return BuildQuery(frame, kIdentityQueryCode);
}
std::size_t BuildVersionQuery(uint8_t* frame) {
    return BuildQuery(frame, kVersionQueryCode);
}
std::size_t BuildSpeedQuery(uint8_t* frame) {
    return BuildQuery(frame, kSpeedQueryCode);
}

std::size_t BuildEnterUpdateCommand(uint8_t* frame, const uint8_t* deviceData) {
    frame[0] = kFs;
    frame[1] = kEnterUpdateLetter;
    frame[2] = kEnterUpdateCode;
    std::memcpy(frame + 3, deviceData, kDeviceDataSize);
    constexpr std::size_t kCheckOffset = kEnterUpdateLength - 1;
    uint8_t check = 0;
    for (std::size_t i = 0; i < kCheckOffset; ++i) check ^= frame[i];
    frame[kCheckOffset] = check;
    return kEnterUpdateLength;
}

std::size_t BuildTransferHeader(uint8_t* frame, uint32_t blockCount, uint16_t sum16) {
    frame[0] = kHeaderType;
    PutBigEndian16(frame + 1, blockCount);
    PutBigEndian16(frame + 3, sum16);
    return kTransferHeaderLength;
}

std::size_t BuildDataBlock(uint8_t* frame, uint32_t blockIndex, const uint8_t* payload) {
    frame[0] = kBlockType;
    PutBigEndian16(frame + 1, blockIndex);
    std::memcpy(frame + 3, payload, kBlockPayloadSize);
    constexpr std::size_t kCheckOffset = kDataBlockLength - 1;
    uint8_t sum = 0;
    for (std::size_t i = 0; i < kCheckOffset; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
    // The loader accepts a block whose bytes, check included, add up to 0 modulo 256.
    frame[kCheckOffset] = static_cast<uint8_t>(0x100 - sum);
    return kDataBlockLength;
}

std::size_t BuildTransferEnd(uint8_t* frame) {
    frame[0] = kEndType;
    frame[1] = 0x00;
    frame[2] = 0x00;
    return kTransferEndLength;
}

ReplyCode JudgeReply(const uint8_t* reply, std::size_t count) {
    // A wait that returned nothing leaves the buffer cleared or marked, never a reply.
    if (count == 0) return ReplyCode::None;
    const auto match = std::find_if(
        kReplyCodes.begin(), kReplyCodes.end(),
        [&](const CodeBytes& c) { return reply[0] == c.first && reply[1] == c.second; });
    return match == kReplyCodes.end() ? ReplyCode::None : match->code;
}

bool BeginsWithNak(const uint8_t* reply, std::size_t count) {
    return count > 0 && reply[0] == kNak;
}

bool HoldsNak(const uint8_t* reply, std::size_t count) {
    return std::find(reply, reply + count, kNak) != reply + count;
}

const uint8_t* ModelCodeField(const uint8_t* reply) {
    return reply + kModelCodeOffset;
}
const uint8_t* VersionField(const uint8_t* reply) {
    return reply + kVersionOffset;
}
const uint8_t* DeviceDataField(const uint8_t* reply) {
    return reply + kDeviceDataOffset;
}
bool HasFastLoaderMark(const uint8_t* reply) {
    return reply[kFastLoaderOffset] == kFastLoaderMark;
}

bool HasVersionForm(const uint8_t* reply) {
    // The points stand at 2 and 5 ("01.20.00"); every other byte is a digit.
    constexpr uint8_t kPoint = '.';
    const uint8_t* version = VersionField(reply);
    for (std::size_t i = 0; i < kVersionSize; ++i) {
        const bool point = i == 2 || i == 5;
        const bool digit = version[i] >= '0' && version[i] <= '9';
        if (point ? version[i] != kPoint : !digit) return false;
    }
    return true;
}

}  // namespace vk::printer
