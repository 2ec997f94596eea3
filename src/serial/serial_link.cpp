#include "serial/serial_link.h"

#include <algorithm>
#include <thread>

#include "serial/port_probe.h"

namespace vk::serial {

// The reader of the open port: receives every chunk and queues it. It reads into a buffer of its
// own and copies a finished chunk into the link's queue under the link's chunk mutex, so a chunk
// that arrives while ReadResponse copies an earlier one cannot tear it, and none is overwritten
// before it was taken.
class SerialLink::SerialInThread {
  public:
    SerialInThread(SerialLink& link, PlatformPort& port) : m_link(link), m_port(port) {
        m_link.m_readerRunning.store(1);
    }
    ~SerialInThread() {
        stop();
        m_link.m_readerRunning.store(0);
    }
    SerialInThread(const SerialInThread&) = delete;
    SerialInThread& operator=(const SerialInThread&) = delete;

    void start() {
        m_thread = std::thread([this] { run(); });
    }
    // Asks the thread to end, wakes its read and waits for the end. Safe right after start().
    void stop() {
        if (!m_thread.joinable()) return;
        m_stopRequested.store(true);
        m_port.cancelRead();
        m_thread.join();
    }
    // True once a read failure has ended the thread; nothing more will be received.
    bool ended() const { return m_ended.load(std::memory_order_acquire); }

  private:
    void run() {
        while (!m_stopRequested.load()) {
            std::size_t count = 0;
            switch (m_port.readChunk(m_incoming.data(), m_incoming.size(), count)) {
                case ReadOutcome::Chunk:
                    publish(count);
                    break;
                case ReadOutcome::Cancelled:
                    return;
                case ReadOutcome::Failed:
                    announceEnd();
                    return;
            }
        }
    }

    void publish(std::size_t count) {
        {
            std::lock_guard lock(m_link.m_chunkMutex);
            m_link.QueueChunk(m_incoming.data(), count);
        }
        m_link.m_chunkAnnounced.raise();
    }

    // Releases a waiting ReadResponse: once the queue is empty, every ReadResponse on this link is
    // a time-out, so no chunk is ever handed out a second time.
    void announceEnd() {
        m_ended.store(true, std::memory_order_release);
        m_link.m_chunkAnnounced.raise();
    }

