#pragma once
// How the byte stream on the line is cut into chunks: a chunk is what arrives until more than
// kChunkGap passes without a byte, or until the reader's buffer is full. No I/O here, so the rule
// is tested without real time; each platform's read loop asks it how long to wait and when to stop.

#include <chrono>
#include <cstddef>
#include <optional>

namespace vk::serial {

inline constexpr std::chrono::milliseconds kChunkGap{150};

class ChunkRule {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit ChunkRule(std::size_t capacity) : m_capacity(capacity) {}

    // `count` more bytes arrived at `at`.
    void received(std::size_t count, TimePoint at) {
        m_count += count;
        m_lastByte = at;
    }

    std::size_t count() const { return m_count; }
    std::size_t room() const { return m_capacity - m_count; }

    // True once the chunk is over: full, or more than kChunkGap since its last byte.
    bool complete(TimePoint now) const {
        if (m_count == 0) return false;
        return m_count >= m_capacity || now - m_lastByte > kChunkGap;
    }

    // How long to wait for the next byte: without limit (nothing) before the first byte, then
    // until just past the gap, so that a wait that runs out finds the chunk complete.
    std::optional<std::chrono::milliseconds> waitLimit(TimePoint now) const {
        if (m_count == 0) return std::nullopt;
        const auto left = kChunkGap - (now - m_lastByte);
        if (left < decltype(left)::zero()) return std::chrono::milliseconds{0};
        return std::chrono::floor<std::chrono::milliseconds>(left) + std::chrono::milliseconds{1};
    }

  private:
    std::size_t m_capacity;
    std::size_t m_count = 0;
    TimePoint m_lastByte{};
};

}  // namespace vk::serial
