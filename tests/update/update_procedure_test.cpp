#include "update/update_procedure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/idle_monitor.h"
#include "fixtures/padded_image.h"
#include "fixtures/scripted_link.h"
#include "fixtures/scripted_operator.h"
#include "fixtures/virtual_clock.h"
#include "printer/reply_reader.h"

namespace vk::update {
namespace {

using test::Bytes;
using Events = std::vector<std::string>;
using Reply = std::optional<Bytes>;  // nullopt: the printer stays silent

const Bytes kAck{0x06, 0x00};
const Bytes kNak1{0x15, 0x01};
const Bytes kNak2{0x15, 0x02};
const Bytes kNak3{0x15, 0x03};
const Bytes kNak4{0x15, 0x04};
const Reply kSilence = std::nullopt;
const Bytes kLoneNak{0x15};
constexpr Millis kSplitPause{300};  // longer than the 150 ms that ends a chunk

// The second part of a reply that came in two chunks, `after` the first.
struct Trailing {
    Bytes bytes;
    Millis after = kSplitPause;
};
constexpr Millis kDrainWait{100};
constexpr Millis kEnterAnswerDelay{20};  // the one empty Drain wait before the version query

// How a press ended, as the operator's side recorded it.
const std::string kTryAgain = "refuse try again";
const std::string kSuccess = "verdict success";
const std::string kSampleRefused = "refuse sample images";
std::string TransferError(int number) {
    return "verdict error " + std::to_string(number);
}

std::string FrameLabel(const Bytes& f);

// A printer answers the loader command once it has taken it, never at the instant the write ends:
// what has come by then was on its way before.
Millis AnswerDelay(const Bytes& frame) {
    return FrameLabel(frame) == "enter" ? kEnterAnswerDelay : Millis{0};
}

// A short name for each frame on the line, so that a run reads as a list of words.
std::string FrameLabel(const Bytes& f) {
    if (f.size() == 2 && f[0] == 0x1B) {
        return f[1] == 0xC7 ? "version" : f[1] == 0xE5 ? "speed" : "identity";
    }
    if (!f.empty() && f[0] == 0x1C) return "enter";
    if (!f.empty() && f[0] == 0x02) return "H";
    if (f.size() > 3 && f[0] == 0x01) return "B" + std::to_string(f[1] << 8 | f[2]);
    if (!f.empty() && f[0] == 0x03) return "E";
    return "?";
}

// The scripted link, with what the procedure does to it written into the run's event list.
class LoggingLink final : public serial::ForwardingLink {
  public:
    LoggingLink(test::ScriptedLink& link, Events& events)
        : ForwardingLink(link), m_events(events) {}
    bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) override {
        return logOpen(name, baud, probeOnly) && inner().OpenPort(name, baud, probeOnly);
    }
    bool ClosePort() override {
        m_events.push_back("close");
        return inner().ClosePort();
    }
    bool SendFrame(const uint8_t* bytes, std::size_t length) override {
        const std::string label = FrameLabel(Bytes(bytes, bytes + length));
        m_events.push_back("tx " + label);
        if (label == throwOnSend) throw std::runtime_error("the write failed unexpectedly");
        return inner().SendFrame(bytes, length);
    }
    bool PurgePort() override {
        m_events.push_back("purge");
        return inner().PurgePort();
    }

    bool ReopenPort(const std::string& name, uint32_t baud) override {
        if (leadsElsewhere) {
            m_events.push_back("reopen refused: another device");
            m_problem = serial::PortProblem::LeadsElsewhere;
            return false;
        }
        m_problem = serial::PortProblem::None;
        return logOpen(name, baud, false) && inner().ReopenPort(name, baud);
    }
    serial::PortProblem LastOpenProblem() const override {
        return m_problem != serial::PortProblem::None ? m_problem : inner().LastOpenProblem();
    }
    bool PortLost() const override { return portLost; }

    bool leadsElsewhere = false;  // the name leads to another device by the reopen
    bool portLost = false;        // the device went away
    bool throwOnOpen = false;
    std::string throwOnSend;  // the label of a frame whose send throws
    int refusedOpens = 0;     // opens refused before one succeeds (the port briefly held)

  private:
    serial::PortProblem m_problem = serial::PortProblem::None;
    // False when this open is refused.
    bool logOpen(const std::string& name, uint32_t baud, bool probeOnly) {
        m_events.push_back("open " + name + " " + std::to_string(baud) +
                           (probeOnly ? " probe" : ""));
        if (throwOnOpen) throw std::runtime_error("no reader thread");
        if (refusedOpens > 0) {
            --refusedOpens;
            return false;
        }
        return true;
    }

    Events& m_events;
};

// The procedure's fixed waits, logged; the reply waits go through the link and are not.
test::WatchedClock LoggingClock(test::VirtualClock& clock, Events& events) {
    return test::WatchedClock(clock, [&events](Millis duration, const std::function<void()>& pass) {
        events.push_back("wait " + std::to_string(duration.count()));
        pass();
    });
}

// The operator: Yes to every question unless told otherwise; what it is shown goes into the run's
// event list.
class FakeUi final : public test::ScriptedOperator {
  public:
    explicit FakeUi(Events& events) : ScriptedOperator(&events) { portName = "COM5"; }
};

Bytes Pattern(std::size_t length, uint8_t seed) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What a printer answers to VersionQuery: its version at offset 1, its device data at offset 12.
Bytes VersionReplyOf(const printer::PrinterStateData& printer) {
    Bytes reply{'V'};
    reply.insert(reply.end(), printer.DetectedVersion.begin(),
                 printer.DetectedVersion.begin() + printer::kVersionSize);
    reply.insert(reply.end(), {'/', 'R', '/'});
    reply.insert(reply.end(), printer.DeviceData.begin(), printer.DeviceData.end());
    reply.insert(reply.end(), {'\r', '\n'});
    return reply;
}

class UpdateProcedureTest : public testing::Test {
  protected:
    void SetUp() override {
        scripted.startOpen("COM5", 9600);
        scripted.setResponder([this](const Bytes& frame, test::ScriptedLink& link) {
            if (const Reply reply = printerReply(frame)) link.reply(*reply, AnswerDelay(frame));
            // The rest of a reply that the printer sent in two parts, after a pause.
            const auto rest = trailing.find(FrameLabel(frame));
            if (rest != trailing.end()) {
                link.reply(rest->second.bytes, rest->second.after);
                trailing.erase(rest);
            }
        });
        state.PrinterIdentified = 1;
        setVersion("01.20.00");
        for (std::size_t i = 0; i < state.DeviceData.size(); ++i) {
            state.DeviceData[i] = static_cast<uint8_t>(0xA0 + i);
        }
        std::memcpy(state.ModelCode.data(), "10078", printer::kModelCodeSize + 1);
        versionReply = VersionReplyOf(state);  // the printer identified is the one on the line
        image0 = Pattern(3 * 1020, 0x10);      // three whole blocks
        image1 = Pattern(1020 + 17, 0x80);     // one block and 17 bytes
    }

    void setVersion(const char* version) {
        state.DetectedVersion.fill(0);
        std::memcpy(state.DetectedVersion.data(), version, std::strlen(version));
    }

    void run() {
        images[0] = {image0.data(), static_cast<uint32_t>(image0.size())};
        images[1] = {image1.data(), static_cast<uint32_t>(image1.size())};
        UpdateEnv env{link, timer, monitor, ui, state, frames, images, sampleImages, timer};
        RunUpdateProcedure(env);
    }

    // The scripted printer: its running firmware, then its loader.
    Reply printerReply(const Bytes& frame) {
        const std::string label = FrameLabel(frame);
        if (label == "version") return versionReply;
        if (label == "identity") return identityReply;
        if (label == "speed") return speedReply;
        if (label == "enter") return enterReply;
        if (label == "E") return endReply;
        auto& queue = label == "H" ? headerReplies : blockReplies;
        if (queue.empty()) return kAck;
        Reply reply = queue.front();
        queue.pop_front();
        return reply;
    }

