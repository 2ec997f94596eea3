// Test helper: one vk540-emulator process, started and stopped by its pid, and the test's own end
// of its pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace emutest {

using Bytes = std::vector<std::uint8_t>;
using Millis = std::chrono::milliseconds;

// Long enough for a loaded 2-core machine; a healthy emulator answers in a few milliseconds.
constexpr Millis kReplyTimeout{3000};
// How long the tests listen to be sure that nothing comes.
constexpr Millis kSilenceWindow{800};

class EmulatorProcess {
  public:
    ~EmulatorProcess();

    // Starts the emulator with `args` (and XDG_CONFIG_HOME set when `configHome` is not empty)
    // and reads the device path it prints. Its log goes to `logPath` when given, else to this
    // process's standard error. False when it printed no path.
    bool start(const std::vector<std::string>& args, const std::string& configHome = {},
               const std::string& logPath = {});
    // SIGTERM, then the exit status (or -1).
    int stop();
    // Waits for the process to end by itself; its exit status, or -1 after `timeout`.
    int waitExit(Millis timeout);

    // Opens the device side raw at `baud`; reopening closes the previous descriptor.
    bool openPort(int baud = 9600);
    void closePort();
    bool setSpeed(int baud);

    void send(const Bytes& frame);
    // Reads until `count` bytes came or `timeout` passed.
    Bytes read(std::size_t count, Millis timeout = kReplyTimeout);
    // Everything that arrives within `window`.
    Bytes readAll(Millis window = kSilenceWindow);
    Bytes exchange(const Bytes& frame, std::size_t replySize) {
        send(frame);
        return read(replySize);
    }

    const std::string& path() const { return m_path; }
    int fd() const { return m_fd; }
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_path;
};

}  // namespace emutest
