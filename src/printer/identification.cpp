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

bool IdentifyPrinter(int failures, serial::LinkOps& link, Clock& clock) {
    link.PurgePort();
    const std::size_t queryLength = BuildIdentityQuery(TxFrame.data());
    if (!link.SendFrame(TxFrame.data(), queryLength)) return false;

    // The model is read from the second answer; the first only tells whether anyone is there.
    const bool firstAnswered = link.ReadResponse(RxResponse.data(), ReplyWait::Probe, clock) > 0;
    if (!firstAnswered && failures != 0) {
        // A late reply would otherwise be taken as the answer to the next attempt's query.
        clock.sleep(kDrainPause);
        DrainStaleReplies(link, clock);
        return false;
    }

    // The same query again, still in TxFrame; a late first reply may be taken as this answer.
    if (!link.SendFrame(TxFrame.data(), queryLength)) return false;
    if (link.ReadResponse(RxResponse.data(), ReplyWait::Probe, clock) == 0) return false;

    const ModelEntry* model = FindModel(ModelCodeField(RxResponse.data()));
    if (model == nullptr) return false;
    PrinterState.ImageIndex = model->imageIndex;
    // Follows the model, so that a current printer identified after an older one in the same run
    // is not taken for a conversion.
    PrinterState.ConversionRequired = model->olderModel ? 1 : 0;

    const std::size_t versionLength = BuildVersionQuery(TxFrame.data());
    if (!link.SendFrame(TxFrame.data(), versionLength)) return false;
    // A silent printer still counts as identified: the fields then read as the time-out mark left
    // them (version "99999", device data all zero).
    link.ReadResponse(RxResponse.data(), ReplyWait::Normal, clock);

    std::memcpy(PrinterState.DetectedVersion.data(), VersionField(RxResponse.data()), kVersionSize);
    PrinterState.DetectedVersion[kVersionSize] = 0;
    std::memcpy(PrinterState.DeviceData.data(), DeviceDataField(RxResponse.data()),
                kDeviceDataSize);
    return true;
}

void DrainStaleReplies(serial::LinkOps& link, Clock& clock) {
    while (link.ReadResponse(RxResponse.data(), ReplyWait::Drain, clock) > 0) {
    }
}

}  // namespace vk::printer
