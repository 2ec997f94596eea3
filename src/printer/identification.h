#pragma once
// IdentifyPrinter: which printer is on the open port, which image fits it, and its version.
// Runs on the monitor's thread only; no other exchange may run on the port meanwhile.

#include <array>
#include <cstdint>
#include <string>

#include "base/clock.h"
#include "printer/printer_state.h"
#include "printer/reply_reader.h"
#include "serial/link_ops.h"

namespace vk::printer {

struct ModelEntry {
    char code[kModelCodeSize + 1];  // five ASCII characters, compared as exactly five bytes
    uint8_t imageIndex;
    bool olderModel;  // identified as a conversion
};

inline constexpr std::array<ModelEntry, 5> ModelTable{{
    {"10078", 0, false},
    {"10079", 1, false},
    {"10070", 0, true},
    {"10071", 1, true},
    {"10072", 1, true},
}};

// `failures`: identifications failed since the monitor's last success; only zero or not matters.
// True when a known model answered and the version query could be sent; `state` holds what was
// found (see PrinterStateData for which fields change on which path). Each reply is read whole
// (ReadReply); a version reply that is not whole in its wait counts as no reply (version "99999",
// device data all zero); the line's note says so. The line is drained before every query.
// `why`, when given, gets the cause of a failure in the record's words (no reply, an unknown
// model code, ...); it is left alone when the exchange was stopped.
// How `why` begins when a printer answered with a model code that is not in the ModelTable: it
// answered, so whoever waits for it knows it is there.
inline constexpr char kUnknownModelCause[] = "unknown model code ";

bool IdentifyPrinter(int failures, PrinterLine& line, PrinterStateData& state,
                     std::string* why = nullptr);

// Takes every chunk already received or arriving within one Drain wait of the last, until a Drain
// wait passes with none: a late reply to an earlier query is thrown away instead of being taken as
// the answer to the next one. At most kDrainChunksMost chunks: a line that never falls silent (a
// device that streams, noise) sends no late reply, and waiting for its end would hold the monitor,
// or an update at its version check, for good. The record gets what was taken.
void DrainStaleReplies(PrinterLine& line);

}  // namespace vk::printer
