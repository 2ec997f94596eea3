// The update procedure against a scripted printer whose every answer comes from the input: which
// reply each frame gets (the right one, silence, a loader code, any bytes), how late, whether it
// comes in two chunks, and whether it comes twice. Everything the procedure does (frames, fixed
// waits, purges, the switch to the loader, progress, boxes, its end) is compared, event by event,
// with a small reference model of the reply tables, applied to the replies the link really
// delivered (recorded at the seam). The model builds its own frames and judges replies by their
// bytes; it shares nothing with the program but the seams.
//
// Input: a setup byte (bit 0 conversion, bits 1-2 the version identified, bits 3-4 the image index,
// bit 5 the operator's No to the first question, bit 6 a real port, bit 7 a fast loader), two
// image lengths (1 + 16 x the byte), then per frame sent an action byte: bits 0-2 the reply
// (kProper ... kRaw), bits 3-4 its timing (kPrompt ... kSplitLate), bit 5 the reply once more a
// second later. kRaw reads a length byte (its low 6 bits, less one) and the bytes; the late
// timings read a byte of 40 ms steps. Past the end of the input every frame gets its right reply.
// With VK_FUZZ_TRACE set in the environment, a replayed input prints the run's events.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/scripted_link.h"
#include "fixtures/virtual_clock.h"
#include "fuzz_check.h"
#include "printer/identification.h"
#include "update/update_procedure.h"

namespace {

using namespace vk;
using test::Bytes;
using Events = std::vector<std::string>;

// What the printer does with one frame (bits 0-2 of the action byte).
enum Kind : uint8_t { kProper, kSilence, kAck, kNak1, kNak2, kNak3, kNak4, kRaw };
// When its reply comes (bits 3-4).
enum Timing : uint8_t { kPrompt, kLate, kSplit, kSplitLate };
constexpr uint8_t kTwiceBit = 0x20;

constexpr Millis kPromptDelay{20};
constexpr Millis kDelayStep{40};
constexpr Millis kSplitPause{300};  // more than the 150 ms that ends a chunk
constexpr Millis kEchoDelay{1000};
constexpr std::size_t kRawLengthMask = 0x3F;
constexpr std::size_t kImageStep = 16;
constexpr std::size_t kRecorded = 32;  // the reply bytes the model looks at
const std::string kPort = "COM5";

// The printer as the procedure found it at its identification.
constexpr std::array<uint8_t, 19> kDeviceData = {0xA5, 0x00, 0x3C, 0x7E, 0x11, 0xFF, 0x02,
                                                 0x9B, 0x40, 0xC3, 0x5A, 0x00, 0x81, 0x27,
                                                 0xE6, 0x0F, 0x33, 0xD2, 0x18};
constexpr const char* kVersions[4] = {"01.20.00", "01.21.06", "01.22.00", "99999\0\0\0"};
constexpr uint8_t kImageIndexes[4] = {0, 1, 2, 0xFF};

// ---- The reference model: the reply tables, the fixed waits and the texts of the update, written
// out apart from the program's, with the program's own rules where it mends them: stale
// replies are drained before the version query, whose reply must name the printer identified; a
// lone NAK byte from the loader is joined with the next chunk; a refusal of a block without a code
// of its own is no reply; a refusal of TransferEnd is error 5.

constexpr std::size_t kPayload = 1020;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kFastMark = 0x32;
constexpr std::size_t kFastMarkAt = 10;
constexpr char kTarget[] = "01.21.06";

const std::string kConversionText =
    "Conversão de impressora S/N/R para novo modelo S-x/R-x.\r\n"
    "Esse procedimento não poderá ser desfeito!\r\n\nDeseja continuar?";
const std::string kVersionText = "Impressora já possui versão atualizada!\r\n\nDeseja continuar?";
const std::string kConfirmText = "Confirma atualização?";
const std::string kTryAgainText = "Tente novamente!";
const std::string kSampleText =
    "Versão de teste: as imagens de exemplo não podem ser gravadas em uma impressora real.";
const std::string kSuccessText =
    "Arquivo transferido com sucesso!\r\n\nDesligue e ligue a impressora para que a\r\n"
    "atualização seja finalizada!";

struct Setup {
    bool conversion;
    const char* version;
    uint8_t imageIndex;
    bool firstAnswerNo;
    bool realPort;
    bool fastLoader;
    Bytes images[2];
};

struct Read {
    serial::ReplyWait wait;
    uint16_t count;
    std::array<uint8_t, kRecorded> bytes;
};

std::string FrameText(const Bytes& frame) {
    // Blocks by index and a digest, so that a divergence stays readable.
    if (frame.size() > 64) {
        uint32_t digest = 2166136261u;
        for (uint8_t b : frame) digest = (digest ^ b) * 16777619u;
        char text[48];
        std::snprintf(text, sizeof text, "block %u (%zu bytes, %08X)", frame[1] << 8 | frame[2],
                      frame.size(), digest);
        return text;
    }
    std::string text;
    char hex[3];
    for (uint8_t b : frame) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text;
}

std::string BoxText(const std::string& caption, MessageButtons buttons, MessageIcon icon,
                    const std::string& text) {
    return "box " + caption + " " + std::to_string(static_cast<int>(buttons)) + "/" +
           std::to_string(static_cast<int>(icon)) + " " + text;
}

const char* WaitName(serial::ReplyWait wait) {
    switch (wait) {
        case serial::ReplyWait::Probe:
            return "read probe";
        case serial::ReplyWait::Drain:
            return "read drain";
        case serial::ReplyWait::Normal:
            break;
    }
    return "read";
}

class Model {
  public:
    Model(const Setup& setup, const std::vector<Read>& reads) : m_setup(setup), m_reads(reads) {}

