// vk540-update-benchmark (Windows): one clean stock-size update through the Win32 port, timed
// against the floor the protocol sets as the Linux benchmark times the POSIX link
// (fixtures/update_timing.h). scripts/bench-windows runs it under Wine once per loader speed, with
// COM1 mapped to vk540-emulator --line-time --save.
//
//   vk540-update-benchmark TITLE SAVED
//
// TITLE heads the figures; SAVED is the emulator's --save file as a Windows path (winepath -w),
// read back to tell whether the printer received the image whole. Exit status 0 when the update
// ended with the success box and the printer received the image whole.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "fixtures/padded_image.h"
#include "fixtures/update_timing.h"
#include "printer/frames.h"
#include "printer/identification.h"
#include "printer/printer_state.h"
#include "scripted_update.h"
#include "serial/serial_link.h"
#include "update/firmware_images.h"
#include "update/update_procedure.h"

namespace {

using namespace vk;
using namespace vk::win32test;

// The image as the printer must have saved it: its bytes, then the fill up to whole blocks.
std::vector<uint8_t> Expected(const update::FirmwareImage& image) {
    return test::PaddedImage(std::vector<uint8_t>(image.bytes, image.bytes + image.length));
}

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vk540-update-benchmark TITLE SAVED\n");
        return 2;
    }
    serial::SerialLink serialLink;
    printer::PrinterStateData state;
    printer::FrameBuffers frames;
    if (!serialLink.OpenPort(kPortName, kStartBaud, false)) {
        std::fprintf(stderr, "%s does not open\n", kPortName);
        return 1;
    }
    printer::PrinterLine line{serialLink, SystemClock(), frames};
    if (!printer::IdentifyPrinter(0, line, state)) {
        std::fprintf(stderr, "no printer identified on %s\n", kPortName);
        return 1;
    }
    state.PrinterIdentified.store(1);

    test::UpdateTiming timing(serialLink, kStartBaud);
    ScriptedOperator ui(/*quiet=*/true);  // only the figures
    IdleMonitor monitor(state);
    update::UpdateEnv env{
        timing.link(),          timing.clock(),        monitor,       ui, state, frames,
        update::FirmwareImages, update::kSampleImages, timing.clock()};
    const auto started = std::chrono::steady_clock::now();
    update::RunUpdateProcedure(env);
    const std::chrono::duration<double, std::milli> whole =
        std::chrono::steady_clock::now() - started;
    timing.link().ClosePort();

    const auto& image = update::FirmwareImages[state.ImageIndex];
    const bool intact = ReadFile(argv[2]) == Expected(image);
    if (!ui.succeeded() ||
        !timing.Report(argv[1], state.ImageIndex, update::BlockCount(image.length),
                       intact ? "identical" : "DIFFERENT", whole)) {
        std::fprintf(stderr, "the update did not succeed\n");
        return 1;
    }
    return intact ? 0 : 1;
}
