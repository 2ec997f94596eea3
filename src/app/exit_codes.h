#pragma once
// The updater's exit status, one table for the program entry and for the end of an update. The
// technician's manual and --help list the same values; a script that runs the updater may rely
// on them.

namespace vk::app {

inline constexpr int kExitOk = 0;           // an update succeeded, or the window was closed
inline constexpr int kExitStartFailed = 1;  // the start-up stopped on an error (shown in a box)
inline constexpr int kExitUsage = 2;        // an unknown option or a stray argument
inline constexpr int kExitNoDisplay = 3;    // no graphical display to open the window on
// An unexpected error (shown in a box) ended an update after the printer entered its loader.
inline constexpr int kExitUpdateAborted = 4;
// The command line's own: an update refused because a flag it needs was not given (--yes,
// --convert, --allow-same-version), with nothing sent past the identification; and no printer
// identified on a port (it does not open, or nothing there answers as a known model).
inline constexpr int kExitRefusedByMissingFlag = 5;
inline constexpr int kExitNoPrinter = 6;
// The window's: another updater is already open (it was asked to come to the front).
inline constexpr int kExitAlreadyRunning = 7;

// A failed transfer ends the program with its error number N ("Erro ao transferir arquivo [N].")
// readable in the status: 10 + N, so 10 to 15 today.
inline constexpr int kExitTransferErrorBase = 10;
constexpr int TransferErrorExitCode(int number) {
    return kExitTransferErrorBase + number;
}
static_assert(TransferErrorExitCode(0) > kExitAlreadyRunning,
              "a transfer error reads as another code");

}  // namespace vk::app
