#pragma once
// What the command line tells, event by event, for the output to show as a person or another
// program reads it (cli/output.h). Made on the ports' threads; plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "serial/platform_port.h"
#include "update/restart_confirmation.h"
#include "update/update_procedure.h"

namespace vk::cli {

// What identification found.
struct PrinterInfo {
    std::string model;       // the five characters of the model code
    std::string version;     // DetectedVersion
    std::string deviceData;  // the 19 bytes in hex
    bool conversion = false;
    int image = 0;        // the carried image an update writes
    uint32_t blocks = 0;  // its length in blocks
};

// One port of a listing.
struct ListedPort {
    std::string port;
    std::string device;
    serial::PortProblem problem = serial::PortProblem::None;
    bool identifyAsked = false;
    std::optional<PrinterInfo> printer;  // with --identify, when one was identified
    std::string noPrinter;               // with --identify, why none was
    std::string adapter;                 // with -v, what adapter the system names (AdapterText)
    std::string noPrinterCode;           // the stable name of why none was (NoPrinter::code)
    std::string devicePath;              // `device` in two parts (serial::DescribePortParts)
    std::string deviceNote;
};

struct Listing {
    std::vector<ListedPort> ports;
};
struct Identified {
    PrinterInfo printer;
};
struct NoPrinter {
    std::string reason;  // the window's words when the port does not open
    std::string code;    // the reason's stable name for scripts (NoPrinterCode); empty: unknown
    bool portDidNotOpen = false;  // the port itself failed, not the printer on it
};
struct Asked {
    update::Question question;
    bool yes = false;
    std::string flag;  // the flag that answers it
};
// The confirmation without --yes: what the update would do.
struct WouldUpdate {
    PrinterInfo printer;
};
struct Refused {
    update::Refusal refusal;
};
struct LoaderEntered {};
// A wait the printer sets, counted down on the bench: after the loader command, before the first
// frame to the loader; after the last block, for the printer's verdict on the image.
struct Waiting {
    enum class For { LoaderStart, Verdict };
    For what = For::LoaderStart;
    Millis length{0};
};
struct TransferStarted {
    uint32_t blocks = 0;
};
struct Progress {
    uint32_t done = 0;  // blocks taken by the printer; the block in flight is this index
    uint32_t blocks = 0;
    double bytesPerSecond = 0;  // 0 until a block is taken
    int secondsLeft = -1;       // -1 until a block is taken
};
struct Concluded {
    update::Verdict verdict;
    int exitCode = 0;
};
struct DryRunPassed {};
// What the flash guard could not hold off (the login manager refused the hold against sleep),
// told before the printer is handed to its loader.
struct GuardShortfall {
    std::string text;
};
// A request to end (Ctrl+C, a closed terminal, a plain kill) held back while a printer is written.
struct HeldBack {};
// After a success: the printer is to be switched off and on, and the program waits for it to
// answer again. Posted when the wait begins and as the line tells of the restart; the bench counts
// down from the latest.
struct Confirming {
    int secondsLeft = 0;
    bool switchedOff = false;  // the line told the printer went off (CTS down)
    bool switchedOn = false;   // and came back: it is being asked
};
// What the printer said after its restart.
struct ConfirmationEnded {
    // Confirmed: the model the image makes it and the carried version; OtherFirmware: back with
    // another version or model (the flash did not take); NoAnswer: nothing answered within the
    // wait; Stopped: the operator ended the wait.
    using Result = update::ConfirmationResult;
    Result result = Result::NoAnswer;
    std::string model;  // as the printer gave them; empty without an answer
    std::string version;
    std::string expectedModel;
    std::string expectedVersion;
};
// Asked to end (a signal while another port was in its loader): stopped before the loader.
struct Stopped {};
struct Failed {
    std::string what;  // an unexpected error before the printer was handed to its loader
};
struct Frame {
    bool sent = false;
    std::size_t length = 0;
    std::vector<uint8_t> bytes;  // the first of them (kFrameBytesShown)
};
struct Noted {
    std::string line;  // a line of the record of updates
};
// The first event of a run: what program, and which images it carries.
struct Started {
    std::string program;
    std::string version;
    bool sampleImages = false;
    std::vector<std::string> imageSha256;  // by image index
};
// The last event of a run.
struct Ended {
    int exitStatus = 0;
};

struct SummaryRow {
    std::string port;
    std::string model;       // empty: no printer
    std::string version;     // before the update
    std::string newVersion;  // after it: the carried version on success, else empty
    std::string result;      // a few words
    double seconds = 0;
    int exitCode = 0;
    std::string resultCode;  // the result's stable name for scripts
    std::string shownResult =
        {};  // the result in the narration's language; empty: `result` as it is
};
struct Summary {
    std::vector<SummaryRow> rows;
};

// The bytes of a frame or reply that -v shows; the count says how many there were.
inline constexpr std::size_t kFrameBytesShown = 40;

using EventBody =
    std::variant<Listing, Identified, NoPrinter, Asked, WouldUpdate, Refused, LoaderEntered,
                 Waiting, TransferStarted, Progress, Concluded, DryRunPassed, GuardShortfall,
                 HeldBack, Confirming, ConfirmationEnded, Stopped, Failed, Frame, Noted, Started,
                 Ended, Summary>;

struct Event {
    std::string port;  // empty for Listing, Summary, Started and Ended
    EventBody body;
};

}  // namespace vk::cli
