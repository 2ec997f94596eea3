#include "printer/identification.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "serial/reply_buffer.h"

namespace vk::printer {

namespace {

using serial::ReplyWait;

// After an unanswered query on a repeated attempt: lets a late reply arrive before the drain.
constexpr Millis kDrainPause{500};
// The record shows this many bytes of the stale chunks taken.
constexpr std::size_t kStaleShownBytes = 16;

const ModelEntry* FindModel(const uint8_t* code) {
    const auto match = std::find_if(ModelTable.begin(), ModelTable.end(), [&](const ModelEntry& m) {
        return std::memcmp(m.code, code, kModelCodeSize) == 0;
    });
    return match == ModelTable.end() ? nullptr : &*match;
}

// A model code as the printer sent it, quoted: printable characters as they are, others in hex.
std::string ModelCodeText(const uint8_t* code) {
    std::string text = "\"";
    for (std::size_t i = 0; i < kModelCodeSize; ++i) {
        if (code[i] >= 0x20 && code[i] < 0x7F) {
            text += static_cast<char>(code[i]);
        } else {
            text += "\\x" + HexBytes(code + i, 1);
        }
    }
    return text + "\"";
}

}  // namespace

bool IdentifyPrinter(int failures, PrinterLine& line, PrinterStateData& state, std::string* why) {
    serial::LinkOps& link = line.link;
    uint8_t* const tx = line.frames.TxFrame.data();
    const uint8_t* const reply = line.frames.RxResponse.data();
    // Why an identification failed, for the record: a stop is no failure of the printer's.
    const auto failed = [&line, why](const std::string& cause) {
        if (why != nullptr && !line.stopped()) *why = cause;
        return false;
    };

    link.PurgePort();
    DrainLine(line, "the identity query");
    const std::size_t queryLength = BuildIdentityQuery(tx);
    if (line.stopped()) return false;
    if (!link.SendFrame(tx, queryLength)) return failed("the identity query could not be sent");

    // The model is read from the second answer; the first only tells whether anyone is there.
    const bool firstAnswered =
        ReadReply(line, ReplyShape::Identity, serial::kProbeWait).status != ReplyStatus::None;
    if (line.stopped()) return false;
    if (!firstAnswered && failures != 0) {
        // A late reply would otherwise be taken as the answer to the next attempt's query.
        line.clock.sleep(kDrainPause);
        DrainStaleReplies(line);
        return failed("no reply to the identity query within " +
                      std::to_string(serial::kProbeWait.count()) + " ms");
    }

    // The same query again, still in TxFrame.
    DrainLine(line, "the second identity query");
    if (line.stopped()) return false;
    if (!link.SendFrame(tx, queryLength)) {
        return failed("the second identity query could not be sent");
    }
    const ReplyOutcome second = ReadReply(line, ReplyShape::Identity, serial::kProbeWait);
    if (line.stopped()) return false;
    if (second.status == ReplyStatus::None) {
        return failed("no reply to the second identity query within " +
                      std::to_string(serial::kProbeWait.count()) + " ms");
    }
    if (second.status != ReplyStatus::Whole) {
        return failed("no whole reply to the second identity query within " +
                      std::to_string(serial::kProbeWait.count()) + " ms: " +
                      HexBytes(line.frames.RxPiece.data(),
                               std::min<std::size_t>(second.count, kStaleShownBytes)));
    }

    const ModelEntry* model = FindModel(ModelCodeField(reply));
    if (model == nullptr) {
        return failed(kUnknownModelCause + ModelCodeText(ModelCodeField(reply)) + " (reply " +
                      HexBytes(reply, std::min<std::size_t>(second.count, kStaleShownBytes)) + ")");
    }
    state.ImageIndex = model->imageIndex;
    std::copy_n(model->code, kModelCodeSize + 1, state.ModelCode.begin());
    // Follows the model, so that a current printer identified after an older one in the same run
    // is not taken for a conversion.
    state.ConversionRequired = model->olderModel ? 1 : 0;

    DrainLine(line, "the version query");
    const std::size_t versionLength = BuildVersionQuery(tx);
    if (line.stopped()) return false;
    if (!link.SendFrame(tx, versionLength)) return failed("the version query could not be sent");
    // A silent printer, or one whose answer never came whole, still counts as identified: the
    // fields then read as the time-out mark left them (version "99999", device data all zero),
    // which no printer answers, so the update's version check stops before anything is written.
    ReplyOutcome version = ReadReply(line, ReplyShape::Version, serial::kNormalWait);
    if (line.stopped()) return false;
    if (version.status == ReplyStatus::Whole && !HasVersionForm(reply)) {
        // Of the right length but with no version in it (a late identity reply at its head,
        // noise): no version reply, so no version the printer did not send is ever shown.
        if (line.note) {
            line.note("the reply to the version query holds no version (" +
                      HexBytes(reply, std::min<std::size_t>(version.count, kStaleShownBytes)) +
                      "): taken as no reply");
        }
        serial::ClearReply(line.frames.RxResponse.data());
        serial::DeliverTimeout(line.frames.RxResponse.data());
        version.status = ReplyStatus::Unreadable;
    } else if (version.status != ReplyStatus::Whole && line.note) {
        line.note(std::string(version.status == ReplyStatus::None ? "no reply" : "no whole reply") +
                  " to the version query within " + std::to_string(serial::kNormalWait.count()) +
                  " ms: its version and device data read as the time-out's");
    }

    std::memcpy(state.DetectedVersion.data(), VersionField(reply), kVersionSize);
    state.DetectedVersion[kVersionSize] = 0;
    std::memcpy(state.DeviceData.data(), DeviceDataField(reply), kDeviceDataSize);
    return true;
}

void DrainStaleReplies(PrinterLine& line) {
    uint8_t* const into = line.frames.RxPiece.data();
    std::size_t taken = 0;
    std::string shown;
    for (int chunk = 0; chunk < kDrainChunksMost; ++chunk) {
        const uint16_t got = line.link.ReadResponse(into, ReplyWait::Drain, line.clock);
        if (got == 0) break;
        if (shown.empty()) shown = HexBytes(into, std::min<std::size_t>(got, kStaleShownBytes));
        taken += got;
    }
    if (taken > 0 && line.note) {
        line.note("late or stray bytes taken away unread: " + std::to_string(taken) + " bytes, " +
                  "first " + shown);
    }
}

}  // namespace vk::printer
