// The link's reader thread and reply wait over a test port, with real threads and generous time
// bounds: chunks published whole, the reader's end, its stop, and the wake-up of a waiting read.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/sliced_clock.h"
#include "serial/link_ops.h"
#include "serial/serial_link.h"
#include "serial/test_ports.h"

namespace vk::serial {
namespace {

using std::chrono::milliseconds;
using vk::test::Bytes;
using SteadyClock = std::chrono::steady_clock;

// Far below Normal's 6 s, far above any scheduling delay: a wait that ends before it was woken.
constexpr milliseconds kPrompt{1000};

milliseconds Since(SteadyClock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
}

// The far side of the test port: what its reads deliver, and what the link did to it.
struct FakeLine {
    // Guards the fields below, which the test thread and the link's reader both use. `changed`
    // serves both directions: new items and the cancel wake the reader, and a taken item wakes
    // waitTaken.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::optional<Bytes>> incoming;  // nothing: the read fails
    bool endless = false;                       // every read at once delivers the next pattern
    // Number of the next pattern in endless mode; it gives that chunk its byte value and its
    // length.
    unsigned produced = 0;
    bool cancelled = false;
    int cancels = 0;
    uint32_t baud = 0;
    Bytes written;
    int purges = 0;
    std::vector<uint32_t> escapes;

    // An empty optional makes one read fail. Items are handed out in the order they were
    // delivered.
    void deliver(std::optional<Bytes> item) {
        {
            std::lock_guard lock(mutex);
            incoming.push_back(std::move(item));
        }
        changed.notify_all();
    }
    // Waits until the reader has taken everything delivered.
    void waitTaken() {
        std::unique_lock lock(mutex);
        // An empty queue means the last item was popped, not that the link has published it: the
        // reader may still be copying it. A test that needs it announced must wait for something
        // more.
        changed.wait(lock, [&] { return incoming.empty(); });
    }
};

// A chunk that says how long it is: every byte is `value`, and its length is 1 + 4 * value.
Bytes SelfDescribingChunk(unsigned serial) {
    // Serial 3 gives 13 bytes of 3, and serial 255 gives 1021 bytes of 255; serial 256 starts
    // again with a single zero. Value and length vouch for each other, so a mixture of two chunks
    // gives itself away.
    const auto value = static_cast<uint8_t>(serial % 256);
    return Bytes(1 + 4 * std::size_t{value}, value);
}

// Stands in for the device under the link. All its state is in the shared FakeLine, so a test can
// still inspect the line after the link has destroyed the port.
class FakePort final : public PlatformPort {
  public:
    explicit FakePort(std::shared_ptr<FakeLine> line) : m_line(std::move(line)) {}

    bool configure(uint32_t baud) override {
        std::lock_guard lock(m_line->mutex);
        m_line->baud = baud;
        return true;
    }
    bool supportsBaud(uint32_t) override { return true; }

    // Blocks until there is a cancel, endless mode or a delivered item. One item makes one chunk,
    // so no pauses are timed here; bytes beyond `capacity` are dropped.
    ReadOutcome readChunk(uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
        count = 0;
        std::unique_lock lock(m_line->mutex);
        m_line->changed.wait(lock, [&] {
            return m_line->cancelled || m_line->endless || !m_line->incoming.empty();
        });
        // Tested before the queue, so that a stop takes effect even with chunks still waiting or
        // in endless mode.
        if (m_line->cancelled) return ReadOutcome::Cancelled;
        std::optional<Bytes> item;
        if (m_line->endless) {
            item = SelfDescribingChunk(m_line->produced++);
        } else {
            item = std::move(m_line->incoming.front());
            m_line->incoming.pop_front();
            // Wakes waitTaken; the test thread can go on only once this lock is released.
            m_line->changed.notify_all();
        }
        if (!item) return ReadOutcome::Failed;
        count = std::min(item->size(), capacity);
        // Byte by byte, as a driver fills a buffer: a reader that published straight from here
        // would hand out a mixture of two chunks.
        lock.unlock();
        // The item belongs to this call alone, so the copy needs no lock and the test can deliver
        // the next one meanwhile.
        for (std::size_t i = 0; i < count; ++i) buffer[i] = (*item)[i];
        return ReadOutcome::Chunk;
    }

    void cancelRead() override {
        {
            std::lock_guard lock(m_line->mutex);
            // Set under the lock, so it cannot slip in between the reader's check and its sleep.
            // The flag is never cleared: a cancel that comes before the read starts still ends
            // that read.
            m_line->cancelled = true;
            ++m_line->cancels;
        }
        m_line->changed.notify_all();
    }

    bool writeAll(const uint8_t* bytes, std::size_t length) override {
        std::lock_guard lock(m_line->mutex);
        m_line->written.insert(m_line->written.end(), bytes, bytes + length);
        return true;
    }

    bool purge() override {
        std::lock_guard lock(m_line->mutex);
        ++m_line->purges;
        return true;
    }

    uint32_t modemStatus() override { return MS_CTS_ON | MS_DSR_ON; }

