// Prints how long after a reply's last byte ReadResponse hands it over on a pseudo-terminal: the
// 150 ms chunk gap plus the reader's wake-up and the waiter's. Not a test; run it by hand.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "fixtures/pty_fixture.h"
#include "serial/serial_link.h"

int main() {
    using namespace std::chrono;
    constexpr int kRounds = 20;
    vk::test::PortMapDir ports;  // all eight names away from the machine's devices
    vk::test::PtyPeer peer;
    if (!peer.valid()) return 1;
    ports.map("COM1", peer.slavePath());
    vk::serial::SerialLink link;
    if (!link.OpenPort("COM1", 115200, false)) return 1;

    std::array<uint8_t, vk::serial::kReaderBufferSize> reply{};
    std::vector<double> latencies;
    for (int round = 0; round < kRounds; ++round) {
        steady_clock::time_point sentAt;
        std::thread printer([&] {
            std::this_thread::sleep_for(milliseconds{20});
            sentAt = steady_clock::now();
            peer.send({0x06, 0x30, 0x31});
        });
        const auto count =
            link.ReadResponse(reply.data(), vk::serial::ReplyWait::Normal, vk::SystemClock());
        const auto returnedAt = steady_clock::now();
        printer.join();
        if (count != 3) return 1;
        latencies.push_back(duration<double, std::milli>(returnedAt - sentAt).count());
    }
    link.ClosePort();
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "reply handed over after its last byte, %d rounds: min %.1f ms, median %.1f ms, "
        "max %.1f ms (gap rule 150 ms)\n",
        kRounds, latencies.front(), latencies[kRounds / 2], latencies.back());
    return 0;
}
