#include "printer/reply_reader.h"

#include <algorithm>
#include <cstring>

#include "serial/reply_buffer.h"

namespace vk::printer {
namespace {

// The bytes up to the last field each reply is read for.
constexpr std::size_t kIdentityShapeSize = 1 + kModelCodeSize;   // the model code at 1 to 5
constexpr std::size_t kVersionShapeSize = 12 + kDeviceDataSize;  // the device data at 12 to 30
constexpr std::size_t kSpeedShapeSize = 11;                      // the mark at byte 10
constexpr std::size_t kArrivalShapeSize = 1;
constexpr std::size_t kLoaderCodeSize = 2;

// The record shows this many bytes of what a drain took.
constexpr std::size_t kDrainShownBytes = 32;

// The same two-byte code over and over: a loader reply sent twice within the 150 ms that end a
// chunk, by the printer or by an adapter that repeats.
bool RepeatsItsCode(const uint8_t* bytes, std::size_t count) {
    if (count % kLoaderCodeSize != 0) return false;
    for (std::size_t i = kLoaderCodeSize; i < count; ++i) {
        if (bytes[i] != bytes[i % kLoaderCodeSize]) return false;
    }
    return true;
}

// What the record shows of bytes taken away unread: the first of each chunk, up to a bound.
void ShowTaken(std::string& shown, const uint8_t* bytes, std::size_t count) {
    if (shown.size() >= kDrainShownBytes * 3) return;
    if (!shown.empty()) shown += ' ';
    shown += HexBytes(bytes, std::min<std::size_t>(count, kDrainShownBytes));
}

bool IsWhole(ReplyShape shape, const uint8_t* reply, std::size_t count) {
    switch (shape) {
        case ReplyShape::LoaderCode:
            return count == kLoaderCodeSize || RepeatsItsCode(reply, count);
        case ReplyShape::Arrival:
            return count >= kArrivalShapeSize;
        case ReplyShape::Identity:
        case ReplyShape::Version:
        case ReplyShape::Speed:
            break;
    }
    return count >= ReplyShapeSize(shape);
}

}  // namespace

std::size_t ReplyShapeSize(ReplyShape shape) {
    switch (shape) {
        case ReplyShape::Identity:
            return kIdentityShapeSize;
        case ReplyShape::Version:
            return kVersionShapeSize;
        case ReplyShape::Speed:
            return kSpeedShapeSize;
        case ReplyShape::Arrival:
            return kArrivalShapeSize;
        case ReplyShape::LoaderCode:
            break;
    }
    return kLoaderCodeSize;
}

uint64_t ChunksBegunNow(PrinterLine& line) {
    return line.link.ChunksBegun().begun;
}

ReplyOutcome ReadReply(PrinterLine& line, ReplyShape shape, Millis limit) {
    return ReadReplyAfter(line, shape, limit, 0);
}

ReplyOutcome ReadReplyAfter(PrinterLine& line, ReplyShape shape, Millis limit,
                            uint64_t begunAtSend) {
    uint8_t* const reply = line.frames.RxResponse.data();
    uint8_t* const piece = line.frames.RxPiece.data();
    const std::size_t capacity = line.frames.RxResponse.size();
    const std::size_t shapeSize = ReplyShapeSize(shape);
    serial::ClearReply(reply);
    std::size_t count = 0;
    bool overrun = false;
    bool settled = false;
    std::size_t staleBytes = 0;
    std::string staleShown;
    const Millis deadline = line.clock.now() + limit;
    for (;;) {
        const Millis left = std::max(deadline - line.clock.now(), Millis{0});
        // Until the reply begins the command's whole wait is its own; after that each further
        // piece must follow within a tail's pause, and never past the command's wait.
        const Millis wait = count > 0 ? std::min(left, kReplyTailWait) : left;
        const uint16_t got = line.link.ReadResponseWithin(piece, wait, line.clock);
        if (got == 0 || line.clock.stopped()) {
            settled = got == 0 && wait == kReplyTailWait;
            break;
        }
        const uint64_t number = line.link.LastChunkNumber();
        if (count == 0 && number != 0 && number <= begunAtSend) {
            // Its first byte came before the command had left: no answer to it.
            ShowTaken(staleShown, piece, got);
            staleBytes += got;
            continue;
        }
        const std::size_t kept = std::min<std::size_t>(got, capacity - count);
        std::memcpy(reply + count, piece, kept);
        count += kept;
        if (kept < got) {
            overrun = true;  // a line that streams, not a reply
            break;
        }
        if (shape == ReplyShape::Arrival) break;
        // The loader answers with its two bytes and nothing more: what comes after one of its
        // codes belongs to no frame of ours, and the drain before the next frame takes it. Two
        // bytes that are no code of its may be noise in front of the real answer: only a quiet
        // line after them makes them a reply.
        if (shape == ReplyShape::LoaderCode && count >= shapeSize &&
            JudgeReply(reply, count) != ReplyCode::None) {
            break;
        }
    }

    ReplyOutcome outcome{ReplyStatus::None, static_cast<uint16_t>(count)};
    if (staleBytes > 0) {
        outcome.stale = true;
        if (line.note) {
            line.note(std::to_string(staleBytes) +
                      " bytes that began to arrive before the command had left came in its "
                      "wait, taken away unread: " +
                      staleShown);
        }
    }
    if (count > 0 && !overrun && IsWhole(shape, reply, count)) {
        outcome.status = ReplyStatus::Whole;
        outcome.settled = settled;
        return outcome;
    }
    if (count > 0) {
        outcome.status = ReplyStatus::Unreadable;
        std::memmove(piece, reply, count);  // kept for the record
    }
    // Read as a wait that ran out, so that no field of a half or garbled reply is ever used.
    serial::ClearReply(reply);
    serial::DeliverTimeout(reply);
    return outcome;
}

std::size_t DrainLine(PrinterLine& line, const char* before, Millis quiet, bool* quietReached) {
    uint8_t* const piece = line.frames.RxPiece.data();
    std::size_t taken = 0;
    std::string shown;
    if (quietReached != nullptr) *quietReached = false;
    for (int chunk = 0; chunk < kDrainChunksMost; ++chunk) {
        const uint64_t begunBefore = line.link.ChunksBegun().begun;
        const uint16_t got = line.link.ReadResponseWithin(piece, quiet, line.clock);
        if (got == 0) {
            // Quiet only when no chunk began in the meantime, nor is being gathered: one whose
            // bytes came late in the pause is not announced yet, and would join the next reply.
            const serial::ChunkStarts after = line.link.ChunksBegun();
            if (quiet > Millis{0} && (after.begun != begunBefore || after.gathering) &&
                !line.clock.stopped() && !line.link.PortLost()) {
                continue;
            }
            if (quietReached != nullptr) *quietReached = !line.clock.stopped();
            break;
        }
        ShowTaken(shown, piece, got);
        taken += got;
    }
    if (taken > 0 && line.note) {
        line.note("the line held " + std::to_string(taken) + " bytes before " + before +
                  ", taken away unread: " + shown);
    }
    return taken;
}

bool QuietLine(PrinterLine& line, const char* before) {
    bool quiet = false;
    DrainLine(line, before, kQuietBeforeDecisiveCommand, &quiet);
    if (!quiet && line.note) {
        line.note(std::string("the line did not fall quiet before ") + before);
    }
    return quiet;
}

std::string HexBytes(const uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace vk::printer
