#pragma once
// Tells at once when a request to end (Ctrl+C, a closed terminal, a plain kill) is held back
// while a printer is written: the program goes on to the verdict, and the operator is to know
// why it did not end.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/clock.h"

namespace vk::cli {

class HeldBackWatch {
  public:
    // `heldBack` is asked every `step` on a thread of the watch's own; `tell` is called there
    // once, the first time it is true.
    HeldBackWatch(std::function<bool()> heldBack, std::function<void()> tell,
                  Millis step = Millis{100});
    ~HeldBackWatch();  // Stop
    HeldBackWatch(const HeldBackWatch&) = delete;
    HeldBackWatch& operator=(const HeldBackWatch&) = delete;

    // Ends the watch; what it told stays told.
    void Stop();

  private:
    std::function<bool()> m_heldBack;
    std::function<void()> m_tell;
    Millis m_step;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace vk::cli
