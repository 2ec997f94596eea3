#include "update/update_procedure.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "printer/frames.h"
#include "printer/identification.h"
#include "printer/reply_reader.h"
#include "serial/reply_buffer.h"

namespace vk::update {

std::vector<Question> QuestionsFor(const printer::PrinterStateData& state, bool runningOnBattery) {
    std::vector<Question> questions;
    // A notebook that sleeps or runs flat during the flash leaves the printer in its loader.
    if (runningOnBattery) questions.push_back(Question::BatteryWarning);
    if (state.ConversionRequired != 0) {
        questions.push_back(Question::ConversionWarning);
    } else if (std::memcmp(state.DetectedVersion.data(), TargetVersion, printer::kVersionSize) >=
               0) {
        questions.push_back(Question::VersionWarning);
    }
    questions.push_back(Question::Confirmation);
    return questions;
}

const char* QuestionName(Question question) {
    switch (question) {
        case Question::BatteryWarning:
            return "battery";
        case Question::ConversionWarning:
            return "conversion";
        case Question::VersionWarning:
            return "version";
        case Question::Confirmation:
            break;
    }
    return "confirmation";
}
namespace {

using printer::ReplyCode;

constexpr uint32_t kSlowLoaderBaud = 57600;
constexpr uint32_t kFastLoaderBaud = 115200;

// Fixed parts of the exchange with the loader; a reply that comes early does not cut them short.
constexpr Millis kHeaderReplyDelay{2000};  // between sending the header and awaiting its reply
constexpr Millis kBlockReplyDelay{250};    // between sending a block and awaiting its reply
constexpr Millis kHeaderResendWait{250};
constexpr Millis kBlockResendWait{500};

// Whether a frame is with the other side the moment its write returns (a pseudo-terminal: no
// wire, no time on it). There no byte can be on its way during the write, and the answer may be
// queued before the writing thread runs again (the woken peer can take its core): only what began
// to arrive before the write is stale. On a wire the write lasts the frame's time, and what
// begins to arrive until it is over was sent before the frame was whole.
bool WrittenAtOnce(printer::PrinterLine& line) {
    return line.link.PortIsPseudoTerminal();
}

// A reply for the record: its first bytes in hex, or "none".
std::string ReplyText(const uint8_t* reply, std::size_t count) {
    constexpr std::size_t kShown = 8;
    if (count == 0) return "none";
    std::string text = printer::HexBytes(reply, std::min(count, kShown));
    if (count > kShown) text += " ... (" + std::to_string(count) + " bytes)";
    return text;
}

// A frame whose reply comes back unreadable (half of it, more than a code, noise; not a refusal)
// is sent again at most this many times in a row, then the loader counts as silent (error 4). A
// frame to the loader is addressed by its own contents (a header restarts the count; a block
// carries its index), so sending one again cannot put anything where it does not belong, where
// giving up would leave the printer in its loader; the bound keeps a line that garbles every
// reply from holding it there for good.
constexpr int kUnreadableResendsMost = 3;

// A loader that refuses without end is no printer's: the same frame refused this many times in a
// row, or this many restarts without getting past the block that caused them, end the run as its
// NAK4 would there. Far beyond any real printer's resends.
constexpr int kRefusalsInARowMost = 100;
constexpr int kRestartsMost = 20;

// Speed replies asked at most: two that agree, or a third that settles a disagreement.
constexpr int kSpeedRepliesMost = 3;

// A refusal of the image that begins within TransferEnd's wait is announced after the wait at
// most a reply's tail later: its two bytes, then the pause that ends a chunk.
constexpr Millis kEndRefusalLag = printer::kReplyTailWait;

// The reopen at the loader's speed is tried again in this rhythm for this long when the port is
// briefly held (a driver still finishing its close, a program that polls ports).
constexpr Millis kReopenRetryFor{2000};
constexpr Millis kReopenRetryPause{100};

// The kind of the last negative reply in the block phase; chooses the error number of a NAK4.
enum class RetryReason : uint8_t { None = 0, Nak1 = 1, Nak2 = 2, Nak3 = 3 };

// How a loader's reply to the header or a block steers the procedure.
enum class LoaderVerdict {
    Code,        // a whole reply: its code (or none, another reply) decides
    Refused,     // led by the loader's negative byte, but with no code it has: never acceptance
    Unreadable,  // bytes came, but no whole reply (half of one, more than a code, noise)
    Silent,      // nothing came within the wait
};

class Procedure {
  public:
    explicit Procedure(UpdateEnv& env)
        : m_env(env),
          m_state(env.printer),
          m_line{env.link, env.clock, env.frames,
                 [&ui = env.ui](const std::string& line) { ui.Note(line); }},
          m_flashLine{env.link, env.flashClock, env.frames,
                      [&ui = env.ui](const std::string& line) { ui.Note(line); }},
          m_tx(env.frames.TxFrame.data()),
          m_reply(env.frames.RxResponse.data()) {}

