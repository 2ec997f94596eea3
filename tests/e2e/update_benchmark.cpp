// vk540-update-benchmark: how close a clean stock-size update comes to the pace the protocol
// allows. It runs the update procedure over the real link against vk540-emulator --line-time, once
// per loader speed, and compares the wall time with the floor that the fixed waits, the wire time
// of every frame and reply, and the 150 ms pause that ends each reply set together.
//
// On the emulated line a frame crosses while the updater already sits in its wait after the send,
// so a reply and its pause overlap that wait: an exchange costs the longer of the two. (On a real
// line the frame's own wire time comes first, inside SendFrame.)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "serial/serial_link.h"
#include "printer/printer_state.h"
#include "serial/chunk_rule.h"

namespace vk::e2e {
namespace {

using Steady = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using MillisF = std::chrono::duration<double, std::milli>;

constexpr double kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

struct Event {
    enum class Kind { Open, Send, Read, Sleep } kind;
    Steady::time_point start;
    Steady::time_point end;
    std::size_t bytes = 0;  // sent, or received (0: no reply)
    uint32_t baud = 0;      // the line's speed at the time
    Millis slept{0};
};

// The serial link, with the time of every open, send and read written down.
class TimedLink final : public serial::ForwardingLink {
  public:
    TimedLink(serial::LinkOps& link, std::vector<Event>& log) : ForwardingLink(link), m_log(log) {}

    bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) override {
        const bool opened = inner().OpenPort(name, baud, probeOnly);
        if (opened && !probeOnly) {
            m_baud = baud;
            m_log.push_back({Event::Kind::Open, Steady::now(), Steady::now(), 0, baud});
        }
        return opened;
    }
    bool SendFrame(const uint8_t* bytes, std::size_t length) override {
        const auto start = Steady::now();
        const bool sent = inner().SendFrame(bytes, length);
        m_log.push_back({Event::Kind::Send, start, Steady::now(), length, m_baud});
        return sent;
    }
    uint16_t ReadResponse(uint8_t* destination, serial::ReplyWait wait, Clock& clock) override {
        const auto start = Steady::now();
        const uint16_t count = inner().ReadResponse(destination, wait, clock);
        m_log.push_back({Event::Kind::Read, start, Steady::now(), count, m_baud});
        return count;
    }

  private:
    std::vector<Event>& m_log;
    uint32_t m_baud = kStartBaud;
};

// The steady clock, with every pause the procedure asks for written down.
class TimedClock final : public Clock {
  public:
    explicit TimedClock(std::vector<Event>& log) : m_log(log) {}
    Millis now() override { return SystemClock().now(); }
    void sleep(Millis duration) override {
        const auto start = Steady::now();
        SystemClock().sleep(duration);
        m_log.push_back({Event::Kind::Sleep, start, Steady::now(), 0, 0, duration});
    }
    // Reply waits are timed by the link.
    bool waitFor(WakeSignal& signal, Millis limit) override {
        return SystemClock().waitFor(signal, limit);
    }