    Events run() {
        ev("hold");
        if (!questions() || sampleRefused()) {
            ev("release");
            return m_events;
        }
        // Stale chunks go until a Drain wait sees none, or after a bounded number of them.
        for (int taken = 0; taken < printer::kDrainChunksMost; ++taken) {
            if (read(serial::ReplyWait::Drain).count == 0) break;
        }
        send({0x1B, 0xC7});
        const Read version = read();
        if (version.count == 0) return tryAgain("release");
        if (!samePrinter(version)) {
            ev("forget");
            return tryAgain("release");
        }
        send({0x1B, 0xE5});
        const bool fast = read().bytes[kFastMarkAt] == kFastMark;
        ev("stop");
        ev("release");
        ev("lock");
        ev("purge");
        Bytes enter{0x1C, 0x4D, 0xC7};
        enter.insert(enter.end(), kDeviceData.begin(), kDeviceData.end());
        uint8_t check = 0;
        for (uint8_t b : enter) check ^= b;
        enter.push_back(check);
        send(enter);
        if (read().count == 0) return tryAgain("unlock");

        ev("switching");
        ev("close");
        ev("open " + kPort + " " + (fast ? "115200" : "57600"));
        ev("sleep 15000");
        ev("purge");
        transfer();
        return m_events;
    }

  private:
    struct Code {
        bool any;  // a reply came
        uint8_t first, second;
        bool is(uint8_t a, uint8_t b) const { return any && first == a && second == b; }
    };

    bool questions() {
        const bool conversion = m_setup.conversion;
        const bool notOlder = std::memcmp(m_setup.version, kTarget, 8) >= 0;
        bool first = true;
        auto ask = [&](const std::string& caption, MessageButtons buttons, MessageIcon icon,
                       const std::string& text) {
            ev(BoxText(caption, buttons, icon, text));
            const bool yes = !(first && m_setup.firstAnswerNo);
            first = false;
            return yes;
        };
        if (conversion && !ask("Aviso", MessageButtons::YesNoDefaultNo, MessageIcon::Information,
                               kConversionText)) {
            return false;
        }
        if (!conversion && notOlder &&
            !ask("Aviso", MessageButtons::YesNoDefaultNo, MessageIcon::Information, kVersionText)) {
            return false;
        }
        return ask("Confirmação", MessageButtons::YesNoDefaultYes, MessageIcon::Question,
                   kConfirmText);
    }

    bool sampleRefused() {
        if (!m_setup.realPort) return false;
        error(kSampleText);
        return true;
    }

    bool samePrinter(const Read& reply) const {
        return std::memcmp(reply.bytes.data() + 1, m_setup.version, 8) == 0 &&
               std::equal(kDeviceData.begin(), kDeviceData.end(), reply.bytes.begin() + 12);
    }

