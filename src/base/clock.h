#pragma once
// The one source of time for the protocol code. Production uses the steady clock; tests drive a
// virtual clock so that a 15-second wait costs nothing and is asserted exactly.

#include <chrono>

namespace vk {

using Millis = std::chrono::milliseconds;

class Clock {
public:
    virtual ~Clock() = default;
    // Time elapsed on a monotonic millisecond clock. Thread-safe.
    virtual Millis now() = 0;
    // Pauses the calling thread for at least `duration`.
    virtual void sleep(Millis duration) = 0;
};

// The steady clock of the machine; shared by every thread.
Clock& SystemClock();

}  // namespace vk
