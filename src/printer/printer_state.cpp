#include "printer/printer_state.h"

#include <cstring>

namespace vk::printer {

PrinterStateData PrinterState;

void ResetPrinterState() {
    PrinterState.ImageIndex = 0;
    PrinterState.ConversionRequired = 0;
    PrinterState.DetectedVersion.fill(0);
    PrinterState.DeviceData.fill(0);
    PrinterState.PrinterIdentified.store(0);
}

std::string DetectedVersionText() {
    const char* text = PrinterState.DetectedVersion.data();
    return std::string(text, strnlen(text, kVersionSize));
}

}  // namespace vk::printer