    void run() {
        // An identification in progress could rewrite PrinterState under the warnings or put its
        // own frames between ours: wait for it, and let none start until the monitor is stopped.
        // The hold must not outlive this run, whatever way it leaves, or a monitor started later
        // (after a change of port) would never identify.
        m_env.monitor.HoldIdentifications(m_env.clock);
        struct HoldRelease {
            printer::MonitorControl& monitor;
            ~HoldRelease() { monitor.ReleaseIdentifications(); }
        };
        {
            HoldRelease release{m_env.monitor};
            if (!prepared()) return;
            // The last moment at which the program can still end without leaving a printer in
            // its loader.
            if (m_env.ui.ExitRequested()) return;
            m_env.monitor.StopMonitor();
        }
        // Nothing watched the line during the wait for the speed reply but the held monitor: a
        // drop it saw there, or a port that cannot run at the loader's speed, stops here, before
        // the printer is handed over.
        if (!readyForTheLoader()) {
            retryLater();
            return;
        }
        m_env.ui.SetTransferLock(true);
        const std::optional<Verdict> verdict =
            m_env.ui.RunFlash([this]() -> std::optional<Verdict> {
                if (!flash()) return std::nullopt;
                return m_verdict;
            });
        if (!verdict) {
            m_env.ui.SetTransferLock(false);
            m_env.ui.Refuse(m_loaderCommandSent ? Refusal::LoaderUnanswered : Refusal::TryAgain);
            retryLater();
            return;
        }
        m_env.ui.Conclude(*verdict);
    }

  private:
    // Steps before the monitor is stopped: the questions, the sample-build check, the two queries.
    // False when the press ends here; the monitor then still runs.
    bool prepared() {
        // The identification the hold waited for may have failed; then there is no printer to
        // update (the window already shows it absent).
        if (m_state.PrinterIdentified.load() == 0) return false;
        note("printer: model " + std::string(m_state.ModelCode.data()) + ", version " +
             printer::DetectedVersionText(m_state) + ", device data " +
             printer::HexBytes(m_state.DeviceData.data(), m_state.DeviceData.size()) + "; image " +
             std::to_string(m_state.ImageIndex == 1 ? 1 : 0) +
             (m_state.ConversionRequired != 0 ? ", a conversion" : ""));
        if (!askQuestions()) return false;
        // The line may have dropped while a box was open: the window then shows why already.
        if (m_state.PrinterIdentified.load() == 0) {
            note("the printer was lost during the questions; nothing sent");
            return false;
        }
        // After the questions, so that the operator meets the same boxes as with a real build, and
        // before the first frame, so that nothing at all reaches a real printer.
        if (m_env.sampleImages && !m_env.link.PortIsPseudoTerminal()) {
            note("refused: this build carries sample images and the port is not an emulator");
            m_env.ui.Refuse(Refusal::SampleImages);
            return false;
        }
        // A late answer to an earlier press would otherwise be taken for this version reply, and
        // each reply after it for the one before: the loader's speed from a version reply.
        printer::DrainStaleReplies(m_line);
        const printer::ReplyOutcome version = query(m_line, printer::BuildVersionQuery(m_tx),
                                                    printer::ReplyShape::Version, "version query");
        if (version.status != printer::ReplyStatus::Whole || !version.settled ||
            !printer::HasVersionForm(m_reply)) {
            if (version.status == printer::ReplyStatus::Whole) {
                note("the reply to the version query is no version reply on its own: " +
                     ReplyText(m_reply, version.count));
            }
            return refuseForDoubt();
        }
        if (!sameAsIdentified()) {
            note("the version reply differs from the identification (version " +
                 std::string(reinterpret_cast<const char*>(printer::VersionField(m_reply)),
                             printer::kVersionSize) +
                 ", device data " +
                 printer::HexBytes(printer::DeviceDataField(m_reply), printer::kDeviceDataSize) +
                 "): another printer; it is identified afresh");
            // Another printer on the cable, or a stale identification: its image and device data
            // would be wrong. Nothing more goes out until it has been identified afresh.
            m_env.monitor.ForgetPrinter();
            m_env.ui.Refuse(Refusal::TryAgain);
            return false;
        }
        m_versionReply.assign(m_reply, m_reply + version.count);
        return loaderSpeedKnown();
    }

