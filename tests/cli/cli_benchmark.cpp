// A figure, not a test: how long vk540-cli takes to update one printer, and three at once, with
// the carried (stock-size) images against emulated printers at the pace of a real line
// (--line-time), from the program's start to its end. Each printer has its own port, link and
// thread, so three should take little longer than one: the protocol's fixed waits, not the
// machine, set the pace. Exit status 1 when a run did not end with the exact images or three took
// more than kMostRatio times one.

#include <cstdio>
#include <string>
#include <vector>

#include "cli_bench.h"

namespace {

using namespace vk::clitest;
using namespace std::chrono_literals;

constexpr char kCli[] = VK_CLI_PATH;
constexpr Millis kLimit{300s};
constexpr double kMostRatio = 1.2;

struct Printer {
    const char* port;
    const char* model;
    int image;
};
constexpr Printer kPrinters[] = {{"COM1", "10078", 0}, {"COM2", "10079", 1}, {"COM3", "10071", 1}};

// Updates the first `count` printers in one run; the time it took, or a negative one when a
// printer did not end with its exact image.
double Run(std::size_t count) {
    PrinterBench bench;
    std::vector<std::string> args{"update", "--yes", "--convert"};
    for (std::size_t i = 0; i < count; ++i) {
        if (!bench.add(kPrinters[i].port, {"--model", kPrinters[i].model, "--line-time"})) {
            std::printf("the emulator on %s did not start\n", kPrinters[i].port);
            return -1;
        }
        args.push_back(kPrinters[i].port);
    }
    const CliRun run = bench.run(kCli, args, kLimit);
    bool exact = run.status == 0;
    for (std::size_t i = 0; i < count; ++i) {
        exact = exact && bench.saved(kPrinters[i].port) == PaddedImage(kPrinters[i].image);
    }
    if (!exact) {
        std::printf("the run over %zu printers ended with status %d:\n%s%s\n", count, run.status,
                    run.out.c_str(), run.err.c_str());
        return -1;
    }
    return static_cast<double>(run.took.count()) / 1000.0;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("vk540-cli with the stock-size images, emulated printers at a real line's pace\n");
    const double one = Run(1);
    if (one < 0) return 1;
    std::printf("one printer:    %6.1f s\n", one);
    const double three = Run(3);
    if (three < 0) return 1;
    const double ratio = three / one;
    std::printf("three at once:  %6.1f s (%.3f times one; at most %.1f)\n", three, ratio,
                kMostRatio);
    return ratio <= kMostRatio ? 0 : 1;
}