    SerialLink& m_link;
    PlatformPort& m_port;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_ended{false};
    std::array<uint8_t, kReaderBufferSize> m_incoming{};
    std::thread m_thread;
};

void SerialLink::QueueChunk(const uint8_t* bytes, std::size_t count) {
    if (m_queuedChunks == kChunkQueueSize) {
        // Only a line that streams without pause fills the queue; its oldest chunk is the one no
        // reply wait can still be meant for.
        m_firstChunk = (m_firstChunk + 1) % kChunkQueueSize;
        --m_queuedChunks;
        m_chunksLost.fetch_add(1);
    }
    Chunk& slot = m_chunks[(m_firstChunk + m_queuedChunks) % kChunkQueueSize];
    // A port that does not tell first bytes: the chunk begins as it is announced.
    if (m_chunksBegun == m_chunksAnnounced) ++m_chunksBegun;
    slot.number = ++m_chunksAnnounced;
    slot.count = std::min(count, slot.bytes.size());
    std::copy_n(bytes, slot.count, slot.bytes.begin());
    ++m_queuedChunks;
}

void SerialLink::ChunkBegins() {
    std::lock_guard lock(m_chunkMutex);
    if (m_chunksBegun == m_chunksAnnounced) ++m_chunksBegun;
}

ChunkStarts SerialLink::ChunksBegun() {
    std::lock_guard lock(m_chunkMutex);
    return {m_chunksBegun, m_chunksBegun > m_chunksAnnounced};
}

SerialLink::SerialLink(PortOpener opener) : m_opener(std::move(opener)) {}

SerialLink::~SerialLink() {
    ClosePort();
}

void SerialLink::StartReader() {
    {
        // What a reader of an earlier port or speed received is no reply to anything sent now.
        std::lock_guard lock(m_chunkMutex);
        m_firstChunk = 0;
        m_queuedChunks = 0;
        m_chunksBegun = 0;
        m_chunksAnnounced = 0;
        m_lastTaken = 0;
    }
    m_chunkAnnounced.consume();
    m_chunksLost.store(0);
    m_reader = std::make_unique<SerialInThread>(*this, *m_port);
    m_reader->start();
}

void SerialLink::StopReader() {
    if (!m_reader) return;
    m_reader->stop();
    m_reader.reset();
}

std::unique_ptr<PlatformPort> SerialLink::OpenDevice(const std::string& name, bool probeOnly) {
    m_lastProblem = PortProblem::None;
    // A second open while one is held would leave the running reader on a port being replaced.
    if (!probeOnly && m_port) {
        m_lastProblem = PortProblem::Held;
        return nullptr;
    }
    auto port = m_opener(name, &m_lastProblem);
    if (!port && m_lastProblem == PortProblem::None) m_lastProblem = PortProblem::Absent;
    return port;
}

bool SerialLink::OpenPort(const std::string& name, uint32_t baud, bool probeOnly) {
    auto port = OpenDevice(name, probeOnly);
    if (!port) return false;
    if (probeOnly) return true;  // closed again at once
    m_openedDevice = port->deviceIdentity();
    return Adopt(std::move(port), baud);
}

bool SerialLink::Adopt(std::unique_ptr<PlatformPort> port, uint32_t baud) {
    // A line left at the driver's own settings (another program's flow control, 9600 where the
    // loader listens at 115200) would only show as a silent printer much later.
    if (!port->configure(baud)) {
        m_lastProblem = PortProblem::SettingsRefused;
        return false;
    }
    m_port = std::move(port);
    m_port->setFirstByteListener([this] { ChunkBegins(); });
    StartReader();
    return true;
}

bool SerialLink::ReopenPort(const std::string& name, uint32_t baud) {
    auto port = OpenDevice(name, false);
    if (!port) return false;
    // Not even configured: its speed set on another printer's line could disturb it.
    if (!m_openedDevice.empty() && port->deviceIdentity() != m_openedDevice) {
        m_lastProblem = PortProblem::LeadsElsewhere;
        return false;
    }
    return Adopt(std::move(port), baud);
}

bool SerialLink::PortLost() const {
    return m_port != nullptr && m_reader != nullptr && m_reader->ended();
}

bool SerialLink::ClosePort() {
    StopReader();
    m_port.reset();
    return true;
}

bool SerialLink::SendFrame(const uint8_t* bytes, std::size_t length) {
    // A write that did not complete within its bound (the adapter stopped taking data) is told,
    // so the caller can say why a reply is missing.
    return m_port && m_port->writeAll(bytes, length);
}

uint16_t SerialLink::ReadResponseWithin(uint8_t* destination, Millis limit, Clock& clock) {
    if (!m_port) return 0;
    ClearReply(destination);
    const Millis start = clock.now();
    for (;;) {
        {
            std::lock_guard lock(m_chunkMutex);
            if (m_queuedChunks > 0) {
                const Chunk& oldest = m_chunks[m_firstChunk];
                m_firstChunk = (m_firstChunk + 1) % kChunkQueueSize;
                --m_queuedChunks;
                m_lastTaken = oldest.number;
                return DeliverReply(destination, oldest.bytes.data(), oldest.count);
            }
            if (!m_reader || m_reader->ended()) return DeliverTimeout(destination);
        }
        // The limit is over only once more than it has passed; a limit of 0 only looks.
        const Millis elapsed = clock.now() - start;
        if (elapsed > limit || limit <= Millis{0} || clock.stopped()) {
            return DeliverTimeout(destination);
        }
        clock.waitFor(m_chunkAnnounced, limit - elapsed + Millis{1});
    }
}

bool SerialLink::PurgePort() {
    return m_port && m_port->purge();
}

uint32_t SerialLink::GetModemStatus() {
    return m_port ? m_port->modemStatus() : 0;
}

bool SerialLink::EscapeLine(uint32_t function) {
    return m_port && m_port->escape(function);
}

bool SerialLink::PortSupportsBaud(uint32_t baud) {
    return m_port != nullptr && m_port->supportsBaud(baud);
}

bool SerialLink::PortSpeedSetHere() {
    return m_port == nullptr || m_port->speedSetHere();
}

bool SerialLink::PortIsPseudoTerminal() {
    return m_port != nullptr && m_port->isPseudoTerminal();
}

std::vector<PortProblem> SerialLink::ProbePorts(const std::vector<std::string>& names,
                                                Millis bound) {
    return ProbePortsWithin(m_opener, names, bound);
}

}  // namespace vk::serial
