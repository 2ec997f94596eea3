#pragma once
// The update procedure: what a press of btEnviar does. It warns and asks, checks that the printer
// still answers, stops the presence monitor, puts the printer into its loader, reopens the port at
// the loader's speed and sends the selected image block by block.
//
// Threads: everything runs on the UI thread, inside the one call of RunUpdateProcedure, which
// blocks in its waits. It reaches the port, the clock, the monitor and the window only through the
// seams below; production wires them to the serial link, a clock whose sleep keeps the window
// served, the presence monitor and TfmMain.

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/message_box.h"
#include "printer/monitor.h"
#include "printer/printer_state.h"
#include "serial/link_ops.h"
#include "update/firmware_images.h"

namespace vk::update {

// The operator's side of the update. Every call is made on the UI thread. Texts are UTF-8.
inline constexpr int kUpdateSucceeded = -1;
inline constexpr int kUpdateAborted = -2;

class UpdateUi {
  public:
    virtual ~UpdateUi() = default;
    // A modal message box; a Yes/No box reports the button pressed, an OK box reports Ok.
    virtual MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                                     MessageButtons buttons, MessageIcon icon) = 0;
    // While the printer is being handed to its loader or written: the port and speed lists are
    // disabled, a close request is refused, SIGINT and SIGHUP are ignored. Set once the monitor is
    // stopped; lifted only when the printer did not answer the command that enters the loader.
    virtual void SetTransferLock(bool locked) = 0;
    // The switch to the loader: the system menu (and with it the close box) removed, btEnviar
    // disabled, lbAguarde shown, the window repainted at once.
    virtual void ShowSwitching() = 0;
    // The text of cbPorta.
    virtual std::string PortName() = 0;
    // lbAguarde hidden; ProgressBar shown with position 0, then maximum `blockCount`.
    virtual void ShowProgress(uint32_t blockCount) = 0;
    // ProgressBar's position set, the window repainted.
    virtual void SetProgress(uint32_t position) = 0;
    // Every window message waiting for the UI thread translated and dispatched, until none is left.
    virtual void DispatchMessages() = 0;
    virtual void HideProgress() = 0;
    // One line for the record of updates (what happened, in a technician's words).
    virtual void Note(const std::string& line) = 0;
    // True once the program was asked to end (a terminal closed, Ctrl+C, a stop by the system)
    // while the procedure ran: it then leaves before the printer is handed to its loader.
    virtual bool ExitRequested() = 0;
    // Ends the application: once the procedure returns, the message loop stops and the window goes.
    // `transferError` is the number of the transfer error shown, kUpdateSucceeded after the
    // success message, or kUpdateAborted after an unexpected error; the program's exit status
    // tells it.
    virtual void EndApplication(int transferError) = 0;
};

// What one run needs. Production: the serial link, the window's clock (so that every wait keeps
// the window served), the presence monitor, the window, the printer state and frame buffers of
// the program, FirmwareImages and kSampleImages.
struct UpdateEnv {
    serial::LinkOps& link;
    Clock& clock;
    printer::MonitorControl& monitor;
    UpdateUi& ui;
    const printer::PrinterStateData& printer;
    printer::FrameBuffers& frames;
    const FirmwareImage (&images)[2];
    bool sampleImages;  // the build carries the sample images: only a pseudo-terminal may get them
};

// The whole procedure of one press of btEnviar. It returns with the window idle when the operator
// says No, when the printer is no longer the one identified (gone during the questions, or another
// version or device data in its answer), when it does not answer before it has entered its loader,
// or when a sample build is aimed at a real port; once the printer has accepted the command that
// enters the loader, every path ends the application (UpdateUi::EndApplication) before it returns,
// an exception included (it is shown in an error box first and does not leave the procedure).
void RunUpdateProcedure(UpdateEnv& env);

}  // namespace vk::update
