#pragma once
// Every byte the program sends to the printer and every reply byte it looks at. Pure functions over
// byte buffers: no I/O, no threads.

#include <array>
#include <cstddef>
#include <cstdint>

#include "serial/reply_buffer.h"

namespace vk::printer {

inline constexpr std::size_t kBlockPayloadSize = 1020;
// A DataBlock: type, two bytes of index, the payload, the check byte.
inline constexpr std::size_t kDataBlockLength = 1 + 2 + kBlockPayloadSize + 1;
inline constexpr std::size_t kTxFrameSize = kDataBlockLength;              // the largest frame
inline constexpr std::size_t kRxResponseSize = serial::kReaderBufferSize;  // the largest chunk
inline constexpr std::size_t kDeviceDataSize = 19;
inline constexpr std::size_t kVersionSize = 8;
inline constexpr std::size_t kModelCodeSize = 5;

inline constexpr std::size_t kQueryLength = 2;
inline constexpr std::size_t kEnterUpdateLength = 23;
inline constexpr std::size_t kTransferHeaderLength = 5;
inline constexpr std::size_t kTransferEndLength = 3;

// The one transmit buffer and the one reply buffer, created by the program's entry. A frame stays
// in TxFrame until the next one is built, so a resend sends the same bytes. A reply is joined in
// RxResponse from the chunks the link delivers into RxPiece. Used by one exchange at a time: an
// identification on the monitor's thread, or the update on the UI thread.
struct FrameBuffers {
    std::array<uint8_t, kTxFrameSize> TxFrame{};
    std::array<uint8_t, kRxResponseSize> RxResponse{};
    std::array<uint8_t, kRxResponseSize> RxPiece{};
};

// Builders: write the frame at the start of `frame` (at least its length) and return its length.
std::size_t BuildIdentityQuery(uint8_t* frame);
std::size_t BuildVersionQuery(uint8_t* frame);
std::size_t BuildSpeedQuery(uint8_t* frame);
std::size_t BuildEnterUpdateCommand(uint8_t* frame, const uint8_t* deviceData);
// Block count and index travel as their low 16 bits.
std::size_t BuildTransferHeader(uint8_t* frame, uint32_t blockCount, uint16_t sum16);
std::size_t BuildDataBlock(uint8_t* frame, uint32_t blockIndex, const uint8_t* payload);
std::size_t BuildTransferEnd(uint8_t* frame);

// The loader's two-byte reply codes; None for no reply (count 0) or a reply carrying no code.
enum class ReplyCode { None, Ack, Nak1, Nak2, Nak3, Nak4 };
ReplyCode JudgeReply(const uint8_t* reply, std::size_t count);
// True when a reply of at least one byte begins with the loader's negative byte (0x15), whatever
// follows it: a refusal, even when its code is missing or unknown.
bool BeginsWithNak(const uint8_t* reply, std::size_t count);
// True when the loader's negative byte stands anywhere in the reply: an answer that cannot be
// read may hide a refusal behind noise.
bool HoldsNak(const uint8_t* reply, std::size_t count);

// Reply fields, read at their offsets whatever the reply's length (missing bytes read as the zero
// that the wait left there).
const uint8_t* ModelCodeField(const uint8_t* reply);   // 5 bytes at offset 1
const uint8_t* VersionField(const uint8_t* reply);     // 8 bytes at offset 1
const uint8_t* DeviceDataField(const uint8_t* reply);  // 19 bytes at offset 12
bool HasFastLoaderMark(const uint8_t* reply);          // 0x32 at offset 10
// True when the version field of a reply has the form of a version: two digits, a point, two
// digits, a point, two digits ("01.20.00"). A reply without it is no version reply.
bool HasVersionForm(const uint8_t* reply);

}  // namespace vk::printer
