/*
 * Copies the fixed-size version field into a string.
 */
#include "printer/printer_state.h"

#include <cstring>

namespace vk::printer {

std::string DetectedVersionText(const PrinterStateData& state) {
    const char* text = state.DetectedVersion.data();
    // The bound holds even without a zero byte.
    return std::string(text, strnlen(text, kVersionSize));
}

}  // namespace vk::printer