    // The loader is opened at the speed a speed reply names, and a wrong speed leaves the printer
    // in its loader beyond reach: the speed counts only when two replies, each read whole on a
    // quiet line and followed by quiet, none a copy of the version reply just read, agree byte
    // for byte. One more reply may settle a disagreement by agreeing with one of the two; any
    // other doubt ends the press with nothing sent past the queries.
    bool loaderSpeedKnown() {
        std::vector<std::vector<uint8_t>> replies;
        for (int asked = 0; asked < kSpeedRepliesMost; ++asked) {
            std::vector<uint8_t> reply;
            if (!oneSpeedReply(reply)) return refuseForDoubt();
            for (const auto& earlier : replies) {
                if (earlier == reply) {
                    m_fastLoader = printer::HasFastLoaderMark(reply.data());
                    note("speed reply " + ReplyText(reply.data(), reply.size()) +
                         " agrees byte for byte with an earlier one: the loader runs at " +
                         std::to_string(loaderBaud()) + " bit/s");
                    return true;
                }
            }
            // Replies that name different speeds leave no speed to trust, whatever follows.
            for (const auto& earlier : replies) {
                if (printer::HasFastLoaderMark(earlier.data()) !=
                    printer::HasFastLoaderMark(reply.data())) {
                    note("speed replies " + ReplyText(earlier.data(), earlier.size()) + " and " +
                         ReplyText(reply.data(), reply.size()) +
                         " name different speeds: the loader's speed is not known");
                    return refuseForDoubt();
                }
            }
            if (!replies.empty()) {
                note("speed reply " + ReplyText(reply.data(), reply.size()) +
                     " differs from the one before");
            }
            replies.push_back(std::move(reply));
        }
        note("no two speed replies agree: the loader's speed is not known");
        return refuseForDoubt();
    }

    // One speed reply that can be trusted as one: the line quiet before the query, the reply
    // whole and followed by quiet, and no copy of the version reply.
    bool oneSpeedReply(std::vector<uint8_t>& reply) {
        if (!printer::QuietLine(m_line, "the speed query")) return false;
        const printer::ReplyOutcome speed = query(m_line, printer::BuildSpeedQuery(m_tx),
                                                  printer::ReplyShape::Speed, "speed query");
        if (speed.status != printer::ReplyStatus::Whole) return false;
        reply.assign(m_reply, m_reply + speed.count);
        if (!speed.settled) {
            note("the speed reply " + ReplyText(m_reply, speed.count) +
                 " was not followed by a quiet line");
            return false;
        }
        if (reply == m_versionReply) {
            note("the speed reply is a copy of the version reply");
            return false;
        }
        return true;
    }

    bool refuseForDoubt() {
        note("nothing sent past the queries; the printer stays in its firmware");
        m_env.ui.Refuse(Refusal::TryAgain);
        return false;
    }

    bool askQuestions() {
        for (const Question question : QuestionsFor(m_state, m_env.ui.RunningOnBattery())) {
            if (!ask(question)) return false;
        }
        return true;
    }

    // The version reply now in RxResponse tells the version and device data identified.
    bool sameAsIdentified() const {
        return std::memcmp(printer::VersionField(m_reply), m_state.DetectedVersion.data(),
                           printer::kVersionSize) == 0 &&
               std::memcmp(printer::DeviceDataField(m_reply), m_state.DeviceData.data(),
                           printer::kDeviceDataSize) == 0;
    }

