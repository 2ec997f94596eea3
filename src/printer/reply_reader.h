#pragma once
// Every reply is read whole and in step with its command. The link hands over chunks as the line
// cut them (a pause of more than 150 ms ends one), and a printer or an adapter may cut a reply
// anywhere: a reply is joined from its pieces, within its command's own wait, until it has the
// shape its command is answered with; anything still on the line before a command is drained, so
// that no late, repeated or stray bytes are taken for the answer to the next one.
//
// Used by one exchange at a time (an identification on the monitor's thread, or the update on the
// UI thread), as the link's frame operations are.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.h"
#include "printer/frames.h"
#include "serial/chunk_rule.h"
#include "serial/link_ops.h"

namespace vk::printer {

// What an exchange with the printer uses: the port, the clock its waits are spent on, the one
// transmit and reply buffer, and where a technician's record gets what the line held unasked
// (may be empty).
struct PrinterLine {
    serial::LinkOps& link;
    Clock& clock;
    FrameBuffers& frames;
    std::function<void(const std::string&)> note = {};
    // True once the exchange must end (its thread was asked to stop): nothing more is sent and
    // nothing a wait gave is acted on. May be empty.
    std::function<bool()> stopRequested = {};

    bool stopped() const { return stopRequested && stopRequested(); }
};

// The reply a command is answered with, by what makes it whole.
enum class ReplyShape {
    Identity,    // IdentityReply: whole once its model code (bytes 1 to 5) is there
    Version,     // VersionReply: whole once its device data (bytes 12 to 30) are there
    Speed,       // SpeedReply: whole once its fast-loader mark (byte 10) is there
    Arrival,     // the answer to EnterUpdateCommand: whole as soon as any byte came
    LoaderCode,  // the loader's two bytes; more is unreadable unless it repeats the same code,
                 // and two bytes that are no code are whole only once the line stays quiet
};

// The fewest bytes a reply of `shape` has.
std::size_t ReplyShapeSize(ReplyShape shape);

// The printer's firmware ends its replies with bytes of its own that no field covers, so a reply
// whose fields are there may still have a tail on the way: pieces that follow within this pause
// belong to it, and it ends only once the line has been quiet that long (within the command's own
// wait). Longer than the 150 ms that ends a chunk, so that a reply cut by a slow printer or an
// adapter's flush stays one reply; short beside the waits of an identification.
inline constexpr Millis kReplyTailWait{500};

enum class ReplyStatus {
    Whole,       // the reply is whole: RxResponse holds it, its fields at their offsets
    Unreadable,  // bytes came, but no whole reply of the shape: a half reply that was never
                 // completed within the wait, more bytes than a loader code, a buffer overrun
    None,        // nothing came within the wait
};

struct ReplyOutcome {
    ReplyStatus status = ReplyStatus::None;
    // Whole: the reply's length in RxResponse. Unreadable: how many bytes came; they are in
    // RxPiece, for the record, and RxResponse reads as after a wait that ran out (six 0x39 and
    // zeros), so an unreadable reply is never read for its fields.
    uint16_t count = 0;
    // Whole, and the line then stayed quiet for a whole tail's pause within the wait: nothing
    // more of it, nor anything else, was on its way.
    bool settled = false;
    // Chunks that had begun to arrive before the command left came within the wait: taken away
    // (recorded), never part of the reply.
    bool stale = false;
};

// The chunks begun on the line so far: taken right after a command has left, it tells the chunks
// that are its answer from those that were on their way before (ReadReplyAfter).
uint64_t ChunksBegunNow(PrinterLine& line);

// Waits at most `limit` for the reply to the command just sent and joins its pieces. A piece that
// comes more than kReplyTailWait after the one before it is no part of the reply: a reply cut
// wider apart is over, and not whole, when the pause begins.
ReplyOutcome ReadReply(PrinterLine& line, ReplyShape shape, Millis limit);
// As ReadReply, counting only chunks whose first byte arrived after `begunAtSend`
// (ChunksBegunNow once the command had left); one that began before is taken away, recorded and
// marked in `stale`, and the wait goes on. A link that numbers no chunks counts every chunk.
ReplyOutcome ReadReplyAfter(PrinterLine& line, ReplyShape shape, Millis limit,
                            uint64_t begunAtSend);

// At most this many chunks are taken by one drain: no more wait in the link's queue, and a line
// that streams without a pause must not hold an exchange for as long as it talks.
inline constexpr int kDrainChunksMost = 16;

// Takes whatever the line holds (chunks already received), so that it is not taken for the
// answer to the command about to go out; with `quiet` above 0 it also waits until the line has
// been quiet that long (a repeated reply on its way is taken too). The record gets what was taken,
// with `before` (the command's name). Returns the number of bytes taken.
std::size_t DrainLine(PrinterLine& line, const char* before, Millis quiet = Millis{0},
                      bool* quietReached = nullptr);

// Before a command whose answer decides where the printer goes (its loader's speed, the loader
// itself): the line quiet for longer than a reply's tail can lag behind it and a chunk can take to
// be announced, so that nothing still on its way is taken for the answer.
inline constexpr Millis kQuietBeforeDecisiveCommand =
    kReplyTailWait + serial::kChunkGap + Millis{50};

// Drains the line until it has been quiet for kQuietBeforeDecisiveCommand: no chunk announced, no
// chunk begun and none being gathered for that whole time. False (noted) when it does not fall
// quiet within kDrainChunksMost chunks.
bool QuietLine(PrinterLine& line, const char* before);

// Bytes as hex digits in pairs ("06 00 15"), for the record.
std::string HexBytes(const uint8_t* bytes, std::size_t count);

}  // namespace vk::printer
