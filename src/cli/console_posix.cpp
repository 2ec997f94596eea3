// The command line's system on POSIX: standard output as a file descriptor, the terminal's width
// from the terminal itself, and the signals a terminal program must not die of.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/console.h"
#include "cli/terminal_posix.h"

namespace vk::cli {
namespace {

constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP};
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may store it");

// Said at once, since the program goes on for a while after it.
constexpr char kStopNoted[] =
    "vk540-cli: asked to end: each printer stops before the command that enters its loader\n";

void NoteStop(int) {
    const int saved = errno;
    if (!g_stopRequested.exchange(true)) {
        // NOLINTNEXTLINE(cert-err33-c): nothing to do when stderr is gone.
        (void)!::write(STDERR_FILENO, kStopNoted, sizeof kStopNoted - 1);
    }
    errno = saved;
}

// How often a question's wait looks at the request to end.
constexpr int kStopLookMs = 200;

class DescriptorTerminal final : public Terminal {
  public:
    DescriptorTerminal(int descriptor, bool owned) : m_fd(descriptor), m_owned(owned) {}
    ~DescriptorTerminal() override {
        if (m_owned) ::close(m_fd);
    }
    DescriptorTerminal(const DescriptorTerminal&) = delete;
    DescriptorTerminal& operator=(const DescriptorTerminal&) = delete;

    bool Write(const std::string& text) override {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t written = ::write(m_fd, text.data() + done, text.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += static_cast<std::size_t>(written);
        }
        return true;
    }

    Read ReadLine(std::string& line, const std::function<bool()>& stop) override {
        line.clear();
        for (;;) {
            if (const std::size_t end = m_pending.find('\n'); end != std::string::npos) {
                line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return Read::Line;
            }
            if (stop && stop()) return Read::Stopped;
            pollfd wanted{m_fd, POLLIN, 0};
            const int ready = ::poll(&wanted, 1, kStopLookMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return Read::End;
            if (ready == 0) continue;
            char chunk[256];
            const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A terminal's Ctrl+D at the start of a line reads as 0; a hung-up one fails.
            if (got <= 0) {
                if (m_pending.empty()) return Read::End;
                line = m_pending;
                m_pending.clear();
                return Read::Line;
            }
            m_pending.append(chunk, static_cast<std::size_t>(got));
        }
    }

  private:
    int m_fd;
    bool m_owned;
    std::string m_pending;  // read past the last line taken
};

}  // namespace

void NoteStopRequests() {
    struct sigaction note {};
    note.sa_handler = NoteStop;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        // A request the program was started to ignore (nohup) stays ignored.
        if (previous.sa_handler != SIG_IGN) sigaction(signal, &note, nullptr);
    }
}

bool StopRequestedOutsideTheFlash() {
    return g_stopRequested.load();
}

std::unique_ptr<Terminal> TerminalOn(int descriptor, bool owned) {
    return std::make_unique<DescriptorTerminal>(descriptor, owned);
}

std::unique_ptr<Terminal> OpenTerminal() {
    if (::isatty(STDIN_FILENO) != 1) return nullptr;
    // The controlling terminal, also where standard output goes to a file or a pipe.
    const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    return TerminalOn(descriptor, true);
}

StdoutKind DescribeStdout() {
    StdoutKind kind;
    kind.terminal = ::isatty(STDOUT_FILENO) == 1;
    winsize size{};
    if (kind.terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        kind.columns = size.ws_col;
    }
    // Every terminal a bench runs on moves its cursor; one that says it is dumb may not.
    const char* term = std::getenv("TERM");
    kind.cursorUp =
        kind.terminal && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
    return kind;
}

namespace {

bool WriteAll(int fd, const std::string& text) {
    const char* bytes = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool WriteStdout(const std::string& text) {
    return WriteAll(STDOUT_FILENO, text);
}

bool WriteStderr(const std::string& text) {
    return WriteAll(STDERR_FILENO, text);
}

void PrepareProcess() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The record at the file-size limit fails its write (EFBIG) and says so once.
    sigaction(SIGXFSZ, &ignore, nullptr);
    // A reader of the output that is gone (`| head`) fails the write; the updates go on.
    sigaction(SIGPIPE, &ignore, nullptr);
}

const char* PlatformHelp() {
    return R"text(Ports: COMn is the device that the symbolic link $XDG_CONFIG_HOME/vk540-updater/ports/COMn
points to (default ~/.config/vk540-updater/...), as for the window; without a link COM1-COM4 are
/dev/ttyS0-3, COM5-COM6 /dev/ttyUSB0-1, COM7-COM8 /dev/ttyACM0-1; COM9-COM256 only through a link.
vk540-map-port writes the links. A PORT may also be a serial device's path (/dev/ttyUSB0,
/dev/serial/by-id/...), taken only where check-device would take it.

Record: every update, identification and port that would not open is appended, with its time
(UTC) and its port, to $XDG_STATE_HOME/vk540-updater/updates.log (default
~/.local/state/vk540-updater/...), the file the window writes.

Flash: from the command that enters a printer's loader until its verdict, Ctrl+C, Ctrl+Z, a
closed terminal or a plain kill do not end the program, and the computer is kept from sleeping,
shutting down or suspending on a closed lid where the login manager grants the hold. A kill -9,
a power loss or a flat battery still end the transfer.
)text";
}

const char* LoaderNotice() {
    // A closed terminal, Ctrl+C and a plain kill are held back by the flash guard here.
    return "";
}

}  // namespace vk::cli
