// The command line's system on POSIX: standard output as a file descriptor, the terminal's width
// from the terminal itself, and the signals a terminal program must not die of.

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/console.h"

namespace vk::cli {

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
