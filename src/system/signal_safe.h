#pragma once
// The few things a handler of a fatal signal may do on this system (async-signal-safe calls), one
// source per operating system. Any thread, inside a signal handler included.

#include <chrono>
#include <cstddef>

namespace vk::system {

// Writes `length` bytes of `text` to stderr, as far as it goes; nothing is allocated or locked.
void SignalSafeWriteToStderr(const char* text, std::size_t length);

// Sleeps about `pause` on the calling thread without the C++ library.
void SignalSafePause(std::chrono::milliseconds pause);

}  // namespace vk::system