    bool escape(uint32_t function) override {
        std::lock_guard lock(m_line->mutex);
        m_line->escapes.push_back(function);
        return true;
    }

  private:
    std::shared_ptr<FakeLine> m_line;
};

// Runs a real SerialLink whose opener hands out fake ports. Only COM2 exists, and m_line is null
// until the first successful open.
class ReaderThreadTest : public ::testing::Test {
  protected:
    void TearDown() override { m_link.ClosePort(); }

    void open() { ASSERT_TRUE(m_link.OpenPort("COM2", 9600, false)); }

    // Declared before m_link, so that it exists when the opener assigns it and outlives the link,
    // which is destroyed first.
    std::shared_ptr<FakeLine> m_line;
    int m_opens = 0;
    SerialLink m_link{
        [this](const std::string& name, PortProblem* why) -> std::unique_ptr<PlatformPort> {
            if (name != "COM2") {
                if (why != nullptr) *why = PortProblem::Absent;
                return nullptr;
            }
            // Every open gets a fresh line, without the cancel flag or leftovers of the last one.
            // m_line then refers to the newest connection only.
            m_line = std::make_shared<FakeLine>();
            ++m_opens;
            return std::make_unique<FakePort>(m_line);
        }};
    std::array<uint8_t, kReaderBufferSize> m_reply{};
};

TEST_F(ReaderThreadTest, AChunkStaysWholeWhileItIsCopied) {
    open();
    {
        std::lock_guard lock(m_line->mutex);
        // Switched on after the open, when the reader may already be asleep in its wait; hence the
        // notify that follows.
        m_line->endless = true;
    }
    m_line->changed.notify_all();
    // The reader overwrites its buffer without a break while this loop copies chunks out. Chunks
    // may be dropped in between, so the test checks each one by itself and not their sequence.
    for (int take = 0; take < 3000; ++take) {
        const uint16_t count = m_link.ReadResponse(m_reply.data(), ReplyWait::Probe, SystemClock());
        ASSERT_GT(count, 0);
        const uint8_t value = m_reply[0];
        // A first byte of 10 calls for 41 bytes; a length from one chunk with content from another
        // breaks this.
        ASSERT_EQ(count, 1 + 4 * value) << "take " << take;
        ASSERT_TRUE(std::all_of(m_reply.begin(), m_reply.begin() + count,
                                [&](uint8_t byte) { return byte == value; }))
            << "take " << take << ": a chunk mixed with another";
    }
}

TEST_F(ReaderThreadTest, AWaitingReadReturnsTheChunkAnnouncedDuringTheWait) {
    open();
    std::thread printer([&] {
        // Gives the read below time to start waiting, so the chunk has to wake it and is not
        // simply found in the queue.
        std::this_thread::sleep_for(milliseconds{100});
        m_line->deliver(Bytes{0x06, 0x01});
    });
    const auto start = SteadyClock::now();
    const uint16_t count = m_link.ReadResponse(m_reply.data(), ReplyWait::Normal, SystemClock());
    const auto took = Since(start);
    printer.join();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(m_reply[1], 0x01);
    EXPECT_LT(took, kPrompt);
}

TEST_F(ReaderThreadTest, TheIdleWaitCallsIdleOnTheWaitingThreadAndStillGetsTheChunk) {
    open();
    std::thread printer([&] {
        std::this_thread::sleep_for(milliseconds{150});
        m_line->deliver(Bytes{0x15});
    });
    std::vector<std::thread::id> callers;
    // The callback notes which thread it runs on. The window belongs to the waiting thread, so a
    // call from the reader would be wrong even if the chunk arrived.
    SlicedClock windowClock(
        SystemClock(), [&] { callers.push_back(std::this_thread::get_id()); }, milliseconds{20});
    windowClock.setServing(true);
    const uint16_t count = m_link.ReadResponse(m_reply.data(), ReplyWait::Normal, windowClock);
    printer.join();
    EXPECT_EQ(count, 1);
    ASSERT_FALSE(callers.empty());
    EXPECT_TRUE(std::all_of(callers.begin(), callers.end(),
                            [](auto id) { return id == std::this_thread::get_id(); }));
}

// A good chunk comes first, so that there is something stale that could be handed out again once
// the reader has ended.
TEST_F(ReaderThreadTest, AFailedReadReleasesTheWaitAsATimeOutAndNeverRedeliversTheLastChunk) {
    open();
    m_line->deliver(Bytes{0x51, 0x52, 0x53});
    ASSERT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Normal, SystemClock()), 3);

    std::thread unplug([&] {
        std::this_thread::sleep_for(milliseconds{100});
        m_line->deliver(std::nullopt);
    });
    // The first attempt is already waiting when the failure arrives after 100 ms; the other two
    // start with the reader gone. All three must look the same to the caller.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // Refilled every time, so the nines and the zero below must have been written by this very
        // call.
        m_reply.fill(0x77);
        const auto start = SteadyClock::now();
        EXPECT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Normal, SystemClock()), 0);
        EXPECT_LT(Since(start), kPrompt);
        EXPECT_EQ(Bytes(m_reply.begin(), m_reply.begin() + 7),
                  (Bytes{0x39, 0x39, 0x39, 0x39, 0x39, 0x39, 0x00}));
    }
    unplug.join();
    EXPECT_TRUE(m_link.PortIsOpen());
    EXPECT_TRUE(m_link.SendFrame(m_reply.data(), 2)) << "writes go on without a reader";
}