    // With the monitor stopped: still the printer identified, and a port that runs at the
    // loader's speed.
    bool readyForTheLoader() {
        if (m_state.PrinterIdentified.load() == 0) {
            note("the printer was lost while its loader's speed was asked; nothing more sent");
            m_env.ui.Refuse(Refusal::TryAgain);
            return false;
        }
        const std::string speed = std::to_string(loaderBaud()) + " bit/s";
        if (!m_env.link.PortSpeedSetHere()) {
            note("the port is a Bluetooth link, whose far end keeps its own speed: the loader's " +
                 speed + " would not reach the printer; nothing more sent");
            m_env.ui.Refuse(Refusal::BridgeSpeed);
            return false;
        }
        if (!m_env.link.PortSupportsBaud(loaderBaud())) {
            note("the port cannot run at the loader's " + speed +
                 " (its driver refused the speed); nothing more sent");
            m_env.ui.Refuse(Refusal::PortSpeed);
            return false;
        }
        return sameModel();
    }

    // The model asked once more with nothing else on the line: the image chosen is the one of
    // the printer that will receive it.
    bool sameModel() {
        if (!printer::QuietLine(m_line, "the identity query")) return refuseForDoubt();
        const printer::ReplyOutcome identity =
            query(m_line, printer::BuildIdentityQuery(m_tx), printer::ReplyShape::Identity,
                  "identity query", serial::kProbeWait);
        if (identity.status != printer::ReplyStatus::Whole || !identity.settled) {
            return refuseForDoubt();
        }
        if (std::memcmp(printer::ModelCodeField(m_reply), m_state.ModelCode.data(),
                        printer::kModelCodeSize) != 0) {
            note("the identity reply " + ReplyText(m_reply, identity.count) +
                 " names another model than " + std::string(m_state.ModelCode.data()) +
                 ": another printer; it is identified afresh");
            m_env.monitor.ForgetPrinter();
            return refuseForDoubt();
        }
        return true;
    }

    // After a "Tente novamente!" once the monitor was stopped: a monitor watches the line again,
    // so the next press finds the printer identified afresh, or shown absent with the reason.
    void retryLater() { m_env.monitor.StartMonitor(); }

    // From the command that enters the loader to the verdict, on the flash's thread and clock.
    // False when the printer did not accept the command (nothing more is sent); otherwise
    // m_verdict tells how it ended. Once the printer is in its loader nothing may bring the idle
    // window back, so even an exception (a reopen or a reader thread that fails) becomes a
    // verdict; one before that point reaches the window as any other.
    bool flash() {
        if (!printerEnteredLoader()) return false;
        try {
            switchToLoader();
            transfer();
        } catch (const std::exception& e) {
            releaseBuffer();
            note(std::string("stopped by an unexpected error: ") + e.what());
            m_verdict = {Verdict::Kind::Aborted, -1, e.what(), m_blocksAccepted};
        } catch (...) {
            releaseBuffer();
            note("stopped by an unexpected error");
            m_verdict = {Verdict::Kind::Aborted, -1, "", m_blocksAccepted};
        }
        return true;
    }

    // The point of no return is the printer's answer here: only bytes that began to arrive after
    // the command left are its answer, so the line must be quiet before it, and what is queued
    // the moment the write is over was on its way before.
    bool printerEnteredLoader() {
        m_env.link.PurgePort();
        if (!printer::QuietLine(m_flashLine, "the command that enters the loader")) {
            note(
                "the command that enters the loader was not sent; the printer stays in its "
                "firmware");
            return false;
        }
        const uint64_t begunBeforeSend = printer::ChunksBegunNow(m_flashLine);
        send(printer::BuildEnterUpdateCommand(m_tx, m_state.DeviceData.data()),
             "the command that enters the loader");
        m_loaderCommandSent = true;
        uint64_t begunAtSend = begunBeforeSend;
        if (!WrittenAtOnce(m_flashLine)) {
            begunAtSend = printer::ChunksBegunNow(m_flashLine);
            printer::DrainLine(m_flashLine, "the answer to the command that enters the loader");
        }
        const printer::ReplyOutcome answer = printer::ReadReplyAfter(
            m_flashLine, printer::ReplyShape::Arrival, serial::kNormalWait, begunAtSend);
        if (answer.status == printer::ReplyStatus::None) {
            note(m_env.link.PortLost()
                     ? "the port was lost (the device hung up) after the command that enters "
                       "the loader went out: the printer may be in its loader; switch it off "
                       "and on before trying again"
                     : "no answer to the command that enters the loader within 6000 ms: the "
                       "printer may be in its loader; switch it off and on before trying again");
            return false;
        }
        note("the printer accepted the command that enters its loader");
        return true;
    }

