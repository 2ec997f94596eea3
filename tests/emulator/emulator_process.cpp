/*
 * Runs the emulator as a child process and plays the serial program at the other end of its line.
 * start() spawns it with its standard output on a pipe and keeps the first printed line as the
 * device path, which openPort() needs. send() and read() then work on the descriptor openPort()
 * left in m_fd. waitExit() and stop() collect the child and set m_pid back to -1, the mark for "no
 * process".
 */
#include "emulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace emutest {

namespace {

using Clock = std::chrono::steady_clock;
constexpr Millis kStartTimeout{5000};
constexpr Millis kStopTimeout{5000};
constexpr Millis kPollStep{20};

// A speed not listed here falls back to 9600.
speed_t speedCode(int baud) {
    switch (baud) {
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 19200:
            return B19200;
        default:
            return B9600;
    }
}

// Clamped to 0 once the deadline has passed, because poll() takes a negative timeout as "wait for
// ever".
int pollMillis(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

EmulatorProcess::~EmulatorProcess() {
    closePort();
    if (m_pid > 0) stop();
}

// On a false return after a successful spawn m_pid stays set, so the caller can still learn the
// exit status from waitExit().
bool EmulatorProcess::start(const std::vector<std::string>& args, const std::string& configHome,
                            const std::string& logPath) {
    int out[2];
    if (::pipe(out) != 0) return false;
    std::vector<std::string> argStore{VK_EMULATOR_PATH};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argStore's strings, so argStore must be complete before the first
    // one is taken.
    for (auto& arg : argStore) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    // The inherited value is dropped, so the child sees the caller's directory or none.
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("XDG_CONFIG_HOME=", 0) != 0) envStore.emplace_back(*entry);
    if (!configHome.empty()) envStore.push_back("XDG_CONFIG_HOME=" + configHome);
    std::vector<char*> envp;
    for (auto& entry : envStore) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (!logPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    int rc = posix_spawn(&m_pid, VK_EMULATOR_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        m_pid = -1;
        ::close(out[0]);
        return false;
    }
    std::string line;
    auto deadline = Clock::now() + kStartTimeout;
    char c = 0;
    // Byte by byte, so nothing after the newline is taken. With our write end closed, a child that
    // exits without a line ends the loop at once instead of after 5 s.
    while (line.find('\n') == std::string::npos) {
        pollfd fd{out[0], POLLIN, 0};
        if (::poll(&fd, 1, pollMillis(deadline)) <= 0 || ::read(out[0], &c, 1) != 1) break;
        line += c;
    }
    ::close(out[0]);
    if (line.empty() || line.back() != '\n') return false;
    m_path = line.substr(0, line.size() - 1);
    return true;
}

// Also -1 when a signal ended the process. Only a timeout leaves m_pid positive, and stop() relies
// on that.
int EmulatorProcess::waitExit(Millis timeout) {
    auto deadline = Clock::now() + timeout;
    while (m_pid > 0) {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(kPollStep);
    }
    return -1;
}

int EmulatorProcess::stop() {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    pid_t pid = m_pid;
    int status = waitExit(kStopTimeout);
    if (m_pid > 0) {  // it ignored SIGTERM: do not leave it behind
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        m_pid = -1;
    }
    return status;
}

bool EmulatorProcess::openPort(int baud) {
    closePort();
    m_fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // When only setSpeed() fails, the descriptor stays in m_fd until closePort().
    return m_fd >= 0 && setSpeed(baud);
}

void EmulatorProcess::closePort() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool EmulatorProcess::setSpeed(int baud) {
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&tio, speedCode(baud));
    return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

// write() may take only part of a frame, so the rest is offered again; an error ends the sending
// without a report.
void EmulatorProcess::send(const Bytes& frame) {
    std::size_t done = 0;
    while (done < frame.size()) {
        ssize_t n = ::write(m_fd, frame.data() + done, frame.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The deadline covers the whole call. A chunk is kept whole, so the result can exceed `count`:
// asked for 1 with 13 waiting, it returns 13.
Bytes EmulatorProcess::read(std::size_t count, Millis timeout) {
    Bytes got;
    auto deadline = Clock::now() + timeout;
    std::uint8_t chunk[2048];
    while (got.size() < count) {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, pollMillis(deadline)) <= 0) break;
        ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

Bytes EmulatorProcess::readAll(Millis window) {
    // SIZE_MAX is never reached, so the window, a closed line or an error ends the read.
    return read(SIZE_MAX, window);
}

}  // namespace emutest
