/*
 * Writes to descriptor 2 and sleeps through direct calls, with no stream buffer between.
 */
#include <io.h>
#include <windows.h>

#include "system/signal_safe.h"

namespace vk::system {

void SignalSafeWriteToStderr(const char* text, std::size_t length) {
    constexpr int kStderr = 2;
    while (length > 0) {
        const int wrote = ::_write(kStderr, text, static_cast<unsigned>(length));
        // A short write continues with the rest; zero or an error ends the loop.
        if (wrote <= 0) return;
        text += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
}

void SignalSafePause(std::chrono::milliseconds pause) {
    ::Sleep(static_cast<DWORD>(pause.count()));
}

}  // namespace vk::system
