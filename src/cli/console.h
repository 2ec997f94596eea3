#pragma once
// What the program's standard output is and how a text reaches it, and what else the command
// line needs of its system. One source per operating system, chosen by CMake.

#include <functional>
#include <memory>
#include <string>

#include "app/flash_guard.h"

namespace vk::cli {

struct StdoutKind {
    bool terminal = false;  // a terminal or console a person reads, not a file or a pipe
    int columns = 80;       // its width, where the system tells it
    bool cursorUp = false;  // it takes the control sequences that move the cursor up a line
};

// Main thread, before the output starts.
StdoutKind DescribeStdout();

// Writes `text` (UTF-8) to standard output, all of it; false when it cannot be written (its
// reader is gone). On a Windows console the text goes as UTF-16, so that the accents show whatever
// the console's code page. Called by one thread at a time.
bool WriteStdout(const std::string& text);

// The same for standard error: where the verdicts go once standard output is gone.
bool WriteStderr(const std::string& text);

// Main thread, first: a record at the file-size limit, or a reader of the output that goes away,
// must end nothing (the write fails instead, and is reported or dropped).
void PrepareProcess();

// Main thread, before an update's threads start: from now on a request to end (Ctrl+C, a plain
// kill, a closed terminal) is noted instead of ending the program where it stands, so that each
// printer stops at its last point before the loader command and the run still ends with its table
// and status. The flash guard takes over the same requests while it is armed.
void NoteStopRequests();
// Any thread: whether a request to end was noted. Stays true.
bool StopRequestedOutsideTheFlash();

// The operator's terminal, where the window's questions are asked for the flags not given.
class Terminal {
  public:
    enum class Read { Line, End, Stopped };
    virtual ~Terminal() = default;
    virtual bool Write(const std::string& text) = 0;
    // One line, without its end; End when the terminal has no more (Ctrl+D, closed), Stopped
    // once `stop` says so. `stop` is asked every few tenths of a second.
    virtual Read ReadLine(std::string& line, const std::function<bool()>& stop) = 0;
};
// Main thread. The controlling terminal where standard input is a terminal; null where the program
// runs without one (a script, a pipe, a service): there the flags alone answer.
std::unique_ptr<Terminal> OpenTerminal();

// Main thread. What this system's desktop adds to the flash guard (Linux: the login manager's
// hold against sleep, shutdown and a closed lid); null where the system's own guard has it all.
// Armed and disarmed on the main thread.
std::unique_ptr<app::FlashGuard> MakeDesktopGuard();

// The help's paragraphs on the port names, the record's place and what holds during a flash on
// this system.
const char* PlatformHelp();

// What the operator must not do while a printer is in its loader that the flash guard cannot hold
// off on this system, in Portuguese, to follow the line that tells of the loader; empty where
// nothing the terminal or console can do ends the program.
const char* LoaderNotice();

}  // namespace vk::cli
