// Soak: many updates with the small images back to back against one emulated printer, with port
// re-picks between them, and what the process holds at the start and at the end: memory,
// descriptors, threads. A leak shows as numbers that grow with the count. Not a test; run by
// scripts/soak.

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "e2e_support.h"
#include "serial/serial_link.h"

namespace {

using namespace vk;
using namespace vk::e2e;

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
    std::printf("%-6s memory %ld KiB, descriptors %ld, threads %ld\n", when, h.rssKiB, h.descriptors,
                h.threads);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int kPicksPerUpdate = 3;
    const int updates = argc > 1 ? std::atoi(argv[1]) : 8;
    EmulatedPrinter emulator;
    if (!emulator.start({"--quiet"})) {
        std::fprintf(stderr, "the emulator did not start\n");
        return 1;
    }
    serial::SerialLink link;
    Program program;
    Holding start{};
    int clean = 0;
    for (int round = 0; round < updates; ++round) {
        // Re-picks of the port, as an operator changing the speed back and forth.
        for (int pick = 0; pick < kPicksPerUpdate; ++pick) {
            link.ClosePort();
            if (!link.OpenPort(kPortName, kStartBaud, false)) return 1;
        }
        link.ClosePort();
        if (!OpenAndIdentify(link, SystemClock(), program)) {
            std::fprintf(stderr, "round %d: the printer was not identified\n", round);
            return 1;
        }
        ScriptedOperator ui;
        IdleMonitor monitor(program.state);
        RunUpdate(link, SystemClock(), ui, monitor, program);
        clean += !ui.boxes().empty() && ui.boxes().back().caption == "Aviso";
        link.ClosePort();
        // Measured after the first update, so that what any first run sets up once is not counted.
        if (round == 0) {
            start = Now();
            Print("start", start);
        }
    }
    const Holding end = Now();
    Print("end", end);
    std::printf("%d updates, %d clean, %d port re-picks; growth after the first: memory %+ld KiB, "
                "descriptors %+ld, threads %+ld\n",
                updates, clean, updates * kPicksPerUpdate, end.rssKiB - start.rssKiB,
                end.descriptors - start.descriptors, end.threads - start.threads);
    return clean == updates ? 0 : 1;
}
