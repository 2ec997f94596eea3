// vk540-emulator: a VK540 printer on a pseudo-terminal, for rehearsing an update without one.
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "base/version.h"
#include "options.h"
#include "printer.h"
#include "pty_device.h"
#include "serial/port_map.h"

namespace {

using namespace emu;
using Clock = std::chrono::steady_clock;

constexpr int kExitRuntimeError = 1;
constexpr int kExitBadOption = 2;
constexpr Millis kPollSlice{50};
// The updater writes each frame in one go; a frame that stops arriving for this long is dropped
// so that a half frame cannot swallow the start of the next one.
constexpr Millis kIncompleteFrameTimeout{1000};
constexpr Millis kWriteTimeout{1000};
constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr std::size_t kReadSize = 4096;
constexpr std::size_t kLoggedBytes = 16;

volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int) {
    g_stop = 1;
}

void installSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // NOLINT(cert-err33-c): fails only for a signal that does not exist
}

timespec asTimespec(Clock::duration wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    return {static_cast<time_t>(seconds.count()),
            static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
}

Clock::duration lineTime(std::size_t bytes, int baud) {
    if (baud <= 0) return {};
    return std::chrono::microseconds(static_cast<long long>(bytes) * kBitsPerByte * 1000000 / baud);
}

class Server {
  public:
    Server(const Options& options, PtyDevice& pty)
        : m_options(options), m_pty(pty), m_printer(options) {}

    void run() {
        while (!g_stop && !m_hungUp) {
            switchOnWhenDue();
            sendDueParts();
            pollfd fds[] = {{m_pty.master(), POLLIN, 0}, {m_pty.openerWatch(), POLLIN, 0}};
            const timespec wait = asTimespec(untilNextPart());
            int ready = ::ppoll(fds, 2, &wait, nullptr);
            const pollfd& fd = fds[0];
            if (fds[1].revents & POLLIN) {
                if (m_pty.releaseAbandonedPort())
                    logLine("the port was left exclusive by a program that ended: flag cleared");
                --ready;
            }
            if (ready > 0 && (fd.revents & POLLIN)) {
                receive();
            } else if (ready > 0) {
                // Only a hang-up is left; the device side held open makes that rare, but it must
                // not turn into a busy loop (nor hold back a reply part that is due).
                std::this_thread::sleep_for(std::max<Clock::duration>(untilNextPart(), Millis(1)));
            }
            dropStaleFrame();
        }
    }

  private:
    void receive() {
        std::uint8_t chunk[kReadSize];
        ssize_t count = ::read(m_pty.master(), chunk, sizeof chunk);
        if (count <= 0) return;
        auto now = Clock::now();
        if (m_pending.empty()) m_frameStart = now;
        m_lastByte = now;
        m_pending.insert(m_pending.end(), chunk, chunk + count);
        serveFrames();
    }

    void serveFrames() {
        Bytes junk;
        while (!m_pending.empty() && !g_stop) {
            Scan scan = scanFrame(m_printer.mode(), m_pending);
            if (scan.status == Scan::NeedMore) break;
            if (scan.status == Scan::Junk) {
                // Unknown bytes are skipped one at a time, so a frame right behind them is found.
                junk.push_back(m_pending.front());
                m_pending.erase(m_pending.begin());
                m_frameStart = m_lastByte;
                continue;
            }
            logJunk(junk);
            Bytes frame(m_pending.begin(), m_pending.begin() + static_cast<long>(scan.length));
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(scan.length));
            int baud = m_pty.baud();
            Outcome outcome = m_printer.handle(scan.kind, frame, baud);
            // Moved before the loader's answer leaves, so the updater's reopen after it finds the
            // name leading elsewhere.
            if (outcome.enteredLoader && !m_options.relinkName.empty()) relink();
            if (outcome.transferEnded) save();
            if (outcome.switchedOff) m_switchOnAt = Clock::now() + *m_options.restartOff;
            answer(scan.kind, frame.size(), baud, outcome);
            m_frameStart = Clock::now();
            if (outcome.hangUp) {
                logLine("the line goes away: the pseudo-terminal is closed");
                m_hungUp = true;
                break;
            }
        }
        logJunk(junk);
    }

    void switchOnWhenDue() {
        if (!m_switchOnAt || Clock::now() < *m_switchOnAt) return;
        m_switchOnAt.reset();
        m_printer.switchOn();
        logLine("switched on again: model " + m_printer.model() + ", version " +
                m_printer.version());
    }

    void dropStaleFrame() {
        if (m_pending.empty() || Clock::now() - m_lastByte < kIncompleteFrameTimeout) return;
        Scan scan = scanFrame(m_printer.mode(), m_pending);
        int baud = m_pty.baud();
        Outcome outcome = m_printer.handleIncomplete(scan.kind, m_pending.size(), baud);
        std::size_t received = m_pending.size();
        m_pending.clear();
        answer(scan.kind, received, baud, outcome);
    }

    // The reply goes to the outbox and whatever of it is due goes out now; the rest waits while
    // the printer goes on receiving, as a real one does.
    void answer(FrameKind kind, std::size_t frameBytes, int baud, const Outcome& outcome) {
        if (outcome.answer) {
            auto due = m_frameStart + m_options.delay + outcome.late;
            if (m_options.lineTime)
                due += lineTime(frameBytes, baud) + lineTime(outcome.reply.size(), baud);
            schedule(kind, outcome, due);
            sendDueParts();
        }
        log(kind, baud, outcome);
    }

    // Parts keep their order on the line: a part never leaves before the one queued ahead of it,
    // so a late or split reply holds back the replies that follow it.
    void schedule(FrameKind kind, const Outcome& outcome, Clock::time_point due) {
        const std::vector<ReplyPart> parts = replyParts(outcome);
        // Parts that leave after the frame's own log line get a line of their own: those of a
        // late reply, the later parts, and a reply held back behind the one before it.
        const bool late = outcome.late > Millis(0);
        const bool heldBack = m_lastDue > due;
        Clock::time_point at = std::max(due, m_lastDue);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            at += parts[i].after;
            std::string label;
            if (late || heldBack || i > 0) {
                label = std::string(frameKindName(kind)) + " reply";
                if (parts.size() > 1)
                    label +=
                        ", part " + std::to_string(i + 1) + " of " + std::to_string(parts.size());
            }
            m_outbox.push_back({at, parts[i].bytes, std::move(label)});
        }
        m_lastDue = at;
    }

    void sendDueParts() {
        while (!m_outbox.empty() && m_outbox.front().due <= Clock::now() && !g_stop) {
            Pending part = std::move(m_outbox.front());
            m_outbox.pop_front();
            send(part.bytes.data(), part.bytes.size());
            if (!part.label.empty()) logLine(part.label + " sent ->" + hexText(part.bytes));
        }
    }

    // Until the next part is due, at most one slice, so that signals and drops are seen. Kept to
    // the nanosecond: a wait rounded to whole milliseconds would make every paced reply late.
    Clock::duration untilNextPart() const {
        if (m_outbox.empty()) return kPollSlice;
        return std::clamp<Clock::duration>(m_outbox.front().due - Clock::now(),
                                           Clock::duration::zero(), kPollSlice);
    }

    // One reply part goes out in one write, so the updater sees it as one chunk.
    void send(const std::uint8_t* data, std::size_t size) {
        auto deadline = Clock::now() + kWriteTimeout;
        while (size > 0 && Clock::now() < deadline && !g_stop) {
            ssize_t written = ::write(m_pty.master(), data, size);
            if (written > 0) {
                data += written;
                size -= static_cast<std::size_t>(written);
                continue;
            }
            pollfd fd{m_pty.master(), POLLOUT, 0};
            ::poll(&fd, 1, static_cast<int>(kPollSlice.count()));
        }
        if (size > 0) logLine("reply dropped: nobody reads the line");
    }

    void relink() {
        std::string error;
        logLine(RepointPortMapLink(m_options.relinkName, m_options.relinkTarget, error)
                    ? m_options.relinkName + " now leads to " + m_options.relinkTarget
                    : "cannot move " + m_options.relinkName + ": " + error);
    }

    void save() {
        if (m_options.savePath.empty()) return;
        const Bytes& image = m_printer.image();
        std::ofstream out(m_options.savePath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        out.close();
        logLine(out ? "saved " + std::to_string(image.size()) + " bytes to " + m_options.savePath
                    : "cannot write " + m_options.savePath);
    }

    void log(FrameKind kind, int baud, const Outcome& outcome) {
        std::string line =
            std::to_string(baud) + " bit/s " + frameKindName(kind) + ": " + outcome.note;
        if (!outcome.answer) {
            line += " -> no answer";
        } else {
            line += " ->" + hexText(outcome.reply);
        }
        logLine(line);
    }

    // The first bytes in hex and the count: " 06 00 (2 bytes)".
    static std::string hexText(const Bytes& bytes) {
        std::string text;
        char hex[4];
        for (std::size_t i = 0; i < bytes.size() && i < kLoggedBytes; ++i) {
            // NOLINTNEXTLINE(cert-err33-c): a byte in " %02X" is always three characters.
            std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
            text += hex;
        }
        if (bytes.size() > kLoggedBytes) text += " ...";
        return text + " (" + std::to_string(bytes.size()) + " bytes)";
    }

    void logJunk(Bytes& junk) {
        if (junk.empty()) return;
        std::string line = "ignored " + std::to_string(junk.size()) + " unknown byte(s):";
        char hex[4];
        for (std::size_t i = 0; i < junk.size() && i < kLoggedBytes; ++i) {
            // NOLINTNEXTLINE(cert-err33-c): a byte in " %02X" is always three characters.
            std::snprintf(hex, sizeof hex, " %02X", junk[i]);
            line += hex;
        }
        logLine(line);
        junk.clear();
    }

    void logLine(const std::string& text) {
        if (m_options.quiet) return;
        double seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
        std::fprintf(stderr, "[%9.3f] %s\n", seconds, text.c_str());
    }

    // A reply part waiting for its time; `label` names it in the log when it goes out, if it goes
    // out later than its frame's own line.
    struct Pending {
        Clock::time_point due;
        Bytes bytes;
        std::string label;
    };

    const Options& m_options;
    PtyDevice& m_pty;
    Printer m_printer;
    Bytes m_pending;
    bool m_hungUp = false;
    std::optional<Clock::time_point> m_switchOnAt;  // a restart's power comes back then
    std::deque<Pending> m_outbox;
    Clock::time_point m_lastDue{};  // when the last part queued is due
    Clock::time_point m_frameStart;
    Clock::time_point m_lastByte;
    Clock::time_point m_started = Clock::now();
};

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    Request request = Request::Serve;
    auto options = parseOptions(argc, argv, error, request);
    if (request == Request::Help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (request == Request::Version) {
        std::printf("vk540-emulator %s\n", vk::kProgramVersion);
        return 0;
    }
    if (!options) {
        std::fprintf(stderr, "vk540-emulator: %s (see --help)\n", error.c_str());
        return kExitBadOption;
    }
    if (options->printMapDir) {
        const std::string directory = vk::serial::PortMapDirectory();
        if (directory.empty()) {
            std::fprintf(stderr, "vk540-emulator: %s\n", kNoPortMapFolder);
            return kExitRuntimeError;
        }
        std::printf("%s\n", directory.c_str());
        return 0;
    }
    installSignals();
    PtyDevice pty;
    if (!pty.open(error)) {
        std::fprintf(stderr, "vk540-emulator: %s\n", error.c_str());
        return kExitRuntimeError;
    }
    PortMapLink link;
    if (!options->mapName.empty() && !link.create(options->mapName, pty.path(), error)) {
        std::fprintf(stderr, "vk540-emulator: %s\n", error.c_str());
        return kExitRuntimeError;
    }
    std::printf("%s\n", pty.path().c_str());
    // NOLINTNEXTLINE(cert-err33-c): serving goes on unread; --map's link also names the device.
    std::fflush(stdout);
    Server(*options, pty).run();
    link.remove();
    return 0;
}
