// The command line's system on Windows: standard output as a console or as a file or pipe. A
// console takes the text as UTF-16, so the accents show whatever its code page; a file or a pipe
// gets the UTF-8 bytes as they are.

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "base/utf16_win32.h"
#include "cli/console.h"

namespace vk::cli {
namespace {

// Older consoles take a write from a shared heap of 64 KB: a long text goes in pieces.
constexpr std::size_t kConsolePiece = 8192;

HANDLE StdoutHandle() {
    return ::GetStdHandle(STD_OUTPUT_HANDLE);
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

std::atomic<bool> g_stopRequested{false};

// Said at once, since the program goes on for a while after it.
constexpr char kStopNoted[] =
    "vk540-cli: asked to end: each printer stops before the command that enters its loader\r\n";

// Runs on a thread the system starts for the event. Ctrl+C and Ctrl+Break are noted; a closed
// console ends the program whatever a handler answers, so it is left to the next handler.
BOOL WINAPI NoteStop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (!g_stopRequested.exchange(true)) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kStopNoted, sizeof kStopNoted - 1, &written,
                    nullptr);
    }
    return TRUE;
}

}  // namespace

void NoteStopRequests() {
    ::SetConsoleCtrlHandler(NoteStop, TRUE);
}

bool StopRequestedOutsideTheFlash() {
    return g_stopRequested.load();
}

// The questions are answered by the flags alone on Windows.
std::unique_ptr<Terminal> OpenTerminal() {
    return nullptr;
}

StdoutKind DescribeStdout() {
    StdoutKind kind;
    const HANDLE out = StdoutHandle();
    kind.terminal = IsConsole(out);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (kind.terminal && ::GetConsoleScreenBufferInfo(out, &info)) {
        kind.columns = info.srWindow.Right - info.srWindow.Left + 1;
    }
    // A console that takes the control sequences (Windows 10 on) says so by taking the mode; an
    // older one refuses it, and the bench keeps to one line there.
    DWORD mode = 0;
    kind.cursorUp = kind.terminal && ::GetConsoleMode(out, &mode) &&
                    ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return kind;
}

namespace {

bool WriteTo(HANDLE out, const std::string& text) {
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    if (IsConsole(out)) {
        const std::wstring wide = base::Wide(text);
        std::size_t done = 0;
        while (done < wide.size()) {
            const DWORD piece = static_cast<DWORD>(std::min(kConsolePiece, wide.size() - done));
            DWORD written = 0;
            if (!::WriteConsoleW(out, wide.data() + done, piece, &written, nullptr) ||
                written == 0) {
                return false;
            }
            done += written;
        }
        return true;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!::WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                         nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

bool WriteStdout(const std::string& text) {
    return WriteTo(StdoutHandle(), text);
}

bool WriteStderr(const std::string& text) {
    return WriteTo(::GetStdHandle(STD_ERROR_HANDLE), text);
}

void PrepareProcess() {}

const char* PlatformHelp() {
    return R"text(Ports: COM1 to COM256 are the system's own ports of those names (Device Manager lists them under
"Ports (COM & LPT)").

Record: every update, identification and port that would not open is appended, with its time
(UTC) and its port, to %LOCALAPPDATA%\vk540-updater\updates.log, the file the window writes.

Flash: from the command that enters a printer's loader until its verdict, Ctrl+C and Ctrl+Break
do not end the program, and the computer does not fall asleep or turn its screen off while idle.
Closing the console window DOES end it: Windows ends a program a few seconds after its console is
closed, whatever the program does, and the printer is left in its loader. Nor can a program hold
off a closed lid, the power button, Sleep in the Start menu, a flat battery or Task Manager's End
task.
)text";
}

const char* LoaderNotice() {
    // Windows gives a program whose console is closed a few seconds, then ends it.
    return "Não feche esta janela até o fim: fechá-la encerra o programa e deixa a impressora "
           "no modo de gravação.";
}

}  // namespace vk::cli