    void transfer() {
        Bytes buffer = m_setup.images[m_setup.imageIndex == 1 ? 1 : 0];
        buffer.resize((buffer.size() + kPayload - 1) / kPayload * kPayload, 0xFF);
        const auto blocks = static_cast<uint32_t>(buffer.size() / kPayload);
        unsigned sum = 0;
        for (uint8_t b : buffer) sum += b;
        ev("progress max " + std::to_string(blocks));

        const Bytes header{0x02, static_cast<uint8_t>(blocks >> 8), static_cast<uint8_t>(blocks),
                           static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)};
        for (;;) {
            send(header);
            ev("sleep 2000");
            const Code code = loaderReply();
            if (!code.any) return fail(4);
            if (code.is(kNak, 0x04)) return fail(0);
            if (!code.is(kNak, 0x02)) break;  // ACK, NAK1, NAK3 and any other reply go on
            ev("sleep 250");
            ev("purge");
        }

        int reason = 0;
        uint32_t index = 0;
        while (index < blocks) {
            ev("progress " + std::to_string(index));
            ev("dispatch");
            Bytes block{0x01, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
            block.insert(block.end(), buffer.begin() + index * kPayload,
                         buffer.begin() + (index + 1) * kPayload);
            unsigned blockSum = 0;
            for (uint8_t b : block) blockSum += b;
            block.push_back(static_cast<uint8_t>(0x100 - (blockSum & 0xFF)));
            for (bool again = true; again;) {
                again = false;
                send(block);
                ev("sleep 250");
                const Code code = loaderReply();
                if (!code.any) return fail(4);
                if (code.is(0x06, 0x00)) {
                    reason = 0;
                    ++index;
                } else if (code.is(kNak, 0x01) || code.is(kNak, 0x02)) {
                    reason = code.second;
                    ev("sleep 500");
                    ev("purge");
                    again = true;
                } else if (code.is(kNak, 0x03)) {
                    reason = 3;
                    ev("sleep 15000");
                    ev("purge");
                    index = 0;
                } else if (code.is(kNak, 0x04)) {
                    return fail(reason == 1 ? 1 : reason == 2 ? 2 : 3);
                } else if (code.first == kNak) {
                    return fail(4);  // a refusal without a code of its own
                } else {
                    ++index;  // any other reply: the block counts as sent
                }
            }
        }
        ev("progress hide");
        send({0x03, 0x00, 0x00});
        const Read end = read();
        if (end.count > 0 && end.bytes[0] == kNak) return fail(5);
        ev(BoxText("Aviso", MessageButtons::Ok, MessageIcon::Information, kSuccessText));
        ev("end -1");
    }

    Code loaderReply() {
        const Read reply = read();
        if (reply.count == 0) return {false, 0, 0};
        if (reply.count > 1 || reply.bytes[0] != kNak) {
            return {true, reply.bytes[0], reply.bytes[1]};
        }
        const Read rest = read();
        if (rest.count == 0) return {false, 0, 0};
        return {true, kNak, rest.bytes[0]};
    }

    void fail(int number) {
        error("Erro ao transferir arquivo [" + std::to_string(number) + "].");
        ev("end " + std::to_string(number));
    }

    Events tryAgain(const char* then) {
        error(kTryAgainText);
        ev(then);
        return m_events;
    }

    void error(const std::string& text) {
        ev(BoxText("Erro", MessageButtons::Ok, MessageIcon::Error, text));
    }

    // The next reply the link delivered; past the recorded ones, a wait that got nothing (the
    // comparison of events then shows the read the program did not make).
    Read read(serial::ReplyWait wait = serial::ReplyWait::Normal) {
        ev(WaitName(wait));
        if (m_next < m_reads.size()) return m_reads[m_next++];
        return Read{wait, 0, {}};
    }

    void send(const Bytes& frame) { ev("tx " + FrameText(frame)); }
    void ev(std::string event) { m_events.push_back(std::move(event)); }

    const Setup& m_setup;
    const std::vector<Read>& m_reads;
    std::size_t m_next = 0;
    Events m_events;
};

// ---- The program's side: the seams of the procedure, each writing what it is asked into one
// list of events.

class RecordingLink final : public serial::ForwardingLink {
  public:
    RecordingLink(serial::LinkOps& inner, Events& events)
        : ForwardingLink(inner), m_events(events) {}
    std::vector<Read> reads;

    bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) override {
        m_events.push_back("open " + name + " " + std::to_string(baud) +
                           (probeOnly ? " probe" : ""));
        return ForwardingLink::OpenPort(name, baud, probeOnly);
    }
    bool ClosePort() override {
        m_events.push_back("close");
        return ForwardingLink::ClosePort();
    }
    bool SendFrame(const uint8_t* bytes, std::size_t length) override {
        m_events.push_back("tx " + FrameText(Bytes(bytes, bytes + length)));
        return ForwardingLink::SendFrame(bytes, length);
    }
    uint16_t ReadResponseWithin(uint8_t* destination, Millis limit, Clock& clock) override {
        const serial::ReplyWait wait = fuzz::WaitOfLimit(limit);
        m_events.push_back(WaitName(wait));
        Read read{wait, ForwardingLink::ReadResponseWithin(destination, limit, clock), {}};
        std::memcpy(read.bytes.data(), destination, kRecorded);
        reads.push_back(read);
        return read.count;
    }
    bool PurgePort() override {
        m_events.push_back("purge");
        return ForwardingLink::PurgePort();
    }

  private:
    Events& m_events;
};

// The fixed waits are the procedure's sleeps; the reply waits are the link's and go unrecorded.
class RecordingClock final : public Clock {
  public:
    RecordingClock(test::VirtualClock& clock, Events& events) : m_clock(clock), m_events(events) {}
    Millis now() override { return m_clock.now(); }
    void sleep(Millis duration) override {
        m_events.push_back("sleep " + std::to_string(duration.count()));
        m_clock.sleep(duration);
    }
    bool waitFor(WakeSignal& signal, Millis limit) override {
        return m_clock.waitFor(signal, limit);
    }

  private:
    test::VirtualClock& m_clock;
    Events& m_events;
};

class RecordingMonitor final : public printer::MonitorControl {
  public:
    RecordingMonitor(Events& events, printer::PrinterStateData& state)
        : m_events(events), m_state(state) {}
    void StartMonitor() override { m_events.push_back("start"); }
    void StopMonitor() override { m_events.push_back("stop"); }
    void HoldIdentifications(Clock&) override { m_events.push_back("hold"); }
    void ReleaseIdentifications() override { m_events.push_back("release"); }
    void ForgetPrinter() override {
        m_events.push_back("forget");
        m_state.PrinterIdentified = 0;
    }

  private:
    Events& m_events;
    printer::PrinterStateData& m_state;
};

class RecordingUi final : public update::UpdateUi {
  public:
    RecordingUi(Events& events, bool firstAnswerNo)
        : m_events(events), m_firstAnswerNo(firstAnswerNo) {}
    MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon) override {
        m_events.push_back(BoxText(caption, buttons, icon, text));
        if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
        const bool no = m_firstAnswerNo && !m_asked;
        m_asked = true;
        return no ? MessageAnswer::No : MessageAnswer::Yes;
    }
    void SetTransferLock(bool locked) override { m_events.push_back(locked ? "lock" : "unlock"); }
    void ShowSwitching() override { m_events.push_back("switching"); }
    std::string PortName() override { return kPort; }
    void ShowProgress(uint32_t blockCount) override {
        m_events.push_back("progress max " + std::to_string(blockCount));
    }
    void SetProgress(uint32_t position) override {
        m_events.push_back("progress " + std::to_string(position));
    }
    void DispatchMessages() override { m_events.push_back("dispatch"); }
    void HideProgress() override { m_events.push_back("progress hide"); }
    void Note(const std::string&) override {}
    bool ExitRequested() override { return false; }
    void EndApplication(int transferError) override {
        m_events.push_back("end " + std::to_string(transferError));
    }

  private:
    Events& m_events;
    bool m_firstAnswerNo;
    bool m_asked = false;
};

// ---- The printer: each frame's reply from the input.

Bytes ProperReply(const Bytes& frame, const Setup& setup) {
    if (frame.size() == 2 && frame[0] == 0x1B && frame[1] == 0xC7) {
        Bytes reply{'V'};
        reply.insert(reply.end(), setup.version, setup.version + 8);
        reply.insert(reply.end(), {'/', 'R', '/'});
        reply.insert(reply.end(), kDeviceData.begin(), kDeviceData.end());
        reply.insert(reply.end(), {'\r', '\n'});
        return reply;
    }
    if (frame.size() == 2 && frame[0] == 0x1B && frame[1] == 0xE5) {
        const std::string text = setup.fastLoader ? "LOADER SP121\r" : "LOADER SP212\r";
        return Bytes(text.begin(), text.end());
    }
    return {0x06, 0x00};
}