    void switchToLoader() {
        m_env.ui.ShowSwitching();
        const std::string port = m_env.ui.PortName();
        m_env.link.ClosePort();
        m_reopened = reopen(port);
        if (m_reopened) {
            note("port " + port + " reopened at " + std::to_string(loaderBaud()) + " bit/s");
        } else if (m_env.link.LastOpenProblem() == serial::PortProblem::LeadsElsewhere) {
            note("port " + port +
                 " now leads to another device than the printer identified: "
                 "not reopened, nothing sent to it; the printer identified is in its loader");
        } else {
            note("port " + port + " could not be reopened at " + std::to_string(loaderBaud()) +
                 " bit/s; the printer identified is in its loader");
        }
        flashClock().sleep(kLoaderStartWait);
        m_env.link.PurgePort();
    }

    // The printer is already in its loader: a port taken by someone else in the moment between
    // the close and the open is waited for, briefly.
    bool reopen(const std::string& port) {
        const Millis start = flashClock().now();
        for (;;) {
            if (m_env.link.ReopenPort(port, loaderBaud())) return true;
            // Another device behind the name will not turn into the printer by waiting.
            if (m_env.link.LastOpenProblem() == serial::PortProblem::LeadsElsewhere) return false;
            if (flashClock().now() - start >= kReopenRetryFor) return false;
            flashClock().sleep(kReopenRetryPause);
        }
    }

    void transfer() {
        const FirmwareImage& image = SelectImage(m_env.images, m_state.ImageIndex);
        const uint32_t blockCount = BlockCount(image.length);
        m_buffer = BuildTransferBuffer(image);
        m_env.ui.ShowProgress(blockCount);
        const uint16_t sum = Sum16(m_buffer.data(), m_buffer.size());
        char header[64];
        // NOLINTNEXTLINE(cert-err33-c): image 0 or 1, two 32-bit counts, a 16-bit sum: at most 56.
        std::snprintf(header, sizeof header, "image %u: %u bytes, %u blocks, Sum16 %04X",
                      m_state.ImageIndex == 1 ? 1u : 0u, image.length, blockCount, sum);
        note(header);

        if (!m_reopened) {
            failTransfer(kErrorNoReply, "no port at the loader's speed: no header sent");
            return;
        }
        if (!sendHeader(blockCount, sum) || !sendBlocks(blockCount)) return;

        m_env.ui.HideProgress();
        releaseBuffer();
        if (endRefused()) {
            failTransfer(kErrorEndRefused, "TransferEnd refused");
            return;
        }
        note("success");
        m_verdict = {Verdict::Kind::Success, -1, "", m_blocksAccepted};
    }

    // The loader's verdict on the image, from all it says within TransferEnd's wait. Silence or
    // any other answer leaves the image in; a refusal (its count or sum did not match what it
    // received, its flash did not take it) means the printer kept its old firmware, whatever its
    // code and whether or not the code came with it, and also behind noise or after a repeat of
    // the last block's answer: the negative byte anywhere in the wait tells no success.
    bool endRefused() {
        printer::DrainLine(m_flashLine, "TransferEnd");
        send(printer::BuildTransferEnd(m_tx), "TransferEnd");
        const Millis deadline = flashClock().now() + serial::kNormalWait;
        const printer::ReplyOutcome end =
            printer::ReadReply(m_flashLine, printer::ReplyShape::LoaderCode, serial::kNormalWait);
        const uint8_t* heard = replyBytes(end);
        note("every block accepted; reply to TransferEnd: " + ReplyText(heard, end.count));
        if (printer::HoldsNak(heard, end.count)) return true;
        uint8_t* const piece = m_env.frames.RxPiece.data();
        // A refusal that begins at the end of the wait is announced only once its last byte is a
        // chunk's pause old: what is announced that long after the wait began within it.
        const Millis heardUntil = deadline + kEndRefusalLag;
        for (Millis left = heardUntil - flashClock().now(); left > Millis{0};
             left = heardUntil - flashClock().now()) {
            const uint16_t got = m_env.link.ReadResponseWithin(piece, left, flashClock());
            if (got == 0) break;
            note("then, within TransferEnd's wait: " + ReplyText(piece, got));
            if (printer::HoldsNak(piece, got)) return true;
        }
        return false;
    }

