// Identification against a scripted printer whose every answer comes from the input: how many
// chunks each query gets, how late, and their bytes. What IdentifyPrinter concludes is compared
// with a small reference model of the model table, applied to the replies the link really
// delivered (recorded at the seam): the queries it must send, its result, and PrinterState.
//
// Input: one byte (bit 0: an earlier identification failed), then per query sent a control byte
// (its number of chunks, 0..3) and per chunk a delay byte (x 20 ms), a length byte (one less than
// the chunk's length) and the bytes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fixtures/scripted_link.h"
#include "fixtures/virtual_clock.h"
#include "fuzz_check.h"
#include "printer/identification.h"

namespace {

using namespace vk;
using test::Bytes;

constexpr Millis kDelayStep{20};
constexpr std::size_t kFieldsEnd = 31;  // the last byte any reader of these replies looks at
const Bytes kIdentityQuery{0x1B, 0xC3};
const Bytes kVersionQuery{0x1B, 0xC7};
constexpr uint8_t kUntouched = 0xEE;

// The model table as the printer's documentation lists it, written out apart from the program's.
struct Model {
    std::string_view code;
    uint8_t image;
    uint8_t conversion;
};
constexpr std::array<Model, 5> kModels{{
    {"10078", 0, 0},
    {"10079", 1, 0},
    {"10070", 0, 1},
    {"10071", 1, 1},
    {"10072", 1, 1},
}};

struct Read {
    serial::ReplyWait wait;
    uint16_t count;
    std::array<uint8_t, kFieldsEnd> bytes;
};

// The scripted link behind a recorder of every frame sent and every reply wait.
class RecordingLink final : public serial::ForwardingLink {
  public:
    using ForwardingLink::ForwardingLink;
    std::vector<Bytes> sent;
    std::vector<Read> reads;

    bool SendFrame(const uint8_t* bytes, std::size_t length) override {
        sent.emplace_back(bytes, bytes + length);
        return ForwardingLink::SendFrame(bytes, length);
    }
    uint16_t ReadResponseWithin(uint8_t* destination, Millis limit, Clock& clock) override {
        Read read{fuzz::WaitOfLimit(limit), ForwardingLink::ReadResponseWithin(destination, limit, clock),
                  {}};
        std::memcpy(read.bytes.data(), destination, kFieldsEnd);
        reads.push_back(read);
        return read.count;
    }
};

const Model* FindModel(const std::array<uint8_t, kFieldsEnd>& reply) {
    const std::string_view code(reinterpret_cast<const char*>(reply.data()) + 1, 5);
    const auto match = std::find_if(kModels.begin(), kModels.end(),
                                    [&](const Model& m) { return m.code == code; });
    return match == kModels.end() ? nullptr : &*match;
}

void CheckUntouched(const printer::PrinterStateData& state) {
    FUZZ_CHECK(state.ImageIndex == kUntouched && state.ConversionRequired == kUntouched);
    FUZZ_CHECK(std::all_of(state.DetectedVersion.begin(), state.DetectedVersion.end(),
                           [](char c) { return static_cast<uint8_t>(c) == kUntouched; }));
    FUZZ_CHECK(std::all_of(state.DeviceData.begin(), state.DeviceData.end(),
                           [](uint8_t b) { return b == kUntouched; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const int failures = input.byte() & 1;

    test::VirtualClock clock;
    test::ScriptedLink scripted(clock);
    scripted.startOpen();
    scripted.setResponder([&](const Bytes&, test::ScriptedLink& link) {
        const int chunks = input.byte() % 4;
        for (int i = 0; i < chunks; ++i) {
            const Millis delay = kDelayStep * input.byte();
            // A chunk is at least one byte: the reader announces nothing for an empty read.
            std::size_t length = 0;
            const uint8_t* bytes = input.take(1u + input.byte(), length);
            if (length > 0) link.reply(Bytes(bytes, bytes + length), delay);
        }
    });
    RecordingLink link(scripted);

    printer::PrinterStateData state;
    printer::FrameBuffers frames;
    state.ImageIndex = state.ConversionRequired = kUntouched;
    state.DetectedVersion.fill(static_cast<char>(kUntouched));
    state.DeviceData.fill(kUntouched);

    printer::PrinterLine line{link, clock, frames};
    const bool identified = printer::IdentifyPrinter(failures, line, state);

    FUZZ_CHECK(scripted.purges() == 1);
    FUZZ_CHECK(!link.sent.empty() && link.sent[0] == kIdentityQuery);
    FUZZ_CHECK(!link.reads.empty() && link.reads[0].wait == serial::ReplyWait::Probe);
    if (link.reads[0].count == 0 && failures != 0) {
        // Nobody answered on a repeated attempt: drain what comes late, until a Drain wait sees
        // nothing or a bounded number of chunks is taken; ask nothing more.
        FUZZ_CHECK(!identified && link.sent.size() == 1);
        const std::size_t drains = link.reads.size() - 1;
        constexpr auto kMost = static_cast<std::size_t>(printer::kDrainChunksMost);
        FUZZ_CHECK(drains >= 1 && drains <= kMost);
        FUZZ_CHECK(link.reads.back().count == 0 || drains == kMost);
        for (std::size_t i = 1; i < link.reads.size(); ++i) {
            FUZZ_CHECK(link.reads[i].wait == serial::ReplyWait::Drain);
            FUZZ_CHECK(i + 1 == link.reads.size() || link.reads[i].count > 0);
        }
        CheckUntouched(state);
        return 0;
    }
    FUZZ_CHECK(link.sent.size() >= 2 && link.sent[1] == kIdentityQuery);
    FUZZ_CHECK(link.reads.size() >= 2 && link.reads[1].wait == serial::ReplyWait::Probe);
    const Model* model = link.reads[1].count > 0 ? FindModel(link.reads[1].bytes) : nullptr;
    if (model == nullptr) {
        FUZZ_CHECK(!identified && link.sent.size() == 2 && link.reads.size() == 2);
        CheckUntouched(state);
        return 0;
    }
    FUZZ_CHECK(identified);
    FUZZ_CHECK(link.sent.size() == 3 && link.sent[2] == kVersionQuery);
    FUZZ_CHECK(link.reads.size() == 3 && link.reads[2].wait == serial::ReplyWait::Normal);
    FUZZ_CHECK(state.ImageIndex == model->image && state.ConversionRequired == model->conversion);
    const auto& version = link.reads[2].bytes;
    FUZZ_CHECK(std::equal(version.begin() + 1, version.begin() + 9, state.DetectedVersion.begin(),
                          [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    FUZZ_CHECK(state.DetectedVersion[8] == 0);
    FUZZ_CHECK(std::equal(version.begin() + 12, version.begin() + 31, state.DeviceData.begin()));
    return 0;
}
