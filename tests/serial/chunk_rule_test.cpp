/*
 * Checks when received bytes count as a finished chunk: once more than 150 ms have passed since
 * the last byte, or at once when the capacity is reached. Times are handed in as computed points,
 * so nothing here sleeps.
 */
#include "serial/chunk_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace vk::serial {
namespace {

using std::chrono::milliseconds;
using TimePoint = ChunkRule::TimePoint;

struct Arrival {
    int atMs;
    std::size_t bytes;
};

struct GapCase {
    const char* name;
    std::size_t capacity;
    std::vector<Arrival> arrivals;
    // Counted from the same origin as the arrivals, not from the last byte.
    int checkAtMs;
    bool complete;
    std::optional<int> waitMs;  // nothing: wait without limit
};

TEST(ChunkRule, CutsAfterMoreThanTheGapOrWhenFull) {
    // The expected wait is 151 ms less the time since the last byte, and not below 0: bytes at 0
    // and 140 checked at 290 leave 1. A full chunk still reports 151, so complete() has to be
    // asked before waiting.
    const std::vector<GapCase> cases = {
        {"nothing yet waits without limit", 1200, {}, 100000, false, std::nullopt},
        {"just after the first byte", 1200, {{0, 1}}, 0, false, 151},
        {"exactly the gap is not more", 1200, {{0, 1}}, 150, false, 1},
        {"one past the gap ends it", 1200, {{0, 1}}, 151, true, 0},
        {"a byte at 140 restarts the gap", 1200, {{0, 3}, {140, 2}}, 290, false, 1},
        {"and ends it after 290", 1200, {{0, 3}, {140, 2}}, 291, true, 0},
        {"a 60 ms pause is inside the chunk", 1200, {{0, 2}, {60, 2}}, 120, false, 91},
        {"full ends at once", 1200, {{0, 1000}, {5, 200}}, 5, true, 151},
        {"short of full keeps going", 1200, {{0, 1199}}, 5, false, 146},
        {"long past the gap waits no more", 1200, {{0, 1}}, 900, true, 0},
    };
    const TimePoint origin{};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ChunkRule rule(row.capacity);
        std::size_t total = 0;
        for (const auto& arrival : row.arrivals) {
            rule.received(arrival.bytes, origin + milliseconds{arrival.atMs});
            total += arrival.bytes;
        }
        const TimePoint now = origin + milliseconds{row.checkAtMs};
        EXPECT_EQ(rule.count(), total);
        EXPECT_EQ(rule.room(), row.capacity - total);
        EXPECT_EQ(rule.complete(now), row.complete);
        const auto wait = rule.waitLimit(now);
        // Stops the test on a mismatch, so the expected value below is not read when it is empty.
        ASSERT_EQ(wait.has_value(), row.waitMs.has_value());
        if (wait) {
            EXPECT_EQ(wait->count(), *row.waitMs);
        }
    }
}

TEST(ChunkRule, WaitingTheGivenLimitAlwaysCompletesTheChunk) {
    // The read loop sleeps for waitLimit(); the chunk must then be over, not one wake-up short.
    const TimePoint lastByte = TimePoint{} + std::chrono::microseconds{123457};
    // The extra 300 microseconds catch rounding: at offset 149, 0.7 ms of the gap remain, and a
    // limit cut down to 0 would leave the chunk unfinished.
    for (const auto offset : {0, 1, 37, 149, 150}) {
        SCOPED_TRACE(offset);
        ChunkRule rule(1200);
        rule.received(1, lastByte);
        const TimePoint now = lastByte + milliseconds{offset} + std::chrono::microseconds{300};
        EXPECT_TRUE(rule.complete(now + *rule.waitLimit(now)));
    }
}

}  // namespace
}  // namespace vk::serial