TEST_F(ReaderThreadTest, ClosePortWakesTheBlockedReadAtOnce) {
    open();
    // Lets the reader get into its blocking read first; the test after this one covers a stop that
    // comes earlier.
    std::this_thread::sleep_for(milliseconds{50});
    const auto start = SteadyClock::now();
    EXPECT_TRUE(m_link.ClosePort());
    EXPECT_LT(Since(start), kPrompt);
    // The fixture's share of the line keeps this counter readable after the port is gone.
    EXPECT_EQ(m_line->cancels, 1);
}

// Nothing pauses between open and close, so the stop may reach the reader before its first read.
// If it were lost there, the read would block with nobody left to wake it; fifty rounds vary the
// timing.
TEST_F(ReaderThreadTest, AStopRightAfterTheStartIsNotLost) {
    for (int round = 0; round < 50; ++round) {
        open();
        m_link.ClosePort();
    }
    EXPECT_EQ(m_opens, 50);
}

TEST_F(ReaderThreadTest, AQueueThatOverflowsDropsItsOldestChunksAndCountsThem) {
    open();
    constexpr std::size_t kSent = SerialLink::kChunkQueueSize + 4;
    for (std::size_t i = 0; i < kSent; ++i) {
        m_line->deliver(Bytes{static_cast<uint8_t>(i)});
        // Feeds the reader one item at a time, so that the chunks are queued singly and in order.
        m_line->waitTaken();
    }
    // The reader takes the end of the line only after it has queued every chunk before it.
    m_line->deliver(std::nullopt);
    m_line->waitTaken();
    std::vector<uint8_t> taken;
    // Each chunk is one byte long, so a return of 1 means another was queued; the time-out's 0
    // ends the loop.
    while (m_link.ReadResponse(m_reply.data(), ReplyWait::Drain, SystemClock()) == 1) {
        taken.push_back(m_reply[0]);
    }
    std::vector<uint8_t> newest;
    // Four more are sent than the queue holds, so values 0 to 3 are dropped and the expected list
    // starts at 4.
    for (std::size_t i = kSent - SerialLink::kChunkQueueSize; i < kSent; ++i) {
        newest.push_back(static_cast<uint8_t>(i));
    }
    EXPECT_EQ(taken, newest) << "the newest chunks, oldest first, each once";
    EXPECT_EQ(m_link.ChunksLost(), kSent - SerialLink::kChunkQueueSize);
}

TEST_F(ReaderThreadTest, EveryReopenStartsAFreshReader) {
    open();
    m_line->deliver(Bytes{0x41});
    m_line->waitTaken();
    // waitTaken returns once the item is popped; this gives the reader time to queue it as well,
    // or there would be no old chunk to discard.
    std::this_thread::sleep_for(milliseconds{50});  // the chunk is announced, not taken
    m_link.ClosePort();
    open();
    EXPECT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Drain, SystemClock()), 0);
    m_line->deliver(Bytes{0x42, 0x43});
    EXPECT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Normal, SystemClock()), 2);
}

TEST_F(ReaderThreadTest, TheLinkForwardsToTheOpenPort) {
    // Calls go through the LinkOps interface, so this also covers the link's use as an
    // implementation of it.
    LinkOps& link = m_link;
    EXPECT_FALSE(link.OpenPort("COM5", 9600, false));
    ASSERT_TRUE(link.OpenPort("COM2", 57600, false));
    EXPECT_EQ(m_line->baud, 57600u);
    const uint8_t frame[] = {0x1B, 0x76};
    EXPECT_TRUE(link.SendFrame(frame, sizeof frame));
    EXPECT_TRUE(link.PurgePort());
    EXPECT_TRUE(link.EscapeLine(CLRRTS));
    EXPECT_TRUE(link.EscapeLine(SETRTS));
    EXPECT_EQ(link.GetModemStatus(), MS_CTS_ON | MS_DSR_ON);
    m_line->deliver(Bytes{0x06});
    EXPECT_EQ(link.ReadResponse(m_reply.data(), ReplyWait::Normal, SystemClock()), 1);
    EXPECT_EQ(m_line->written, (Bytes{0x1B, 0x76}));
    EXPECT_EQ(m_line->purges, 1);
    // The order counts: the line is first cleared and then set, as it was called.
    EXPECT_EQ(m_line->escapes, (std::vector<uint32_t>{CLRRTS, SETRTS}));
    EXPECT_TRUE(link.ClosePort());
    EXPECT_FALSE(m_link.PortIsOpen());
    // A probe goes through the opener too and replaces m_line, so the checks on the first line's
    // records have to come before it.
    EXPECT_TRUE(link.OpenPort("COM2", 9600, true));
    EXPECT_FALSE(m_link.PortIsOpen()) << "a probe leaves the link closed";
}

}  // namespace
}  // namespace vk::serial
