// The emulator's frame parser and printer: a byte stream arrives in pieces, at chosen line speeds,
// sometimes followed by a pause that drops an unfinished frame; it is cut into frames as the
// emulator's serving loop does and every frame goes to the printer. scanFrame is compared in both
// modes with a small table of the frame starts written here; the printer must answer every
// answered frame with bytes and change mode only on the frames that switch it.
//
// Input: a printer setup (loader speed, --silent-from, up to three faults), then pieces: a control
// byte (line speed, pause after), a two-byte length (mod 2049, cut at the input's end), the bytes.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "printer.h"

namespace {

using emu::FrameKind;
using emu::Mode;
using emu::Scan;

constexpr std::size_t kLongestPiece = 2048;
constexpr int kMostFaults = 3;
constexpr int kBauds[] = {9600, 57600, 115200, 115200};
constexpr std::size_t kPayloadSize = 1020;
constexpr int kFaultActions = 9;  // NoAnswer .. Reply

// What the frame at the start of `data` is, from the bytes that start each frame.
struct Start {
    uint8_t bytes[3];
    std::size_t known;  // how many of `bytes` identify the frame
    Mode mode;
    FrameKind kind;
    std::size_t length;
};
constexpr Start kStarts[] = {
    {{0x1B, 0xC3}, 2, Mode::Firmware, FrameKind::Identity, 2},
    {{0x1B, 0xC7}, 2, Mode::Firmware, FrameKind::Version, 2},
    {{0x1B, 0xE5}, 2, Mode::Firmware, FrameKind::Speed, 2},
    {{0x1C, 0x4D, 0xC7}, 3, Mode::Firmware, FrameKind::Enter, 23},
    {{0x02}, 1, Mode::Loader, FrameKind::Header, 5},
    {{0x01}, 1, Mode::Loader, FrameKind::Block, 1024},
    {{0x03}, 1, Mode::Loader, FrameKind::End, 3},
};

// A start matches while the bytes seen so far agree with it; NeedMore until the frame is whole.
// The kind is known once a start's identifying bytes are all there (ESC alone could begin any of
// the three queries).
struct Expected {
    Scan scan;
    bool kindKnown;
};
Expected ReferenceScan(Mode mode, std::span<const uint8_t> data) {
    if (data.empty()) return {{Scan::NeedMore, FrameKind::Identity, 0}, false};
    for (const Start& start : kStarts) {
        if (start.mode != mode) continue;
        const std::size_t seen = std::min(data.size(), start.known);
        if (!std::equal(data.begin(), data.begin() + static_cast<long>(seen), start.bytes))
            continue;
        if (seen < start.known) return {{Scan::NeedMore, start.kind, start.length}, false};
        return {
            {data.size() < start.length ? Scan::NeedMore : Scan::Frame, start.kind, start.length},
            true};
    }
    return {{Scan::Junk}, false};
}

void CheckScan(Mode mode, std::span<const uint8_t> data) {
    const Scan scan = emu::scanFrame(mode, data);
    const Expected expected = ReferenceScan(mode, data);
    FUZZ_CHECK(scan.status == expected.scan.status);
    if (scan.status == Scan::Junk) return;
    FUZZ_CHECK(scan.length == expected.scan.length);
    if (expected.kindKnown) FUZZ_CHECK(scan.kind == expected.scan.kind);
    if (scan.status == Scan::Frame) FUZZ_CHECK(scan.length <= data.size());
    if (scan.status == Scan::NeedMore) FUZZ_CHECK(scan.length > data.size() || data.empty());
}

emu::Options ReadOptions(vk::fuzz::InputReader& input) {
    emu::Options options;
    const uint8_t flags = input.byte();
    options.fastLoader = (flags & 1) != 0;
    const uint8_t silentFrom = input.byte();
    if (flags & 2) options.silentFromBlock = silentFrom;
    const int faults = input.byte() % (kMostFaults + 1);
    for (int i = 0; i < faults; ++i) {
        emu::Fault fault;
        fault.action = static_cast<emu::FaultAction>(input.byte() % kFaultActions);
        fault.where.kind = static_cast<FrameKind>(input.byte() % 7);
        const uint8_t where = input.byte();
        fault.where.occurrence = where % 3;
        fault.where.block = fault.where.kind == FrameKind::Block ? where / 3 % 8 : -1;
        const uint8_t param = input.byte();
        fault.param = param;
        // Only what the command line accepts: a negative code 1..4 on a header or a block.
        if (fault.action == emu::FaultAction::Nak) {
            fault.param = 1 + param % 4;
            if (fault.where.kind != FrameKind::Header) {
                fault.where.kind = FrameKind::Block;
                fault.where.block = where / 3 % 8;
            }
        }
        if (fault.action == emu::FaultAction::Noise) fault.param = 1 + param % 16;
        // The offset and the chosen reply from the same byte: short, so that cuts at, inside and
        // beyond a reply's end all come up.
        if (fault.action == emu::FaultAction::Split) fault.offset = param % 40;
        if (fault.action == emu::FaultAction::Reply)
            fault.bytes.assign(1 + param % 8, static_cast<uint8_t>(param));
        options.faults.push_back(fault);
    }
    return options;
}

uint8_t Xor(std::span<const uint8_t> frame) {
    uint8_t check = 0;
    for (uint8_t b : frame) check ^= b;
    return check;
}

// The writes of a reply carry exactly its bytes, once or twice over, none of them empty.
void CheckParts(const emu::Outcome& out) {
    const std::vector<emu::ReplyPart> parts = emu::replyParts(out);
    if (!out.answer) {
        FUZZ_CHECK(parts.empty());
        return;
    }
    emu::Bytes joined;
    for (const emu::ReplyPart& part : parts) {
        FUZZ_CHECK(!part.bytes.empty());
        joined.insert(joined.end(), part.bytes.begin(), part.bytes.end());
    }
    emu::Bytes expected = out.reply;
    if (out.twice) expected.insert(expected.end(), out.reply.begin(), out.reply.end());
    FUZZ_CHECK(joined == expected);
}

void CheckOutcome(const emu::Options& options, const emu::Printer& printer, Mode before,
                  FrameKind kind, std::span<const uint8_t> frame, const emu::Outcome& out) {
    if (out.answer) FUZZ_CHECK(!out.reply.empty());
    CheckParts(out);
    FUZZ_CHECK(printer.image().size() % kPayloadSize == 0);
    if (before == Mode::Firmware) {
        // Only an EnterUpdateCommand with a good check byte and this printer's device data opens
        // the loader.
        const bool enters =
            kind == FrameKind::Enter && Xor(frame) == 0 &&
            std::equal(options.deviceData.begin(), options.deviceData.end(), frame.begin() + 3);
        FUZZ_CHECK(printer.mode() == (enters ? Mode::Loader : Mode::Firmware));
    } else if (printer.mode() == Mode::Firmware) {
        FUZZ_CHECK(kind == FrameKind::End && out.transferEnded);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vk::fuzz::InputReader input(data, size);
    const emu::Options options = ReadOptions(input);
    emu::Printer printer(options);
    emu::Bytes pending;

    while (!input.empty()) {
        const uint8_t control = input.byte();
        const int baud = kBauds[control & 3];
        const bool pauseAfter = (control & 4) != 0;
        std::size_t length = 0;
        const uint8_t* piece = input.take(input.word() % (kLongestPiece + 1), length);
        pending.insert(pending.end(), piece, piece + length);

        // The emulator drops each byte it skips from the front of its buffer; an offset does the
        // same here without moving the rest of a long stream for every junk byte.
        std::size_t taken = 0;
        while (taken < pending.size()) {
            const std::span<const uint8_t> rest(pending.data() + taken, pending.size() - taken);
            CheckScan(Mode::Firmware, rest);
            CheckScan(Mode::Loader, rest);
            const Scan scan = emu::scanFrame(printer.mode(), rest);
            if (scan.status == Scan::NeedMore) break;
            if (scan.status == Scan::Junk) {
                ++taken;
                continue;
            }
            // The frame in a buffer of its own length, so that a read past it is caught.
            const emu::Bytes frame(rest.begin(), rest.begin() + static_cast<long>(scan.length));
            taken += scan.length;
            const Mode before = printer.mode();
            const emu::Outcome out = printer.handle(scan.kind, frame, baud);
            CheckOutcome(options, printer, before, scan.kind, frame, out);
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(taken));

        if (pauseAfter && !pending.empty()) {
            const Scan scan = emu::scanFrame(printer.mode(), pending);
            FUZZ_CHECK(scan.status == Scan::NeedMore);
            const Mode before = printer.mode();
            const emu::Outcome out = printer.handleIncomplete(scan.kind, pending.size(), baud);
            FUZZ_CHECK(printer.mode() == before);
            // Only the loader answers a lost frame, and only a block, with NAK2.
            if (out.answer)
                FUZZ_CHECK(before == Mode::Loader && scan.kind == FrameKind::Block &&
                           out.reply == emu::Bytes({0x15, 0x02}));
            pending.clear();
        }
    }
    return 0;
}
