#include "cli_bench.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "fixtures/padded_image.h"
#include "update/firmware_images.h"

extern char** environ;

namespace vk::clitest {
namespace {

constexpr Millis kPollStep{20};

// The program's exit status, or -1 when it did not end by itself within `limit` (it is killed
// then). `meanwhile` runs between two looks and takes a step's time.
int AwaitExit(pid_t pid, std::chrono::steady_clock::time_point start, Millis limit,
              const std::function<void()>& meanwhile) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() - start > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        meanwhile();
    }
}

// A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
// from an empty one.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

PrinterBench::PrinterBench() {
    if (const char* old = std::getenv("XDG_STATE_HOME")) {
        // Tells a variable that was set, even to an empty value, from one that was not set, which
        // the destructor has to remove again.
        m_hadStateHome = true;
        // Copied into a string because the setenv below may invalidate the pointer that getenv
        // returned.
        m_savedStateHome = old;
    }
    ::setenv("XDG_STATE_HOME", (m_ports.root() + "/state").c_str(), 1);
}

PrinterBench::~PrinterBench() {
    m_printers.clear();
    if (m_hadStateHome) {
        ::setenv("XDG_STATE_HOME", m_savedStateHome.c_str(), 1);
    } else {
        ::unsetenv("XDG_STATE_HOME");
    }
}

bool PrinterBench::add(const std::string& port, std::vector<std::string> args) {
    args.insert(args.end(), {"--save", root() + "/" + port + ".bin"});
    auto printer = std::make_unique<emutest::EmulatorProcess>();
    // On failure the port stays unmapped and the process object is dropped here.
    if (!printer->start(args, root(), root() + "/" + port + ".log")) return false;
    // Mapped here rather than with --map: the emulator removes its link when it ends, and an
    // unmapped name would fall back to the machine's own port of that number.
    m_ports.map(port, printer->path());
    m_printers[port] = std::move(printer);
    return true;
}

void PrinterBench::map(const std::string& port, const std::string& target) {
    m_ports.map(port, target);
}

CliRun PrinterBench::run(const std::string& program, const std::vector<std::string>& args,
                         Millis limit) const {
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStore) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string outPath = root() + "/cli.out";
    const std::string errPath = root() + "/cli.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Not the caller's terminal: a run started from one would be asked the update's questions.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CliRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    run.status = AwaitExit(pid, start, limit, [] { std::this_thread::sleep_for(kPollStep); });
    run.took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

void Technician::read(Millis limit) {
    waitFor(std::string(1, '\0'), limit);
}

bool Technician::waitFor(const std::string& piece, Millis limit) {
    const auto start = std::chrono::steady_clock::now();
    while (m_screen.find(piece) == std::string::npos) {
        if (std::chrono::steady_clock::now() - start > limit) return false;
        pollfd ready{m_terminal, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(kPollStep.count())) <= 0) continue;
        char chunk[1024];
        const ssize_t got = ::read(m_terminal, chunk, sizeof chunk);
        // The program closed its end: nothing more will show.
        if (got <= 0) return m_screen.find(piece) != std::string::npos;
        m_screen.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

bool Technician::type(const std::string& keys) {
    return ::write(m_terminal, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

void Technician::signal(int number) {
    ::kill(m_pid, number);
}

CliRun PrinterBench::runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                   Millis limit,
                                   const std::function<void(Technician&)>& operate) const {
    CliRun run;
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return run;
    const std::string far = ::ptsname(terminal);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStore) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own, whose first terminal opened becomes its controlling terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, far.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        ::close(terminal);
        return run;
    }
    Technician technician(terminal, pid);
    operate(technician);
    // What it shows keeps being read, so that its writes never wait on a full terminal.
    run.status = AwaitExit(pid, start, limit, [&technician] { technician.read(kPollStep); });
    technician.read(kPollStep);
    ::close(terminal);
    run.took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
    run.out = technician.screen();
    return run;
}

std::string PrinterBench::log(const std::string& port) const {
    return ReadFile(root() + "/" + port + ".log");
}

int PrinterBench::frames(const std::string& port, const std::string& name) const {
    std::istringstream lines(log(port));
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        // The space before and the colon after make the whole name match, so a longer name ending
        // in this one is not counted.
        if (line.find(" " + name + ":") != std::string::npos) ++count;
    }
    return count;
}

Bytes PrinterBench::saved(const std::string& port) const {
    const std::string text = ReadFile(root() + "/" + port + ".bin");
    return Bytes(text.begin(), text.end());
}

std::string PrinterBench::record() const {
    return ReadFile(root() + "/state/vk540-updater/updates.log");
}

Bytes PaddedImage(int imageIndex) {
    const update::FirmwareImage& image = update::SelectImage(static_cast<uint8_t>(imageIndex));
    return test::PaddedImage(Bytes(image.bytes, image.bytes + image.length));
}

}  // namespace vk::clitest
