// The emulated printer: its running firmware and its loader, with the faults chosen on the command
// line. Pure logic: frames in, replies out; the pseudo-terminal and the clock live in main.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "options.h"

namespace emu {

using Bytes = std::vector<std::uint8_t>;

enum class Mode { Firmware, Loader };

// What the frame at the start of a byte stream is, judged by its first bytes and the mode.
struct Scan {
    enum Status { Frame, NeedMore, Junk } status = NeedMore;
    FrameKind kind = FrameKind::Identity;
    std::size_t length = 0;  // of the frame when status is Frame
};
Scan scanFrame(Mode mode, std::span<const std::uint8_t> data);

// How the printer answers one frame.
struct Outcome {
    bool answer = false;  // false: nothing goes out
    Bytes reply{};
    std::string note{};          // for the log: what the printer made of the frame
    bool split = false;          // the reply goes out in two parts...
    std::size_t splitAfter = 0;  // ...the first this long (0: half the reply)...
    Millis splitPause{0};        // ...and the rest this much later
    bool twice = false;          // the whole reply goes out again...
    Millis repeatPause{0};       // ...this long after its first copy
    Millis late{0};              // extra delay before the reply
    int noise = 0;               // noise bytes in front of the reply
    bool transferEnded = false;  // a TransferEnd was taken; image() holds what came
    bool enteredLoader = false;  // the loader command was taken: the loader runs from now on
    bool hangUp = false;         // the line goes away after this frame
    bool switchedOff = false;    // the printer is off from now on, until switchOn()
};

// One write of a reply: its bytes, and the pause since the write before it (for the first part,
// since the reply was due). Each part is one write, so the updater reads it as one chunk when the
// pauses around it are longer than its 150 ms chunk rule.
struct ReplyPart {
    Bytes bytes;
    Millis after{0};
};

// The writes that carry an answered outcome's reply, in order: split, then repeated as it asks.
// A split point at or beyond the reply's end sends it whole.
std::vector<ReplyPart> replyParts(const Outcome& outcome);

class Printer {
  public:
    explicit Printer(const Options& options);

    Mode mode() const { return m_mode; }
    int loaderBaud() const;

    // One complete frame, received while the line runs at `baud` bit/s.
    Outcome handle(FrameKind kind, std::span<const std::uint8_t> frame, int baud);
    // The start of a frame that stopped arriving and was dropped.
    Outcome handleIncomplete(FrameKind kind, std::size_t received, int baud);

    // The payloads received in the last loader session, in block order.
    const Bytes& image() const { return m_image; }
    const std::string& version() const { return m_version; }
    const std::string& model() const { return m_model; }
    bool off() const { return m_off; }
    // Power comes back after a restart: the firmware runs, on what the flash kept.
    void switchOn();

  private:
    Outcome firmwareFrame(FrameKind kind, std::span<const std::uint8_t> frame);
    Outcome loaderFrame(FrameKind kind, std::span<const std::uint8_t> frame, const Fault* nak);
    Outcome header(std::span<const std::uint8_t> frame, const Fault* nak);
    Outcome block(std::span<const std::uint8_t> frame, const Fault* nak);
    Outcome end(const Fault* nak);
    void enterLoader();
    void restartTransfer();
    // Counts this arrival and returns the faults that fire on it.
    std::vector<const Fault*> faultsFor(FrameKind kind, int block);

    const Options& m_options;
    Mode m_mode = Mode::Firmware;
    std::string m_version;
    std::string m_model;
    bool m_off = false;
    // What the printer runs once it is switched on again after an accepted transfer.
    std::string m_nextVersion;
    std::string m_nextModel;
    std::map<std::pair<FrameKind, int>, int> m_arrivals;

    // Loader state.
    bool m_haveHeader = false;
    unsigned m_blockCount = 0;
    unsigned m_headerSum = 0;
    unsigned m_expectedBlock = 0;
    bool m_silenced = false;
    Bytes m_image;
};

}  // namespace emu
