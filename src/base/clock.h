#pragma once
// The one source of time for the protocol code. Production uses the steady clock; tests drive a
// virtual clock so that a 15-second wait costs nothing and is asserted exactly.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vk {

using Millis = std::chrono::milliseconds;

// Ends a Clock::waitFor early from another thread (the reader announcing a chunk, say). Latched:
// a raise that comes before the wait begins still ends it at once. Thread-safe.
class WakeSignal {
  public:
    void raise();
    // True, and the raise consumed, when raised since the last consume; never waits.
    bool consume();
    // Waits on the machine's steady clock until raised or `limit` has passed; consumes the raise.
    // True when raised.
    bool waitFor(Millis limit);

  private:
    std::mutex m_mutex;
    std::condition_variable m_raisedChanged;
    bool m_raised = false;
};

class Clock {
  public:
    virtual ~Clock() = default;
    // Time elapsed on a monotonic millisecond clock. Thread-safe.
    virtual Millis now() = 0;
    // Pauses the calling thread for at least `duration`.
    virtual void sleep(Millis duration) = 0;
    // Pauses for at most `limit`, ending early when `signal` is raised; true when it was. Every
    // wait for a reply goes through here, so the caller's clock decides how the time is spent (a
    // window kept served, a virtual clock in tests).
    virtual bool waitFor(WakeSignal& signal, Millis limit) = 0;
    // True once the waits on this clock are called off (its thread was asked to stop): a sleep
    // or a wait then ends at once, and a loop that waits on the clock must end too.
    virtual bool stopped() { return false; }
};

// The steady clock of the machine; shared by every thread.
Clock& SystemClock();

}  // namespace vk
