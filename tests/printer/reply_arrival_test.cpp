// Replies judged by when their bytes arrived, not by when their chunks were announced: the real
// link and its reader thread over a scripted port on the virtual clock. A chunk's first byte and
// its end (the announcement, a chunk's pause later) are two events of the line.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fixtures/scripted_link.h"
#include "fixtures/virtual_clock.h"
#include "printer/frames.h"
#include "printer/reply_reader.h"
#include "serial/chunk_rule.h"
#include "serial/serial_link.h"

namespace vk::printer {
namespace {

using test::Bytes;

// Far beyond any scheduling delay: the reader takes a handed event within microseconds.
constexpr std::chrono::seconds kReaderBound{10};

// What the port's reads get, one event at a time: the first byte of a chunk, or the whole chunk.
struct LineEvents {
    struct Event {
        bool firstByte = false;
        Bytes chunk;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Event> pending;
    unsigned handled = 0;
    unsigned readsBegun = 0;
    bool cancelled = false;
};

class ScriptedPort final : public serial::PlatformPort {
  public:
    explicit ScriptedPort(std::shared_ptr<LineEvents> events) : m_events(std::move(events)) {}
    bool configure(uint32_t) override { return true; }
    bool supportsBaud(uint32_t) override { return true; }
    serial::ReadOutcome readChunk(uint8_t* buffer, std::size_t capacity,
                                  std::size_t& count) override {
        std::unique_lock lock(m_events->mutex);
        ++m_events->readsBegun;
        m_events->changed.notify_all();
        for (;;) {
            m_events->changed.wait(
                lock, [&] { return m_events->cancelled || !m_events->pending.empty(); });
            if (m_events->cancelled) return serial::ReadOutcome::Cancelled;
            LineEvents::Event event = std::move(m_events->pending.front());
            m_events->pending.pop_front();
            if (event.firstByte) {
                lock.unlock();
                firstByteArrived();
                lock.lock();
                ++m_events->handled;
                m_events->changed.notify_all();
                continue;
            }
            count = std::min(capacity, event.chunk.size());
            std::copy_n(event.chunk.begin(), count, buffer);
            ++m_events->handled;
            return serial::ReadOutcome::Chunk;
        }
    }
    void cancelRead() override {
        std::lock_guard lock(m_events->mutex);
        m_events->cancelled = true;
        m_events->changed.notify_all();
    }
    bool writeAll(const uint8_t*, std::size_t) override { return true; }
    bool purge() override { return true; }
    uint32_t modemStatus() override { return serial::MS_CTS_ON; }
    bool escape(uint32_t) override { return true; }

  private:
    std::shared_ptr<LineEvents> m_events;
};

class ReplyArrivalTest : public ::testing::Test {
  protected:
    ReplyArrivalTest()
        : m_link([this](const std::string&, serial::PortProblem*) {
              return std::make_unique<ScriptedPort>(m_events);
          }) {
        EXPECT_TRUE(m_link.OpenPort("COM1", 9600, false));
    }

    // `bytes` begin to arrive at `at` and arrive whole at once; the reader announces them a
    // chunk's pause later, as a real read loop does.
    void arrive(Millis at, Bytes bytes) {
        m_clock.at(at, [this] { hand({true, {}}); });
        m_clock.at(at + serial::kChunkGap + Millis{1}, [this, bytes = std::move(bytes)] {
            hand({false, bytes});
        });
    }

    // Hands one event to the reader and waits until the link has taken it in.
    void hand(LineEvents::Event event) {
        std::unique_lock lock(m_events->mutex);
        const bool chunk = !event.firstByte;
        const unsigned expected = m_events->handled + 1;
        const unsigned reads = m_events->readsBegun;
        m_events->pending.push_back(std::move(event));
        m_events->changed.notify_all();
        m_events->changed.wait_for(lock, kReaderBound, [&] {
            return m_events->handled == expected && (!chunk || m_events->readsBegun > reads);
        });
    }

    PrinterLine line() {
        return {m_link, m_clock, m_frames,
                [this](const std::string& text) { m_notes.push_back(text); }};
    }

    std::shared_ptr<LineEvents> m_events = std::make_shared<LineEvents>();
    test::VirtualClock m_clock;
    serial::SerialLink m_link;
    FrameBuffers m_frames;
    std::vector<std::string> m_notes;
};

// A tail of some earlier reply whose bytes arrive late in the quiet pause is announced only after
// the pause: the line was not quiet, and the tail must not stand in front of the next reply.
TEST_F(ReplyArrivalTest, ByteLateInTheQuietPauseKeepsTheLineFromBeingQuiet) {
    arrive(kQuietBeforeDecisiveCommand - Millis{100}, {0x2A});
    PrinterLine printer = line();
    ASSERT_TRUE(QuietLine(printer, "the speed query"));
    EXPECT_GE(m_clock.now(), kQuietBeforeDecisiveCommand + serial::kChunkGap +
                                 kQuietBeforeDecisiveCommand - Millis{100});
    ASSERT_FALSE(m_notes.empty());
    EXPECT_NE(m_notes.front().find("2A"), std::string::npos) << m_notes.front();

    const Bytes reply = {0x06, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x01};
    const uint64_t begunAtSend = ChunksBegunNow(printer);
    arrive(m_clock.now() + Millis{40}, reply);
    const ReplyOutcome outcome =
        ReadReplyAfter(printer, ReplyShape::Speed, serial::kNormalWait, begunAtSend);
    ASSERT_EQ(outcome.status, ReplyStatus::Whole);
    EXPECT_EQ(Bytes(m_frames.RxResponse.begin(), m_frames.RxResponse.begin() + outcome.count),
              reply);
}

// A byte already on its way while the command is written is no answer to it, wherever it is
// announced; a printer that ignored the command has given none.
TEST_F(ReplyArrivalTest, ByteInFlightWhileTheCommandIsWrittenIsNoAnswer) {
    struct Case {
        const char* name;
        bool answered;  // the printer's own answer follows
    };
    for (const Case& c : {Case{"ignored", false}, Case{"answered", true}}) {
        SCOPED_TRACE(c.name);
        m_notes.clear();
        const Millis start = m_clock.now();
        arrive(start, {0x33});
        m_clock.advanceTo(start + Millis{1});  // its first byte has come, the chunk is not over
        PrinterLine printer = line();
        const uint64_t begunAtSend = ChunksBegunNow(printer);
        if (c.answered) arrive(start + Millis{400}, {0x06});
        const ReplyOutcome outcome =
            ReadReplyAfter(printer, ReplyShape::Arrival, serial::kNormalWait, begunAtSend);
        EXPECT_TRUE(outcome.stale);
        if (c.answered) {
            ASSERT_EQ(outcome.status, ReplyStatus::Whole);
            EXPECT_EQ(m_frames.RxResponse[0], 0x06);
            EXPECT_EQ(outcome.count, 1);
        } else {
            EXPECT_EQ(outcome.status, ReplyStatus::None);
        }
        m_clock.advanceTo(m_clock.now() + serial::kNormalWait);
    }
}

}  // namespace
}  // namespace vk::printer