void Answer(fuzz::InputReader& input, const Bytes& frame, const Setup& setup,
            test::ScriptedLink& link) {
    const uint8_t action = input.byte();
    Bytes reply;
    switch (static_cast<Kind>(action & 0x07)) {
        case kProper:
            reply = ProperReply(frame, setup);
            break;
        case kSilence:
            return;
        case kAck:
            reply = {0x06, 0x00};
            break;
        case kNak1:
        case kNak2:
        case kNak3:
        case kNak4:
            reply = {kNak, static_cast<uint8_t>((action & 0x07) - kNak1 + 1)};
            break;
        case kRaw: {
            std::size_t length = 0;
            const uint8_t* bytes = input.take((input.byte() & kRawLengthMask) + 1, length);
            if (length == 0) return;
            reply.assign(bytes, bytes + length);
            break;
        }
    }
    Millis first = kPromptDelay;
    Millis pause = kSplitPause;
    const auto timing = static_cast<Timing>((action >> 3) & 0x03);
    if (timing == kLate) first = kDelayStep * input.byte();
    if (timing == kSplitLate) pause = kDelayStep * input.byte();
    const bool split = (timing == kSplit || timing == kSplitLate) && reply.size() > 1;
    const bool twice = (action & kTwiceBit) != 0;
    for (int copy = 0; copy < (twice ? 2 : 1); ++copy) {
        const Millis at = first + (copy == 0 ? Millis{0} : kEchoDelay);
        if (split) {
            link.reply(Bytes(reply.begin(), reply.begin() + 1), at);
            link.reply(Bytes(reply.begin() + 1, reply.end()), at + pause);
        } else {
            link.reply(reply, at);
        }
    }
}

Bytes ImageBytes(std::size_t length, uint8_t seed) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 31);
    return bytes;
}

void Report(const Events& actual, const Events& expected) {
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    std::fprintf(stderr, "the update and the model part at event %zu\n", i);
    const std::size_t from = i > 12 ? i - 12 : 0;
    for (std::size_t k = from; k < std::max(actual.size(), expected.size()) && k < i + 6; ++k) {
        std::fprintf(stderr, "%4zu %-60.60s | %-.60s\n", k,
                     k < actual.size() ? actual[k].c_str() : "-",
                     k < expected.size() ? expected[k].c_str() : "-");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const uint8_t flags = input.byte();
    Setup setup{};
    setup.conversion = flags & 0x01;
    setup.version = kVersions[(flags >> 1) & 0x03];
    setup.imageIndex = kImageIndexes[(flags >> 3) & 0x03];
    setup.firstAnswerNo = flags & 0x20;
    setup.realPort = flags & 0x40;
    setup.fastLoader = flags & 0x80;
    setup.images[0] = ImageBytes(1 + kImageStep * input.byte(), 0x5A);
    setup.images[1] = ImageBytes(1 + kImageStep * input.byte(), 0xC3);
    const update::FirmwareImage images[2] = {
        {setup.images[0].data(), static_cast<uint32_t>(setup.images[0].size())},
        {setup.images[1].data(), static_cast<uint32_t>(setup.images[1].size())},
    };

    Events events;
    test::VirtualClock virtualClock;
    test::ScriptedLink scripted(virtualClock);
    scripted.pseudoTerminal = !setup.realPort;
    scripted.startOpen(kPort, 9600);
    scripted.setResponder(
        [&](const Bytes& frame, test::ScriptedLink& link) { Answer(input, frame, setup, link); });
    RecordingLink link(scripted, events);
    RecordingClock clock(virtualClock, events);

    printer::PrinterStateData state;
    state.PrinterIdentified = 1;
    std::memcpy(state.ModelCode.data(), "10078", 6);
    std::memcpy(state.DetectedVersion.data(), setup.version, 8);
    std::copy(kDeviceData.begin(), kDeviceData.end(), state.DeviceData.begin());
    state.ImageIndex = setup.imageIndex;
    state.ConversionRequired = setup.conversion ? 1 : 0;
    RecordingMonitor monitor(events, state);
    RecordingUi ui(events, setup.firstAnswerNo);
    printer::FrameBuffers frames;

    update::UpdateEnv env{link, clock, monitor, ui, state, frames, images, true};
    update::RunUpdateProcedure(env);

    const Events expected = Model(setup, link.reads).run();
    if (std::getenv("VK_FUZZ_TRACE") != nullptr) {
        for (const std::string& event : events) std::fprintf(stderr, "%.100s\n", event.c_str());
    }
    if (events != expected) Report(events, expected);
    FUZZ_CHECK(events == expected);
    return 0;
}
