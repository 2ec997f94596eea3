#pragma once
// The serial link: one open port at a time, its reader thread (SerialInThread) and the queue of
// the chunks received and not yet taken. The program's entry creates one and hands it to what
// uses the port.
//
// Threads: OpenPort and ClosePort run on the UI thread while no other thread is inside a link
// operation. SendFrame, ReadResponse and PurgePort are used by one thread at a time (the monitor
// inside an identification, or the UI thread inside the update). GetModemStatus and EscapeLine may
// be called from any thread while the port is open.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "serial/link_ops.h"
#include "serial/platform_port.h"
#include "serial/reply_buffer.h"

namespace vk::serial {

class SerialLink final : public LinkOps {
  public:
    // `opener` opens a port by its COM name and tells why one does not open; tests put doubles
    // or wrappers there.
    explicit SerialLink(PortOpener opener = OpenPlatformPort);
    ~SerialLink() override;  // closes the port
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // In probe mode the port is opened and closed again at once: no configuration, no reader, the
    // link stays closed. Otherwise it is configured at `baud` and a reader starts. False when the
    // port cannot be opened, when its settings do not take (it is closed again), and when one is
    // open already (a reader would be left on it); LastOpenProblem then tells why.
    bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) override;
    // Stops the reader, then closes the port. Harmless with no port open. Always true.
    bool ClosePort() override;
    // Writes the frame and returns once it has left the port. False when no port is open or the
    // write did not complete within its bound (write_bound.h): the adapter stopped taking data.
    bool SendFrame(const uint8_t* bytes, std::size_t length) override;
    // Waits on `clock`, at most `limit`, for a chunk and copies the oldest one not yet taken to
    // `destination` (at least kReaderBufferSize bytes); wakes as soon as one is announced. Returns
    // its length; 0 when the time ran out (six 0x39 bytes then stand at the start), at once when
    // nothing is queued and the reader has ended, and at once, untouched, when no port is open.
    uint16_t ReadResponseWithin(uint8_t* destination, Millis limit, Clock& clock) override;
    // Discards both driver queues; chunks already received stay queued.
    bool PurgePort() override;
    // MS_* bits of the open port; 0 with no port open or when the status cannot be read.
    uint32_t GetModemStatus() override;
    // SETRTS or CLRRTS on the open port. False with no port open or when refused.
    bool EscapeLine(uint32_t function) override;
    bool PortIsPseudoTerminal() override;
    bool PortSupportsBaud(uint32_t baud) override;
    bool PortSpeedSetHere() override;
    PortProblem LastOpenProblem() const override { return m_lastProblem; }
    // Compares the device the port reports (PlatformPort::deviceIdentity) with the one the last
    // open found; a platform that cannot tell (empty at the first open) is not refused.
    bool ReopenPort(const std::string& name, uint32_t baud) override;
    bool PortLost() const override;
    ChunkStarts ChunksBegun() override;
    uint64_t LastChunkNumber() const override { return m_lastTaken; }
    // All names at once, each on a thread of its own, through the link's opener: a name whose
    // open has not come back within `bound` is NoAnswer (ProbePortsWithin).
    std::vector<PortProblem> ProbePorts(const std::vector<std::string>& names,
                                        Millis bound) override;

    // True while a port is open (with or without a running reader).
    bool PortIsOpen() const { return m_port != nullptr; }

    // Chunks the queue could not keep since the port was opened: the oldest go first when more
    // than kChunkQueueSize wait untaken, which only a line that streams without pause can cause.
    uint32_t ChunksLost() const { return m_chunksLost.load(); }

    // How many received chunks wait untaken at most.
    static constexpr std::size_t kChunkQueueSize = 16;

  private:
    class SerialInThread;
    friend class SerialInThread;

    void StartReader();
    void StopReader();
    // Reader thread, under m_chunkMutex: appends a received chunk, dropping the oldest when full.
    void QueueChunk(const uint8_t* bytes, std::size_t count);
    // Reader thread: the port saw the first byte of a chunk it is still gathering.
    void ChunkBegins();
    // The device behind `name` from the opener, or null with LastOpenProblem telling why.
    std::unique_ptr<PlatformPort> OpenDevice(const std::string& name, bool probeOnly);
    // Configures an opened port and starts its reader; false (closed again) when refused.
    bool Adopt(std::unique_ptr<PlatformPort> port, uint32_t baud);

    PortOpener m_opener;
    PortProblem m_lastProblem = PortProblem::None;
    // The device the last open (not a probe) reached, kept across a close for ReopenPort.
    std::string m_openedDevice;
    // PortHandle and Reader change only in OpenPort and ClosePort.
    std::unique_ptr<PlatformPort> m_port;
    std::unique_ptr<SerialInThread> m_reader;
    std::atomic<uint32_t> m_readerRunning{0};

    // Received chunks not yet taken, oldest first: a ring of fixed buffers, so nothing is allocated
    // per chunk and a chunk that arrives while ReadResponse copies another cannot tear it. Held
    // under m_chunkMutex only to publish a chunk or to take one out; emptied by every open.
    struct Chunk {
        std::array<uint8_t, kReaderBufferSize> bytes{};
        std::size_t count = 0;
        uint64_t number = 0;  // in the order of their first bytes
    };
    std::array<Chunk, kChunkQueueSize> m_chunks{};
    std::size_t m_firstChunk = 0;  // the oldest untaken chunk
    std::size_t m_queuedChunks = 0;
    std::atomic<uint32_t> m_chunksLost{0};
    // Under m_chunkMutex: chunks whose first byte came, and chunks announced; one more begun than
    // announced while one is being gathered.
    uint64_t m_chunksBegun = 0;
    uint64_t m_chunksAnnounced = 0;
    uint64_t m_lastTaken = 0;  // the number of the chunk ReadResponse last handed over
    std::mutex m_chunkMutex;
    WakeSignal m_chunkAnnounced;
};

}  // namespace vk::serial
