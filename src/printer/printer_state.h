#pragma once
// What identification found about the printer on the line. The program's entry creates one and
// hands it to the monitor, the window and the update.
//
// Written on the monitor's thread (IdentifyPrinter and the monitor's run); read on the UI thread
// only after the monitor has handed over its result. PrinterIdentified is also read on the UI
// thread without a handoff, and cleared by the UI thread when the printer no longer counts, so it
// is atomic.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "printer/frames.h"

namespace vk::printer {

struct PrinterStateData {
    uint8_t ImageIndex = 0;                                // which carried image fits: 0 or 1
    uint8_t ConversionRequired = 0;                        // 1: the update converts an older model
    std::array<char, kVersionSize + 1> DetectedVersion{};  // zero-terminated, at most 8 characters
    std::array<uint8_t, kDeviceDataSize> DeviceData{};
    std::atomic<uint8_t> PrinterIdentified{0};
    // The model code the printer answered with, zero-terminated; for the record of updates.
    std::array<char, kModelCodeSize + 1> ModelCode{};
};

// DetectedVersion as text: its characters up to the first zero byte, at most 8.
std::string DetectedVersionText(const PrinterStateData& state);

}  // namespace vk::printer
