#include "printer.h"

#include <algorithm>
#include <cstdio>

namespace emu {

namespace {

// Bytes on the wire, each named once.
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kIdentityCode = 0xC3;
constexpr std::uint8_t kVersionCode = 0xC7;
constexpr std::uint8_t kSpeedCode = 0xE5;
constexpr std::uint8_t kEnterPrefix[] = {0x1C, 0x4D, 0xC7};  // FS 'M' command code
constexpr std::size_t kQueryLength = 2;
// 3 prefix bytes, the 19 bytes of device data and 1 check byte.
constexpr std::size_t kEnterLength = 23;
constexpr std::uint8_t kHeaderType = 0x02;
constexpr std::uint8_t kBlockType = 0x01;
constexpr std::uint8_t kEndType = 0x03;
constexpr std::size_t kHeaderLength = 5;
constexpr std::size_t kBlockLength = 1024;
constexpr std::size_t kEndLength = 3;
// A block is 1 type byte, 2 index bytes, these 1020 bytes and 1 check byte, 1024 in all, so the
// payload starts at offset 3 and the check byte is at offset 1023.
constexpr std::size_t kPayloadSize = 1020;
constexpr std::size_t kPayloadOffset = 3;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr int kNakBadCheck = 1;    // resend the same block
constexpr int kNakIncomplete = 2;  // resend the same frame
constexpr int kNakOutOfOrder = 3;  // start over from block 0
constexpr int kNakFatal = 4;       // the transfer cannot go on
constexpr std::uint8_t kUnknownReply[] = {0x07, 0x07};
constexpr std::uint8_t kNoiseByte = 0xA5;
constexpr int kFastBaud = 115200;
constexpr int kSlowBaud = 57600;

// The bytes that no reader examines carry what a printer would send there, never zeros, so a
// reader of a wrong offset sees a wrong value.
constexpr std::uint8_t kIdentityLead = 'I';
constexpr std::uint8_t kIdentityTail[] = {',', 'V', 'K', '5', '4', '0', '\r'};
constexpr std::uint8_t kVersionLead = 'V';
constexpr std::uint8_t kVersionMiddle[] = {'/', 'R', '/'};
constexpr std::uint8_t kVersionTail[] = {'\r', '\n'};
constexpr std::uint8_t kSpeedLead[] = {'L', 'O', 'A', 'D', 'E', 'R', ' ', 'S', 'P'};
constexpr std::uint8_t kFastMark = 0x32;
constexpr std::uint8_t kSlowMark = 0x31;

Bytes twoBytes(std::uint8_t a, std::uint8_t b) {
    return Bytes{a, b};
}
Bytes nakReply(int code) {
    return twoBytes(kNak, static_cast<std::uint8_t>(code));
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
void append(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Reads two bytes, high byte first: 01 02 gives 258. Both must exist, as nothing is checked here;
// the callers rely on frames of full length.
unsigned be16(std::span<const std::uint8_t> frame, std::size_t at) {
    return static_cast<unsigned>(frame[at] << 8 | frame[at + 1]);
}

// At most 199 characters survive, the last place being for the terminator. The arguments go
// straight to snprintf, so a std::string has to be passed as c_str().
std::string format(const char* fmt, auto... args) {
    char text[200];
    // NOLINTNEXTLINE(cert-err33-c): notes are short; a cut one would only shorten a log line.
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// Where a split reply is cut: after the chosen byte count, or in the middle when none was chosen.
// A one-byte reply has no middle and goes out whole.
std::size_t splitPoint(const Outcome& out) {
    if (out.splitAfter > 0) return out.splitAfter;
    return out.reply.size() > 1 ? out.reply.size() / 2 : out.reply.size();
}

}  // namespace

// An empty stream gives NeedMore with length 0. Otherwise NeedMore carries the full length of the
// frame begun, not the number of bytes still to come.
Scan scanFrame(Mode mode, std::span<const std::uint8_t> data) {
    if (data.empty()) return {};
    auto frame = [&](FrameKind kind, std::size_t length) {
        return data.size() < length ? Scan{Scan::NeedMore, kind, length}
                                    : Scan{Scan::Frame, kind, length};
    };
    std::uint8_t first = data[0];
    // In the loader the first byte alone settles kind and length; index and check bytes are left
    // to the handlers. The firmware's commands start with ESC or FS, so here they are junk.
    if (mode == Mode::Loader) {
        if (first == kHeaderType) return frame(FrameKind::Header, kHeaderLength);
        if (first == kBlockType) return frame(FrameKind::Block, kBlockLength);
        if (first == kEndType) return frame(FrameKind::End, kEndLength);
        return {Scan::Junk};
    }
    if (first == kEsc) {
        // A lone ESC may still become any of the three queries, so Identity is only a placeholder
        // until the second byte is there.
        if (data.size() < kQueryLength) return {Scan::NeedMore, FrameKind::Identity, kQueryLength};
        switch (data[1]) {
            case kIdentityCode:
                return frame(FrameKind::Identity, kQueryLength);
            case kVersionCode:
                return frame(FrameKind::Version, kQueryLength);
            case kSpeedCode:
                return frame(FrameKind::Speed, kQueryLength);
            default:
                return {Scan::Junk};
        }
    }
    // The command's fixed prefix is checked as it arrives, so a stray FS costs one byte only.
    const auto received = data.first(std::min(data.size(), std::size(kEnterPrefix)));
    if (!std::equal(received.begin(), received.end(), kEnterPrefix)) return {Scan::Junk};
    return frame(FrameKind::Enter, kEnterLength);
}

namespace {
// An older model's firmware image turns it into the current model of its family.
std::string modelAfterFlash(const std::string& model) {
    static const std::pair<const char*, const char*> kConversions[] = {
        {"10070", "10078"}, {"10071", "10079"}, {"10072", "10079"}};
    for (const auto& [older, current] : kConversions)
        if (model == older) return current;
    return model;
}
}  // namespace

Printer::Printer(const Options& options)
    : m_options(options), m_version(options.version), m_model(options.model) {
    if (options.startInLoader) enterLoader();
}

int Printer::loaderBaud() const {
    return m_options.fastLoader ? kFastBaud : kSlowBaud;
}

// The count is kept per kind and block index and is not reset when the loader is entered again, so
// occurrence 2 of block 0 may fall in a second session. Several faults can fire on one arrival;
// they come back in the order of the options.
std::vector<const Fault*> Printer::faultsFor(FrameKind kind, int block) {
    int arrival = ++m_arrivals[{kind, block}];
    std::vector<const Fault*> firing;
    for (const Fault& fault : m_options.faults) {
        const Selector& where = fault.where;
        const bool thisFrame = where.everyFrame || (where.kind == kind && where.block == block);
        if (thisFrame && (where.occurrence == 0 || where.occurrence == arrival))
            firing.push_back(&fault);
    }
    return firing;
}

Outcome Printer::handle(FrameKind kind, std::span<const std::uint8_t> frame, int baud) {
    if (m_mode == Mode::Loader && baud != loaderBaud()) {
        // At a wrong speed a real loader receives only garbage.
        return {.note =
                    format("line at %d bit/s, loader listens at %d: ignored", baud, loaderBaud())};
    }
    if (m_off) return {.note = "switched off: nothing heard"};
    int blockIndex = kind == FrameKind::Block ? static_cast<int>(be16(frame, 1)) : -1;
    if (m_mode == Mode::Loader && m_silenced) return {.note = "silent (--silent-from)"};
    if (kind == FrameKind::Block && m_options.silentFromBlock >= 0 &&
        blockIndex >= m_options.silentFromBlock) {
        m_silenced = true;
        return {.note = "silent from here on (--silent-from)"};
    }

    auto faults = faultsFor(kind, blockIndex);
    for (const Fault* fault : faults)
        if (fault->action == FaultAction::Lose) return {.note = "lost on the line [fault]"};
    const Fault* nak = nullptr;
    for (const Fault* fault : faults)
        if (fault->action == FaultAction::Nak) nak = fault;
    Outcome out =
        m_mode == Mode::Firmware ? firmwareFrame(kind, frame) : loaderFrame(kind, frame, nak);

    for (const Fault* fault : faults) {
        switch (fault->action) {
            case FaultAction::NoAnswer:
                out.answer = false;
                out.note += " [fault: no answer]";
                break;
            case FaultAction::UnknownReply:
                out.reply.assign(std::begin(kUnknownReply), std::end(kUnknownReply));
                out.note += " [fault: unknown reply]";
                break;
            case FaultAction::ShortReply:
                if (out.reply.size() > 1) out.reply.resize(1);
                out.note += " [fault: first byte only]";
                break;
            case FaultAction::Reply:
                out.reply = fault->bytes;
                out.note += " [fault: chosen reply]";
                break;
            case FaultAction::Split:
                out.split = true;
                out.splitAfter = static_cast<std::size_t>(fault->offset);
                out.splitPause = Millis(fault->param);
                break;
            case FaultAction::Twice:
                out.twice = true;
                out.repeatPause = Millis(fault->param);
                out.note += format(" [fault: sent again %d ms later]", fault->param);
                break;
            case FaultAction::Late:
                out.late += Millis(fault->param);
                out.note += format(" [fault: %d ms late]", fault->param);
                break;
            case FaultAction::Noise:
                out.noise += fault->param;
                out.note += format(" [fault: %d noise bytes]", fault->param);
                break;
            case FaultAction::HangUp:
                out.answer = false;
                out.hangUp = true;
                out.note += " [fault: the line goes away]";
                break;
            case FaultAction::Nak:
            case FaultAction::Lose:
                break;  // acted on above
        }
    }
    if (out.noise > 0)
        out.reply.insert(out.reply.begin(), static_cast<std::size_t>(out.noise), kNoiseByte);
    // Told once the reply is final, so that the log names the cut that was really made.
    if (out.split) {
        const std::size_t cut = splitPoint(out);
        out.note += cut < out.reply.size()
                        ? format(" [fault: split after %zu bytes, the rest %lld ms later]", cut,
                                 static_cast<long long>(out.splitPause.count()))
                        : format(" [fault: split, but the reply has only %zu bytes: sent whole]",
                                 out.reply.size());
    }
    return out;
}

// The extra delay in `late` is not part of these pauses; it shifts the moment the reply is due.
std::vector<ReplyPart> replyParts(const Outcome& outcome) {
    std::vector<ReplyPart> parts;
    if (!outcome.answer) return parts;
    const Bytes& reply = outcome.reply;
    const std::size_t cut = outcome.split ? splitPoint(outcome) : reply.size();
    // A repeated reply is split again like the first. A 2-byte reply split with a 200 ms pause and
    // repeated after 50 ms gives four one-byte writes, with pauses of 0, 200, 50 and 200 ms.
    auto addCopy = [&](Millis after) {
        if (cut < reply.size()) {
            parts.push_back({Bytes(reply.begin(), reply.begin() + static_cast<long>(cut)), after});
            parts.push_back(
                {Bytes(reply.begin() + static_cast<long>(cut), reply.end()), outcome.splitPause});
        } else {
            parts.push_back({reply, after});
        }
    };
    addCopy(Millis(0));
    if (outcome.twice) addCopy(outcome.repeatPause);
    return parts;
}

// Faults are not consulted and no arrival is counted. The expected block stays as it was, so the
// full block sent again after NAK2 is still in order.
Outcome Printer::handleIncomplete(FrameKind kind, std::size_t received, int baud) {
    std::string note = format("incomplete %s (%zu bytes) dropped", frameKindName(kind), received);
    // A loader that lost part of a block asks for it again; anything else it just forgets.
    if (m_mode != Mode::Loader || kind != FrameKind::Block || baud != loaderBaud() || m_silenced)
        return {.note = note};
    return {.answer = true, .reply = nakReply(kNakIncomplete), .note = note + ": NAK2"};
}

Outcome Printer::firmwareFrame(FrameKind kind, std::span<const std::uint8_t> frame) {
    Outcome out{.answer = true};
    switch (kind) {
        case FrameKind::Identity:
            out.reply.push_back(kIdentityLead);
            append(out.reply, m_model);
            append(out.reply, kIdentityTail);
            out.note = "model " + m_model;
            break;
        case FrameKind::Version:
            out.reply.push_back(kVersionLead);
            append(out.reply, m_version);
            append(out.reply, kVersionMiddle);
            append(out.reply, m_options.deviceData);
            append(out.reply, kVersionTail);
            out.note = "version " + m_version;
            break;
        case FrameKind::Speed:
            append(out.reply, kSpeedLead);
            // The bytes beside the mark hold the other value, so an off-by-one reader is caught.
            if (m_options.fastLoader)
                append(out.reply, Bytes{kSlowMark, kFastMark, kSlowMark, '\r'});
            else
                append(out.reply, Bytes{kFastMark, kSlowMark, kFastMark, '\r'});
            out.note = format("loader at %d bit/s", loaderBaud());
            break;
        case FrameKind::Enter: {
            std::uint8_t check = 0;
            for (std::uint8_t byte : frame) check ^= byte;
            bool sameData = std::equal(m_options.deviceData.begin(), m_options.deviceData.end(),
                                       frame.begin() + std::size(kEnterPrefix));
            if (check != 0 || !sameData) {
                out.answer = false;
                out.note = check != 0 ? "bad check byte: ignored" : "foreign device data: ignored";
                break;
            }
            out.reply = {kAck};
            out.note = format("entering the loader at %d bit/s", loaderBaud());
            out.enteredLoader = true;
            enterLoader();
            break;
        }
        default:
            out.answer = false;
            break;
    }
    return out;
}

// The old block count and sum may stay, because they are not used for a decision until a header
// has been taken in this session.
void Printer::enterLoader() {
    m_mode = Mode::Loader;
    m_haveHeader = false;
    m_silenced = false;
    restartTransfer();
}

// Both are reset together because the image must hold exactly m_expectedBlock payloads of 1020
// bytes. The header stays valid, so the sender can go on with block 0 at once.
void Printer::restartTransfer() {
    m_expectedBlock = 0;
    m_image.clear();
}

Outcome Printer::loaderFrame(FrameKind kind, std::span<const std::uint8_t> frame,
                             const Fault* nak) {
    switch (kind) {
        case FrameKind::Header:
            return header(frame, nak);
        case FrameKind::Block:
            return block(frame, nak);
        default:
            return end(nak);
    }
}

// A header is taken at any point of a session, and one that comes in the middle of a transfer
// discards the blocks stored so far.
Outcome Printer::header(std::span<const std::uint8_t> frame, const Fault* nak) {
    m_blockCount = be16(frame, 1);
    m_headerSum = be16(frame, 3);
    std::string note = format("%u blocks, Sum16 %04X", m_blockCount, m_headerSum);
    // NAK2 means the header was not taken and must come again; every other code leaves it taken.
    m_haveHeader = !(nak && nak->param == kNakIncomplete);
    restartTransfer();
    if (nak)
        return {.answer = true,
                .reply = nakReply(nak->param),
                .note = note + format(": NAK%d [fault]", nak->param)};
    return {.answer = true, .reply = twoBytes(kAck, 0), .note = note + ": ACK"};
}

Outcome Printer::block(std::span<const std::uint8_t> frame, const Fault* nak) {
    unsigned index = be16(frame, 1);
    auto reply = [&](int code, const char* why) {
        return Outcome{.answer = true,
                       .reply = nakReply(code),
                       .note = format("block %u: NAK%d (%s)", index, code, why)};
    };
    // A forced NAK comes before all checks and the block is not stored. With code 3 the transfer
    // really restarts, so block 0 is the next one accepted; with the others the expected block
    // stays the same.
    if (nak) {
        if (nak->param == kNakOutOfOrder) restartTransfer();
        return reply(nak->param, "fault");
    }
    // The sum of all 1024 bytes, check byte included, must be 0 modulo 256: if the others add up
    // to 1F0, the check byte has to be 10. This is tested before the index is used, so a damaged
    // index costs one resend rather than a restart.
    std::uint8_t sum = 0;
    for (std::uint8_t byte : frame) sum = static_cast<std::uint8_t>(sum + byte);
    if (sum != 0) return reply(kNakBadCheck, "bad check byte");
    if (!m_haveHeader) return reply(kNakFatal, "no header");
    // A block that was already stored counts as out of order too: block 4 again while 5 is
    // expected drops the whole image.
    if (index != m_expectedBlock) {
        // The text is built before the restart, which sets the expected number to 0.
        std::string why = format("expected %u, restart from 0", m_expectedBlock);
        restartTransfer();
        return reply(kNakOutOfOrder, why.c_str());
    }
    // With 3 blocks announced, 0 to 2 are stored and block 3 gets NAK4.
    if (index >= m_blockCount) return reply(kNakFatal, "beyond the announced count");
    m_image.insert(m_image.end(), frame.begin() + kPayloadOffset,
                   frame.begin() + kPayloadOffset + kPayloadSize);
    ++m_expectedBlock;
    return {.answer = true, .reply = twoBytes(kAck, 0), .note = format("block %u: ACK", index)};
}

Outcome Printer::end(const Fault* nak) {
    Outcome out{.answer = true, .transferEnded = true};
    m_mode = Mode::Firmware;
    unsigned sum = 0;
    for (std::uint8_t byte : m_image) sum = (sum + byte) & 0xFFFF;
    unsigned blocks = static_cast<unsigned>(m_image.size() / kPayloadSize);
    std::string got = format("%u blocks, Sum16 %04X", blocks, sum);
    if (nak) {
        out.reply = nakReply(nak->param);
        out.note = got + format(": NAK%d [fault], firmware kept", nak->param);
    } else if (!m_haveHeader) {
        out.reply = nakReply(kNakFatal);
        out.note = got + ", no header: NAK4, firmware kept";
    } else if (blocks != m_blockCount || sum != m_headerSum) {
        out.reply = nakReply(kNakFatal);
        out.note = got + format(" against %u, %04X announced: NAK4, firmware kept", m_blockCount,
                                m_headerSum);
    } else {
        out.reply = twoBytes(kAck, 0);
        const bool kept = !m_options.restartOld || !m_options.restartOff;
        m_nextVersion = kept ? m_options.newVersion : m_version;
        m_nextModel = kept ? modelAfterFlash(m_model) : m_model;
        if (m_options.restartOff) {
            m_off = true;
            out.switchedOff = true;
            out.note = got + ": ACK, switched off";
        } else {
            switchOn();
            out.note = got + ": ACK, now version " + m_version + ", model " + m_model;
        }
    }
    return out;
}

void Printer::switchOn() {
    m_off = false;
    m_mode = Mode::Firmware;
    m_version = m_nextVersion;
    m_model = m_nextModel;
}

}  // namespace emu