    bool sendHeader(uint32_t blockCount, uint16_t sum) {
        const std::size_t length = printer::BuildTransferHeader(m_tx, blockCount, sum);
        int unreadable = 0;
        int refusals = 0;
        for (;;) {
            printer::DrainLine(m_flashLine, "the transfer header");
            send(length, "header");
            flashClock().sleep(kHeaderReplyDelay);
            const printer::ReplyOutcome reply = printer::ReadReply(
                m_flashLine, printer::ReplyShape::LoaderCode, serial::kNormalWait);
            switch (judgeLoaderReply(reply)) {
                case LoaderVerdict::Silent:
                    return failTransfer(kErrorNoReply, "header: " + silence());
                case LoaderVerdict::Refused:
                    return failTransfer(kErrorNoReply,
                                        "header: a refusal without a known code (" +
                                            ReplyText(replyBytes(reply), reply.count) + ")");
                case LoaderVerdict::Unreadable:
                    if (++unreadable > kUnreadableResendsMost) {
                        return failTransfer(kErrorNoReply,
                                            "header: no readable reply after " +
                                                std::to_string(kUnreadableResendsMost) +
                                                " resends, the last " +
                                                ReplyText(replyBytes(reply), reply.count));
                    }
                    note("header: unreadable reply " + ReplyText(replyBytes(reply), reply.count) +
                         ", sent again");
                    flashClock().sleep(kHeaderResendWait);
                    m_env.link.PurgePort();
                    continue;
                case LoaderVerdict::Code:
                    break;
            }
            unreadable = 0;
            switch (printer::JudgeReply(m_reply, reply.count)) {
                case ReplyCode::Nak4:
                    return failTransfer(kErrorHeaderNak4,
                                        "header: NAK4 (" + ReplyText(m_reply, reply.count) + ")");
                case ReplyCode::Nak2:
                    if (++refusals >= kRefusalsInARowMost) {
                        return failTransfer(kErrorHeaderNak4,
                                            "header: refused " + std::to_string(refusals) +
                                                " times in a row, taken as its NAK4");
                    }
                    note("header: NAK2 (" + ReplyText(m_reply, reply.count) + "), sent again");
                    flashClock().sleep(kHeaderResendWait);
                    m_env.link.PurgePort();
                    continue;
                // The header phase looks for no other code: NAK1, NAK3 and any other reply
                // start the blocks as an ACK does.
                default:
                    return true;
            }
        }
    }

