#pragma once
// A bench of emulated printers for runs of vk540-cli: each a vk540-emulator process on its own
// pseudo-terminal, named COM1, COM2, ... in a private port map whose other names lead to a path
// that does not exist, so that nothing reaches the machine's own ports. The record of updates goes
// to a private folder too. The program runs as a process of its own, as a technician starts it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/emulator_process.h"
#include "fixtures/pty_fixture.h"

namespace vk::clitest {

using Bytes = std::vector<uint8_t>;
using Millis = std::chrono::milliseconds;

// How one run of the program ended, and what it printed.
struct CliRun {
    int status = -1;  // the exit status; -1 when it did not end by itself in time
    std::string out;
    std::string err;
    Millis took{0};
};

class PrinterBench {
  public:
    PrinterBench();   // the private port map and record folder
    ~PrinterBench();  // the emulators stopped, the environment put back

    // Starts an emulator with `args` (and --save) and maps `port` to it. False when it did not
    // start.
    bool add(const std::string& port, std::vector<std::string> args);
    // Maps `port` to `target` instead (a file, say).
    void map(const std::string& port, const std::string& target);

    // Runs `program` with `args`, its output into files, for at most `limit`.
    CliRun run(const std::string& program, const std::vector<std::string>& args,
               Millis limit) const;

    // Runs `program` with `args` on a pseudo-terminal of its own (its controlling terminal, and
    // its standard input and output), as a technician starts it at a terminal. `operate` plays
    // the technician: it reads the screen and types or signals, and returns when done with it.
    // The run's `out` is everything the terminal showed.
    CliRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                         Millis limit, const std::function<void(class Technician&)>& operate) const;

    // The emulator's log on `port`: one line for every frame it took.
    std::string log(const std::string& port) const;
    // How many frames of `name` (IdentityQuery, EnterUpdateCommand, ...) the printer on `port`
    // took.
    int frames(const std::string& port, const std::string& name) const;
    // What the printer on `port` saved at its last TransferEnd; empty when it never saved.
    Bytes saved(const std::string& port) const;
    // The record of updates the runs wrote.
    std::string record() const;
    std::string root() const { return m_ports.root(); }

  private:
    test::PortMapDir m_ports;  // first: it outlives the emulators
    std::string m_savedStateHome;
    bool m_hadStateHome = false;
    std::map<std::string, std::unique_ptr<emutest::EmulatorProcess>> m_printers;
};

// The far end of a program's pseudo-terminal.
class Technician {
  public:
    Technician(int terminal, int pid) : m_terminal(terminal), m_pid(pid) {}
    // Reads the screen until `piece` shows (true) or `limit` passes (false).
    bool waitFor(const std::string& piece, Millis limit);
    bool type(const std::string& keys);
    // Reads what shows within `limit`.
    void read(Millis limit);
    void signal(int number);
    std::string& screen() { return m_screen; }

  private:
    int m_terminal;
    int m_pid;
    std::string m_screen;
};

// The image as it travels: its bytes, then 0xFF up to whole blocks.
Bytes PaddedImage(int imageIndex);

}  // namespace vk::clitest
