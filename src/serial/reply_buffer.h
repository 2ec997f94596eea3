#pragma once
// What a reply wait leaves in the caller's reply buffer. One definition for the real link and every
// test link, so that no test double can drift from the rules the protocol code relies on.

#include <cstddef>
#include <cstdint>

namespace vk::serial {

inline constexpr std::size_t kReaderBufferSize = 1200;  // largest chunk, and the reply buffer size
inline constexpr std::size_t kReplyClearSize = 1000;    // bytes zeroed before every wait
inline constexpr std::size_t kTimeoutMarkSize = 6;      // 0x39 bytes written when the wait ran out
inline constexpr uint8_t kTimeoutMarkByte = 0x39;

// Before the wait: zero the first kReplyClearSize bytes of `destination`.
void ClearReply(uint8_t* destination);

// A chunk came: copy it to the start of `destination` and return its length.
uint16_t DeliverReply(uint8_t* destination, const uint8_t* chunk, std::size_t count);

// The wait ran out: six 0x39 bytes at the start (the rest stays as cleared); returns 0.
uint16_t DeliverTimeout(uint8_t* destination);

}  // namespace vk::serial
