#include "base/clock.h"

#include <thread>

namespace vk {
namespace {

class SteadyClock final : public Clock {
public:
    Millis now() override {
        return std::chrono::duration_cast<Millis>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleep(Millis duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace vk
