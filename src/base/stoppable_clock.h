#pragma once
// The clock of a thread that can be asked to stop: its sleeps and waits look at the stop request
// at least every slice and end once it is made, and stopped() tells every loop that waits on the
// clock (a reply wait included) to end as well, so a stop takes effect within a slice instead of
// after the wait's full time. The code that runs on it must look at the request before it acts on
// what a wait gave (a wait that ended this way received nothing).

#include <algorithm>
#include <functional>

#include "base/clock.h"

namespace vk {

class StoppableClock final : public Clock {
  public:
    // `stopRequested` is called from the thread that uses the clock; it must be thread-safe.
    StoppableClock(Clock& base, std::function<bool()> stopRequested, Millis slice)
        : m_base(base), m_stopRequested(std::move(stopRequested)), m_slice(slice) {}

    bool stopped() override { return m_stopRequested(); }

    Millis now() override { return m_base.now(); }

    void sleep(Millis duration) override {
        const Millis deadline = m_base.now() + duration;
        for (Millis left = duration; left > Millis{0} && !stopped();
             left = deadline - m_base.now()) {
            m_base.sleep(std::min(left, m_slice));
        }
    }

    bool waitFor(WakeSignal& signal, Millis limit) override {
        const Millis deadline = m_base.now() + limit;
        for (Millis left = limit; left > Millis{0} && !stopped(); left = deadline - m_base.now()) {
            if (m_base.waitFor(signal, std::min(left, m_slice))) return true;
        }
        return signal.consume();
    }

  private:
    Clock& m_base;
    std::function<bool()> m_stopRequested;
    Millis m_slice;
};

}  // namespace vk
