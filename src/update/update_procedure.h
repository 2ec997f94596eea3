#pragma once
// The update procedure: what the operator's request for an update does. It warns and asks, checks
// that the printer still answers, stops the presence monitor, puts the printer into its loader,
// reopens the port at the loader's speed and sends the selected image block by block.
//
// It reports what happens in the protocol's terms (a question to ask, a refusal, a verdict); the
// window turns them into the program's texts. Threads: the questions and the checks run on the
// window's thread; the flash (from the command that enters the loader to its verdict) runs where
// UpdateUi::RunFlash puts it, which in the programs is a thread of its own that the window only
// watches, so that nothing of the window (its display lost, say) can cut it off.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "printer/monitor.h"
#include "printer/printer_state.h"
#include "serial/link_ops.h"
#include "update/firmware_images.h"

namespace vk::update {

// The questions an update asks, in the order they come; each is answered Yes or No, and a No ends
// the press with nothing sent.
enum class Question {
    BatteryWarning,     // the computer runs on battery: mains power and an open lid until the end
    ConversionWarning,  // an older model is converted, which cannot be undone
    VersionWarning,     // the printer has the carried version already, or a newer one
    Confirmation,       // the last question before anything is sent
};
// A question's short name in English ("battery", "conversion", "version", "confirmation"), for
// other programs and the tests' traces; what the operator reads is in the app's texts.
const char* QuestionName(Question question);
// The questions an update asks of the printer identified in `state`, in their order: a face that
// answers them without asking (the command line's flags) can so name every missing answer at once.
std::vector<Question> QuestionsFor(const printer::PrinterStateData& state, bool runningOnBattery);

// Why a press ends before the printer is handed to its loader, told in a box.
enum class Refusal {
    TryAgain,  // the printer did not answer as it must, or is not the one identified; it was
               // sent nothing past the queries and is in its firmware
    LoaderUnanswered,  // the command that enters the loader went out and no answer came in
                       // time: the printer may be in its loader

    SampleImages,  // a build that carries the sample images, aimed at a port that is no emulator
    PortSpeed,     // the port cannot run at the loader's speed (its driver refused it)
    BridgeSpeed,   // a bridge whose far end keeps its own speed (a Bluetooth link)
};

// How an update ended once the printer had accepted the command that enters its loader.
struct Verdict {
    enum class Kind {
        Success,        // every block taken and the end not refused
        TransferError,  // "Erro ao transferir arquivo [N]."; the printer stays in its loader
        Aborted,        // an unexpected error (an exception) stopped the transfer
    };
    Kind kind = Kind::Success;
    int transferError = -1;  // N, for a transfer error
    std::string what;        // what the unexpected error said
    // Blocks the loader took (acknowledged, or counted as sent) before the end: 0 means nothing
    // of the image was written.
    uint32_t blocksAccepted = 0;
};

// The loader's own start: after the reopen at its speed, and before a restart from block 0,
// nothing is sent for this long.
inline constexpr Millis kLoaderStartWait{15000};

// The transfer error numbers.
inline constexpr int kErrorHeaderNak4 = 0;     // NAK4 to the header
inline constexpr int kErrorNak4AfterNak1 = 1;  // NAK4 to a block after a NAK1
inline constexpr int kErrorNak4AfterNak2 = 2;  // NAK4 to a block after a NAK2
inline constexpr int kErrorNak4 = 3;           // NAK4 to a block, no resend pending or a restart
inline constexpr int kErrorNoReply = 4;        // no readable reply to the header or a block
inline constexpr int kErrorEndRefused = 5;     // the end refused: the printer kept its firmware

// The operator's side of the update.
class UpdateUi {
  public:
    virtual ~UpdateUi() = default;

    // Window thread, before the printer is handed over.
    virtual bool Ask(Question question) = 0;  // true: Yes
    virtual void Refuse(Refusal refusal) = 0;
    // True when the computer runs on battery, as far as the system tells.
    virtual bool RunningOnBattery() = 0;
    // While the printer is being handed to its loader or written: no other port or speed can be
    // picked, a close request is refused, stop and termination signals are held off. Set once the
    // monitor is stopped; lifted only when the printer did not accept the loader command.
    virtual void SetTransferLock(bool locked) = 0;
    // The name of the port the operator picked.
    virtual std::string PortName() = 0;
    // True once the program was asked to end (a terminal closed, Ctrl+C, a stop by the system)
    // while the procedure ran: it then leaves before the printer is handed to its loader.
    virtual bool ExitRequested() = 0;

    // Runs `flash` and returns what it returned when it is over: the verdict, or nothing when the
    // printer did not accept the loader command. The programs run it on a thread of their own
    // while the window is served and only watches it; in-place runs (tests, the command line) call
    // it on this thread. An exception it throws reaches the caller.
    using Flash = std::function<std::optional<Verdict>()>;
    virtual std::optional<Verdict> RunFlash(const Flash& flash) = 0;

    // The flash's thread; thread-safe.
    // One line for the record of updates (what happened, in a technician's words).
    virtual void Note(const std::string& line) = 0;
    // The printer accepted the loader command: the window can no longer be closed, the update
    // can no longer be started, and the operator is told to wait.
    virtual void ShowSwitching() = 0;
    // The wait is over; the transfer's progress shows block 0 of `blockCount`.
    virtual void ShowProgress(uint32_t blockCount) = 0;
    // The block in flight.
    virtual void SetProgress(uint32_t position) = 0;
    virtual void HideProgress() = 0;

    // Window thread, after a flash that handed the printer to its loader: its verdict told in a
    // box, then the end of the application, whose exit status tells the verdict.
    virtual void Conclude(const Verdict& verdict) = 0;
};

// What one run needs. Production: the serial link, the window's clock (so that every wait before
// the flash keeps the window served), the presence monitor, the window, the printer state and
// frame buffers of the program, FirmwareImages and kSampleImages. The flash spends its waits on
// `flashClock`, the clock of the thread RunFlash puts it on.
struct UpdateEnv {
    serial::LinkOps& link;
    Clock& clock;
    printer::MonitorControl& monitor;
    UpdateUi& ui;
    const printer::PrinterStateData& printer;
    printer::FrameBuffers& frames;
    const FirmwareImage (&images)[2];
    bool sampleImages;  // the build carries the sample images: only a pseudo-terminal may get them
    Clock& flashClock;
};

// The whole procedure of one update the operator started. It returns with the window idle when the
// operator says No, when the printer is no longer the one identified, when it does not answer
// before it has entered its loader, or when a sample build is aimed at a real port (Refuse tells
// which); once the printer has accepted the command that enters the loader, every path ends in
// Conclude, an unexpected error included.
void RunUpdateProcedure(UpdateEnv& env);

}  // namespace vk::update
