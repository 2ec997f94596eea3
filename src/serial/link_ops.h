#pragma once
// The seam through which the protocol code (identification, monitor, update) reaches the port.
// Production puts the serial link behind it; tests put a scripted printer, or wrap the link to
// watch it. Every reply wait is spent on the clock the caller gives.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "serial/platform_port.h"  // the modem status bits and line functions

namespace vk::serial {

// Chunks by when their first byte arrived: how many began since the port was opened (announced or
// not), and whether one is being gathered right now (bytes came, the chunk is not over yet).
struct ChunkStarts {
    uint64_t begun = 0;
    bool gathering = false;
};

// The speed a port is first opened at, by the window and the command line alike: the speed of a
// printer's running firmware.
inline constexpr uint32_t kStartBaud = 9600;

// The time limit of one ReadResponse.
enum class ReplyWait { Normal, Probe, Drain };

inline constexpr std::chrono::milliseconds kNormalWait{6000};
inline constexpr std::chrono::milliseconds kProbeWait{2000};
inline constexpr std::chrono::milliseconds kDrainWait{100};

constexpr std::chrono::milliseconds ReplyWaitLimit(ReplyWait wait) {
    switch (wait) {
        case ReplyWait::Probe:
            return kProbeWait;
        case ReplyWait::Drain:
            return kDrainWait;
        case ReplyWait::Normal:
            break;
    }
    return kNormalWait;
}

class LinkOps {
  public:
    virtual ~LinkOps() = default;
    virtual bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) = 0;
    virtual bool ClosePort() = 0;
    virtual bool SendFrame(const uint8_t* bytes, std::size_t length) = 0;
    // Waits at most `limit` on `clock` for the next chunk and copies it to `destination` (at
    // least kReaderBufferSize bytes), as ReadResponse does; a limit of 0 takes only a chunk that
    // has already arrived.
    virtual uint16_t ReadResponseWithin(uint8_t* destination, Millis limit, Clock& clock) = 0;
    uint16_t ReadResponse(uint8_t* destination, ReplyWait wait, Clock& clock) {
        return ReadResponseWithin(destination, ReplyWaitLimit(wait), clock);
    }
    virtual bool PurgePort() = 0;
    virtual uint32_t GetModemStatus() = 0;
    virtual bool EscapeLine(uint32_t function) = 0;
    // True when the open port is a pseudo-terminal: an emulated printer, never a real one.
    virtual bool PortIsPseudoTerminal() = 0;
    // True when the open port can be set to `baud`; false with no port open.
    virtual bool PortSupportsBaud(uint32_t baud) = 0;
    // False when the open port's speed does not reach the far end of the line (a Bluetooth link,
    // whose module keeps its own); true when the platform cannot tell, and with no port open.
    virtual bool PortSpeedSetHere() { return true; }
    // Why the last OpenPort (probe or not) failed, found by that very attempt; None after one
    // that succeeded.
    virtual PortProblem LastOpenProblem() const = 0;
    // Opens `name` again at `baud` after a ClosePort, to the very device the last open reached:
    // one that the name leads to since (a link rewritten, an adapter renumbered) is refused with
    // LeadsElsewhere, and nothing is set or sent on it. This default cannot tell devices apart.
    virtual bool ReopenPort(const std::string& name, uint32_t baud) {
        return OpenPort(name, baud, false);
    }
    // True once the open port's device has gone (hung up, unplugged): nothing more will come.
    virtual bool PortLost() const { return false; }
    // Chunks by their first byte. A link that sees a chunk only once it is announced counts it
    // then, and is never gathering; this default numbers none.
    virtual ChunkStarts ChunksBegun() { return {}; }
    // The number (from 1, in the order their first bytes arrived) of the chunk the last
    // ReadResponseWithin handed over; 0 when the link numbers none.
    virtual uint64_t LastChunkNumber() const { return 0; }
    // Probes each of `names` (opened and closed again at once, as OpenPort in probe mode) and
    // tells, in their order, why each does not open (None: it opens). A link that probes them all
    // at once gives up on a name whose open has not come back within `bound` and reports it as
    // NoAnswer; this default asks one name after another through OpenPort, for links whose opens
    // never block. Only while no port is open; the link stays closed. UI thread.
    virtual std::vector<PortProblem> ProbePorts(const std::vector<std::string>& names,
                                                Millis bound) {
        (void)bound;
        std::vector<PortProblem> problems;
        problems.reserve(names.size());
        for (const std::string& name : names) {
            problems.push_back(OpenPort(name, 0, true) ? PortProblem::None : LastOpenProblem());
        }
        return problems;
    }
};

// Passes every operation on to another link; a wrapper overrides only what it watches or changes.
class ForwardingLink : public LinkOps {
  public:
    explicit ForwardingLink(LinkOps& inner) : m_inner(inner) {}
    bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) override {
        return m_inner.OpenPort(name, baud, probeOnly);
    }
    bool ClosePort() override { return m_inner.ClosePort(); }
    bool SendFrame(const uint8_t* bytes, std::size_t length) override {
        return m_inner.SendFrame(bytes, length);
    }
    uint16_t ReadResponseWithin(uint8_t* destination, Millis limit, Clock& clock) override {
        return m_inner.ReadResponseWithin(destination, limit, clock);
    }
    bool PurgePort() override { return m_inner.PurgePort(); }
    uint32_t GetModemStatus() override { return m_inner.GetModemStatus(); }
    bool EscapeLine(uint32_t function) override { return m_inner.EscapeLine(function); }
    bool PortIsPseudoTerminal() override { return m_inner.PortIsPseudoTerminal(); }
    bool PortSupportsBaud(uint32_t baud) override { return m_inner.PortSupportsBaud(baud); }
    bool PortSpeedSetHere() override { return m_inner.PortSpeedSetHere(); }
    PortProblem LastOpenProblem() const override { return m_inner.LastOpenProblem(); }
    bool ReopenPort(const std::string& name, uint32_t baud) override {
        return m_inner.ReopenPort(name, baud);
    }
    bool PortLost() const override { return m_inner.PortLost(); }
    ChunkStarts ChunksBegun() override { return m_inner.ChunksBegun(); }
    uint64_t LastChunkNumber() const override { return m_inner.LastChunkNumber(); }
    std::vector<PortProblem> ProbePorts(const std::vector<std::string>& names,
                                        Millis bound) override {
        return m_inner.ProbePorts(names, bound);
    }

  protected:
    LinkOps& inner() { return m_inner; }
    const LinkOps& inner() const { return m_inner; }

  private:
    LinkOps& m_inner;
};

}  // namespace vk::serial
