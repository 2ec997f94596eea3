// Soak: the whole program without its window, run after run in one process against one emulated
// printer. Each run is a fresh updater (link, presence monitor, flash guard, record, form) that
// starts up, is re-picked a few times, waits for the monitor to show the printer ready, updates it
// with the small images and goes; a headless view stands in for the window and answers every box
// as an operator would. What the process holds (memory, descriptors, threads) is taken after the
// first run and at the end, and the growth is judged against bounds printed with it. Not a test;
// run by scripts/soak. The exit status is 0 only when every run updated the printer exactly, the
// record noted each, and nothing grew beyond its bound.

#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/exit_codes.h"
#include "app/form_view.h"
#include "app/main_form.h"
#include "app/program.h"
#include "base/handoff.h"
#include "fixtures/e2e_support.h"
#include "fixtures/fake_form_view.h"
#include "update/firmware_images.h"

namespace {

using namespace vk;
using namespace vk::e2e;
using namespace std::chrono_literals;

// What may grow from the end of the first run to the end of the last: the allocator keeps a few
// freed pages at hand, but no descriptor or thread may stay behind a run.
constexpr long kMemoryGrowthSlackKiB = 64;
constexpr long kMemoryGrowthPerRunKiB = 16;
constexpr long kDescriptorGrowthBound = 0;
constexpr long kThreadGrowthBound = 0;

constexpr int kPicksPerRun = 3;
// The monitor's identification (1.8 s of fixed waits and two replies), on a loaded machine.
constexpr auto kReadyLimit = 15s;
constexpr auto kServeSlice = 10ms;
constexpr auto kLampTick = 500ms;  // the lamp timer's interval, as the window runs it

struct Holding {
    long rssKiB = 0;
    long threads = 0;
    long descriptors = 0;
};

Holding Now() {
    Holding holding;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) holding.rssKiB = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) holding.threads = std::atol(line.c_str() + 8);
    }
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) holding.descriptors += entry->d_name[0] != '.';
        ::closedir(fds);
        --holding.descriptors;  // the directory's own
    }
    return holding;
}

void Print(const char* when, const Holding& h) {
    std::printf("%-6s memory %ld KiB, descriptors %ld, threads %ld\n", when, h.rssKiB,
                h.descriptors, h.threads);
}

// Serves the window, with the lamp timer's ticks, until the printer shows ready.
bool WaitReady(test::FakeFormView& view, app::MainForm& form) {
    const auto start = std::chrono::steady_clock::now();
    auto nextTick = start + kLampTick;
    while (!(view[app::ControlId::btEnviar].enabled &&
             view[app::ControlId::Led].picture == app::LampColour::Green)) {
        const auto now = std::chrono::steady_clock::now();
        if (now - start > kReadyLimit) return false;
        view.ServePending();
        if (view.lampTimer && now >= nextTick) {
            form.TimerNoImprTimer();
            nextTick = now + kLampTick;
        }
        std::this_thread::sleep_for(kServeSlice);
    }
    return true;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// One run of the program: start-up, re-picks, the printer shown ready, an update, the end.
bool RunProgram(int round, EmulatedPrinter& printer, const std::string& logPath) {
    HandoffQueue handoff;
    // The window without a toolkit, answering each box as an operator who wants the update.
    test::FakeFormView view;
    view.onServe = [&handoff] { handoff.ServePending(); };
    app::Program program(view, handoff, {.logPath = logPath});
    program.form.StartUp();
    program.form.FormShow();
    // Picks of the speed back and forth, as an operator trying speeds; each stops the monitor
    // wherever it is and starts it again.
    for (int pick = 0; pick < kPicksPerRun; ++pick) {
        view.Select(app::ControlId::cbSpeedPC,
                    pick % 2 == 0 ? app::kStartSpeedEntry + 1 : app::kStartSpeedEntry);
        program.form.cbPortaChange();
        view.ServePending();
    }
    view.Select(app::ControlId::cbSpeedPC, app::kStartSpeedEntry);
    program.form.cbPortaChange();
    if (!WaitReady(view, program.form)) {
        std::fprintf(stderr, "run %d: the printer was never shown ready\n", round);
        return false;
    }
    program.form.btEnviarClick();
    const Bytes expected = PaddedImage(update::FirmwareImages[0]);
    if (view.exitCode != app::kExitOk || printer.saved() != expected) {
        std::fprintf(stderr, "run %d: the update ended with status %d (box \"%s\"), %s\n", round,
                     view.exitCode, view.boxes.empty() ? "" : view.boxes.back().text.c_str(),
                     printer.saved() == expected ? "the image exact" : "another image");
        return false;
    }
    return true;  // the program goes: the form stops the monitor and closes the port
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 8;
    if (runs < 1) {
        std::fprintf(stderr, "usage: vk540-soak [RUNS]\n");
        return 2;
    }
    EmulatedPrinter printer;
    if (!printer.start({"--quiet"})) {
        std::fprintf(stderr, "the emulator did not start\n");
        return 1;
    }
    std::string stateDir = (std::filesystem::temp_directory_path() / "vk540-soak-XXXXXX").string();
    if (::mkdtemp(stateDir.data()) == nullptr) return 1;
    const std::string logPath = stateDir + "/updates.log";

    const auto began = std::chrono::steady_clock::now();
    Holding start{};
    int clean = 0;
    for (int round = 0; round < runs; ++round) {
        clean += RunProgram(round, printer, logPath) ? 1 : 0;
        // Taken after the first run, so that what any first run sets up once is not counted.
        if (round == 0) {
            start = Now();
            Print("start", start);
        }
    }
    const Holding end = Now();
    Print("end", end);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    std::ifstream in(logPath);
    const std::string record{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove_all(stateDir);
    const auto recorded = static_cast<int>(Count(record, " success\n"));

    const long memory = end.rssKiB - start.rssKiB;
    const long memoryBound = kMemoryGrowthSlackKiB + kMemoryGrowthPerRunKiB * (runs - 1);
    const long descriptors = end.descriptors - start.descriptors;
    const long threads = end.threads - start.threads;
    std::printf(
        "%d runs (%.1f s a run), %d clean, %d recorded as a success, %d picks of the speed\n", runs,
        seconds / runs, clean, recorded, runs * (kPicksPerRun + 1));
    std::printf(
        "growth after the first run: memory %+ld KiB (bound %+ld), descriptors %+ld "
        "(bound %+ld), threads %+ld (bound %+ld)\n",
        memory, memoryBound, descriptors, kDescriptorGrowthBound, threads, kThreadGrowthBound);
    const bool bounded = memory <= memoryBound && descriptors <= kDescriptorGrowthBound &&
                         threads <= kThreadGrowthBound;
    const bool passed = bounded && clean == runs && recorded == runs;
    std::printf("verdict: %s\n", passed     ? "within the bounds"
                                 : !bounded ? "growth beyond a bound"
                                            : "a run did not end as it should");
    return passed ? 0 : 1;
}