    // The events from the first `from` on (all when absent).
    Events eventsFrom(const std::string& from) const {
        auto it = std::find(events.begin(), events.end(), from);
        return Events(it, events.end());
    }
    // The first `count` of them, padded with empty events when fewer happened.
    Events eventsFrom(const std::string& from, std::size_t count) const {
        Events run = eventsFrom(from);
        run.resize(count);
        return run;
    }
    // Only the frames sent to the loader, by label.
    std::vector<std::string> loaderFrames() const {
        std::vector<std::string> frames;
        for (const std::string& e : eventsFrom("switching")) {
            if (e.rfind("tx ", 0) == 0) frames.push_back(e.substr(3));
        }
        return frames;
    }
    const Bytes& sentFrame(const std::string& label, int occurrence = 0) const {
        for (const test::SentFrame& f : scripted.sent()) {
            if (FrameLabel(f.bytes) == label && occurrence-- == 0) return f.bytes;
        }
        static const Bytes kNone;
        ADD_FAILURE() << "no frame " << label;
        return kNone;
    }
    Millis sentAt(const std::string& label, int occurrence = 0) const {
        for (const test::SentFrame& f : scripted.sent()) {
            if (FrameLabel(f.bytes) == label && occurrence-- == 0) return f.at;
        }
        ADD_FAILURE() << "no frame " << label;
        return Millis{-1};
    }
    // How the press ended: its refusal or its verdict; empty when it ended on a No.
    std::string lastBoxText() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->rfind("refuse ", 0) == 0 || it->rfind("verdict ", 0) == 0) return *it;
        }
        return "";
    }
    int count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    Events events;
    test::VirtualClock clock;
    test::ScriptedLink scripted{clock};
    LoggingLink link{scripted, events};
    test::WatchedClock timer = LoggingClock(clock, events);
    printer::PrinterStateData state;
    printer::FrameBuffers frames;
    test::IdleMonitor monitor{state, &events};
    FakeUi ui{events};
    Bytes image0;
    Bytes image1;
    FirmwareImage images[2]{};
    bool sampleImages = false;

    Reply versionReply;
    Reply identityReply = Concat({{'I'}, {'1', '0', '0', '7', '8'}, {',', 'V', 'K', '\r'}});
    Reply speedReply = Bytes(16, 0x31);  // no fast-loader mark
    Reply enterReply = Bytes{0x06};
    Reply endReply = kAck;
    std::deque<Reply> headerReplies;  // ACK once they run out
    std::deque<Reply> blockReplies;
    std::map<std::string, Trailing> trailing;  // by frame label: a second chunk, kSplitPause later
};

TEST_F(UpdateProcedureTest, CleanRunDoesEveryStepInOrder) {
    state.ImageIndex = 1;  // two blocks
    run();
    const Events expected{"hold",           "ask confirmation", "tx version",
                          "tx speed",       "tx speed",         "stop",
                          "release",        "tx identity",      "lock",
                          "purge",          "tx enter",         "switching",
                          "close",          "open COM5 57600",  "wait 15000",
                          "purge",          "progress max 2",   "tx H",
                          "wait 2000",      "progress 0",       "tx B0",
                          "wait 250",       "progress 1",       "tx B1",
                          "wait 250",       "progress hide",    "tx E",
                          "verdict success"};
    EXPECT_EQ(events, expected);
}

TEST_F(UpdateProcedureTest, SendsExactFrames) {
    image0 = {0x61, 0x62, 0x63};  // "abc": one block
    for (std::size_t i = 0; i < state.DeviceData.size(); ++i) state.DeviceData[i] = 0;
    state.DeviceData[0] = 0x01;
    state.DeviceData[18] = 0x80;
    versionReply = VersionReplyOf(state);
    run();
    EXPECT_EQ(sentFrame("version"), (Bytes{0x1B, 0xC7}));
    EXPECT_EQ(sentFrame("speed"), (Bytes{0x1B, 0xE5}));
    EXPECT_EQ(sentFrame("enter"),
              Concat({{0x1C, 0x4D, 0xC7, 0x01}, Bytes(17, 0x00), {0x80, 0x96 ^ 0x01 ^ 0x80}}));
    EXPECT_EQ(sentFrame("H"), (Bytes{0x02, 0x00, 0x01, 0xF6, 0x2D}));
    EXPECT_EQ(sentFrame("B0"),
              Concat({{0x01, 0x00, 0x00, 0x61, 0x62, 0x63}, Bytes(1017, 0xFF), {0xD2}}));
    EXPECT_EQ(sentFrame("E"), (Bytes{0x03, 0x00, 0x00}));
}

class ImageSelection : public UpdateProcedureTest, public testing::WithParamInterface<int> {};

TEST_P(ImageSelection, SendsTheSelectedImageBlockByBlock) {
    state.ImageIndex = static_cast<uint8_t>(GetParam());
    run();
    const Bytes& image = GetParam() == 1 ? image1 : image0;
    const Bytes buffer = test::PaddedImage(image);
    const std::size_t blocks = buffer.size() / test::kPaddedBlockSize;
    unsigned sum = 0;
    for (uint8_t b : buffer) sum += b;
    EXPECT_EQ(sentFrame("H"),
              (Bytes{0x02, 0x00, uint8_t(blocks), uint8_t(sum >> 8 & 0xFF), uint8_t(sum & 0xFF)}));
    for (std::size_t i = 0; i < blocks; ++i) {
        const Bytes& block = sentFrame("B" + std::to_string(i));
        ASSERT_EQ(block.size(), 1024u);
        EXPECT_TRUE(std::equal(block.begin() + 3, block.end() - 1, buffer.begin() + i * 1020));
        uint8_t total = 0;
        for (uint8_t b : block) total = static_cast<uint8_t>(total + b);
        EXPECT_EQ(total, 0);
    }
}

// Any index but 1 selects image 0.
INSTANTIATE_TEST_SUITE_P(Update, ImageSelection, testing::Values(0, 1, 7));

// How the loader's replies to the header and the blocks steer the transfer (three blocks).
struct LoaderCase {
    std::string name;
    std::deque<Reply> header;
    std::deque<Reply> blocks;
    std::vector<std::string> frames;  // sent to the loader, by label
    std::string message;              // the last box
    std::map<std::string, Trailing> trailing = {};
    // The bar's positions in turn, where the case is about where the blocks go on from.
    std::vector<uint32_t> positions = {};
};
void PrintTo(const LoaderCase& c, std::ostream* os) {
    *os << c.name;
}

class LoaderReplies : public UpdateProcedureTest, public testing::WithParamInterface<LoaderCase> {};

TEST_P(LoaderReplies, SteerTheTransfer) {
    headerReplies = GetParam().header;
    blockReplies = GetParam().blocks;
    trailing = GetParam().trailing;
    run();
    EXPECT_EQ(loaderFrames(), GetParam().frames);
    EXPECT_EQ(lastBoxText(), GetParam().message);
    EXPECT_EQ(events.back(), GetParam().message) << "the verdict ends the run";
    EXPECT_EQ(ui.conclusions, 1);
    if (!GetParam().positions.empty()) {
        EXPECT_EQ(ui.positions, GetParam().positions);
    }
}

const std::vector<std::string> kAllFrames{"H", "B0", "B1", "B2", "E"};

const std::vector<std::string> kHeaderTwice{"H", "H", "B0", "B1", "B2", "E"};

