#pragma once
// What the command line tells, event by event, for the output to show as a person or another
// program reads it (cli/output.h). Made on the ports' threads; plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "serial/platform_port.h"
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
};

struct Listing {
    std::vector<ListedPort> ports;
};
struct Identified {
    PrinterInfo printer;
};
struct NoPrinter {
    std::string reason;  // the window's words when the port does not open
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

struct SummaryRow {
    std::string port;
    std::string model;       // empty: no printer
    std::string version;     // before the update
    std::string newVersion;  // after it: the carried version on success, else empty
    std::string result;      // a few words
    double seconds = 0;
    int exitCode = 0;
};
struct Summary {
    std::vector<SummaryRow> rows;
};

// The bytes of a frame or reply that -v shows; the count says how many there were.
inline constexpr std::size_t kFrameBytesShown = 40;

using EventBody = std::variant<Listing, Identified, NoPrinter, Asked, WouldUpdate, Refused,
                               LoaderEntered, TransferStarted, Progress, Concluded, DryRunPassed,
                               Stopped, Failed, Frame, Noted, Summary>;

struct Event {
    std::string port;  // empty for Listing and Summary
    EventBody body;
};

}  // namespace vk::cli
