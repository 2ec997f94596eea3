// vk540-update-benchmark: how close a clean stock-size update comes to the pace the protocol
// allows. It runs the update procedure over the real link against vk540-emulator --line-time, once
// per loader speed, and compares the wall time with the floor the protocol sets
// (fixtures/update_timing.h). tests/win32/update_benchmark.cpp measures the Windows program's
// link the same way under Wine.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/e2e_support.h"
#include "fixtures/update_timing.h"
#include "serial/serial_link.h"

namespace vk::e2e {
namespace {

using Steady = std::chrono::steady_clock;

struct Run {
    const char* title;
    std::vector<std::string> args;
};

bool Benchmark(const Run& run) {
    EmulatedPrinter emulator;
    std::vector<std::string> args{"--line-time", "--quiet"};
    args.insert(args.end(), run.args.begin(), run.args.end());
    if (!emulator.start(args)) {
        std::fprintf(stderr, "the emulator did not start\n");
        return false;
    }
    serial::SerialLink serialLink;
    Program program;
    if (!OpenAndIdentify(serialLink, SystemClock(), program)) {
        std::fprintf(stderr, "the emulator was not identified\n");
        return false;
    }
    test::UpdateTiming timing(serialLink, kStartBaud);
    ScriptedOperator ui;
    IdleMonitor monitor(program.state);
    const auto started = Steady::now();
    RunUpdate(timing.link(), timing.clock(), ui, monitor, program);
    const std::chrono::duration<double, std::milli> whole = Steady::now() - started;
    timing.link().ClosePort();

    const auto& image = update::FirmwareImages[program.state.ImageIndex];
    const bool intact = emulator.saved() == PaddedImage(image);
    if (ui.conclusions != 1 ||
        !timing.Report(run.title, program.state.ImageIndex, update::BlockCount(image.length),
                       intact ? "identical" : "DIFFERENT", whole)) {
        std::fprintf(stderr, "the update did not run to its end\n");
        return false;
    }
    return intact;
}

}  // namespace
}  // namespace vk::e2e

int main() {
    using vk::e2e::Run;
    const Run runs[] = {
        {"fast loader", {}},
        {"slow loader", {"--model", "10079", "--loader-speed", "57600"}},
    };
    std::printf("Clean stock-size updates against vk540-emulator --line-time (10 bits a byte)\n");
    bool ok = true;
    for (const Run& run : runs) {
        ok = vk::e2e::Benchmark(run) && ok;
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