INSTANTIATE_TEST_SUITE_P(
    Header, LoaderReplies,
    testing::Values(
        LoaderCase{"Ack", {kAck}, {}, kAllFrames, kSuccess},
        // Half an ACK whose second byte never came is no acceptance: sent again.
        LoaderCase{"LoneAckByteIsSentAgain", {Bytes{0x06}}, {}, kHeaderTwice, kSuccess},
        // The two bytes of an ACK in two pieces are one reply.
        LoaderCase{"SplitAckIsAck",
                   {Bytes{0x06}},
                   {},
                   kAllFrames,
                   kSuccess,
                   {{"H", {Bytes{0x00}, Millis{2300}}}}},
        LoaderCase{"AckSentTwiceAtOnceIsAck", {Concat({kAck, kAck})}, {}, kAllFrames, kSuccess},
        LoaderCase{"NoiseBeforeAckIsSentAgain",
                   {Concat({{0xA5, 0xA5}, kAck})},
                   {},
                   kHeaderTwice,
                   kSuccess},
        LoaderCase{"UnreadableFourTimesIsError4",
                   {Bytes{0x06}, Bytes{0x06}, Bytes{0x06}, Bytes{0x06}},
                   {},
                   {"H", "H", "H", "H"},
                   TransferError(4)},
        LoaderCase{"Nak1StartsBlocks", {kNak1}, {}, kAllFrames, kSuccess},
        LoaderCase{"Nak3StartsBlocks", {kNak3}, {}, kAllFrames, kSuccess},
        LoaderCase{"OtherReplyStartsBlocks", {Bytes{0x41, 0x42}}, {}, kAllFrames, kSuccess},
        LoaderCase{"Nak2SendsHeaderAgain",
                   {kNak2, kNak2, kAck},
                   {},
                   {"H", "H", "H", "B0", "B1", "B2", "E"},
                   kSuccess},
        LoaderCase{"Nak4IsError0", {kNak4}, {}, {"H"}, TransferError(0)},
        // After the header the reply is awaited 2000 ms late: its code comes later.
        LoaderCase{"SplitNak4IsError0",
                   {kLoneNak},
                   {},
                   {"H"},
                   TransferError(0),
                   {{"H", {Bytes{0x04}, Millis{2300}}}}},
        // Both pieces arrive within the blind 2000 ms: still one refusal.
        LoaderCase{"Nak4SplitWithinTheBlindWaitIsError0",
                   {kLoneNak},
                   {},
                   {"H"},
                   TransferError(0),
                   {{"H", {Bytes{0x04}, Millis{300}}}}},
        LoaderCase{"LoneNakIsNoReply", {kLoneNak}, {}, {"H"}, TransferError(4)},
        LoaderCase{"NakWithUnknownCodeIsNeverAcceptance",
                   {Bytes{0x15, 0x05}},
                   {},
                   {"H"},
                   TransferError(4)},
        LoaderCase{"SilenceIsError4", {kSilence}, {}, {"H"}, TransferError(4)}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Blocks, LoaderReplies,
    testing::Values(
        // Three unreadable replies in a row are sent again; the fourth reply is read.
        LoaderCase{"LoneAckBytesAreSentAgain",
                   {},
                   {Bytes{0x06}, Bytes{0x06}, Bytes{0x06}},
                   {"H", "B0", "B0", "B0", "B0", "B1", "B2", "E"},
                   kSuccess},
        LoaderCase{"UnreadableFourTimesIsError4",
                   {},
                   {kAck, Bytes{0x06}, Bytes{0x06}, Bytes{0x06}, Bytes{0x06}},
                   {"H", "B0", "B1", "B1", "B1", "B1"},
                   TransferError(4)},
        LoaderCase{"WholeOtherRepliesCountAsSent",
                   {},
                   {Bytes{0x41, 0x42}, Bytes{0x06, 0x01}, Bytes{0x07, 0x07}},
                   kAllFrames,
                   kSuccess},
        // Half a reply, or more bytes than a code, is no answer to read: the block goes again.
        LoaderCase{"HalfOrOverlongRepliesAreSentAgain",
                   {},
                   {Bytes{0x41}, kAck, Bytes{0x00, 0x06, 0x00}, Concat({kAck, kNak1})},
                   {"H", "B0", "B0", "B1", "B1", "B1", "B2", "E"},
                   kSuccess},
        LoaderCase{"SplitAckIsAck",
                   {},
                   {kAck, Bytes{0x06}},
                   kAllFrames,
                   kSuccess,
                   {{"B1", {Bytes{0x00}}}}},
        // Two bytes of noise that are no code are a reply only on a quiet line: the refusal that
        // follows them makes the block go again.
        LoaderCase{"NoiseBeforeARefusalIsNoAcceptance",
                   {},
                   {kAck, Bytes{0xA5, 0xA5}},
                   {"H", "B0", "B1", "B1", "B2", "E"},
                   kSuccess,
                   {{"B1", {kNak1}}}},
        // A refusal never counts as an accepted block, also when its code came apart from it.
        LoaderCase{"LoneNakOnLastBlockIsNoReply",
                   {},
                   {kAck, kAck, kLoneNak},
                   {"H", "B0", "B1", "B2"},
                   TransferError(4)},
        LoaderCase{"NakWithUnknownCodeIsNeverAcceptance",
                   {},
                   {kAck, Bytes{0x15, 0x05}},
                   {"H", "B0", "B1"},
                   TransferError(4)},
        LoaderCase{"SplitNak1OnLastBlockResends",
                   {},
                   {kAck, kAck, kLoneNak},
                   {"H", "B0", "B1", "B2", "B2", "E"},
                   kSuccess,
                   {{"B2", {Bytes{0x01}}}}},
        LoaderCase{"SplitNak4OnLastBlockIsError3",
                   {},
                   {kAck, kAck, kLoneNak},
                   {"H", "B0", "B1", "B2"},
                   TransferError(3),
                   {{"B2", {Bytes{0x04}}}}},
        // Refused past block 0, so that a resend and a start over from block 0 part ways.
        LoaderCase{"Nak1Resends",
                   {},
                   {kAck, kNak1, kAck},
                   {"H", "B0", "B1", "B1", "B2", "E"},
                   kSuccess,
                   {},
                   {0, 1, 2}},
        LoaderCase{"Nak2Resends",
                   {},
                   {kAck, kNak2, kNak2},
                   {"H", "B0", "B1", "B1", "B1", "B2", "E"},
                   kSuccess,
                   {},
                   {0, 1, 2}},
        LoaderCase{"Nak3Restarts",
                   {},
                   {kAck, kAck, kNak3},
                   {"H", "B0", "B1", "B2", "B0", "B1", "B2", "E"},
                   kSuccess},
        LoaderCase{"Nak4OnFirstBlockIsError3", {}, {kNak4}, {"H", "B0"}, TransferError(3)},
        LoaderCase{"Nak1ThenNak4IsError1", {}, {kNak1, kNak4}, {"H", "B0", "B0"}, TransferError(1)},
        LoaderCase{"Nak2ThenNak4IsError2", {}, {kNak2, kNak4}, {"H", "B0", "B0"}, TransferError(2)},
        LoaderCase{"Nak3ThenNak4IsError3", {}, {kNak3, kNak4}, {"H", "B0", "B0"}, TransferError(3)},
        LoaderCase{
            "AckClearsNak1", {}, {kNak1, kAck, kNak4}, {"H", "B0", "B0", "B1"}, TransferError(3)},
        LoaderCase{"OtherReplyKeepsNak1",
                   {},
                   {kNak1, Bytes{0x41, 0x42}, kNak4},
                   {"H", "B0", "B0", "B1"},
                   TransferError(1)},
        LoaderCase{"UnreadableReplyKeepsNak1",
                   {},
                   {kNak1, Bytes{0x41}, kNak4},
                   {"H", "B0", "B0", "B0"},
                   TransferError(1)},
        LoaderCase{"Nak3ThenNak2ThenNak4IsError2",
                   {},
                   {kAck, kNak3, kNak2, kNak4},
                   {"H", "B0", "B1", "B0", "B0"},
                   TransferError(2)},
        LoaderCase{"SilenceIsError4", {}, {kAck, kSilence}, {"H", "B0", "B1"}, TransferError(4)},
        LoaderCase{"SilenceAfterNak1IsError4",
                   {},
                   {kNak1, kSilence},
                   {"H", "B0", "B0"},
                   TransferError(4)}),
    [](const auto& info) { return info.param.name; });

// The loader's answer to TransferEnd: its refusal (count or sum did not match) is no success.
struct EndCase {
    std::string name;
    Reply reply;
    std::map<std::string, Trailing> trailing;
    std::string message;
};
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndReplies : public UpdateProcedureTest, public testing::WithParamInterface<EndCase> {};

TEST_P(EndReplies, DecideTheVerdict) {
    endReply = GetParam().reply;
    trailing = GetParam().trailing;
    run();
    EXPECT_EQ(loaderFrames(), kAllFrames);
    EXPECT_EQ(lastBoxText(), GetParam().message);
    EXPECT_EQ(events.back(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    End, EndReplies,
    testing::Values(EndCase{"Ack", kAck, {}, kSuccess}, EndCase{"Silence", kSilence, {}, kSuccess},
                    EndCase{"OtherReply", Bytes{0x41, 0x42}, {}, kSuccess},
                    EndCase{"Nak4IsError5", kNak4, {}, TransferError(5)},
                    EndCase{"Nak1IsError5", kNak1, {}, TransferError(5)},
                    EndCase{
                        "SplitNak4IsError5", kLoneNak, {{"E", {Bytes{0x04}}}}, TransferError(5)},
                    EndCase{"LoneNakIsError5", kLoneNak, {}, TransferError(5)}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateProcedureTest, ErrorExitSendsNothingMoreAndEndsAfterTheMessage) {
    blockReplies = {kAck, kNak4};
    run();
    const Events expected{"progress 1", "tx B1", "wait 250", "verdict error 3"};
    EXPECT_EQ(eventsFrom("progress 1"), expected);
}

// An adapter that stops taking data in the middle of the blocks: the verdict comes (no reply, error
// 4) with the reason in the record, and the printer is told to stay in its loader.
TEST_F(UpdateProcedureTest, AWriteThatDoesNotCompleteEndsInAVerdictWithItsReason) {
    scripted.writeStalls = [](const Bytes& frame) { return FrameLabel(frame) == "B2"; };
    run();
    EXPECT_EQ(lastBoxText(), TransferError(4));
    const auto noted = [&](const std::string& text) {
        return std::find_if(ui.notes.begin(), ui.notes.end(), [&](const std::string& n) {
                   return n.find(text) != n.npos;
               }) != ui.notes.end();
    };
    EXPECT_TRUE(noted("block 2: the adapter stopped taking data"));
    EXPECT_TRUE(noted("block 2: no reply within 6000 ms: transfer error 4"));
    EXPECT_EQ(scripted.countSent(0x01), 2);  // blocks 0 and 1; nothing after the stalled one
}

TEST_F(UpdateProcedureTest, ResendRepeatsTheFrameWithoutMovingTheBar) {
    blockReplies = {kAck, kNak1, kNak2, kAck};
    run();
    const Events expected{"progress 1", "tx B1", "wait 250", "wait 500",
                          "purge",      "tx B1", "wait 250", "wait 500",
                          "purge",      "tx B1", "wait 250", "progress 2"};
    EXPECT_EQ(eventsFrom("progress 1", expected.size()), expected);
    EXPECT_EQ(sentFrame("B1", 1), sentFrame("B1", 0));
    EXPECT_EQ(sentFrame("B1", 2), sentFrame("B1", 0));
    EXPECT_EQ(ui.positions, (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(UpdateProcedureTest, RestartGoesBackToBlockZeroAfter15Seconds) {
    blockReplies = {kAck, kAck, kNak3};
    run();
    const Events expected{"tx B2", "wait 250", "wait 15000", "purge", "progress 0", "tx B0"};
    EXPECT_EQ(eventsFrom("tx B2", expected.size()), expected);
    EXPECT_EQ(sentAt("B0", 1) - sentAt("B2", 0), Millis{250 + 15000});
    EXPECT_EQ(sentFrame("B0", 1), sentFrame("B0", 0));
    EXPECT_EQ(ui.positions, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2}));
}

TEST_F(UpdateProcedureTest, HeaderNak2WaitsPurgesAndSendsTheSameHeaderAgain) {
    headerReplies = {kNak2};
    run();
    const Events expected{"tx H", "wait 2000", "wait 250",  "purge",
                          "tx H", "wait 2000", "progress 0"};
    EXPECT_EQ(eventsFrom("tx H", expected.size()), expected);
    EXPECT_EQ(sentAt("H", 1) - sentAt("H", 0), Millis{2000 + 250});
    EXPECT_EQ(sentAt("B0") - sentAt("H", 1), Millis{2000});
    EXPECT_EQ(sentFrame("H", 1), sentFrame("H", 0));
}

// An unanswered TransferEnd still ends in success, after the same time as an answered one.
class StockRun : public UpdateProcedureTest, public testing::WithParamInterface<bool> {};

TEST_P(StockRun, Spends59750MsInFixedWaits) {
    const bool endAnswered = GetParam();
    image0 = Pattern(174268, 0x33);
    endReply = endAnswered ? Reply{kAck} : kSilence;
    run();
    // Besides the fixed waits: the drain before the version query, the quiet pause that ends
    // each of the four replies of the running firmware (the version, the speed twice, the
    // identity), the quiet line before each speed query, the identity query and the loader
    // command, the loader's answer, and TransferEnd's whole wait with the lag of a refusal begun
    // within it, answered or not (its verdict is all the loader says then).
    EXPECT_EQ(clock.elapsed(), Millis{59750 + 6000} + kDrainWait + 4 * printer::kReplyTailWait +
                                   4 * printer::kQuietBeforeDecisiveCommand + kEnterAnswerDelay +
                                   printer::kReplyTailWait);
    EXPECT_EQ(lastBoxText(), kSuccess);
    EXPECT_EQ(sentFrame("H")[2], 0xAB);  // 171 blocks
    EXPECT_EQ(scripted.countSent(0x01), 171);
    ASSERT_EQ(ui.positions.size(), 171u);
    EXPECT_EQ(ui.positions.back(), 170u);  // the bar never shows its maximum
}

INSTANTIATE_TEST_SUITE_P(Update, StockRun, testing::Bool());

TEST_F(UpdateProcedureTest, ZeroLengthImageAnnouncesNoBlocks) {
    image0.clear();
    run();
    EXPECT_EQ(sentFrame("H"), (Bytes{0x02, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(loaderFrames(), (std::vector<std::string>{"H", "E"}));
    EXPECT_EQ(count("progress max 0"), 1);
    EXPECT_TRUE(ui.positions.empty());
    EXPECT_EQ(lastBoxText(), kSuccess);
}

struct SpeedCase {
    std::string name;
    Reply speed;
    uint32_t baud;
};
void PrintTo(const SpeedCase& c, std::ostream* os) {
    *os << c.name;
}

class LoaderSpeed : public UpdateProcedureTest, public testing::WithParamInterface<SpeedCase> {};

TEST_P(LoaderSpeed, ReopensAtTheLoadersSpeedOnThePortOfTheList) {
    ui.portName = "COM7";
    speedReply = GetParam().speed;
    run();
    EXPECT_EQ(eventsFrom("switching").at(1), "close");
    ASSERT_EQ(scripted.opens().size(), 1u);
    EXPECT_EQ(scripted.opens()[0].name, "COM7");
    EXPECT_EQ(scripted.opens()[0].baud, GetParam().baud);
    EXPECT_EQ(lastBoxText(), kSuccess);
}

Bytes SpeedReply(std::size_t length, uint8_t fill, std::optional<uint8_t> atMark) {
    Bytes reply(length, fill);
    if (atMark) reply.at(10) = *atMark;
    return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Update, LoaderSpeed,
    testing::Values(SpeedCase{"Mark", SpeedReply(11, 0x00, 0x32), 115200},
                    SpeedCase{"MarkInLongReply", SpeedReply(40, 0x00, 0x32), 115200},
                    SpeedCase{"OtherByteAtMark", SpeedReply(16, 0x32, 0x31), 57600}),
    [](const auto& info) { return info.param.name; });

// The warnings and the confirmation, with No to the last question asked: nothing is sent.
struct QuestionCase {
    std::string name;
    bool conversion;
    std::string version;
    std::vector<std::string> asked;  // "battery", "conversion", "version", "confirmation"
    bool onBattery = false;
};
void PrintTo(const QuestionCase& c, std::ostream* os) {
    *os << c.name;
}

class Questions : public UpdateProcedureTest, public testing::WithParamInterface<QuestionCase> {};

TEST_P(Questions, AreTheRightOnesAndNoSendsNothing) {
    state.ConversionRequired = GetParam().conversion ? 1 : 0;
    setVersion(GetParam().version.c_str());
    ui.onBattery = GetParam().onBattery;
    ui.answers = std::deque<bool>(GetParam().asked.size() - 1, true);
    ui.answers.push_back(false);
    run();

    Events expected{"hold"};
    for (const std::string& question : GetParam().asked) expected.push_back("ask " + question);
    expected.push_back("release");
    EXPECT_EQ(events, expected);  // nothing sent, nothing purged, the monitor left running
}

INSTANTIATE_TEST_SUITE_P(
    Update, Questions,
    testing::Values(
        QuestionCase{"OlderVersionNoOnConfirm", false, "01.21.05", {"confirmation"}},
        QuestionCase{"OlderMinorNoOnConfirm", false, "01.20.99", {"confirmation"}},
        QuestionCase{"EqualVersionNoOnWarning", false, "01.21.06", {"version"}},
        QuestionCase{"EqualVersionNoOnConfirm", false, "01.21.06", {"version", "confirmation"}},
        QuestionCase{"GreaterVersion", false, "01.21.07", {"version"}},
        QuestionCase{"FiveNinesCountAsGreater", false, "99999", {"version", "confirmation"}},
        // Bytes compare unsigned: a byte of 0x80 or above is greater than any digit.
        QuestionCase{"HighByteCountsAsGreater",
                     false,
                     "\x80"
                     "1.20.00",
                     {"version"}},
        QuestionCase{"ConversionNoOnWarning", true, "01.20.00", {"conversion"}},
        QuestionCase{"ConversionAtTargetVersion", true, "01.21.06", {"conversion", "confirmation"}},
        QuestionCase{"ConversionAboveTargetVersion", true, "02.00.00", {"conversion"}},
        // On battery the first question is whether to go on at all.
        QuestionCase{"OnBatteryNoToTheBatteryWarning", false, "01.20.00", {"battery"}, true},
        QuestionCase{"OnBatteryThenConversion",
                     true,
                     "01.20.00",
                     {"battery", "conversion", "confirmation"},
                     true}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateProcedureTest, SilentPrinterBeforeTheMonitorStopsLeavesEverythingAsItWas) {
    versionReply = kSilence;
    run();
    EXPECT_EQ(events,
              (Events{"hold", "ask confirmation", "tx version", "refuse try again", "release"}));
}

// A monitor watches the line again after a "Tente novamente!" at the loader command, so a second
// press finds the printer identified afresh (or a disabled button that says why).
TEST_F(UpdateProcedureTest, SilentPrinterAtTheLoaderCommandStartsTheMonitorAgain) {
    enterReply = kSilence;
    run();
    EXPECT_EQ(eventsFrom("stop"),
              (Events{"stop", "release", "tx identity", "lock", "purge", "tx enter", "unlock",
                      "refuse try again, the loader command unanswered", "start"}));
    EXPECT_TRUE(scripted.opens().empty());
    EXPECT_EQ(scripted.baud(), 9600u);

    events.clear();
    enterReply = Bytes{0x06};
    run();
    EXPECT_EQ(events.front(), "hold");
    EXPECT_EQ(events.back(), kSuccess);
}

// The loader is opened at the speed the speed reply names: a reply that is not whole in its wait,
// or none, names none, and the printer is not handed over.
struct SpeedFailureCase {
    std::string name;
    Reply speed;
    std::map<std::string, Trailing> trailing;
};
void PrintTo(const SpeedFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SpeedNotRead : public UpdateProcedureTest,
                     public testing::WithParamInterface<SpeedFailureCase> {};

TEST_P(SpeedNotRead, StopsBeforeTheLoaderCommand) {
    speedReply = GetParam().speed;
    trailing = GetParam().trailing;
    run();
    EXPECT_EQ(lastBoxText(), kTryAgain);
    EXPECT_EQ(scripted.countSent(0x1C), 0) << "no command that enters the loader";
    EXPECT_EQ(count("stop"), 0) << "the monitor goes on watching the line";
    EXPECT_EQ(events.back(), "release");
}

INSTANTIATE_TEST_SUITE_P(
    Update, SpeedNotRead,
    testing::Values(SpeedFailureCase{"Silence", kSilence, {}},
                    SpeedFailureCase{
                        "ShortReplyNeverCompleted", SpeedReply(10, 0x32, std::nullopt), {}},
                    // The whole reply after the 6000 ms wait: it answers nothing any more.
                    SpeedFailureCase{"WholeReplyAfterTheWait",
                                     kSilence,
                                     {{"speed", {SpeedReply(13, 0x31, 0x32), Millis{6300}}}}},
                    // The rest comes after the 6000 ms wait: too late to be the answer.
                    SpeedFailureCase{"RestAfterTheWait",
                                     SpeedReply(10, 0x31, std::nullopt),
                                     {{"speed", {Bytes{0x32, 0x0D}, Millis{6300}}}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateProcedureTest, WorksFromTheStateTheHeldIdentificationLeft) {
    // The press came while an identification ran; it ends inside the hold with another printer.
    monitor.onHold = [this] {
        state.ConversionRequired = 1;
        state.ImageIndex = 1;
        state.DeviceData.fill(0x5A);
    };
    printer::PrinterStateData other;
    other.DetectedVersion = state.DetectedVersion;
    other.DeviceData.fill(0x5A);
    versionReply = VersionReplyOf(other);
    run();
    EXPECT_EQ(events.front(), "hold");
    ASSERT_GE(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0], Question::ConversionWarning);
    EXPECT_EQ(sentFrame("enter")[3], 0x5A);
    EXPECT_EQ(sentFrame("H")[2], 2);  // image 1: two blocks
    EXPECT_EQ(count("hold"), 1);
    EXPECT_EQ(count("release"), 1);
}

TEST_F(UpdateProcedureTest, IdentificationLostDuringTheHoldEndsThePressQuietly) {
    monitor.onHold = [this] { state.PrinterIdentified = 0; };
    run();
    EXPECT_EQ(events, (Events{"hold", "release"}));
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_TRUE(ui.refusals.empty());
}

TEST_F(UpdateProcedureTest, SampleBuildRefusesARealPort) {
    sampleImages = true;
    scripted.pseudoTerminal = false;
    run();
    EXPECT_EQ(events, (Events{"hold", "ask confirmation", "refuse sample images", "release"}));
    EXPECT_EQ(lastBoxText(), kSampleRefused);
    EXPECT_TRUE(scripted.sent().empty());
}

// A sample build may write an emulator on a pseudo-terminal; a build with real images any port.
class SampleCheck : public UpdateProcedureTest,
                    public testing::WithParamInterface<std::pair<bool, bool>> {};

TEST_P(SampleCheck, LetsTheUpdateRun) {
    std::tie(sampleImages, scripted.pseudoTerminal) = GetParam();
    run();
    EXPECT_EQ(lastBoxText(), kSuccess);
}

INSTANTIATE_TEST_SUITE_P(Update, SampleCheck,
                         testing::Values(std::pair{true, true}, std::pair{false, false}));

}  // namespace
}  // namespace vk::update

namespace vk::update {
namespace {

// The printer on the line is not the one identified: nothing past the version query goes out.

TEST_F(UpdateProcedureTest, PrinterGoneDuringTheLastQuestionEndsThePressQuietly) {
    // The line drops while the confirmation is open; the monitor clears the flag and shows why.
    ui.onQuestion = [this](Question) { state.PrinterIdentified = 0; };
    run();
    EXPECT_EQ(events, (Events{"hold", "ask confirmation", "release"}));
    EXPECT_TRUE(scripted.sent().empty());
}

struct OtherPrinterCase {
    std::string name;
    std::string version;  // what the printer on the line answers
    uint8_t deviceByte;   // its device data, all of them this byte
};
void PrintTo(const OtherPrinterCase& c, std::ostream* os) {
    *os << c.name;
}

class OtherPrinter : public UpdateProcedureTest,
                     public testing::WithParamInterface<OtherPrinterCase> {};

TEST_P(OtherPrinter, IsForgottenAndNothingMoreIsSent) {
    printer::PrinterStateData onTheLine;
    std::memcpy(onTheLine.DetectedVersion.data(), GetParam().version.data(),
                GetParam().version.size());
    onTheLine.DeviceData.fill(GetParam().deviceByte);
    versionReply = VersionReplyOf(onTheLine);
    run();
    EXPECT_EQ(eventsFrom("tx version"),
              (Events{"tx version", "forget", "refuse try again", "release"}));
    EXPECT_EQ(lastBoxText(), kTryAgain);
    EXPECT_EQ(state.PrinterIdentified.load(), 0);
    EXPECT_EQ(scripted.sent().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Update, OtherPrinter,
                         testing::Values(OtherPrinterCase{"OtherDeviceData", "01.20.00", 0x5A},
                                         OtherPrinterCase{"OtherVersion", "01.20.01", 0xA0}),
                         [](const auto& info) { return info.param.name; });

TEST_F(UpdateProcedureTest, IdentifiedWithFiveNinesIsCheckedAgainstItsRealAnswer) {
    setVersion("99999");
    state.DeviceData.fill(0);
    printer::PrinterStateData onTheLine;
    std::memcpy(onTheLine.DetectedVersion.data(), "01.20.00", 8);
    versionReply = VersionReplyOf(onTheLine);
    run();
    EXPECT_EQ(count("forget"), 1);
    EXPECT_EQ(scripted.countSent(0x1C), 0);  // no EnterUpdateCommand with zero device data
}

// The printer answers the first press's version query after the 6000 ms wait; the operator
// presses again. The late answer must not shift every later reply by one (the loader's speed read
// from a version reply, the loader's acceptance from the speed reply).
TEST_F(UpdateProcedureTest, LateVersionReplyDoesNotDerailTheRetry) {
    const Bytes fastSpeed = SpeedReply(16, 0x31, 0x32);
    const Bytes version = *versionReply;
    int versionQueries = 0;
    Millis printerFreeAt{0};
    scripted.setResponder([&](const Bytes& frame, test::ScriptedLink& link) {
        // The printer answers one frame after the other, 170 ms each.
        printerFreeAt = std::max(printerFreeAt, clock.now()) + Millis{170};
        const std::string label = FrameLabel(frame);
        if (label == "version") {
            link.reply(version,
                       (++versionQueries == 1 ? Millis{7000} : printerFreeAt - clock.now()));
        } else if (label == "speed") {
            link.reply(fastSpeed, printerFreeAt - clock.now());
        } else if (const Reply reply = printerReply(frame)) {
            link.reply(*reply, AnswerDelay(frame));
        }
    });
    run();
    ASSERT_EQ(lastBoxText(), kTryAgain);
    clock.sleep(Millis{3000});  // the operator reads the box and presses again

    events.clear();
    run();
    EXPECT_EQ(lastBoxText(), kSuccess);
    ASSERT_EQ(scripted.opens().size(), 1u);
}

// A line that streams without a pause when the operator presses (the printer gone, something
// else talking): the stale chunks are not taken for ever, the version reply is then the stream's,
// and nothing more is sent.
TEST_F(UpdateProcedureTest, AStreamingLineEndsAtTheVersionCheckInsteadOfHoldingTheWindow) {
    scripted.setResponder([](const Bytes&, test::ScriptedLink&) {});
    for (Millis at{0}; at < Millis{600000}; at += Millis{50}) scripted.reply(Bytes(40, 0x55), at);
    run();
    EXPECT_EQ(lastBoxText(), kTryAgain);
    EXPECT_LT(clock.now(), Millis{60000});
    EXPECT_EQ(scripted.countSent(0x1B, 0xE5), 0);  // no loader speed asked, no loader command
}

// Asked to end before the printer is handed to its loader, the procedure leaves it alone.
TEST_F(UpdateProcedureTest, AnExitAskedForBeforeTheLoaderCommandSendsItNot) {
    ui.onQuestion = [this](Question) { ui.exitRequested = true; };
    run();
    EXPECT_EQ(events, (Events{"hold", "ask confirmation", "tx version", "tx speed", "tx speed",
                              "release"}));
}

// Once the printer is in its loader, no way out leads back to the idle window.
TEST_F(UpdateProcedureTest, ExceptionAfterThePointOfNoReturnEndsTheProgram) {
    link.throwOnOpen = true;
    run();
    EXPECT_EQ(eventsFrom("switching"), (Events{"switching", "close", "open COM5 57600",
                                               "verdict aborted: no reader thread"}));
    EXPECT_EQ(count("unlock"), 0);
}

}  // namespace
}  // namespace vk::update

namespace vk::update {
namespace {

// Each reply answers the frame sent just before it, however the line delivers it.

TEST_F(UpdateProcedureTest, AVersionReplyInTwoPiecesIsReadWholeAndTheLoaderOpensAtItsSpeed) {
    speedReply = SpeedReply(13, 0x31, 0x32);  // 115200
    const Bytes whole = *versionReply;
    versionReply = Bytes(whole.begin(), whole.begin() + 16);
    trailing["version"] = {Bytes(whole.begin() + 16, whole.end())};
    run();
    EXPECT_EQ(count("forget"), 0);
    ASSERT_EQ(scripted.opens().size(), 1u);
    EXPECT_EQ(lastBoxText(), kSuccess);
}

// A repeated answer to the last block, still on its way when TransferEnd goes out, must not be
// read as the loader's acceptance of the image.
TEST_F(UpdateProcedureTest, ARepeatedLastAckDoesNotHideTheRefusalOfTheEnd) {
    trailing["B2"] = {kAck};  // the last block's ACK again, 300 ms later
    scripted.setResponder([this](const Bytes& frame, test::ScriptedLink& link) {
        const std::string label = FrameLabel(frame);
        if (label == "E") {
            link.reply(kNak4, Millis{400});  // a loader that takes its time over the image
        } else if (const Reply reply = printerReply(frame)) {
            link.reply(*reply, AnswerDelay(frame));
        }
        const auto rest = trailing.find(label);
        if (rest != trailing.end()) link.reply(rest->second.bytes, rest->second.after);
    });
    run();
    EXPECT_EQ(lastBoxText(), TransferError(5));
    EXPECT_EQ(ui.transferError(), 5);
}

TEST_F(UpdateProcedureTest, AReplyLateForItsBlockIsNotTakenForTheNextBlocksReply) {
    // B0's ACK comes twice, the second time 300 ms late; B1 is refused once (NAK1) and must be
    // sent again, whatever came before its reply.
    blockReplies = {kAck, kNak1, kAck, kAck};
    trailing["B0"] = {kAck};
    run();
    EXPECT_EQ(loaderFrames(), (std::vector<std::string>{"H", "B0", "B1", "B1", "B2", "E"}));
    EXPECT_EQ(lastBoxText(), kSuccess);
}

// The device data are compared whole: a printer that differs in the last byte only is another.
TEST_F(UpdateProcedureTest, DeviceDataThatDifferOnlyInTheLastByteAreAnotherPrinter) {
    printer::PrinterStateData onTheLine;
    onTheLine.DetectedVersion = state.DetectedVersion;
    onTheLine.DeviceData = state.DeviceData;
    onTheLine.DeviceData.back() ^= 0x01;
    versionReply = VersionReplyOf(onTheLine);
    run();
    EXPECT_EQ(count("forget"), 1);
    EXPECT_EQ(lastBoxText(), kTryAgain);
    EXPECT_EQ(scripted.countSent(0x1C), 0);
}

// After the monitor is stopped, nothing watches the line: a drop it saw while the loader's speed
// was asked, or a port that cannot run at the loader's speed, stops the update there, and a
// monitor watches the line again.
TEST_F(UpdateProcedureTest, APrinterLostDuringTheSpeedQueryIsNotHandedToItsLoader) {
    scripted.setResponder([this](const Bytes& frame, test::ScriptedLink& link) {
        if (FrameLabel(frame) == "speed") state.PrinterIdentified = 0;  // the held monitor saw it
        if (const Reply reply = printerReply(frame)) link.reply(*reply, AnswerDelay(frame));
    });
    run();
    EXPECT_EQ(lastBoxText(), kTryAgain);
    EXPECT_EQ(scripted.countSent(0x1C), 0);
    EXPECT_EQ(eventsFrom("stop"), (Events{"stop", "release", "refuse try again", "start"}));
}

struct SpeedRefusalCase {
    const char* name;
    bool bluetoothLink;  // the far end keeps its own speed
    bool speedRefused;   // the driver refuses the loader's speed
    update::Refusal told;
    const char* noted;
};

// A port whose speed cannot reach the loader stops before the loader command, with a reason of its
// own (another press on the same port cannot help); a Bluetooth link is told apart even where its
// driver takes any speed.
TEST_F(UpdateProcedureTest, APortThatCannotRunAtTheLoadersSpeedStopsBeforeTheLoaderCommand) {
    const SpeedRefusalCase cases[] = {
        {"speed refused", false, true, update::Refusal::PortSpeed,
         "the port cannot run at the loader's 115200 bit/s"},
        {"Bluetooth link", true, false, update::Refusal::BridgeSpeed, "Bluetooth link"},
        {"Bluetooth link, speed refused too", true, true, update::Refusal::BridgeSpeed,
         "Bluetooth link"},
    };
    for (const auto& c : cases) {
        events.clear();
        ui.notes.clear();
        scripted.ClosePort();
        scripted.startOpen("COM5", 9600);
        speedReply = SpeedReply(13, 0x31, 0x32);  // 115200
        scripted.unsupportedBauds.clear();
        if (c.speedRefused) scripted.unsupportedBauds = {115200};
        scripted.bluetoothLink = c.bluetoothLink;
        run();
        EXPECT_EQ(lastBoxText(), "refuse " + test::RefusalName(c.told)) << c.name;
        EXPECT_EQ(scripted.countSent(0x1C), 0) << c.name;
        EXPECT_EQ(eventsFrom("stop"),
                  (Events{"stop", "release", "refuse " + test::RefusalName(c.told), "start"}))
            << c.name;
        EXPECT_NE(std::find_if(ui.notes.begin(), ui.notes.end(),
                               [&](const std::string& n) { return n.find(c.noted) != n.npos; }),
                  ui.notes.end())
            << c.name;
    }
}

// The port taken for a moment between the close and the reopen at the loader's speed (a driver
// finishing its close, a program polling ports) is waited for; for good, it is error 4.
TEST_F(UpdateProcedureTest, TheReopenAtTheLoadersSpeedIsTriedAgainForAWhile) {
    link.refusedOpens = 5;
    run();
    EXPECT_EQ(count("open COM5 57600"), 6);
    EXPECT_EQ(lastBoxText(), kSuccess);

    events.clear();
    link.refusedOpens = 1000;
    scripted.ClosePort();
    scripted.startOpen("COM5", 9600);
    run();
    EXPECT_EQ(lastBoxText(), TransferError(4));
    EXPECT_EQ(count("open COM5 57600"), 21);  // every 100 ms for 2000 ms
}

// Once the printer is in its loader an exception anywhere in the transfer ends the program with
// the window still locked, as an error does.
class ExceptionInTheTransfer : public UpdateProcedureTest,
                               public testing::WithParamInterface<std::string> {};

TEST_P(ExceptionInTheTransfer, EndsTheProgramLocked) {
    link.throwOnSend = GetParam();
    run();
    EXPECT_EQ(lastBoxText(), "verdict aborted: the write failed unexpectedly");
    EXPECT_EQ(count("unlock"), 0);
    EXPECT_EQ(events.back(), lastBoxText());
}

INSTANTIATE_TEST_SUITE_P(Update, ExceptionInTheTransfer, testing::Values("H", "B1", "E"));

}  // namespace
}  // namespace vk::update

namespace vk::update {
namespace {

const std::string kLoaderUnanswered = "refuse try again, the loader command unanswered";

bool Noted(const std::vector<std::string>& notes, const std::string& part) {
    return std::any_of(notes.begin(), notes.end(),
                       [&](const std::string& n) { return n.find(part) != n.npos; });
}

// The loader's speed is taken only from two speed replies alike byte for byte; one more may settle
// a disagreement; replies that name different speeds, or a copy of the version reply, leave the
// speed unknown and nothing is sent past the queries.
struct SpeedAnswersCase {
    const char* name;
    std::vector<Bytes> replies;          // to the speed queries in turn
    std::optional<uint32_t> loaderBaud;  // nothing: "Tente novamente!", no loader command
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const SpeedAnswersCase& c, std::ostream* os) {
    *os << c.name;
}

class SpeedAnswers : public UpdateProcedureTest,
                     public testing::WithParamInterface<SpeedAnswersCase> {};

TEST_P(SpeedAnswers, DecideTheLoadersSpeedOrNothing) {
    std::deque<Bytes> replies(GetParam().replies.begin(), GetParam().replies.end());
    if (replies.empty()) replies.push_back(*versionReply);  // the version reply once more
    scripted.setResponder([&](const Bytes& frame, test::ScriptedLink& link) {
        const std::string label = FrameLabel(frame);
        if (label == "speed") {
            if (!replies.empty()) {
                link.reply(replies.front());
                replies.pop_front();
            }
        } else if (const Reply reply = printerReply(frame)) {
            link.reply(*reply, AnswerDelay(frame));
        }
    });
    run();
    if (!GetParam().loaderBaud) {
        EXPECT_EQ(lastBoxText(), kTryAgain);
        EXPECT_EQ(scripted.countSent(0x1C), 0);
        EXPECT_TRUE(scripted.opens().empty());
        return;
    }
    EXPECT_EQ(lastBoxText(), kSuccess);
    ASSERT_EQ(scripted.opens().size(), 1u);
    EXPECT_EQ(scripted.opens()[0].baud, *GetParam().loaderBaud);
}

const Bytes kFast = SpeedReply(13, 0x31, 0x32);
const Bytes kFastOther = SpeedReply(14, 0x31, 0x32);
const Bytes kSlow = SpeedReply(13, 0x31, 0x31);

INSTANTIATE_TEST_SUITE_P(
    Update, SpeedAnswers,
    testing::Values(SpeedAnswersCase{"TwoAlike", {kFast, kFast}, 115200},
                    SpeedAnswersCase{"ThirdSettles", {kFast, kFastOther, kFast}, 115200},
                    SpeedAnswersCase{"ThreeUnlike",
                                     {kFast, kFastOther, SpeedReply(15, 0x31, 0x32)},
                                     std::nullopt},
                    SpeedAnswersCase{"DifferentSpeeds", {kSlow, kFast, kFast}, std::nullopt},
                    SpeedAnswersCase{"OnlyOneAnswer", {kFast}, std::nullopt},
                    SpeedAnswersCase{"CopyOfTheVersionReply", {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A speed reply that comes so late that its wait ends before the line could show it over has no
// quiet line after it: no speed to trust.
TEST_F(UpdateProcedureTest, ASpeedReplyAtTheEndOfItsWaitIsNoSpeed) {
    scripted.setResponder([this](const Bytes& frame, test::ScriptedLink& link) {
        if (FrameLabel(frame) == "speed") {
            link.reply(kFast, Millis{5800});
        } else if (const Reply reply = printerReply(frame)) {
            link.reply(*reply, AnswerDelay(frame));
        }
    });
    run();
    EXPECT_EQ(lastBoxText(), kTryAgain);
    EXPECT_EQ(scripted.countSent(0x1C), 0);
    EXPECT_TRUE(Noted(ui.notes, "was not followed by a quiet line"));
}

// With the monitor stopped the model is asked once more: another model on the line gets nothing.
TEST_F(UpdateProcedureTest, AnotherModelAtTheLastIdentityQueryGetsNoLoaderCommand) {
    identityReply = Concat({{'I'}, {'1', '0', '0', '7', '9'}, {',', 'V', 'K', '\r'}});
    run();
    EXPECT_EQ(lastBoxText(), kTryAgain);
    EXPECT_EQ(scripted.countSent(0x1C), 0);
    EXPECT_EQ(count("forget"), 1);
    EXPECT_EQ(count("start"), 1);  // a monitor identifies the printer afresh
}

// On a wire, a byte already received when the loader command's write is over was on its way
// before it: no answer. The printer ignored the command, so the operator is told it may be in its
// loader (it is not), never that it accepted; nothing is reopened.
TEST_F(UpdateProcedureTest, AByteThatCameBeforeTheLoaderCommandIsNoAnswerToIt) {
    scripted.pseudoTerminal = false;
    scripted.setResponder([this](const Bytes& frame, test::ScriptedLink& link) {
        if (FrameLabel(frame) == "enter") {
            link.reply(Bytes{0x32});  // a speed reply's last byte, late: there at once
            return;
        }
        if (const Reply reply = printerReply(frame)) link.reply(*reply);
    });
    run();
    EXPECT_EQ(lastBoxText(), kLoaderUnanswered);
    EXPECT_TRUE(scripted.opens().empty());
    EXPECT_TRUE(Noted(ui.notes, "the printer may be in its loader"));
}

// On a pseudo-terminal the command is with the printer as its write returns, and the answer can
// be queued before the writing thread looks again (the woken printer took its core): that answer
// is the printer's, and the update goes on to the loader. Bytes there before the write are not.
TEST_F(UpdateProcedureTest, OnAPseudoTerminalAnAnswerQueuedAsTheWriteReturnsIsTheLoadersAnswer) {
    scripted.setResponder([this](const Bytes& frame, test::ScriptedLink& link) {
        if (FrameLabel(frame) == "enter") {
            link.reply(*enterReply);  // queued before the write's caller runs again
            return;
        }
        if (const Reply reply = printerReply(frame)) link.reply(*reply, AnswerDelay(frame));
    });
    run();
    EXPECT_EQ(lastBoxText(), kSuccess);
    ASSERT_EQ(scripted.opens().size(), 1u);
}

// A refusal of the image that begins at the very end of TransferEnd's wait is read, in one piece
// or in two.
struct LateRefusalCase {
    const char* name;
    Millis at;  // after TransferEnd
    Bytes refusal;
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const LateRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class LateRefusal : public UpdateProcedureTest,
                    public testing::WithParamInterface<LateRefusalCase> {};

TEST_P(LateRefusal, IsError5) {
    const LateRefusalCase& c = GetParam();
    endReply = kSilence;
    trailing["E"] = {c.refusal, c.at};
    run();
    EXPECT_EQ(lastBoxText(), TransferError(5));
}

INSTANTIATE_TEST_SUITE_P(Update, LateRefusal,
                         testing::Values(LateRefusalCase{"At5900", Millis{5900}, kNak4},
                                         LateRefusalCase{"At5999", Millis{5999}, kNak4},
                                         LateRefusalCase{"LoneNakAt5950", Millis{5950}, kLoneNak}),
                         [](const auto& info) { return info.param.name; });

// A loader that refuses without end ends as its NAK4 would there, with the count in the record.
struct EndlessRefusalCase {
    const char* name;
    Bytes header;  // what the header gets each time
    Bytes block;   // what every block gets
    std::string verdict;
    int framesMost;  // header and block frames sent at most
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const EndlessRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class EndlessRefusal : public UpdateProcedureTest,
                       public testing::WithParamInterface<EndlessRefusalCase> {};

TEST_P(EndlessRefusal, EndsTheRun) {
    const EndlessRefusalCase& c = GetParam();
    scripted.setResponder([&](const Bytes& frame, test::ScriptedLink& link) {
        const std::string label = FrameLabel(frame);
        if (label == "H") {
            link.reply(c.header);
        } else if (label == "B0") {
            link.reply(c.block == kNak3 ? kAck : c.block);  // NAK3 on block 1: past block 0
        } else if (label.rfind("B", 0) == 0) {
            link.reply(c.block);
        } else if (const Reply reply = printerReply(frame)) {
            link.reply(*reply, AnswerDelay(frame));
        }
    });
    run();
    EXPECT_EQ(lastBoxText(), c.verdict);
    EXPECT_LE(scripted.countSent(0x02) + scripted.countSent(0x01), c.framesMost);
    EXPECT_EQ(scripted.countSent(0x03), 0);  // no TransferEnd
}

INSTANTIATE_TEST_SUITE_P(
    Update, EndlessRefusal,
    testing::Values(EndlessRefusalCase{"HeaderNak2", kNak2, kAck, TransferError(0), 100},
                    EndlessRefusalCase{"BlockNak1", kAck, kNak1, TransferError(1), 101},
                    EndlessRefusalCase{"BlockNak2", kAck, kNak2, TransferError(2), 101},
                    // 20 restarts at block 1: block 0 and block 1 each time, and the header.
                    EndlessRefusalCase{"BlockNak3", kAck, kNak3, TransferError(3), 1 + 2 * 20}),
    [](const auto& info) { return info.param.name; });

// A name that leads to another device by the reopen gets nothing; the printer identified is in
// its loader, and the record says both.
TEST_F(UpdateProcedureTest, AReopenThatLeadsElsewhereSendsNoHeader) {
    link.leadsElsewhere = true;
    run();
    EXPECT_EQ(lastBoxText(), TransferError(4));
    EXPECT_EQ(count("reopen refused: another device"), 1);  // not tried again
    EXPECT_EQ(scripted.countSent(0x02), 0);
    EXPECT_TRUE(Noted(ui.notes, "now leads to another device"));
    EXPECT_TRUE(Noted(ui.notes, "the printer identified is in its loader"));
}

// A port whose device went away is named so, not as a 6 s wait that never ran.
TEST_F(UpdateProcedureTest, ASilenceOfAPortThatIsGoneIsNamedSo) {
    blockReplies = {kAck, kSilence};
    link.portLost = true;
    run();
    EXPECT_EQ(lastBoxText(), TransferError(4));
    EXPECT_TRUE(Noted(ui.notes, "block 1: the port was lost"));
    EXPECT_EQ(ui.verdict->blocksAccepted, 1u);
}

}  // namespace
}  // namespace vk::update
