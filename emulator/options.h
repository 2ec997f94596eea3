// Command line of vk540-emulator: what the emulated printer reports and which faults it plays.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

using Millis = std::chrono::milliseconds;

constexpr std::size_t kDeviceDataSize = 19;
using DeviceData = std::array<std::uint8_t, kDeviceDataSize>;

// The frames the printer tells apart; a fault names one of them.
enum class FrameKind { Identity, Version, Speed, Enter, Header, Block, End };

// Which frame a fault fires on: a kind, a block index for blocks, or every frame; and which
// arrival of that frame (1 = the first; 0 = every arrival). Resends count as arrivals, and with
// `everyFrame` each frame (each block by its index) counts its own.
struct Selector {
    FrameKind kind = FrameKind::Identity;
    int block = -1;
    int occurrence = 1;
    bool everyFrame = false;
};

enum class FaultAction {
    NoAnswer,      // the frame is taken but not answered
    Nak,           // the loader answers a negative code (param: 1 to 4) and acts on it
    UnknownReply,  // the reply is replaced by 07 07
    ShortReply,    // only the reply's first byte goes out
    Split,         // the reply goes out in two parts, param ms apart, cut after `offset` bytes
    Late,          // the reply goes out param ms late
    Noise,         // param noise bytes precede the reply in the same write
    Twice,         // the same reply goes out again param ms after the first
    Reply,         // the reply is replaced by `bytes`
    HangUp,        // the frame is taken unanswered and the line goes away (the device is gone)
    Lose,          // the frame is lost on the line: the printer neither takes nor answers it
};

struct Fault {
    FaultAction action = FaultAction::NoAnswer;
    Selector where;
    int param = 0;
    int offset = 0;  // Split: the first part's length in bytes; 0 cuts the reply in halves
    std::vector<std::uint8_t> bytes{};  // Reply: what goes out instead
};

// Limits of the fault values; the parser refuses anything outside them.
constexpr int kMaxFaultMillis = 600000;
// A reply may be longer than the updater's 1200-byte chunk, so that an overlong one can be played.
constexpr int kMaxReplyBytes = 4096;

struct Options {
    std::string model = "10078";
    std::string version = "01.20.00";
    std::string newVersion = "01.21.06";
    DeviceData deviceData = {0xA5, 0x00, 0x3C, 0x7E, 0x11, 0xFF, 0x02, 0x9B, 0x40, 0xC3,
                             0x5A, 0x00, 0x81, 0x27, 0xE6, 0x0F, 0x33, 0xD2, 0x18};
    bool fastLoader = true;      // the loader runs at 115200 bit/s, else 57600
    bool startInLoader = false;  // the printer is in its loader from the start
    // After an accepted TransferEnd the printer is switched off this long (it hears nothing),
    // then runs again; none: it runs its new firmware at once.
    std::optional<Millis> restartOff;
    bool restartOld = false;   // it comes back on its old firmware (the flash did not keep it)
    std::string mapName;       // a listed name, empty: no link in the port map
    bool printMapDir = false;  // print the port-map folder and exit, serving nothing
    std::string savePath;      // empty: the received image is not written anywhere
    bool quiet = false;
    bool lineTime = false;
    Millis delay{0};           // every reply goes out this late
    int silentFromBlock = -1;  // from this block on the loader answers nothing; -1: never
    // When the printer enters its loader, the port map's `relinkName` (a listed name) is pointed at
    // `relinkTarget`; empty: never.
    std::string relinkName;
    std::string relinkTarget;
    std::vector<Fault> faults;
};

// What the command line asks for besides serving.
enum class Request { Serve, Help, Version };

// The parts of the help text, in their order.
enum class Section { Printer, Setup, Faults };
const char* sectionName(Section section);  // "Printer", "Setup", "Faults"

// Takes an option's value into `options` (a flag gets an empty value). Returns why the value is
// refused; empty when it is taken.
using ParseValue = std::string (*)(const std::string& value, Options& options);

// One option: the parser and the help text both come from a table of these.
struct OptionRow {
    Section section;
    std::string name;   // "--model"
    std::string alias;  // another name ("-h"), or empty
    std::string value;  // what its value is called ("CODE"); empty for a flag, which takes none
    std::string help;   // its lines in the help text, '\n' between them
    // Null for a second form of the option of the row before (--split SEL:OFFSET:MS), which the
    // help shows on a line of its own.
    ParseValue parse;
    Request request = Request::Serve;  // Help or Version: the option ends the parse
};

// Every option, in the order of the help text.
const std::vector<OptionRow>& optionTable();

// How the help text names a row: its names and its value ("-h, --help", "--nak SEL:CODE").
std::string optionLabel(const OptionRow& row);

// Parses argv. On a bad option returns nothing and puts a one-line reason into `error`;
// `request` says whether --help or --version came (the first of them ends the parse).
std::optional<Options> parseOptions(int argc, char** argv, std::string& error, Request& request);

std::string usageText();

const char* frameKindName(FrameKind kind);

}  // namespace emu
