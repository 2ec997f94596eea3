#pragma once
// After a successful transfer the printer must be switched off and on to run its new firmware.
// The confirmation waits for that restart and asks the printer itself what it runs now, so that
// "written" becomes "the printer says it is on the new version" or a clear "it does not".
//
// The wait is the presence monitor's own run (its delays after the line comes up, its slow
// retries on a line whose CTS never moves), on the calling thread, so the printer is asked
// exactly as the window would ask it after a power cycle.

#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.h"
#include "printer/frames.h"
#include "serial/link_ops.h"

namespace vk::update {

// How long a confirmation waits for the printer unless told otherwise: a technician walks to the
// printer, switches it off, waits and switches it on.
inline constexpr Millis kDefaultConfirmWait{300000};

enum class ConfirmationResult {
    Confirmed,      // back with the model the written image makes it and the carried version
    OtherFirmware,  // back, but with another version or model: the flash did not take
    NoAnswer,       // nothing answered as a printer within the wait
    Stopped,        // the operator ended the wait
};

struct ConfirmationOutcome {
    ConfirmationResult result = ConfirmationResult::NoAnswer;
    // As the printer gave them; empty when nothing answered with a known model.
    std::string model;
    std::string version;
    // The model and version a confirmed printer gives.
    std::string expectedModel;
    std::string expectedVersion;
    bool lineDropped = false;  // CTS went down during the wait: the line told the restart
    Millis waited{0};
};

// What the wait tells as it goes, for the operator's screen; each may be empty.
struct ConfirmationSignals {
    std::function<void()> lineDown;                // CTS went down: the printer was switched off
    std::function<void()> lineUp;                  // CTS came back after a drop: about to ask it
    std::function<void(const std::string&)> note;  // for the record
};

struct ConfirmationEnv {
    serial::LinkOps& link;
    Clock& clock;
    printer::FrameBuffers& frames;
    std::string port;                     // reopened at `baud`, to the device the transfer went to
    uint32_t baud;                        // the running firmware's speed
    uint8_t imageIndex;                   // the image that was written
    Millis wait;                          // the most to wait for an answer
    std::function<bool()> stopRequested;  // the operator ends the wait (may be empty)
    ConfirmationSignals signals = {};
};

// The model code a printer written with image `imageIndex` comes back as: the current model of
// that image's family (a converted older model included).
std::string ModelAfterUpdate(uint8_t imageIndex);

// Reopens the port at the firmware's speed, waits for the printer's restart and judges what it
// answers. Returns as soon as the printer answers, when the wait is over, or when stopped. The
// port is left open.
ConfirmationOutcome ConfirmRestart(ConfirmationEnv& env);

// A short phrase for the outcome, for a summary and the record.
std::string ConfirmationText(const ConfirmationOutcome& outcome);

}  // namespace vk::update
