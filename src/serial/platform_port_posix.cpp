// The platform port on POSIX terminals (termios). Linux is the target; the ioctls used are the
// common ones of the BSDs as well.

#include "serial/platform_port_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "serial/chunk_rule.h"
#include "serial/kernel_tty_posix.h"
#include "serial/platform_port.h"
#include "serial/port_census.h"
#include "serial/port_map.h"
#include "serial/write_bound.h"

namespace vk::serial {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct BaudConstant {
    uint32_t baud;
    speed_t constant;
};

constexpr std::array<BaudConstant, 15> kBaudConstants = {{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {921600, B921600},
}};

bool FindBaudConstant(uint32_t baud, speed_t& constant) {
    for (const auto& entry : kBaudConstants) {
        if (entry.baud == baud) {
            constant = entry.constant;
            return true;
        }
    }
    return false;
}

// Linux's device numbers of terminals that are never a serial line. Major 5 holds /dev/tty (0),
// /dev/console (1), /dev/ptmx (2) and /dev/ttyprintk (3); its old callout lines are long gone.
constexpr unsigned kSystemTerminalMajor = 5;
// Major 4 below minor 64 are the virtual consoles /dev/tty0../dev/tty63; from 64 on it is ttyS.
constexpr unsigned kVirtualConsoleMajor = 4;
constexpr unsigned kVirtualConsoleCount = 64;
// /proc/self/stat is one line; its comm field is at most 64 bytes.
constexpr std::size_t kProcStatSize = 1024;
// The terminal layer's table of drivers: a line of about 60 bytes each.
constexpr std::string_view kTtyDriverTable = "/proc/tty/drivers";
constexpr std::size_t kTtyDriverTableSize = std::size_t{64} * 1024;

// tty_nr in /proc/<pid>/stat packs the number in 32 bits as the kernel's new_encode_dev does,
// printed as a signed int: a large minor makes it negative.
dev_t DecodeTtyNumber(uint32_t ttyNr) {
    const unsigned deviceMajor = (ttyNr >> 8) & 0xfff;
    const unsigned deviceMinor = (ttyNr & 0xff) | ((ttyNr >> 12) & 0xfff00);
    return makedev(deviceMajor, deviceMinor);
}

// The tty_nr field of a /proc/<pid>/stat line; nothing when the line cannot be read.
std::optional<long> TtyNumberFromStat(const std::string& text) {
    // The command name in parentheses may hold spaces and ')': fields count from the last ')'.
    const std::size_t fields = text.rfind(')');
    if (fields == std::string::npos) return std::nullopt;
    long ttyNr = 0;
    // NOLINTNEXTLINE(cert-err34-c): the kernel writes tty_nr as an int, which %ld holds.
    if (std::sscanf(text.c_str() + fields + 1, " %*c %*d %*d %*d %ld", &ttyNr) != 1) {
        return std::nullopt;
    }
    return ttyNr;
}

// The controlling terminal of this process, nothing when it has none. Without /proc the terminal
// on a standard descriptor stands in: that is the operator's terminal in every ordinary start.
std::optional<dev_t> ControllingTerminal() {
    if (const auto ttyNr = TtyNumberFromStat(ReadSmallFile("/proc/self/stat", kProcStatSize))) {
        if (*ttyNr == 0) return std::nullopt;
        return DecodeTtyNumber(static_cast<uint32_t>(*ttyNr));
    }
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info {};
        if (::isatty(fd) && ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode)) return info.st_rdev;
    }
    return std::nullopt;
}

// True when `fd` is the very character device that was judged before the open: a link pointed
// elsewhere in between must not slip past the check.
bool IsJudgedDevice(int fd, dev_t judged) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == judged;
}

bool IsPseudoTerminalDevice(dev_t device) {
    // Unix98 pseudo-terminal slaves have majors 136 to 143 on Linux.
    constexpr unsigned kFirstPtsMajor = 136;
    constexpr unsigned kPtsMajorCount = 8;
    return major(device) - kFirstPtsMajor < kPtsMajorCount;
}

