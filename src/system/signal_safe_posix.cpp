/*
 * Writes and sleeps through bare system calls, carrying on after an interrupting signal with
 * whatever bytes or time remain.
 */
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "system/signal_safe.h"

namespace vk::system {

void SignalSafeWriteToStderr(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t wrote = ::write(STDERR_FILENO, text, length);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        text += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
}

void SignalSafePause(std::chrono::milliseconds pause) {
    constexpr long kNanosecondsPerMillisecond = 1000000;
    constexpr long kMillisecondsPerSecond = 1000;
    // 1500 ms becomes 1 s and 500000000 ns, as nanosleep refuses a full second in the nanoseconds.
    timespec left{static_cast<time_t>(pause.count() / kMillisecondsPerSecond),
                  (pause.count() % kMillisecondsPerSecond) * kNanosecondsPerMillisecond};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace vk::system
