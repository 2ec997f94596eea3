#pragma once
// The process's one serial port: module-level state and plain functions, as the rest of the
// program expects of it. A reader thread (SerialInThread) receives every chunk into ReaderBuffer
// and announces it; ReadResponse hands the latest announced chunk to the caller.
//
// Threads: OpenPort and ClosePort run on the UI thread while no other thread is inside a link
// operation. SendFrame, ReadResponse and PurgePort are used by one thread at a time (the monitor
// inside an identification, or the UI thread inside the update). GetModemStatus and EscapeLine may
// be called from any thread while the port is open.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "serial/platform_port.h"
#include "serial/reply_buffer.h"

namespace vk::serial {

// The time limit of one ReadResponse.
enum class ReplyWait { Normal, Probe, Drain };

inline constexpr std::chrono::milliseconds kNormalWait{6000};
inline constexpr std::chrono::milliseconds kProbeWait{2000};
inline constexpr std::chrono::milliseconds kDrainWait{100};

constexpr std::chrono::milliseconds ReplyWaitLimit(ReplyWait wait) {
    switch (wait) {
        case ReplyWait::Probe: return kProbeWait;
        case ReplyWait::Drain: return kDrainWait;
        case ReplyWait::Normal: break;
    }
    return kNormalWait;
}

inline constexpr std::size_t kDriverQueueSize = 2048;  // requested for each direction

// Opens `name` ("COM1".."COM8"). In probe mode the port is opened and closed again at once: no
// configuration, no reader, the link stays closed. Otherwise it is configured at `baud` and a
// reader starts. False when the port cannot be opened. Call only while no port is open.
bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly);

// Stops the reader, then closes the port. Harmless with no port open. Always true.
bool ClosePort();

// Writes the frame and returns once it has left the port. False only when no port is open.
bool SendFrame(const uint8_t* bytes, std::size_t length);

// Waits under `wait` for an announced chunk and copies it to `destination` (at least
// kReaderBufferSize bytes). Returns its length; 0 when the time ran out (six 0x39 bytes then
// stand at the start) or at once, untouched, when no port is open.
uint16_t ReadResponse(uint8_t* destination, ReplyWait wait);

// The same wait, calling `idle` on the calling thread at least every kIdleSlice while it waits;
// used by the UI thread so that the window stays painted. `idle` must not use the link.
inline constexpr std::chrono::milliseconds kIdleSlice{20};
uint16_t ReadResponse(uint8_t* destination, ReplyWait wait, const std::function<void()>& idle);

// Discards both driver queues; an announced chunk stays announced.
bool PurgePort();

// MS_* bits of the open port; 0 with no port open or when the status cannot be read.
uint32_t GetModemStatus();

// SETRTS or CLRRTS on the open port. False with no port open or when refused.
bool EscapeLine(uint32_t function);

// True while a port is open (with or without a running reader).
bool PortIsOpen();

// True when the open port is a pseudo-terminal: an emulated printer, never a real one.
bool PortIsPseudoTerminal();

}  // namespace vk::serial
