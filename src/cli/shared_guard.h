#pragma once
// The flash guard of several updates at once: armed from the moment the first printer is handed
// to its loader until the last one that was has its verdict. The system's guard is armed and
// disarmed on the main thread, whatever port's thread asks: on Windows the hold against sleep
// belongs to the thread that takes it, and a port's thread ends before the others' flashes may.

#include <functional>
#include <mutex>
#include <string>

#include "app/flash_guard.h"
#include "base/handoff.h"

namespace vk::cli {

class SharedFlashGuard {
  public:
    // `mainThread` is served by the main thread while the ports' threads run. `stopOutside`
    // tells of a request to end that came while the guard was not armed (may be empty).
    SharedFlashGuard(app::FlashGuard& guard, UiHandoff& mainThread,
                     std::function<bool()> stopOutside = {});

    // A port's thread, before its printer is handed to its loader: the guard is armed when it is
    // the first. Returns what the guard could not hold off (empty: all it asks for).
    std::string Enter();
    // A port's thread, once its printer did not take the loader command or has its verdict: the
    // guard is disarmed when it is the last.
    void Leave();
    // Any thread. True once the program was asked to end (a signal while the guard held it back,
    // or one before it was armed):
    // the ports not yet handed to their loader stop there. Stays true.
    bool StopRequested();
    // Any thread. True once a request to end came while a printer was in its loader: held back
    // until its verdict. Stays true.
    bool HeldBack();

  private:
    app::FlashGuard& m_guard;
    UiHandoff& m_mainThread;
    std::function<bool()> m_stopOutside;
    std::mutex m_mutex;  // held across an arm or disarm, so that the two never cross
    int m_entered = 0;
    std::string m_shortfall;
    bool m_stopRequested = false;
    bool m_heldBack = false;
};

}  // namespace vk::cli