  private:
    std::vector<Event>& m_log;
};

struct Floor {
    MillisF total{0};
    MillisF waits{0};   // the fixed waits
    MillisF wire{0};    // frames and replies at the line's speed
    MillisF pauses{0};  // the chunk gap that ends each reply
};

MillisF WireTime(std::size_t bytes, uint32_t baud) {
    return MillisF(bytes * kBitsPerByte * 1000.0 / baud);
}

// The least time the events from `first` to `last` (inclusive) can take: pauses outside an
// exchange in full; per exchange (send, waits, read) the longer of its waits and the time until
// its reply is complete.
Floor FloorOf(const std::vector<Event>& log, std::size_t first, std::size_t last) {
    Floor floor;
    const Event* send = nullptr;
    MillisF waited{0};
    for (std::size_t i = first; i <= last; ++i) {
        const Event& event = log[i];
        switch (event.kind) {
            case Event::Kind::Open:
                break;
            case Event::Kind::Sleep:
                floor.waits += event.slept;
                if (send)
                    waited += event.slept;
                else
                    floor.total += event.slept;
                break;
            case Event::Kind::Send:
                send = &event;
                waited = MillisF(0);
                break;
            case Event::Kind::Read: {
                if (!send) break;
                const MillisF wire = WireTime(send->bytes + event.bytes, send->baud);
                const MillisF pause = event.bytes > 0 ? MillisF(serial::kChunkGap) : MillisF(0);
                floor.wire += wire;
                floor.pauses += pause;
                floor.total += std::max(waited, wire + pause);
                send = nullptr;
                break;
            }
        }
    }
    return floor;
}

struct Run {
    const char* title;
    std::vector<std::string> args;
};

void PrintFigure(const char* what, MillisF measured, MillisF floor, uint32_t blocks) {
    std::printf("  %s: %.3f s, floor %.3f s, ratio %.4f, overhead %.2f ms per block\n", what,
                Seconds(measured).count(), Seconds(floor).count(), measured / floor,
                (measured - floor).count() / blocks);
}

bool Benchmark(const Run& run) {
    printer::ResetPrinterState();
    EmulatedPrinter emulator;
    std::vector<std::string> args{"--line-time", "--quiet"};
    args.insert(args.end(), run.args.begin(), run.args.end());
    if (!emulator.start(args)) {
        std::fprintf(stderr, "the emulator did not start\n");
        return false;
    }
    serial::SerialLink serialLink;
    if (!OpenAndIdentify(serialLink, SystemClock())) {
        std::fprintf(stderr, "the emulator was not identified\n");
        return false;
    }
    std::vector<Event> log;
    TimedLink link(serialLink, log);
    TimedClock clock(log);
    ScriptedOperator ui;
    IdleMonitor monitor;
    const auto started = Steady::now();
    RunUpdate(link, clock, ui, monitor);
    const MillisF whole = Steady::now() - started;
    link.ClosePort();

    const auto& image = update::FirmwareImages[printer::PrinterState.ImageIndex];
    const uint32_t blocks = update::BlockCount(image.length);
    const bool intact = emulator.saved() == PaddedImage(image);

    // The header is the first frame after the last open; the transfer ends with the reply read
    // before the last frame (TransferEnd).
    std::size_t lastOpen = 0, lastSend = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind == Event::Kind::Open) lastOpen = i;
        if (log[i].kind == Event::Kind::Send) lastSend = i;
    }
    std::size_t header = lastOpen, lastReply = lastSend;
    while (header < log.size() && log[header].kind != Event::Kind::Send) ++header;
    while (lastReply > 0 && log[lastReply].kind != Event::Kind::Read) --lastReply;
    if (header >= lastReply || ui.endCalls() != 1) {
        std::fprintf(stderr, "the update did not run to its end\n");
        return false;
    }
    const uint32_t loaderBaud = log[lastOpen].baud;
    const MillisF transfer = log[lastReply].end - log[header].start;
    const Floor transferFloor = FloorOf(log, header, lastReply);
    const Floor wholeFloor = FloorOf(log, 0, log.size() - 1);

    // Where each block's time goes beyond its own floor, and how long ReadResponse itself blocked.
    std::vector<double> blockOverhead, readBlocked;
    for (std::size_t i = header + 1; i <= lastReply; ++i) {
        if (log[i].kind != Event::Kind::Send) continue;
        std::size_t j = i;
        while (log[j].kind != Event::Kind::Read) ++j;
        const MillisF took = log[j].end - log[i].start;
        blockOverhead.push_back((took - FloorOf(log, i, j).total).count());
        readBlocked.push_back(MillisF(log[j].end - log[j].start).count());
    }
    std::sort(blockOverhead.begin(), blockOverhead.end());
    std::sort(readBlocked.begin(), readBlocked.end());
    auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };

    std::printf("%s: loader at %u bit/s, image %u, %u blocks, received image %s\n", run.title,
                loaderBaud, printer::PrinterState.ImageIndex, blocks,
                intact ? "identical" : "DIFFERENT");
    PrintFigure("transfer (header sent to last block's reply)", transfer, transferFloor.total,
                blocks);
    PrintFigure("whole procedure", whole, wholeFloor.total, blocks);
    std::printf(
        "  transfer floor from: fixed waits %.3f s, wire %.3f s, reply pauses %.3f s "
        "(overlapping; plain sum %.3f s)\n",
        Seconds(transferFloor.waits).count(), Seconds(transferFloor.wire).count(),
        Seconds(transferFloor.pauses).count(),
        Seconds(transferFloor.waits + transferFloor.wire + transferFloor.pauses).count());
    std::printf(
        "  per block beyond its floor: median %.2f ms, max %.2f ms; ReadResponse blocked: "
        "median %.2f ms, max %.2f ms\n",
        median(blockOverhead), blockOverhead.back(), median(readBlocked), readBlocked.back());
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
