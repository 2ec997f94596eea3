// Reply handling: a run of reply waits (a chunk of any length, or a time-out) lands in one reply
// buffer by the reply-buffer rules, and after each the reply judging and every field reader look
// at it. Checked against a shadow of the buffer and a small reference of the loader's codes.
//
// Input: one fill byte (what the buffer held before the first wait), then waits:
//   0x00..0x7F  a chunk: two more bytes give its length (mod 1301, cut at the input's end)
//   0x80..0xFF  a time-out

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "printer/frames.h"
#include "serial/reply_buffer.h"

namespace {

using namespace vk;

constexpr std::size_t kBufferSize = 1200;
constexpr std::size_t kLongestChunk = 1300;  // past the buffer, to reach the copy's limit
constexpr int kMostWaits = 16;
static_assert(printer::kRxResponseSize == kBufferSize && serial::kReaderBufferSize == kBufferSize);

// The loader's five two-byte codes, written out apart from frames.cpp.
struct Code {
    unsigned char first, second;
    printer::ReplyCode code;
};
constexpr std::array<Code, 5> kCodes{{
    {0x06, 0x00, printer::ReplyCode::Ack},
    {0x15, 0x01, printer::ReplyCode::Nak1},
    {0x15, 0x02, printer::ReplyCode::Nak2},
    {0x15, 0x03, printer::ReplyCode::Nak3},
    {0x15, 0x04, printer::ReplyCode::Nak4},
}};

printer::ReplyCode ReferenceJudge(const std::vector<unsigned char>& buffer, std::size_t count) {
    if (count == 0) return printer::ReplyCode::None;
    for (const Code& c : kCodes)
        if (buffer[0] == c.first && buffer[1] == c.second) return c.code;
    return printer::ReplyCode::None;
}

// A field returned by a reader: where it points must be the documented offset, and all of its
// bytes must lie inside the buffer. Reading them lets ASan see any stray access.
void CheckField(const uint8_t* field, const std::vector<unsigned char>& buffer, std::size_t offset,
                std::size_t size) {
    FUZZ_CHECK(field == buffer.data() + offset);
    FUZZ_CHECK(offset + size <= buffer.size());
    unsigned char copy[32];
    std::memcpy(copy, field, size);
    FUZZ_CHECK(std::equal(copy, copy + size, buffer.begin() + static_cast<long>(offset)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    // Heap buffers of the exact size, so that ASan's red zone sits right behind the last byte.
    std::vector<unsigned char> buffer(kBufferSize, input.byte());
    std::vector<unsigned char> shadow = buffer;

    for (int wait = 0; wait < kMostWaits && !input.empty(); ++wait) {
        const unsigned char op = input.byte();
        serial::ClearReply(buffer.data());
        std::fill_n(shadow.begin(), 1000, 0);
        std::size_t count = 0;
        if (op < 0x80) {
            std::size_t length = 0;
            const std::size_t wanted = input.word() % (kLongestChunk + 1);
            const unsigned char* at = input.take(wanted, length);
            // The chunk in a buffer of its own length, so that a copy past its end is caught.
            // An empty one still comes from a real buffer, as the reader's always does (an empty
            // vector's null data() would make the copy undefined).
            const std::vector<unsigned char> chunk(at, at + length);
            static const unsigned char kReaderByte = 0;
            const unsigned char* from = chunk.empty() ? &kReaderByte : chunk.data();
            count = serial::DeliverReply(buffer.data(), from, chunk.size());
            FUZZ_CHECK(count == std::min(length, kBufferSize));
            std::copy_n(chunk.begin(), count, shadow.begin());
        } else {
            count = serial::DeliverTimeout(buffer.data());
            FUZZ_CHECK(count == 0);
            std::fill_n(shadow.begin(), 6, 0x39);
        }
        FUZZ_CHECK(buffer == shadow);

        const printer::ReplyCode judged = printer::JudgeReply(buffer.data(), count);
        FUZZ_CHECK(judged == ReferenceJudge(buffer, count));
        if (count == 0) FUZZ_CHECK(judged == printer::ReplyCode::None);

        // Whatever an earlier wait left in the buffer, a wait that delivered nothing is no reply.
        FUZZ_CHECK(printer::JudgeReply(buffer.data(), 0) == printer::ReplyCode::None);
        FUZZ_CHECK(!printer::BeginsWithNak(buffer.data(), 0));

        const bool nak = printer::BeginsWithNak(buffer.data(), count);
        FUZZ_CHECK(nak == (count > 0 && buffer[0] == 0x15));
        // A negative code is a refusal; an acknowledgement never is.
        if (judged != printer::ReplyCode::None)
            FUZZ_CHECK(nak == (judged != printer::ReplyCode::Ack));

        CheckField(printer::ModelCodeField(buffer.data()), buffer, 1, printer::kModelCodeSize);
        CheckField(printer::VersionField(buffer.data()), buffer, 1, printer::kVersionSize);
        CheckField(printer::DeviceDataField(buffer.data()), buffer, 12, printer::kDeviceDataSize);
        FUZZ_CHECK(printer::HasFastLoaderMark(buffer.data()) == (buffer[10] == 0x32));
    }
    return 0;
}