    bool sendBlocks(uint32_t blockCount) {
        uint32_t index = 0;
        // Restarts since the blocks last got past the one that caused the first of them.
        int restarts = 0;
        uint32_t restartedAt = 0;
        while (index < blockCount) {
            if (restarts > 0 && index > restartedAt) restarts = 0;
            m_env.ui.SetProgress(index);
            // Built in place: a resend below sends these very bytes again.
            const std::size_t length = printer::BuildDataBlock(
                m_tx, index, m_buffer.data() + std::size_t{index} * printer::kBlockPayloadSize);
            const std::string block = "block " + std::to_string(index);
            int unreadable = 0;
            int refusals = 0;
            bool resend = true;
            while (resend) {
                resend = false;
                printer::DrainLine(m_flashLine, block.c_str());
                send(length, block);
                flashClock().sleep(kBlockReplyDelay);
                const printer::ReplyOutcome reply = printer::ReadReply(
                    m_flashLine, printer::ReplyShape::LoaderCode, serial::kNormalWait);
                switch (judgeLoaderReply(reply)) {
                    case LoaderVerdict::Silent:
                        return failTransfer(kErrorNoReply, block + ": " + silence());
                    case LoaderVerdict::Refused:
                        return failTransfer(kErrorNoReply,
                                            block + ": a refusal without a known code (" +
                                                ReplyText(replyBytes(reply), reply.count) + ")");
                    case LoaderVerdict::Unreadable:
                        // An answer that cannot be read is no acceptance: the very same block
                        // goes again.
                        if (++unreadable > kUnreadableResendsMost) {
                            return failTransfer(kErrorNoReply,
                                                block + ": no readable reply after " +
                                                    std::to_string(kUnreadableResendsMost) +
                                                    " resends, the last " +
                                                    ReplyText(replyBytes(reply), reply.count));
                        }
                        note(block + ": unreadable reply " +
                             ReplyText(replyBytes(reply), reply.count) + ", sent again");
                        flashClock().sleep(kBlockResendWait);
                        m_env.link.PurgePort();
                        resend = true;
                        continue;
                    case LoaderVerdict::Code:
                        break;
                }
                unreadable = 0;
                const ReplyCode code = printer::JudgeReply(m_reply, reply.count);
                switch (code) {
                    case ReplyCode::Ack:
                        m_retryReason = RetryReason::None;
                        ++index;
                        m_blocksAccepted = std::max(m_blocksAccepted, index);
                        break;
                    case ReplyCode::Nak1:
                    case ReplyCode::Nak2:
                        m_retryReason =
                            code == ReplyCode::Nak1 ? RetryReason::Nak1 : RetryReason::Nak2;
                        if (++refusals >= kRefusalsInARowMost) {
                            return failTransfer(nak4Error(),
                                                block + ": refused " + std::to_string(refusals) +
                                                    " times in a row, taken as its NAK4");
                        }
                        note(block + ": " + (code == ReplyCode::Nak1 ? "NAK1" : "NAK2") + " (" +
                             ReplyText(m_reply, reply.count) + "), sent again");
                        flashClock().sleep(kBlockResendWait);
                        m_env.link.PurgePort();
                        resend = true;
                        break;
                    case ReplyCode::Nak3:
                        m_retryReason = RetryReason::Nak3;
                        restartedAt = restarts == 0 ? index : std::max(restartedAt, index);
                        if (++restarts >= kRestartsMost) {
                            return failTransfer(nak4Error(),
                                                block + ": " + std::to_string(restarts) +
                                                    " restarts without getting past block " +
                                                    std::to_string(restartedAt) +
                                                    ", taken as its NAK4");
                        }
                        note(block + ": NAK3 (" + ReplyText(m_reply, reply.count) +
                             "), the blocks start over from block 0");
                        flashClock().sleep(kLoaderStartWait);
                        m_env.link.PurgePort();
                        index = 0;
                        break;
                    case ReplyCode::Nak4:
                        return failTransfer(nak4Error(), block + ": NAK4 (" +
                                                             ReplyText(m_reply, reply.count) + ")");
                    case ReplyCode::None:  // another reply: the block counts as sent
                        note(block + ": another reply (" + ReplyText(m_reply, reply.count) +
                             "), counted as sent");
                        ++index;
                        m_blocksAccepted = std::max(m_blocksAccepted, index);
                        break;
                }
            }
        }
        return true;
    }

    // A whole reply with a code (or another whole reply) steers by the reply tables. Anything led
    // by the loader's negative byte without a code it has (15 05, a lone 15 whose code never
    // came) is a refusal that cannot be read: never acceptance, and nothing to resend against.
    LoaderVerdict judgeLoaderReply(const printer::ReplyOutcome& reply) const {
        if (reply.status == printer::ReplyStatus::None) return LoaderVerdict::Silent;
        const uint8_t* bytes = replyBytes(reply);
        if (printer::BeginsWithNak(bytes, reply.count) &&
            (reply.status != printer::ReplyStatus::Whole ||
             printer::JudgeReply(bytes, reply.count) == ReplyCode::None)) {
            return LoaderVerdict::Refused;
        }
        return reply.status == printer::ReplyStatus::Whole ? LoaderVerdict::Code
                                                           : LoaderVerdict::Unreadable;
    }

    // The bytes a reply brought: the whole reply, or what came of an unreadable one.
    const uint8_t* replyBytes(const printer::ReplyOutcome& reply) const {
        return reply.status == printer::ReplyStatus::Unreadable ? m_env.frames.RxPiece.data()
                                                                : m_reply;
    }

    // What a wait that heard nothing means: a silent loader, or a port that is gone.
    std::string silence() {
        return m_env.link.PortLost() ? "the port was lost (the device hung up or went away)"
                                     : "no reply within 6000 ms";
    }

