#include "printer/identification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/scripted_link.h"
#include "fixtures/virtual_clock.h"

namespace vk::printer {
namespace {

using test::Bytes;
using test::ScriptedLink;
using test::VirtualClock;

const Bytes kIdentityQuery{0x1B, 0xC3};
const Bytes kVersionQuery{0x1B, 0xC7};
constexpr Millis kAnswerDelay{50};

Bytes Append(Bytes bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Byte 0 is the printer's and never looked at; a trailing byte shows nothing past the code counts.
Bytes IdentityReply(const std::string& code) {
    return Append(Append({0xA5}, code), "\r");
}

Bytes SampleDeviceData() {
    Bytes data(kDeviceDataSize);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x80 + i);
    return data;
}

// `version` is the 8-byte field as the printer sends it (it may hold zero bytes).
Bytes VersionReply(const std::string& version, const Bytes& deviceData = SampleDeviceData()) {
    Bytes reply = Append(Append({0x5A}, version), "abc");
    reply.insert(reply.end(), deviceData.begin(), deviceData.end());
    reply.insert(reply.end(), {0xEE, 0xEE});
    return reply;
}

// The running firmware: answers the n-th identity query and the version query as scripted, each
// after its own delay; a query with no answer goes unanswered.
struct PlayedPrinter {
    std::vector<std::optional<Millis>> identityDelays;
    std::optional<Millis> versionDelay;
    std::string modelCode = "10079";
    std::string version = "01.21.06";
    std::size_t identityQueries = 0;

    void attach(ScriptedLink& link) {
        link.setResponder([this](const Bytes& frame, ScriptedLink& l) {
            if (frame == kIdentityQuery) {
                const std::size_t n = identityQueries++;
                if (n < identityDelays.size() && identityDelays[n])
                    l.reply(IdentityReply(modelCode), *identityDelays[n]);
            } else if (frame == kVersionQuery && versionDelay) {
                l.reply(VersionReply(version), *versionDelay);
            }
        });
    }
};

PlayedPrinter AnswersEverything(std::string modelCode = "10079") {
    PlayedPrinter printer{{kAnswerDelay, kAnswerDelay}, kAnswerDelay};
    printer.modelCode = std::move(modelCode);
    return printer;
}

struct Snapshot {
    uint8_t imageIndex;
    uint8_t conversion;
    std::array<char, kVersionSize + 1> version;
    std::array<uint8_t, kDeviceDataSize> deviceData;
    bool operator==(const Snapshot&) const = default;
};

Snapshot TakeSnapshot(const PrinterStateData& PrinterState) {
    return {PrinterState.ImageIndex, PrinterState.ConversionRequired, PrinterState.DetectedVersion,
            PrinterState.DeviceData};
}

struct SentAt {
    Millis at;
    Bytes bytes;
    bool operator==(const SentAt&) const = default;
};

void PrintTo(const SentAt& s, std::ostream* os) {
    *os << s.at.count() << "ms:";
    for (uint8_t b : s.bytes) *os << ' ' << std::hex << int{b} << std::dec;
}

class Identification : public testing::Test {
  protected:
    void SetUp() override { link.startOpen(); }

    // Fields as an earlier identification might have left them, so that a write shows.
    void PresetState() {
        PrinterState.ImageIndex = 1;
        PrinterState.ConversionRequired = 1;
        PrinterState.DetectedVersion = {'0', '0', '.', '9', '9', '.', '0', '0', '\0'};
        PrinterState.DeviceData.fill(0x55);
    }

    bool identify(int failures) {
        printer.attach(link);
        return identifyOn(link, failures);
    }

    bool identifyOn(ScriptedLink& on, int failures) {
        PrinterLine line{on, clock, frames};
        why.clear();
        return IdentifyPrinter(failures, line, PrinterState, &why);
    }
    Snapshot TakeSnapshot() const { return vk::printer::TakeSnapshot(PrinterState); }

    std::vector<SentAt> sent() const {
        std::vector<SentAt> frames;
        for (const auto& f : link.sent()) frames.push_back({f.at, f.bytes});
        return frames;
    }

