#include "serial/serial_link.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vk::serial {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The reader of the open port: receives every chunk and announces it through DataReady. It reads
// into a buffer of its own and publishes a finished chunk into ReaderBuffer under ChunkMutex, so a
// chunk that arrives while ReadResponse copies the previous one cannot tear it.
class SerialInThread {
public:
    explicit SerialInThread(PlatformPort& port);
    ~SerialInThread();  // stops the thread if it still runs

    SerialInThread(const SerialInThread&) = delete;
    SerialInThread& operator=(const SerialInThread&) = delete;

    void start();
    // Asks the thread to end, wakes its read and waits for the end. Safe right after start().
    void stop();
    // True once a read failure has ended the thread; nothing more will be received.
    bool ended() const { return m_ended.load(std::memory_order_acquire); }

    // Length of the chunk in ReaderBuffer, 0 until the first one. Written before DataReady rises.
    std::atomic<uint32_t> ReceivedCount{0};
    // 1 while a chunk is announced and not yet taken. Raised with release, tested with acquire.
    std::atomic<uint32_t> DataReady{0};

private:
    void run();
    void publish(std::size_t count);
    void announceEnd();

    PlatformPort& m_port;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_ended{false};
    std::array<uint8_t, kReaderBufferSize> m_incoming{};
    std::thread m_thread;
};

// SerialLink, the process's one port. PortHandle and Reader change only in OpenPort and ClosePort,
// which run while no other thread is inside the link.
std::unique_ptr<PlatformPort> PortHandle;
std::atomic<uint32_t> ReaderRunning{0};
std::unique_ptr<SerialInThread> Reader;

// The latest chunk; never cleared, and kept across a close and reopen.
std::array<uint8_t, kReaderBufferSize> ReaderBuffer{};
// Held only to publish a chunk into ReaderBuffer, to take one out, or to wait for one.
std::mutex ChunkMutex;
std::condition_variable ChunkAnnounced;

SerialInThread::SerialInThread(PlatformPort& port) : m_port(port) { ReaderRunning.store(1); }

SerialInThread::~SerialInThread() {
    stop();
    ReaderRunning.store(0);
}

void SerialInThread::start() { m_thread = std::thread([this] { run(); }); }

void SerialInThread::stop() {
    if (!m_thread.joinable()) return;
    m_stopRequested.store(true);
    m_port.cancelRead();
    if (m_thread.joinable()) m_thread.join();
}

void SerialInThread::run() {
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

void SerialInThread::publish(std::size_t count) {
    {
        std::lock_guard lock(ChunkMutex);
        std::copy_n(m_incoming.begin(), count, ReaderBuffer.begin());
        ReceivedCount.store(static_cast<uint32_t>(count), std::memory_order_relaxed);
        DataReady.store(1, std::memory_order_release);
    }
    ChunkAnnounced.notify_all();
}

// The parting signal releases a waiting ReadResponse; ended() makes it, and every later one on
// this link, a time-out, so the last chunk is never handed out a second time.
void SerialInThread::announceEnd() {
    {
        std::lock_guard lock(ChunkMutex);
        m_ended.store(true, std::memory_order_release);
        DataReady.store(1, std::memory_order_release);
    }
    ChunkAnnounced.notify_all();
}

void StartReader() {
    Reader = std::make_unique<SerialInThread>(*PortHandle);
    Reader->start();
}

void StopReader() {
    if (!Reader) return;
    Reader->stop();
    Reader.reset();
}

uint16_t WaitForChunk(uint8_t* destination, ReplyWait wait, const std::function<void()>* idle) {
    if (!PortHandle) return 0;
    ClearReply(destination);
    const auto deadline = SteadyClock::now() + ReplyWaitLimit(wait);
    std::unique_lock lock(ChunkMutex);
    for (;;) {
        if (!Reader || Reader->ended()) return DeliverTimeout(destination);
        if (Reader->DataReady.load(std::memory_order_acquire) == 1) {
            Reader->DataReady.store(0, std::memory_order_relaxed);
            const auto count = Reader->ReceivedCount.load(std::memory_order_relaxed);
            return DeliverReply(destination, ReaderBuffer.data(), count);
        }
        const auto now = SteadyClock::now();
        if (now > deadline) return DeliverTimeout(destination);
        if (idle == nullptr) {
            ChunkAnnounced.wait_until(lock, deadline);
            continue;
        }
        ChunkAnnounced.wait_until(lock, std::min(deadline, now + kIdleSlice));
        lock.unlock();
        (*idle)();
        lock.lock();
    }
}

}  // namespace

bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) {
    if (probeOnly) return OpenPlatformPort(name) != nullptr;  // closed again at once
    // A second open while one is held would leave the running reader on a port being replaced.
    if (PortHandle) return false;
    auto port = OpenPlatformPort(name);
    if (!port) return false;
    port->configure(baud);
    // The driver queue sizes (kDriverQueueSize) are a Win32 request; POSIX has none to make.
    PortHandle = std::move(port);
    StartReader();
    return true;
}

bool ClosePort() {
    StopReader();
    PortHandle.reset();
    return true;
}

bool SendFrame(const uint8_t* bytes, std::size_t length) {
    if (!PortHandle) return false;
    PortHandle->writeAll(bytes, length);  // a failed write shows as a missing reply
    return true;
}

uint16_t ReadResponse(uint8_t* destination, ReplyWait wait) {
    return WaitForChunk(destination, wait, nullptr);
}

uint16_t ReadResponse(uint8_t* destination, ReplyWait wait, const std::function<void()>& idle) {
    return WaitForChunk(destination, wait, &idle);
}

bool PurgePort() { return PortHandle && PortHandle->purge(); }

uint32_t GetModemStatus() { return PortHandle ? PortHandle->modemStatus() : 0; }

bool EscapeLine(uint32_t function) { return PortHandle && PortHandle->escape(function); }

bool PortIsOpen() { return PortHandle != nullptr; }

}  // namespace vk::serial