class SystemCalls final : public PosixDeviceCalls {
  public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int control(int fd, unsigned long request, int* lines) override {
        return ::ioctl(fd, request, lines) == 0 ? 0 : errno;
    }
};

class PosixPort final : public PlatformPort {
  public:
    // Takes ownership of both descriptors; `original` is the line's settings as the open found
    // them.
    PosixPort(int fd, int cancelFd, PosixDeviceCalls& calls, const termios& original)
        : m_fd(fd), m_cancelFd(cancelFd), m_calls(calls), m_original(original) {}

    ~PosixPort() override {
        // The line goes back as we found it: a terminal left raw at 115200 would greet the next
        // program (or a login on it) with no echo and no line editing.
        ::tcsetattr(m_fd, TCSANOW, &m_original);
        // The exclusive flag outlives our descriptor on a pseudo-terminal whose other side stays
        // open; left set, it would refuse the next open by anyone but root with EBUSY.
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);  // also releases the flock
        ::close(m_cancelFd);
    }

    PosixPort(const PosixPort&) = delete;
    PosixPort& operator=(const PosixPort&) = delete;

    bool configure(uint32_t baud) override {
        speed_t speed = 0;
        if (!FindBaudConstant(baud, speed)) return false;
        termios settings{};
        if (::tcgetattr(m_fd, &settings) != 0) return false;
        ::cfmakeraw(&settings);
        settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
        settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
        settings.c_cflag |= CS8 | CLOCAL | CREAD;
        // A read returns as soon as one byte is there; the chunk's end is timed by poll() in
        // readChunk, since VTIME counts in tenths and cannot express the 150 ms gap.
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
        ::cfsetispeed(&settings, speed);
        ::cfsetospeed(&settings, speed);
        // tcsetattr succeeds when any one change took: only reading back tells that all did.
        if (::tcsetattr(m_fd, TCSANOW, &settings) != 0) return false;
        termios taken{};
        if (::tcgetattr(m_fd, &taken) != 0 || ::cfgetospeed(&taken) != speed ||
            (taken.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS)) != CS8 ||
            (taken.c_iflag & (IXON | IXOFF)) != 0) {
            return false;
        }
        // The driver queue sizes cannot be requested on POSIX; the terminal layer's own buffers
        // (4 KiB and more) already exceed kDriverQueueSize, so there is nothing to do for them.
        int lines = TIOCM_DTR | TIOCM_RTS;
        m_calls.control(m_fd, TIOCMBIS, &lines);  // devices without modem lines refuse it: harmless
        m_baud = baud;
        return true;
    }

    bool supportsBaud(uint32_t baud) override {
        speed_t speed = 0;
        if (!FindBaudConstant(baud, speed)) return false;
        termios current{};
        if (::tcgetattr(m_fd, &current) != 0) return false;
        // The driver tells by what it keeps: set the speed, read it back, put the line back.
        termios trial = current;
        ::cfsetispeed(&trial, speed);
        ::cfsetospeed(&trial, speed);
        termios taken{};
        const bool kept = ::tcsetattr(m_fd, TCSANOW, &trial) == 0 &&
                          ::tcgetattr(m_fd, &taken) == 0 && ::cfgetospeed(&taken) == speed;
        ::tcsetattr(m_fd, TCSANOW, &current);
        return kept;
    }

    ReadOutcome readChunk(uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
        count = 0;
        ChunkRule rule(capacity);
        for (;;) {
            const auto limit = rule.waitLimit(SteadyClock::now());
            std::array<pollfd, 2> fds = {{{m_fd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}}};
            const int ready =
                ::poll(fds.data(), fds.size(), limit ? static_cast<int>(limit->count()) : -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return endWith(ReadOutcome::Failed, rule, count);
            }
            if (fds[1].revents != 0) return endWith(ReadOutcome::Cancelled, rule, count);
            const short events = fds[0].revents;
            if (events & POLLIN) {
                const ssize_t got = ::read(m_fd, buffer + rule.count(), rule.room());
                if (got > 0) {
                    if (rule.count() == 0) firstByteArrived();
                    rule.received(static_cast<std::size_t>(got), SteadyClock::now());
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    return endWith(ReadOutcome::Failed, rule, count);  // end of file, EIO, ...
                }
            } else if (events & (POLLHUP | POLLERR | POLLNVAL)) {
                return endWith(ReadOutcome::Failed, rule, count);
            }
            if (rule.complete(SteadyClock::now())) {
                count = rule.count();
                return ReadOutcome::Chunk;
            }
        }
    }

    void cancelRead() override {
        // The counter is never read back: a cancelled port stays cancelled, so a request made
        // before the reader first reads is not lost.
        const uint64_t one = 1;
        while (::write(m_cancelFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    bool writeAll(const uint8_t* bytes, std::size_t length) override {
        const auto deadline = SteadyClock::now() + WriteBound(length, m_baud);
        if (writeWithin(bytes, length, deadline) && drainWithin(deadline)) return true;
        // An adapter that takes data again later must not send the rest of a frame cut short.
        ::tcflush(m_fd, TCOFLUSH);
        return false;
    }

    bool purge() override { return ::tcflush(m_fd, TCIOFLUSH) == 0; }

    uint32_t modemStatus() override {
        int lines = 0;
        if (const int error = m_calls.control(m_fd, TIOCMGET, &lines); error != 0) {
            // A terminal without modem lines (a pseudo-terminal) is always ready to talk, as the
            // USB CDC-ACM driver reports it; any other failure means we know nothing.
            return (error == ENOTTY || error == EINVAL) ? MS_CTS_ON : 0;
        }
        uint32_t status = 0;
        if (lines & TIOCM_CTS) status |= MS_CTS_ON;
        if (lines & TIOCM_DSR) status |= MS_DSR_ON;
        if (lines & TIOCM_RNG) status |= MS_RING_ON;
        if (lines & TIOCM_CAR) status |= MS_RLSD_ON;
        return status;
    }

    bool escape(uint32_t function) override {
        int rts = TIOCM_RTS;
        if (function == SETRTS) return m_calls.control(m_fd, TIOCMBIS, &rts) == 0;
        if (function == CLRRTS) return m_calls.control(m_fd, TIOCMBIC, &rts) == 0;
        return false;
    }

    bool isPseudoTerminal() const override {
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
        return IsPseudoTerminalDevice(info.st_rdev);
    }

    std::string deviceIdentity() const override { return m_identity; }
    void setIdentity(std::string identity) { m_identity = std::move(identity); }
    bool speedSetHere() const override {
        struct stat info {};
        return ::fstat(m_fd, &info) != 0 || !S_ISCHR(info.st_mode) ||
               !IsSpeedKeepingBridge(info.st_rdev);
    }

  private:
    // Milliseconds left until `deadline`, 0 once it has passed.
    static int MillisLeft(SteadyClock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

    // Hands every byte to the driver by `deadline`. The descriptor is non-blocking meanwhile,
    // since a blocking write to an adapter that stopped taking data would never come back; the
    // reader copes with that (it polls before it reads, and reads again after EAGAIN).
    bool writeWithin(const uint8_t* bytes, std::size_t length, SteadyClock::time_point deadline) {
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
        std::size_t sent = 0;
        bool stalled = false;
        while (sent < length && !stalled) {
            const ssize_t wrote = ::write(m_fd, bytes + sent, length - sent);
            if (wrote > 0) {
                sent += static_cast<std::size_t>(wrote);
            } else if (wrote < 0 && errno == EAGAIN) {
                const int left = MillisLeft(deadline);
                pollfd writable{m_fd, POLLOUT, 0};
                stalled =
                    left == 0 || (::poll(&writable, 1, left) == 0 && MillisLeft(deadline) == 0);
            } else if (wrote < 0 && errno != EINTR) {
                stalled = true;
            }
        }
        ::fcntl(m_fd, F_SETFL, flags);
        return sent == length;
    }

    // Waits by `deadline` for the driver's queue to empty, then for the last bytes to leave: the
    // terminal layer's drain has no limit of its own while bytes are queued, and its wait for the
    // device's own buffer is bounded by the driver.
    bool drainWithin(SteadyClock::time_point deadline) {
        constexpr std::chrono::milliseconds kQueueLook{2};
        for (;;) {
            int queued = 0;
            // A device that cannot tell (no such ioctl) goes straight to the drain.
            if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
            if (MillisLeft(deadline) == 0) return false;
            std::this_thread::sleep_for(kQueueLook);
        }
        int drained;
        while ((drained = ::tcdrain(m_fd)) != 0 && errno == EINTR) {
        }
        return drained == 0;
    }

    // A read that ends early still hands over the bytes it gathered; the next read reports the end.
    static ReadOutcome endWith(ReadOutcome outcome, const ChunkRule& rule, std::size_t& count) {
        count = rule.count();
        return count > 0 ? ReadOutcome::Chunk : outcome;
    }

    int m_fd;
    int m_cancelFd;
    PosixDeviceCalls& m_calls;
    const termios m_original;
    std::string m_identity;
    uint32_t m_baud = 0;  // the line's speed once configured: it sizes the bound of a write
};

// The device an open descriptor is, for a later open of the same name to compare with: the path
// the descriptor was opened at as the system keeps it (the link behind the name resolved at the
// very open, so a link rewritten since cannot change it) and its device number. Empty when the
// descriptor is no character device.
std::string OpenedDeviceIdentity(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return {};
    std::array<char, PATH_MAX> opened{};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = ::readlink(self.c_str(), opened.data(), opened.size() - 1);
    if (length <= 0) {
        // Without /proc the name is resolved once more; the device number still tells the device.
        length = ::realpath(path.c_str(), opened.data()) != nullptr
                     ? static_cast<ssize_t>(std::strlen(opened.data()))
                     : 0;
    }
    const std::string device =
        length > 0 ? std::string(opened.data(), static_cast<std::size_t>(length)) : path;
    return device + " (" + std::to_string(major(info.st_rdev)) + ":" +
           std::to_string(minor(info.st_rdev)) + ")";
}

// Enough of a lock file for its process id, however it is padded.
constexpr std::size_t kLockFileReadSize = 32;

// A lock file of another live process for the device's name: the old convention of dial-up
// programs and some point-of-sale services, which take neither flock nor TIOCEXCL.
bool LockedByLockFile(const std::string& path) {
    // Named after the device itself, not after a link to it (the port map's, or by-id's).
    char device[PATH_MAX];
    if (::realpath(path.c_str(), device) == nullptr) return false;
    const std::string resolved(device);
    const std::string base = resolved.substr(resolved.rfind('/') + 1);
    // Anyone may write to the lock folder: only a regular file there is a lock. A FIFO put there
    // must not stall the open, and a link must not make us open a device (or read a file) of
    // someone else's choosing.
    const int lock = ::open((std::string(kLockDirectory) + "/LCK.." + base).c_str(),
                            O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (lock < 0) return false;
    struct stat kind {};
    if (::fstat(lock, &kind) != 0 || !S_ISREG(kind.st_mode)) {
        ::close(lock);
        return false;
    }
    std::array<char, kLockFileReadSize> text{};
    ssize_t got;
    while ((got = ::read(lock, text.data(), text.size())) < 0 && errno == EINTR) {
    }
    ::close(lock);
    if (got <= 0) return false;
    // Written as ten characters of ASCII digits, or as a binary int by very old programs. Parsed
    // straight into a pid_t: a number out of its range is no process, where a cut one could name
    // every process (-1) or this one's group (0).
    const char* first = text.data();
    const char* const last = text.data() + got;
    while (first != last && std::isspace(static_cast<unsigned char>(*first))) ++first;
    pid_t pid = 0;
    if (std::from_chars(first, last, pid).ec != std::errc{}) return false;
    if (pid <= 0 || pid == ::getpid()) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// What `path` is, judged without opening it (None: a serial line or a pseudo-terminal that no
// other program has as its terminal); `target` gets its status.
PortProblem JudgeBeforeOpen(const std::string& path, struct stat& target,
                            std::string_view kernelRoot) {
    if (::stat(path.c_str(), &target) != 0) {
        return errno == EACCES ? PortProblem::NoPermission : PortProblem::Absent;
    }
    if (!S_ISCHR(target.st_mode)) return PortProblem::NotATerminal;
    // Only a serial line or a pseudo-terminal is opened at all: the open of some devices has an
    // effect of its own (a watchdog starts counting, /dev/kmsg takes a reader).
    switch (ClassifyCharDevice(target.st_rdev, kernelRoot)) {
        case DeviceKind::NoDriver:
            return PortProblem::Absent;
        case DeviceKind::NotATerminal:
            return PortProblem::NotATerminal;
        case DeviceKind::OtherTerminal:
            return PortProblem::NotASerialLine;
        case DeviceKind::SerialLine:
        case DeviceKind::PseudoTerminal:
        case DeviceKind::Unknown:
            break;
    }
    if (!MayBeSerialLine(target.st_rdev) || IsKernelConsole(target.st_rdev, kernelRoot)) {
        return PortProblem::NotASerialLine;
    }
    // A stale link to a pseudo-terminal whose number a terminal window has taken since, or a
    // serial console with its login: writing there would type into someone's session.
    if (ControllingTerminalOfAnotherProcess(target.st_rdev)) return PortProblem::ForeignTerminal;
    return PortProblem::None;
}

// Opens `path` only if it is a terminal device, exclusively, without blocking on the modem lines.
// `why` tells a failure's reason.
std::unique_ptr<PlatformPort> OpenTerminal(const std::string& path, PortProblem& why,
                                           PosixDeviceCalls& calls) {
    // Judged before the open as well as after it: a wrong link must not even open a disk, and an
    // open alone can already disturb a console or make a new pseudo-terminal out of /dev/ptmx.
    struct stat target {};
    if (const PortProblem before = JudgeBeforeOpen(path, target, calls.kernelRoot());
        before != PortProblem::None) {
        why = before;
        return nullptr;
    }
    // A pseudo-terminal stands for an emulated printer, whose own side keeps it open.
    if (LockedByLockFile(path) ||
        (!IsPseudoTerminalDevice(target.st_rdev) && HeldByAnotherProcess(target.st_rdev))) {
        why = PortProblem::Held;
        return nullptr;
    }

    const int fd = calls.open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == EACCES || errno == EPERM                      ? PortProblem::NoPermission
              : errno == EBUSY                                       ? PortProblem::Held
              : errno == ENOENT || errno == ENXIO || errno == ENODEV ? PortProblem::Absent
                                                                     : PortProblem::NotATerminal;
        return nullptr;
    }
    auto fail = [fd, &why](PortProblem problem) {
        ::close(fd);
        why = problem;
        return nullptr;
    };
    termios settings{};
    if (!IsJudgedDevice(fd, target.st_rdev)) return fail(PortProblem::NotASerialLine);
    if (::tcgetattr(fd, &settings) != 0) return fail(PortProblem::NotATerminal);
    const termios original = settings;

    // TIOCEXCL alone does not stop root, nor a second open in this very process that races the
    // ioctl; flock on our own open description fails for every other one, ours included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(PortProblem::Held);
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(PortProblem::Held);
    auto failExclusive = [fd, &original] {
        ::tcsetattr(fd, TCSANOW, &original);
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return nullptr;
    };

    // Without CLOCAL a later blocking call would wait for carrier; without this the first
    // write could stall on CTS before configure() runs.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~CRTSCTS;
    ::tcsetattr(fd, TCSANOW, &settings);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failExclusive();

    const int cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancelFd < 0) return failExclusive();
    std::string identity = OpenedDeviceIdentity(fd, path);
    auto port = std::make_unique<PosixPort>(fd, cancelFd, calls, original);
    port->setIdentity(std::move(identity));
    return port;
}

}  // namespace

std::string TtyDriverType(std::string_view table, dev_t device) {
    while (!table.empty()) {
        const std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
        // name, /dev/prefix, major, minor or first-last, type
        std::array<std::string_view, 5> fields{};
        std::size_t count = 0;
        while (count < fields.size()) {
            const std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            const std::size_t stop = line.find_first_of(" \t");
            fields[count++] = line.substr(0, stop);
            line = stop == std::string_view::npos ? std::string_view{} : line.substr(stop);
        }
        if (count != fields.size()) continue;
        unsigned deviceMajor = 0;
        unsigned first = 0;
        unsigned last = 0;
        const std::string_view range = fields[3];
        const std::size_t dash = range.find('-');
        const std::string_view firstText = range.substr(0, dash);
        const std::string_view lastText =
            dash == std::string_view::npos ? firstText : range.substr(dash + 1);
        const auto number = [](std::string_view text, unsigned& value) {
            const char* stop = text.data() + text.size();
            const auto [at, error] = std::from_chars(text.data(), stop, value);
            return error == std::errc{} && at == stop;
        };
        if (!number(fields[2], deviceMajor) || !number(firstText, first) ||
            !number(lastText, last)) {
            continue;
        }
        if (major(device) == deviceMajor && minor(device) >= first && minor(device) <= last) {
            return std::string(fields[4]);
        }
    }
    return {};
}

DeviceKind ClassifyCharDevice(dev_t device, std::string_view kernelRoot) {
    const std::string table =
        ReadSmallFile(std::string(kernelRoot) + std::string(kTtyDriverTable), kTtyDriverTableSize);
    const std::string type = TtyDriverType(table, device);
    // Pseudo-terminal slaves live in devpts and have no entry in sysfs.
    if (type == "pty:slave" || (table.empty() && IsPseudoTerminalDevice(device))) {
        return DeviceKind::PseudoTerminal;
    }
    char entry[64];
    // NOLINTNEXTLINE(cert-err33-c): two 32-bit numbers and the fixed words fit in 64.
    std::snprintf(entry, sizeof entry, "/sys/dev/char/%u:%u/subsystem", major(device),
                  minor(device));
    std::array<char, PATH_MAX> subsystem{};
    const ssize_t length = ::readlink((std::string(kernelRoot) + entry).c_str(), subsystem.data(),
                                      subsystem.size() - 1);
    // Every registered character device has its entry; a node without one has no driver.
    if (length <= 0) return DeviceKind::NoDriver;
    const std::string_view target(subsystem.data(), static_cast<std::size_t>(length));
    if (target.substr(target.rfind('/') + 1) != "tty") return DeviceKind::NotATerminal;
    if (type == "serial") {
        // A legacy port's node stays when its probe found no UART: nothing is behind it.
        return HasNoUart(device, kernelRoot) ? DeviceKind::NoDriver : DeviceKind::SerialLine;
    }
    return table.empty() ? DeviceKind::Unknown : DeviceKind::OtherTerminal;
}

bool ControllingTerminalOfAnotherProcess(dev_t device) {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return false;
    const std::string self = std::to_string(::getpid());
    bool found = false;
    while (!found) {
        const dirent* process = ::readdir(processes);
        if (process == nullptr) break;
        if (process->d_name[0] < '1' || process->d_name[0] > '9' || self == process->d_name)
            continue;
        const auto ttyNr = TtyNumberFromStat(
            ReadSmallFile(std::string("/proc/") + process->d_name + "/stat", kProcStatSize));
        found = ttyNr && *ttyNr != 0 && DecodeTtyNumber(static_cast<uint32_t>(*ttyNr)) == device;
    }
    ::closedir(processes);
    return found;
}

bool HeldByAnotherProcess(dev_t device) {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return false;
    const std::string self = std::to_string(::getpid());
    bool held = false;
    while (!held) {
        const dirent* process = ::readdir(processes);
        if (process == nullptr) break;
        if (process->d_name[0] < '1' || process->d_name[0] > '9' || self == process->d_name)
            continue;
        const std::string fdDirectory = std::string("/proc/") + process->d_name + "/fd";
        DIR* fds = ::opendir(fdDirectory.c_str());
        if (fds == nullptr) continue;  // another user's, or gone
        while (const dirent* fd = ::readdir(fds)) {
            struct stat info {};
            if (fd->d_name[0] == '.' ||
                ::stat((fdDirectory + "/" + fd->d_name).c_str(), &info) != 0) {
                continue;
            }
            if (S_ISCHR(info.st_mode) && info.st_rdev == device) {
                held = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(processes);
    return held;
}

PortDescription DescribePortParts(const std::string& name) {
    // A device named by its path (the command line takes one) is described as a mapped name is.
    const PortPath found =
        IsDevicePath(name) ? PortPath{PortLookup::Mapped, name} : LookUpPort(name);
    switch (found.lookup) {
        case PortLookup::Mapped: {
            // The device behind the map's link (and behind a /dev/serial/by-id link it may name):
            // what a report needs is the device, not the link.
            char resolved[PATH_MAX];
            if (::realpath(found.path.c_str(), resolved) != nullptr) return {resolved, ""};
            char target[PATH_MAX];
            const ssize_t length = ::readlink(found.path.c_str(), target, sizeof target - 1);
            if (length <= 0) return {found.path, ""};
            return {std::string(target, static_cast<std::size_t>(length)), "leads nowhere"};
        }
        case PortLookup::Usual:
            return {found.path, ""};
        case PortLookup::Unreadable:
            return {"", "not resolved"};
        case PortLookup::NotAName:
            break;
    }
    return {"", "no device"};
}

std::string DescribePort(const std::string& name) {
    const PortDescription description = DescribePortParts(name);
    if (description.path.empty()) return description.note;
    if (description.note.empty()) return description.path;
    return description.path + " (" + description.note + ")";
}

PortProblem CheckPosixDevice(const std::string& path, const PosixDeviceCalls& calls) {
    struct stat target {};
    return JudgeBeforeOpen(path, target, calls.kernelRoot());
}

PortProblem CheckSerialDevice(const std::string& path) {
    return CheckPosixDevice(path, SystemDeviceCalls());
}

PosixDeviceCalls& SystemDeviceCalls() {
    static SystemCalls calls;
    return calls;
}

std::unique_ptr<PlatformPort> OpenPosixPort(const std::string& name, PosixDeviceCalls& calls,
                                            PortProblem* why) {
    PortProblem problem = PortProblem::None;
    std::unique_ptr<PlatformPort> port;
    // A device's path stands for itself, and passes the same checks as a mapped name's device.
    const PortPath found =
        IsDevicePath(name) ? PortPath{PortLookup::Mapped, name} : LookUpPort(name);
    switch (found.lookup) {
        case PortLookup::Mapped:
        case PortLookup::Usual:
            port = OpenTerminal(found.path, problem, calls);
            break;
        case PortLookup::Unreadable:
            problem = PortProblem::MapUnreadable;
            break;
        case PortLookup::NotAName:
            problem = PortProblem::Absent;
            break;
    }
    if (why != nullptr) *why = port ? PortProblem::None : problem;
    return port;
}

std::unique_ptr<PlatformPort> OpenPlatformPort(const std::string& name, PortProblem* why) {
    return OpenPosixPort(name, SystemDeviceCalls(), why);
}

PortProblem DiagnosePosixPort(const std::string& name, PosixDeviceCalls& calls) {
    PortProblem why = PortProblem::None;
    OpenPosixPort(name, calls, &why);  // closed again at once when it opens
    return why;
}

PortProblem DiagnosePort(const std::string& name) {
    return DiagnosePosixPort(name, SystemDeviceCalls());
}

bool MayBeSerialLine(dev_t device) {
    const unsigned deviceMajor = major(device);
    if (deviceMajor == kSystemTerminalMajor) return false;
    if (deviceMajor == kVirtualConsoleMajor && minor(device) < kVirtualConsoleCount) return false;
    const auto own = ControllingTerminal();
    return !own || *own != device;
}

}  // namespace vk::serial
