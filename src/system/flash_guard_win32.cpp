// The flash guard on Windows: Ctrl+C, Ctrl+Break and the close of a console the program is
// attached to must not end it, and the machine must not fall asleep or darken its screen when idle
// while a printer's flash is being written. The window refuses the end of the session itself.
// While armed the system's timer ticks every millisecond: the pauses between blocks and the reply
// waits would otherwise end up to a default tick (15.6 ms) late, on each of the image's blocks.

#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include <atomic>

#include "system/system_flash_guard.h"

namespace vk::system {
namespace {

// The console's handler runs on a thread of its own that the system starts, so what it reads is
// process-wide. One guard arms at a time.
std::atomic<bool> g_armed{false};
HANDLE g_disarmed = nullptr;  // manual-reset event, set while not armed

BOOL WINAPI IgnoreConsoleEnd(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return TRUE;
        case CTRL_CLOSE_EVENT:
            // Returning lets the system end the process at once; holding the handler keeps it
            // alive until the flash is done or the system's own limit runs out.
            if (g_armed.load() && g_disarmed != nullptr) {
                ::WaitForSingleObject(g_disarmed, INFINITE);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

class Win32FlashGuard final : public FlashGuard {
  public:
    Win32FlashGuard() {
        if (g_disarmed == nullptr) g_disarmed = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);
    }
    ~Win32FlashGuard() override { Disarm(); }

    void Arm() override {
        if (g_armed.exchange(true)) return;
        if (g_disarmed != nullptr) ::ResetEvent(g_disarmed);
        ::SetConsoleCtrlHandler(IgnoreConsoleEnd, TRUE);
        // Kept while the UI thread, which arms and disarms, lives: the system does not fall
        // asleep when idle, and the screen stays on so that the window's last box is seen. A
        // closed lid, the power button or the Start menu's sleep are not held off by this.
        m_previousState =
            ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
        m_fineTimer = ::timeBeginPeriod(kFineTimerMs) == TIMERR_NOERROR;
    }

    void Disarm() override {
        if (!g_armed.exchange(false)) return;
        if (m_fineTimer) ::timeEndPeriod(kFineTimerMs);
        m_fineTimer = false;
        ::SetThreadExecutionState(m_previousState != 0 ? m_previousState : ES_CONTINUOUS);
        ::SetConsoleCtrlHandler(IgnoreConsoleEnd, FALSE);
        if (g_disarmed != nullptr) ::SetEvent(g_disarmed);
    }

  private:
    static constexpr UINT kFineTimerMs = 1;
    EXECUTION_STATE m_previousState = 0;
    bool m_fineTimer = false;
};

}  // namespace

std::unique_ptr<FlashGuard> MakeSystemFlashGuard() {
    return std::make_unique<Win32FlashGuard>();
}

}  // namespace vk::system
