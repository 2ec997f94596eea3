#pragma once
// How long one write may take before the adapter counts as having stopped taking data: the time
// the frame needs on the line at its speed, plus a margin for a USB adapter's own latency. A
// stalled USB device or a dropped Bluetooth link must end in a verdict, never in a thread that
// waits for ever.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vk::serial {

// What a slow USB adapter or a busy machine adds to a write, beyond the bytes' own time.
inline constexpr std::chrono::milliseconds kWriteMargin{2000};
// 8N1: a start bit, eight data bits and a stop bit for every byte.
inline constexpr uint32_t kBitsPerByte = 10;

// The milliseconds `length` bytes need at `baud` bit/s, rounded up (at least 1 for a byte).
constexpr std::chrono::milliseconds LineTime(std::size_t length, uint32_t baud) {
    if (baud == 0) return std::chrono::milliseconds{0};
    const uint64_t bits = uint64_t{length} * kBitsPerByte * 1000;
    return std::chrono::milliseconds{static_cast<long long>((bits + baud - 1) / baud)};
}

// The bound of one write of `length` bytes at `baud`.
constexpr std::chrono::milliseconds WriteBound(std::size_t length, uint32_t baud) {
    return LineTime(length, baud) + kWriteMargin;
}

}  // namespace vk::serial
