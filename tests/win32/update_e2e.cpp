// One update through the Win32 port: COM1 opened by its Windows name, the printer there identified
// at 9600 bit/s and updated with the small images, the operator answering Yes and OK; COM2, mapped
// to nothing, must not open. Run under
// Wine by scripts/test with COM1 mapped to the vk540-emulator's pseudo-terminal; the script then
// compares what the emulator saved with the carried image. Exit status 0 when the procedure ended
// with the success box.

#include <cstdio>
#include <string>
#include <vector>

#include "base/clock.h"
#include "printer/frames.h"
#include "printer/identification.h"
#include "printer/monitor.h"
#include "printer/printer_state.h"
#include "scripted_update.h"
#include "serial/serial_link.h"
#include "update/firmware_images.h"
#include "update/update_procedure.h"

namespace {

using namespace vk;
using namespace vk::win32test;

constexpr char kAbsentPortName[] = "COM2";

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // the script shows the log of a run that hangs
    serial::SerialLink link;
    // The names mapped to nothing do not open: an absent device is no port.
    if (link.OpenPort(kAbsentPortName, 0, true)) {
        std::printf("%s opens, though it leads nowhere\n", kAbsentPortName);
        return 1;
    }
    printer::PrinterStateData state;
    printer::FrameBuffers frames;
    if (!link.OpenPort(kPortName, kStartBaud, false)) {
        std::printf("%s does not open\n", kPortName);
        return 1;
    }
    // Wine has no modem lines on a pseudo-terminal and says so with error 50: the monitor must
    // still see a printer there.
    if ((link.GetModemStatus() & serial::MS_CTS_ON) == 0) {
        std::printf("%s reports CTS down\n", kPortName);
        return 1;
    }
    printer::PrinterLine line{link, SystemClock(), frames};
    if (!printer::IdentifyPrinter(0, line, state)) {
        std::printf("no printer identified on %s\n", kPortName);
        return 1;
    }
    state.PrinterIdentified.store(1);
    std::printf("identified: image %u, version %s, sample guard passed: %s\n",
                static_cast<unsigned>(state.ImageIndex),
                printer::DetectedVersionText(state).c_str(),
                link.PortIsPseudoTerminal() ? "yes" : "no");

    ScriptedOperator ui;
    IdleMonitor monitor(state);
    update::UpdateEnv env{link,
                          SystemClock(),
                          monitor,
                          ui,
                          state,
                          frames,
                          update::FirmwareImages,
                          update::kSampleImages,
                          SystemClock()};
    update::RunUpdateProcedure(env);
    link.ClosePort();
    if (!ui.succeeded()) {
        std::printf("the update did not succeed\n");
        return 1;
    }
    std::printf("update succeeded\n");
    return 0;
}
