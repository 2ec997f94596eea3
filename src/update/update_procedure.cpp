#include "update/update_procedure.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "printer/frames.h"
#include "printer/identification.h"

namespace vk::update {
namespace {

using printer::ReplyCode;

constexpr char kCaptionWarning[] = "Aviso";
constexpr char kCaptionConfirm[] = "Confirmação";
constexpr char kCaptionError[] = "Erro";

constexpr char kConversionWarning[] =
    "Conversão de impressora S/N/R para novo modelo S-x/R-x.\r\n"
    "Esse procedimento não poderá ser desfeito!\r\n\nDeseja continuar?";
constexpr char kVersionWarning[] = "Impressora já possui versão atualizada!\r\n\nDeseja continuar?";
constexpr char kConfirmation[] = "Confirma atualização?";
constexpr char kTryAgain[] = "Tente novamente!";
constexpr char kSampleRefused[] =
    "Versão de teste: as imagens de exemplo não podem ser gravadas em uma impressora real.";
constexpr char kSuccess[] =
    "Arquivo transferido com sucesso!\r\n\nDesligue e ligue a impressora para que a\r\n"
    "atualização seja finalizada!";

// Transfer error numbers, shown as "Erro ao transferir arquivo [N]."
constexpr int kErrorHeaderNak4 = 0;
constexpr int kErrorNak4AfterNak1 = 1;
constexpr int kErrorNak4AfterNak2 = 2;
constexpr int kErrorNak4 = 3;  // no negative reply pending, or after a restart
constexpr int kErrorNoReply = 4;
constexpr int kErrorEndRefused = 5;  // a negative reply to TransferEnd: the loader kept its firmware

constexpr uint32_t kSlowLoaderBaud = 57600;
constexpr uint32_t kFastLoaderBaud = 115200;

// Fixed parts of the exchange with the loader; a reply that comes early does not cut them short.
constexpr Millis kLoaderStartWait{15000};  // after the reopen, and before a restart from block 0
constexpr Millis kHeaderReplyDelay{2000};  // between sending the header and awaiting its reply
constexpr Millis kBlockReplyDelay{250};    // between sending a block and awaiting its reply
constexpr Millis kHeaderResendWait{250};
constexpr Millis kBlockResendWait{500};

// Bytes as hex digits, for the record.
std::string Hex(const uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// A reply for the record: its first bytes, or "none" for a wait that received nothing.
std::string ReplyText(const uint8_t* reply, uint16_t count) {
    constexpr std::size_t kShown = 8;
    if (count == 0) return "none";
    std::string text = Hex(reply, std::min<std::size_t>(count, kShown));
    if (count > kShown) text += "... (" + std::to_string(count) + " bytes)";
    return text;
}

// The kind of the last negative reply in the block phase; chooses the error text of a NAK4.
enum class RetryReason : uint8_t { None = 0, Nak1 = 1, Nak2 = 2, Nak3 = 3 };

class Procedure {
  public:
    explicit Procedure(UpdateEnv& env)
        : m_env(env),
          m_state(env.printer),
          m_line{env.link, env.clock, env.frames},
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
        m_env.ui.SetTransferLock(true);
        if (!printerEnteredLoader()) {
            m_env.ui.SetTransferLock(false);
            return;
        }
        // The printer waits in its loader: the idle window must never come back, so even an
        // exception (a reopen or a reader thread that fails) ends the program once it is shown.
        try {
            switchToLoader();
            transfer();
        } catch (const std::exception& e) {
            releaseBuffer();
            note(std::string("stopped by an unexpected error: ") + e.what());
            error(e.what());
            m_outcome = kUpdateAborted;
        } catch (...) {
            releaseBuffer();
            note("stopped by an unexpected error");
            error("");
            m_outcome = kUpdateAborted;
        }
        m_env.ui.EndApplication(m_outcome);
    }

  private:
    // Steps before the monitor is stopped: the questions, the sample-build check, the two queries.
    bool prepared() {
        // The identification the hold waited for may have failed; then there is no printer to
        // update (the monitor has already disabled the button).
        if (m_state.PrinterIdentified.load() == 0) return false;
        note("printer: model " + std::string(m_state.ModelCode.data()) + ", version " +
             printer::DetectedVersionText(m_state) + ", device data " +
             Hex(m_state.DeviceData.data(), m_state.DeviceData.size()) + "; image " +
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
            error(kSampleRefused);
            return false;
        }
        // A late answer to an earlier press would otherwise be taken for this version reply, and
        // each reply after it for the one before: the loader's speed from a version reply.
        printer::DrainStaleReplies(m_line);
        if (exchange(printer::BuildVersionQuery(m_tx)) == 0) {
            note("no reply to the version query");
            error(kTryAgain);
            return false;
        }
        if (!sameAsIdentified()) {
            note("the version reply differs from the identification (version " +
                 std::string(reinterpret_cast<const char*>(printer::VersionField(m_reply)),
                             printer::kVersionSize) +
                 ", device data " + Hex(printer::DeviceDataField(m_reply), printer::kDeviceDataSize) +
                 "): another printer; it is identified afresh");
            // Another printer on the cable, or a stale identification: its image and device data
            // would be wrong. Nothing more goes out until it has been identified afresh.
            m_env.monitor.ForgetPrinter();
            error(kTryAgain);
            return false;
        }
        const bool speedAnswered = exchange(printer::BuildSpeedQuery(m_tx)) > 0;
        // Read whatever the wait left: a silent printer leaves 0 at the mark, meaning 57600.
        m_fastLoader = printer::HasFastLoaderMark(m_reply);
        note(std::string(speedAnswered ? "speed reply" : "no reply to the speed query") +
             ": the loader runs at " + std::to_string(loaderBaud()) + " bit/s");
        return true;
    }

    bool askQuestions() {
        if (m_state.ConversionRequired != 0) {
            if (!ask(kConversionWarning, kCaptionWarning, MessageButtons::YesNoDefaultNo,
                     MessageIcon::Information)) {
                return false;
            }
        } else if (std::memcmp(m_state.DetectedVersion.data(), TargetVersion,
                               printer::kVersionSize) >= 0) {
            if (!ask(kVersionWarning, kCaptionWarning, MessageButtons::YesNoDefaultNo,
                     MessageIcon::Information)) {
                return false;
            }
        }
        return ask(kConfirmation, kCaptionConfirm, MessageButtons::YesNoDefaultYes,
                   MessageIcon::Question);
    }

    // The version reply now in RxResponse tells the version and device data identified.
    bool sameAsIdentified() const {
        return std::memcmp(printer::VersionField(m_reply),
                           m_state.DetectedVersion.data(), printer::kVersionSize) == 0 &&
               std::memcmp(printer::DeviceDataField(m_reply), m_state.DeviceData.data(),
                           printer::kDeviceDataSize) == 0;
    }

    // The point of no return is the printer's answer here.
    bool printerEnteredLoader() {
        m_env.link.PurgePort();
        if (exchange(printer::BuildEnterUpdateCommand(m_tx, m_state.DeviceData.data())) ==
            0) {
            note("no reply to the command that enters the loader; the printer stays as it was");
            error(kTryAgain);
            return false;
        }
        note("the printer accepted the command that enters its loader");
        return true;
    }

    void switchToLoader() {
        m_env.ui.ShowSwitching();
        const std::string port = m_env.ui.PortName();
        m_env.link.ClosePort();
        const bool reopened = m_env.link.OpenPort(port, loaderBaud(), false);
        note("port " + port + (reopened ? " reopened at " : " could not be reopened at ") +
             std::to_string(loaderBaud()) + " bit/s");
        m_env.clock.sleep(kLoaderStartWait);
        m_env.link.PurgePort();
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

        if (!sendHeader(blockCount, sum) || !sendBlocks(blockCount)) return;

        m_env.ui.HideProgress();
        releaseBuffer();
        // Silence or any other answer leaves the image in; a refusal (its count or sum did not
        // match what it received) means the printer kept its old firmware, whatever its code and
        // whether or not the code came with it.
        const uint16_t count = exchange(printer::BuildTransferEnd(m_tx));
        note("every block accepted; reply to TransferEnd: " + ReplyText(m_reply, count));
        if (printer::BeginsWithNak(m_reply, count)) {
            failTransfer(kErrorEndRefused);
            return;
        }
        note("success");
        m_env.ui.MessageBox(kSuccess, kCaptionWarning, MessageButtons::Ok,
                            MessageIcon::Information);
    }

    bool sendHeader(uint32_t blockCount, uint16_t sum) {
        const std::size_t length = printer::BuildTransferHeader(m_tx, blockCount, sum);
        for (;;) {
            const uint16_t count = loaderExchange(length, kHeaderReplyDelay);
            if (count == 0) return failTransfer(kErrorNoReply);
            switch (printer::JudgeReply(m_reply, count)) {
                case ReplyCode::Nak4:
                    return failTransfer(kErrorHeaderNak4);
                case ReplyCode::Nak2:
                    note("header: NAK2, sent again");
                    m_env.clock.sleep(kHeaderResendWait);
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
        while (index < blockCount) {
            m_env.ui.SetProgress(index);
            m_env.ui.DispatchMessages();
            // Built in place: a resend below sends these very bytes again.
            const std::size_t length = printer::BuildDataBlock(
                m_tx, index,
                m_buffer.data() + std::size_t{index} * printer::kBlockPayloadSize);
            bool resend = true;
            while (resend) {
                const uint16_t count = loaderExchange(length, kBlockReplyDelay);
                // A refusal whose code cannot be read is no acceptance: the block did not go in.
                if (count == 0 || (printer::BeginsWithNak(m_reply, count) &&
                                   printer::JudgeReply(m_reply, count) == ReplyCode::None)) {
                    return failTransfer(kErrorNoReply);
                }
                resend = false;
                const ReplyCode code = printer::JudgeReply(m_reply, count);
                switch (code) {
                    case ReplyCode::Ack:
                        m_retryReason = RetryReason::None;
                        ++index;
                        break;
                    case ReplyCode::Nak1:
                    case ReplyCode::Nak2:
                        m_retryReason =
                            code == ReplyCode::Nak1 ? RetryReason::Nak1 : RetryReason::Nak2;
                        note("block " + std::to_string(index) + ": " +
                             (code == ReplyCode::Nak1 ? "NAK1" : "NAK2") + ", sent again");
                        m_env.clock.sleep(kBlockResendWait);
                        m_env.link.PurgePort();
                        resend = true;
                        break;
                    case ReplyCode::Nak3:
                        m_retryReason = RetryReason::Nak3;
                        note("block " + std::to_string(index) +
                             ": NAK3, the blocks start over from block 0");
                        m_env.clock.sleep(kLoaderStartWait);
                        m_env.link.PurgePort();
                        index = 0;
                        break;
                    case ReplyCode::Nak4:
                        return failTransfer(nak4Error());
                    case ReplyCode::None:  // another reply: the block counts as sent
                        note("block " + std::to_string(index) + ": another reply (" +
                             ReplyText(m_reply, count) + "), counted as sent");
                        ++index;
                        break;
                }
            }
        }
        return true;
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

    // The printer is in its loader: report, drop the image and send nothing more.
    bool failTransfer(int number) {
        note("transfer error " + std::to_string(number) + "; the printer stays in its loader");
        error("Erro ao transferir arquivo [" + std::to_string(number) + "].");
        m_outcome = number;
        releaseBuffer();
        return false;
    }

    void releaseBuffer() { std::vector<uint8_t>().swap(m_buffer); }

    // Sends the frame now in TxFrame, waits `delay`, then waits for the reply; returns its count.
    uint16_t exchange(std::size_t length, Millis delay = Millis{0}) {
        m_env.link.SendFrame(m_tx, length);
        if (delay > Millis{0}) m_env.clock.sleep(delay);
        return m_env.link.ReadResponse(m_reply, serial::ReplyWait::Normal, m_env.clock);
    }

    // The same for a frame to the loader, whose negative replies must never lose their code: a
    // lone 0x15 (the code came after a pause, as a chunk of its own) is joined with the next chunk
    // and judged as one reply. With nothing after it, it counts as no reply.
    uint16_t loaderExchange(std::size_t length, Millis delay = Millis{0}) {
        const uint16_t count = exchange(length, delay);
        if (count != 1 || !printer::BeginsWithNak(m_reply, count)) return count;
        const uint16_t rest =
            m_env.link.ReadResponse(m_continuation.data(), serial::ReplyWait::Normal, m_env.clock);
        if (rest == 0) return 0;
        const std::size_t kept = std::min<std::size_t>(rest, printer::kRxResponseSize - count);
        std::memcpy(m_reply + count, m_continuation.data(), kept);
        return static_cast<uint16_t>(count + kept);
    }

    bool ask(const char* text, const char* caption, MessageButtons buttons, MessageIcon icon) {
        const bool yes = m_env.ui.MessageBox(text, caption, buttons, icon) == MessageAnswer::Yes;
        const std::string question(text);
        note("question \"" + question.substr(0, question.find('\r')) + "\": " +
             (yes ? "Sim" : "Não"));
        return yes;
    }

    uint32_t loaderBaud() const { return m_fastLoader ? kFastLoaderBaud : kSlowLoaderBaud; }

    void note(const std::string& line) { m_env.ui.Note(line); }

    void error(const std::string& text) {
        m_env.ui.MessageBox(text, kCaptionError, MessageButtons::Ok, MessageIcon::Error);
    }

    UpdateEnv& m_env;
    const printer::PrinterStateData& m_state;
    printer::PrinterLine m_line;
    uint8_t* const m_tx;     // TxFrame
    uint8_t* const m_reply;  // RxResponse
    RetryReason m_retryReason = RetryReason::None;
    bool m_fastLoader = false;
    int m_outcome = kUpdateSucceeded;  // or the number of the transfer error
    std::vector<uint8_t> m_buffer;  // the TransferBuffer, from the reopen to the end or an error
    std::array<uint8_t, printer::kRxResponseSize> m_continuation{};  // the chunk after a lone NAK
};

}  // namespace

void RunUpdateProcedure(UpdateEnv& env) {
    Procedure(env).run();
}

}  // namespace vk::update
