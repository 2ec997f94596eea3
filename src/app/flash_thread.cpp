#include "app/flash_thread.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "app/texts.h"
#include "system/signal_safe.h"

namespace vk::app {
namespace {

// What the ends of the program need to know of the flash that runs, if one does. Plain lock-free
// atomics: the end may come in a signal handler.
std::atomic<FlashThread*> g_running{nullptr};
std::atomic<system::UpdateLog*> g_log{nullptr};
std::atomic<bool> g_over{false};
std::atomic<int> g_status{kExitWindowLostBeforeTheLoader};
std::atomic<bool> g_windowGone{false};
std::atomic<std::chrono::steady_clock::rep> g_started{0};  // the flash's start, steady ticks
std::atomic<bool> g_aborted{false};   // an abort's handler asks the watcher to end the program
std::atomic<bool> g_recorded{false};  // the end is in the record: the program may end
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<FlashThread*>::is_always_lock_free);

// The line an abort's handler writes on stderr, made before the flash starts: the handler may
// neither allocate nor format.
constexpr std::size_t kAbortLineCapacity = 256;
std::array<char, kAbortLineCapacity> g_abortLine{};
std::atomic<std::size_t> g_abortLineLength{0};

constexpr std::chrono::milliseconds kLook{20};
// True on the flash's own thread: an abort there has no verdict to wait for, since the flash
// that would give it is the code that aborted. Static storage of the program, readable in a
// handler.
thread_local bool t_onTheFlashThread = false;

// How long an abort's handler gives the watcher to write the end into the record once the flash
// is over; the watcher may be stuck for good if the abort came inside the allocator.
constexpr int kRecordLooks = 100;

std::string Describe(const std::optional<update::Verdict>& verdict) {
    if (!verdict) return "the printer did not accept the loader command; nothing was written";
    switch (verdict->kind) {
        case update::Verdict::Kind::Success:
            return "success";
        case update::Verdict::Kind::TransferError:
            return "transfer error " + std::to_string(verdict->transferError);
        case update::Verdict::Kind::Aborted:
            break;
    }
    return "stopped by an unexpected error";
}

// The window's thread is ending the program (its toolkit lost the display) while the flash runs:
// wait for the verdict, then end with its status. Nothing here unwinds or returns. Not in a
// signal handler: it allocates and writes the record.
[[noreturn]] void EndAfterTheFlash() {
    g_windowGone.store(true);
    if (system::UpdateLog* log = g_log.load()) {
        log->Note(
            "the window was ended by its toolkit during the flash (its display lost?); the "
            "flash goes on to its verdict");
    }
    while (!g_over.load(std::memory_order_acquire)) std::this_thread::sleep_for(kLook);
    const int status = g_status.load();
    if (system::UpdateLog* log = g_log.load()) {
        const auto took = std::chrono::steady_clock::now().time_since_epoch().count() - g_started;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::duration(took));
        log->Note("the flash is over without its window after " + std::to_string(seconds.count()) +
                  " s; the program ends with status " + std::to_string(status));
    }
    g_recorded.store(true, std::memory_order_release);
    std::_Exit(status);
}

extern "C" void AtExit() {
    if (g_running.load() != nullptr && !g_over.load()) EndAfterTheFlash();
}

// Only what is async-signal-safe: atomics, a prepared line written whole, sleeps, the end. The
// watcher thread does the rest (the record); this thread never returns into the abort.
extern "C" void OnAbort(int signal) {
    if (g_running.load() != nullptr && !g_over.load() && !t_onTheFlashThread) {
        g_windowGone.store(true);
        g_aborted.store(true, std::memory_order_release);
        system::SignalSafeWriteToStderr(g_abortLine.data(), g_abortLineLength.load());
        while (!g_over.load(std::memory_order_acquire)) system::SignalSafePause(kLook);
        for (int look = 0; look < kRecordLooks && !g_recorded.load(std::memory_order_acquire);
             ++look) {
            system::SignalSafePause(kLook);
        }
        std::_Exit(g_status.load());
    }
    // No flash to wait for: the abort goes on as it would have without us.
    if (std::signal(signal, SIG_DFL) == SIG_ERR || std::raise(signal) != 0) {
        std::_Exit(EXIT_FAILURE);
    }
}

void PrepareAbortLine(const std::string& programName) {
    const std::string line = programName +
                             ": the window was ended during the flash; the program ends with the "
                             "flash's verdict\n";
    const std::size_t length = std::min(line.size(), g_abortLine.size());
    std::copy_n(line.data(), length, g_abortLine.data());
    g_abortLineLength.store(length);
}

}  // namespace

FlashThread::FlashThread(const update::UpdateUi::Flash& flash, system::UpdateLog& log)
    : m_log(log) {
    static const bool registered = std::atexit(AtExit) == 0;
    (void)registered;
    g_over.store(false);
    g_windowGone.store(false);
    g_aborted.store(false);
    g_recorded.store(false);
    g_status.store(kExitWindowLostBeforeTheLoader);
    g_started.store(std::chrono::steady_clock::now().time_since_epoch().count());
    PrepareAbortLine(log.programName());
    g_log.store(&log);
    g_running.store(this);
    m_watcher = std::thread([this] { Watch(); });
    m_previousAbort = std::signal(SIGABRT, OnAbort);
    if (m_previousAbort == SIG_ERR) {
        log.Note("an abort of the program could not be held off during this flash");
    }
    m_thread = std::thread([this, flash] { Run(flash); });
}

FlashThread::~FlashThread() {
    if (m_thread.joinable()) m_thread.join();
    // What the program had before the flash comes back; if it cannot, ours stays, and with no
    // flash running it lets an abort go on as it would.
    if (m_previousAbort != SIG_ERR && std::signal(SIGABRT, m_previousAbort) == SIG_ERR) {
        m_log.Note("the handling of an abort from before the flash could not be put back");
    }
    m_stopWatching.store(true);
    if (m_watcher.joinable()) m_watcher.join();
    g_running.store(nullptr);
}

void FlashThread::Watch() {
    // An abort's handler cannot write the record itself; it asks here, where allocating is
    // allowed. After the flash an abort needs nothing more than the record's line of the flash.
    while (!m_stopWatching.load()) {
        if (g_aborted.load(std::memory_order_acquire)) EndAfterTheFlash();
        std::this_thread::sleep_for(kLook);
    }
}

void FlashThread::Run(const update::UpdateUi::Flash& flash) {
    t_onTheFlashThread = true;
    try {
        m_result = flash();
    } catch (...) {
        m_error = std::current_exception();
    }
    if (m_result) g_status.store(VerdictExitCode(*m_result));
    if (g_windowGone.load()) m_log.Note("the flash without its window: " + Describe(m_result));
    g_over.store(true, std::memory_order_release);
    m_done.store(true, std::memory_order_release);
}

std::optional<update::Verdict> FlashThread::Join() {
    if (m_thread.joinable()) m_thread.join();
    if (m_error) std::rethrow_exception(m_error);
    return m_result;
}

}  // namespace vk::app
