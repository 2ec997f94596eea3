#pragma once
// The flash on a thread of its own, which the window only watches. A toolkit that loses its
// display ends the program from inside its own code, on the window's thread: an exit (X11) or an
// abort (Wayland). While a flash runs, such an end waits for the flash's verdict, notes both in
// the record, and then ends the program with the verdict's status, so a printer in its loader is
// never left half written because a display went away. An abort's handler does only what a
// signal handler may: a line on stderr made in advance, and a wake of a watcher thread that writes
// the record; it ends the program with the verdict's status itself, should the watcher be stuck.
//
// Window thread: construct, Done, Join. At most one flash runs at a time.

#include <atomic>
#include <csignal>
#include <exception>
#include <optional>
#include <thread>

#include "system/update_log.h"
#include "update/update_procedure.h"

namespace vk::app {

class FlashThread {
  public:
    // Starts `flash` on a new thread; `log` gets what happened if the window goes meanwhile.
    FlashThread(const update::UpdateUi::Flash& flash, system::UpdateLog& log);
    ~FlashThread();  // waits for the flash
    FlashThread(const FlashThread&) = delete;
    FlashThread& operator=(const FlashThread&) = delete;

    bool Done() const { return m_done.load(std::memory_order_acquire); }
    // Waits for the end of the flash and returns its result; rethrows what it threw.
    std::optional<update::Verdict> Join();

  private:
    void Run(const update::UpdateUi::Flash& flash);
    void Watch();  // the watcher thread: what an abort's handler may not do itself

    system::UpdateLog& m_log;
    std::optional<update::Verdict> m_result;
    std::exception_ptr m_error;
    std::atomic<bool> m_done{false};
    void (*m_previousAbort)(int) = SIG_ERR;
    std::atomic<bool> m_stopWatching{false};
    std::thread m_watcher;
    std::thread m_thread;
};

// The exit status of a program whose window was lost during a flash that never got the printer to
// accept the loader command: nothing was written, and the program ends as a lost display ends it.
inline constexpr int kExitWindowLostBeforeTheLoader = 1;

}  // namespace vk::app
