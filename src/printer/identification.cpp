#include "printer/identification.h"

#include <algorithm>
#include <cstring>

namespace vk::printer {

namespace {

using serial::ReplyWait;

// After an unanswered query on a repeated attempt: lets a late reply arrive before the drain.
constexpr Millis kDrainPause{500};

const ModelEntry* FindModel(const uint8_t* code) {
    const auto match = std::find_if(ModelTable.begin(), ModelTable.end(), [&](const ModelEntry& m) {
        return std::memcmp(m.code, code, kModelCodeSize) == 0;
    });
    return match == ModelTable.end() ? nullptr : &*match;
}

}  // namespace

bool IdentifyPrinter(int failures, PrinterLine& line, PrinterStateData& state) {
    serial::LinkOps& link = line.link;
    Clock& clock = line.clock;
    uint8_t* const tx = line.frames.TxFrame.data();
    uint8_t* const reply = line.frames.RxResponse.data();

    link.PurgePort();
    const std::size_t queryLength = BuildIdentityQuery(tx);
    if (!link.SendFrame(tx, queryLength)) return false;

    // The model is read from the second answer; the first only tells whether anyone is there.
    const bool firstAnswered = link.ReadResponse(reply, ReplyWait::Probe, clock) > 0;
    if (!firstAnswered && failures != 0) {
        // A late reply would otherwise be taken as the answer to the next attempt's query.
        clock.sleep(kDrainPause);
        DrainStaleReplies(line);
        return false;
    }

    // The same query again, still in TxFrame; a late first reply may be taken as this answer.
    if (!link.SendFrame(tx, queryLength)) return false;
    if (link.ReadResponse(reply, ReplyWait::Probe, clock) == 0) return false;

    const ModelEntry* model = FindModel(ModelCodeField(reply));
    if (model == nullptr) return false;
    state.ImageIndex = model->imageIndex;
    std::copy_n(model->code, kModelCodeSize + 1, state.ModelCode.begin());
    // Follows the model, so that a current printer identified after an older one in the same run
    // is not taken for a conversion.
    state.ConversionRequired = model->olderModel ? 1 : 0;

    const std::size_t versionLength = BuildVersionQuery(tx);
    if (!link.SendFrame(tx, versionLength)) return false;
    // A silent printer still counts as identified: the fields then read as the time-out mark left
    // them (version "99999", device data all zero).
    link.ReadResponse(reply, ReplyWait::Normal, clock);

    std::memcpy(state.DetectedVersion.data(), VersionField(reply), kVersionSize);
    state.DetectedVersion[kVersionSize] = 0;
    std::memcpy(state.DeviceData.data(), DeviceDataField(reply), kDeviceDataSize);
    return true;
}

void DrainStaleReplies(PrinterLine& line) {
    for (int taken = 0; taken < kDrainChunksMost; ++taken) {
        uint8_t* const into = line.frames.RxResponse.data();
        if (line.link.ReadResponse(into, ReplyWait::Drain, line.clock) == 0) return;
    }
}

}  // namespace vk::printer
