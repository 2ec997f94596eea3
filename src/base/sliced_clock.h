#pragma once
// A clock whose sleeps and waits keep the calling thread's window served: while serving is on, a
// sleep or a wait runs `idle` at least every slice; a wait still ends as soon as it is signalled.
// The deadline is taken from the underlying clock, so the time `idle` takes is part of the wait:
// only a serving under way when the deadline passes can run over it.

#include <algorithm>
#include <functional>

#include "base/clock.h"

namespace vk {

class SlicedClock final : public Clock {
  public:
    SlicedClock(Clock& base, std::function<void()> idle, Millis slice)
        : m_base(base), m_idle(std::move(idle)), m_slice(slice) {}

    void setServing(bool serving) { m_serving = serving; }
    bool serving() const { return m_serving; }

    Millis now() override { return m_base.now(); }

    void sleep(Millis duration) override {
        if (!m_serving) {
            m_base.sleep(duration);
            return;
        }
        const Millis deadline = m_base.now() + duration;
        for (;;) {
            m_idle();
            const Millis left = deadline - m_base.now();
            if (left <= Millis{0}) return;
            m_base.sleep(std::min(left, m_slice));
        }
    }

    bool waitFor(WakeSignal& signal, Millis limit) override {
        if (!m_serving) return m_base.waitFor(signal, limit);
        const Millis deadline = m_base.now() + limit;
        for (;;) {
            m_idle();
            const Millis left = deadline - m_base.now();
            if (left <= Millis{0}) return signal.consume();
            if (m_base.waitFor(signal, std::min(left, m_slice))) return true;
        }
    }

  private:
    Clock& m_base;
    std::function<void()> m_idle;
    Millis m_slice;
    bool m_serving = false;
};

}  // namespace vk