    int nak4Error() const {
        switch (m_retryReason) {
            case RetryReason::Nak1:
                return kErrorNak4AfterNak1;
            case RetryReason::Nak2:
                return kErrorNak4AfterNak2;
            case RetryReason::None:
            case RetryReason::Nak3:
                break;
        }
        return kErrorNak4;
    }

    // Sends the frame now in TxFrame. A write that did not complete is noted with its reason; its
    // reply is awaited as ever, since an adapter that takes data again may still carry it.
    void send(std::size_t length, const std::string& what) {
        if (!m_env.link.SendFrame(m_tx, length)) {
            note(what + ": the adapter stopped taking data (the write did not complete)");
        }
    }

    // The printer is in its loader: report, drop the image and send nothing more.
    bool failTransfer(int number, const std::string& why) {
        note(why + ": transfer error " + std::to_string(number) +
             "; the printer stays in its loader");
        m_verdict = {Verdict::Kind::TransferError, number, "", m_blocksAccepted};
        releaseBuffer();
        return false;
    }

    void releaseBuffer() { std::vector<uint8_t>().swap(m_buffer); }

    // A query to the running firmware (or the command that enters the loader): the line drained,
    // the frame now in TxFrame sent, its reply read whole within the Normal wait. A reply that is
    // not whole is noted with what came.
    printer::ReplyOutcome query(printer::PrinterLine& line, std::size_t length,
                                printer::ReplyShape shape, const char* what,
                                Millis wait = serial::kNormalWait) {
        printer::DrainLine(line, (std::string("the ") + what).c_str());
        const uint64_t begunBeforeSend = printer::ChunksBegunNow(line);
        send(length, std::string("the ") + what);
        const uint64_t begunAtSend =
            WrittenAtOnce(line) ? begunBeforeSend : printer::ChunksBegunNow(line);
        printer::ReplyOutcome reply = printer::ReadReplyAfter(line, shape, wait, begunAtSend);
        if (reply.stale && reply.status == printer::ReplyStatus::Whole) {
            // Bytes on their way as the query left may be the tail of another reply: what follows
            // them cannot be trusted to be this reply's start. Kept for the record only.
            note(std::string("bytes on their way before the ") + what +
                 " came in its wait: its reply is in doubt");
            std::memmove(m_env.frames.RxPiece.data(), m_reply, reply.count);
            serial::ClearReply(m_reply);
            serial::DeliverTimeout(m_reply);
            reply.status = printer::ReplyStatus::Unreadable;
        }
        const std::string within = " within " + std::to_string(wait.count()) + " ms";
        if (reply.status == printer::ReplyStatus::None) {
            note(std::string("no reply to the ") + what + within);
        } else if (reply.status == printer::ReplyStatus::Unreadable) {
            note(std::string("no whole reply to the ") + what + within + ": " +
                 ReplyText(replyBytes(reply), reply.count));
        }
        return reply;
    }

    // The window records the question with its answer, in the operator's words.
    bool ask(Question question) { return m_env.ui.Ask(question); }

    uint32_t loaderBaud() const { return m_fastLoader ? kFastLoaderBaud : kSlowLoaderBaud; }

    void note(const std::string& line) { m_env.ui.Note(line); }

    Clock& flashClock() { return m_env.flashClock; }

    UpdateEnv& m_env;
    const printer::PrinterStateData& m_state;
    printer::PrinterLine m_line;       // on the window's clock, before the flash
    printer::PrinterLine m_flashLine;  // on the flash's clock
    uint8_t* const m_tx;               // TxFrame
    uint8_t* const m_reply;            // RxResponse
    RetryReason m_retryReason = RetryReason::None;
    bool m_fastLoader = false;
    std::vector<uint8_t> m_versionReply;  // the version reply of this run's check
    bool m_loaderCommandSent = false;
    bool m_reopened = false;
    uint32_t m_blocksAccepted = 0;  // the most blocks the loader took in this run
    Verdict m_verdict;
    std::vector<uint8_t> m_buffer;  // the TransferBuffer, from the reopen to the end or an error
};

}  // namespace

void RunUpdateProcedure(UpdateEnv& env) {
    Procedure(env).run();
}

}  // namespace vk::update