    PrinterStateData PrinterState;  // what the program's entry would create
    FrameBuffers frames;
    std::string why;  // the cause of the last failure, as the record gets it
    VirtualClock clock;
    ScriptedLink link{clock};
    PlayedPrinter printer;
};

struct PathCase {
    std::string name;
    int failures;
    PlayedPrinter printer;
    std::vector<SentAt> expectedSent;
    bool expectedResult;
    Millis expectedElapsed;
    std::string expectedWhy = "";  // the cause a failure is recorded with
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class IdentificationPaths : public Identification, public testing::WithParamInterface<PathCase> {};

TEST_P(IdentificationPaths, SendsQueriesAndWaitsAsTheRepliesDecide) {
    const PathCase& c = GetParam();
    PresetState();
    const Snapshot before = TakeSnapshot();
    printer = c.printer;

    EXPECT_EQ(identify(c.failures), c.expectedResult);
    EXPECT_EQ(sent(), c.expectedSent);
    EXPECT_EQ(clock.elapsed(), c.expectedElapsed);
    EXPECT_EQ(why, c.expectedWhy);
    EXPECT_EQ(link.purges(), 1);
    if (!c.expectedResult) {
        EXPECT_EQ(TakeSnapshot(), before);
    }
}

using std::nullopt;
constexpr Millis kLate{2300};  // after the first Probe wait, within the second
// A whole reply ends once the line has been quiet for the tail's pause after it.
constexpr Millis kWhole = kAnswerDelay + kReplyTailWait;
const std::vector<SentAt> kPromptExchange{
    {Millis{0}, kIdentityQuery}, {kWhole, kIdentityQuery}, {2 * kWhole, kVersionQuery}};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Identification, IdentificationPaths,
    testing::Values(
        PathCase{"AnswersEverything", 0, AnswersEverything(), kPromptExchange, true, 3 * kWhole},
        PathCase{"AnswersEverythingAfterFailures", 3, AnswersEverything(), kPromptExchange, true,
                 3 * kWhole},
        PathCase{"VersionQueryUnanswered", 0, PlayedPrinter{{kAnswerDelay, kAnswerDelay}, nullopt},
                 kPromptExchange, true, 2 * kWhole + Millis{6000}},
        PathCase{"AnswersOnlySecondIdentityQuery", 0,
                 PlayedPrinter{{nullopt, kAnswerDelay}, kAnswerDelay},
                 {{Millis{0}, kIdentityQuery}, {Millis{2000}, kIdentityQuery},
                  {Millis{2000} + kWhole, kVersionQuery}},
                 true, Millis{2000} + 2 * kWhole},
        // The first reply, late, arrives after the second query went out: nothing tells them
        // apart, and it answers the second.
        PathCase{"LateFirstReplyTakenAsSecond", 0, PlayedPrinter{{kLate}, kAnswerDelay},
                 {{Millis{0}, kIdentityQuery}, {Millis{2000}, kIdentityQuery},
                  {kLate + kReplyTailWait, kVersionQuery}},
                 true, kLate + kReplyTailWait + kWhole},
        // Pause 500 ms, then one Drain wait that sees nothing; no second query.
        PathCase{"SilentAfterFailures", 3, PlayedPrinter{},
                 {{Millis{0}, kIdentityQuery}},
                 false, Millis{2600}, "no reply to the identity query within 2000 ms"},
        PathCase{"SilentOnFirstAttempt", 0, PlayedPrinter{},
                 {{Millis{0}, kIdentityQuery}, {Millis{2000}, kIdentityQuery}},
                 false, Millis{4000}, "no reply to the second identity query within 2000 ms"},
        PathCase{"AnswersOnlyFirstIdentityQuery", 0, PlayedPrinter{{kAnswerDelay}, nullopt},
                 {{Millis{0}, kIdentityQuery}, {kWhole, kIdentityQuery}},
                 false, kWhole + Millis{2000},
                 "no reply to the second identity query within 2000 ms"}),
    [](const auto& info) { return info.param.name; });
// clang-format on

struct DrainCase {
    std::string name;
    std::vector<Millis> staleArrivals;  // chunks nobody asked for, at these times
    Millis expectedElapsed;
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const DrainCase& c, std::ostream* os) {
    *os << c.name;
}

class DrainAfterSilence : public Identification, public testing::WithParamInterface<DrainCase> {};

TEST_P(DrainAfterSilence, ThrowsAwayStaleChunksUntilADrainWaitSeesNone) {
    PresetState();
    const Snapshot before = TakeSnapshot();
    for (Millis at : GetParam().staleArrivals) link.reply(IdentityReply("10078"), at);

    EXPECT_FALSE(identify(3));
    EXPECT_EQ(clock.elapsed(), GetParam().expectedElapsed);
    EXPECT_EQ(sent(), (std::vector<SentAt>{{Millis{0}, kIdentityQuery}}));
    EXPECT_EQ(TakeSnapshot(), before);
    // Nothing stale is left for the next attempt's query to take.
    std::array<uint8_t, kRxResponseSize> next{};
    EXPECT_EQ(link.ReadResponse(next.data(), serial::ReplyWait::Drain, clock), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Identification, DrainAfterSilence,
    testing::Values(DrainCase{"NothingStale", {}, Millis{2600}},
                    // Arrives in the pause: taken at once by the first Drain read at 2500.
                    DrainCase{"LateReplyInPause", {Millis{2300}}, Millis{2600}},
                    // The second arrives during the second Drain wait, so a third one runs.
                    DrainCase{"TwoStaleChunks", {Millis{2300}, Millis{2550}}, Millis{2650}}),
    [](const auto& info) { return info.param.name; });

// A line that never falls silent for a Drain wait (a device that streams, noise) is left after a
// bounded number of chunks instead of holding the monitor for as long as it talks.
TEST_F(Identification, ALineThatNeverFallsSilentIsLeftAfterABoundedDrain) {
    PresetState();
    constexpr Millis kEvery{50};
    for (Millis at{2300}; at < Millis{60000}; at += kEvery) link.reply(IdentityReply("10078"), at);

    EXPECT_FALSE(identify(3));
    // Five chunks came in the pause (2300 to 2500); the Drain reads take them at once and then
    // each next chunk as it comes, until the bound.
    constexpr int kInThePause = 5;
    EXPECT_EQ(clock.elapsed(), Millis{2500} + (kDrainChunksMost - kInThePause) * kEvery);
    EXPECT_EQ(sent(), (std::vector<SentAt>{{Millis{0}, kIdentityQuery}}));
}

// How a printer or an adapter may cut its replies: each reply in two pieces, the second `gap`
// after the first (more than the 150 ms that end a chunk), and stray bytes the line may carry.
struct PiecesCase {
    std::string name;
    std::size_t identityCut;  // bytes of the identity reply in its first piece (all: not cut)
    std::size_t versionCut;
    bool versionRestComes = true;
    std::optional<Millis> strayAt = std::nullopt;  // a stray chunk, unasked
    bool identified = true;
    bool versionRead = true;  // else the version and device data of a reply that never came
};
void PrintTo(const PiecesCase& c, std::ostream* os) {
    *os << c.name;
}

class RepliesInPieces : public Identification, public testing::WithParamInterface<PiecesCase> {};

TEST_P(RepliesInPieces, AreReadWholeAndNeverShiftedIntoTheNextReply) {
    const PiecesCase& c = GetParam();
    constexpr Millis kGap{300};
    const Bytes identity = IdentityReply("10079");
    const Bytes version = VersionReply("01.21.06");
    auto sendCut = [&](ScriptedLink& l, const Bytes& reply, std::size_t cut, bool restComes) {
        cut = std::min(cut, reply.size());
        l.reply(Bytes(reply.begin(), reply.begin() + cut), kAnswerDelay);
        if (cut < reply.size() && restComes) {
            l.reply(Bytes(reply.begin() + cut, reply.end()), kAnswerDelay + kGap);
        }
    };
    link.setResponder([&](const Bytes& frame, ScriptedLink& l) {
        if (frame == kIdentityQuery) sendCut(l, identity, c.identityCut, true);
        if (frame == kVersionQuery) sendCut(l, version, c.versionCut, c.versionRestComes);
    });
    if (c.strayAt) link.reply({0x00, 0x13, 0x37}, *c.strayAt);
    PresetState();

    EXPECT_EQ(identifyOn(link, 0), c.identified);
    if (!c.identified) return;
    EXPECT_EQ(PrinterState.ImageIndex, 1);
    if (c.versionRead) {
        EXPECT_EQ(DetectedVersionText(PrinterState), "01.21.06");
        EXPECT_EQ(Bytes(PrinterState.DeviceData.begin(), PrinterState.DeviceData.end()),
                  SampleDeviceData());
    } else {
        EXPECT_EQ(DetectedVersionText(PrinterState), "99999");
        EXPECT_EQ(PrinterState.DeviceData, (std::array<uint8_t, kDeviceDataSize>{}));
    }
}

constexpr std::size_t kWholeReply = 100;
INSTANTIATE_TEST_SUITE_P(
    Identification, RepliesInPieces,
    testing::Values(
        PiecesCase{"VersionCutAfter16Bytes", kWholeReply, 16},
        PiecesCase{"VersionCutAfterItsDeviceData", kWholeReply, 31},
        PiecesCase{"ModelCodeCutInTheMiddle", 3, kWholeReply},
        // The identity reply's own tail comes after its model code: it must not become the
        // head of the version reply.
        PiecesCase{"IdentityTailAfterTheModelCode", 6, kWholeReply}, PiecesCase{"BothCut", 6, 16},
        // Half a version reply whose rest never comes is no version at all.
        PiecesCase{"VersionHalfNeverCompleted", kWholeReply, 16, false, std::nullopt, true, false},
        // Bytes nobody asked for, before the second identity query and before the version query.
        PiecesCase{"StrayBytesBeforeTheSecondQuery", kWholeReply, kWholeReply, true, Millis{200}},
        PiecesCase{"StrayBytesBeforeTheVersionQuery", kWholeReply, kWholeReply, true, Millis{900}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Identification, CopiesVersionAndDeviceData) {
    printer = AnswersEverything("10079");
    ASSERT_TRUE(identify(0));
    EXPECT_EQ(PrinterState.ImageIndex, 1);
    EXPECT_EQ(PrinterState.ConversionRequired, 0);
    EXPECT_EQ(DetectedVersionText(PrinterState), "01.21.06");
    EXPECT_EQ(PrinterState.DetectedVersion[kVersionSize], '\0');
    EXPECT_EQ(Bytes(PrinterState.DeviceData.begin(), PrinterState.DeviceData.end()),
              SampleDeviceData());
}

TEST_F(Identification, UnansweredVersionQueryLeavesNinesAndZeroDeviceData) {
    PresetState();
    printer = PlayedPrinter{{kAnswerDelay, kAnswerDelay}, nullopt};
    ASSERT_TRUE(identify(0));
    EXPECT_EQ(DetectedVersionText(PrinterState), "99999");
    EXPECT_EQ(PrinterState.DeviceData, (std::array<uint8_t, kDeviceDataSize>{}));
}

// A version field that is not two digits, a point, two digits, a point, two digits is no version
// the printer sent (a late identity reply at the head of the answer, noise, a zero byte in it):
// it reads as an unanswered version query, never as a version to show.
TEST_F(Identification, ReplyWithoutVersionFormIsNoVersionReply) {
    const std::vector<std::string> versions{std::string("01.\0"
                                                        "1.06",
                                                        8),
                                            "10078,VK", "1.21.066", "01-21-06"};
    for (const std::string& version : versions) {
        SCOPED_TRACE(version);
        printer = AnswersEverything();
        printer.version = version;
        ASSERT_TRUE(identify(0));
        EXPECT_EQ(DetectedVersionText(PrinterState), "99999");
        EXPECT_TRUE(std::all_of(PrinterState.DeviceData.begin(), PrinterState.DeviceData.end(),
                                [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(Identification, UnknownOrMisplacedModelCodeChangesNothing) {
    // The reply's bytes 1..5 in each case: an unknown code, "0078" plus the byte after a code that
    // starts at byte 0, and a code one byte short.
    const std::vector<Bytes> replies{IdentityReply("10073"), Append({}, "10078\r"),
                                     Append({0xA5}, "1007")};
    for (const Bytes& reply : replies) {
        SCOPED_TRACE(std::string(reply.begin() + 1, reply.end()));
        ScriptedLink replyLink{clock};
        replyLink.startOpen();
        replyLink.setResponder(
            [&](const Bytes&, ScriptedLink& l) { l.reply(reply, kAnswerDelay); });
        PresetState();
        const Snapshot before = TakeSnapshot();

        EXPECT_FALSE(identifyOn(replyLink, 0));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(TakeSnapshot(), before);
        EXPECT_EQ(replyLink.countSent(0x1B, 0xC7), 0);  // no version query
        EXPECT_EQ(replyLink.countSent(0x1B, 0xC3), 2);
    }
}

// The record names the code a printer of an unknown model sent, as it sent it.
TEST_F(Identification, AnUnknownModelIsRecordedWithItsCode) {
    for (const auto& [code, shown] :
         {std::pair{"10073", "\"10073\""}, std::pair{"1007\x01", "\"1007\\x01\""}}) {
        ScriptedLink replyLink{clock};
        replyLink.startOpen();
        replyLink.setResponder([&, code = std::string(code)](const Bytes&, ScriptedLink& l) {
            l.reply(IdentityReply(code), kAnswerDelay);
        });
        EXPECT_FALSE(identifyOn(replyLink, 0));
        EXPECT_EQ(why.rfind(std::string("unknown model code ") + shown + " (reply ", 0), 0u) << why;
    }
}

TEST_F(Identification, NoPortOpenFailsAtOnce) {
    for (int failures : {0, 3}) {
        ScriptedLink closed{clock};
        PresetState();
        const Snapshot before = TakeSnapshot();
        EXPECT_FALSE(identifyOn(closed, failures));
        EXPECT_TRUE(closed.sent().empty());
        EXPECT_EQ(TakeSnapshot(), before);
    }
    EXPECT_EQ(clock.elapsed(), Millis{0});
}

struct ModelCase {
    std::vector<std::string> codes;  // identified in this order in one run
    uint8_t imageIndex;
    uint8_t conversion;
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const ModelCase& c, std::ostream* os) {
    for (const std::string& code : c.codes) *os << code << ' ';
}

class Models : public Identification, public testing::WithParamInterface<ModelCase> {};

TEST_P(Models, ModelCodeChoosesImageAndConversion) {
    for (const std::string& code : GetParam().codes) {
        printer = AnswersEverything(code);
        ASSERT_TRUE(identify(0)) << code;
    }
    EXPECT_EQ(PrinterState.ImageIndex, GetParam().imageIndex);
    EXPECT_EQ(PrinterState.ConversionRequired, GetParam().conversion);
}

INSTANTIATE_TEST_SUITE_P(
    Identification, Models,
    testing::Values(ModelCase{{"10078"}, 0, 0}, ModelCase{{"10079"}, 1, 0},
                    ModelCase{{"10070"}, 0, 1}, ModelCase{{"10071"}, 1, 1},
                    ModelCase{{"10072"}, 1, 1},
                    // A current model after an older one in the same run is no conversion.
                    ModelCase{{"10070", "10078"}, 0, 0}, ModelCase{{"10072", "10079"}, 1, 0},
                    ModelCase{{"10079", "10071"}, 1, 1}),
    [](const auto& info) {
        std::string name;
        for (const auto& code : info.param.codes) name += (name.empty() ? "" : "_then_") + code;
        return "Model" + name;
    });

}  // namespace
}  // namespace vk::printer
