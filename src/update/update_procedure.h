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
#include "printer/printer_state.h"
#include "serial/link_ops.h"
#include "update/firmware_images.h"

namespace vk::update {

enum class MessageButtons { Ok, YesNoDefaultYes, YesNoDefaultNo };
enum class MessageIcon { Information, Question, Error };
enum class MessageAnswer { Ok, Yes, No };

// The operator's side of the update. Every call is made on the UI thread. Texts are UTF-8.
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
    // Ends the application: once the procedure returns, the message loop stops and the window goes.
    virtual void EndApplication() = 0;
};

// The presence monitor as the update needs it. UI thread.
class UpdateMonitor {
  public:
    virtual ~UpdateMonitor() = default;
    // No identification starts from here on; returns once none is in progress (serving the
    // window's handoffs while it waits), so PrinterState is settled.
    virtual void HoldIdentifications() = 0;
    virtual void ReleaseIdentifications() = 0;
    // On return no monitor runs; with none it does nothing.
    virtual void StopMonitor() = 0;
    // The printer that answers is not the one identified: PrinterIdentified is cleared, the window
    // shows no printer, and the monitor (if one runs) identifies the printer again as soon as the
    // hold is released, also on a line whose CTS never changes.
    virtual void ForgetPrinter() = 0;
};

// The presence monitor of this process (printer::HoldIdentifications and its siblings).
UpdateMonitor& SystemMonitor();

// What one run needs. Production: the serial link, the window's clock, SystemMonitor(), the
// window, printer::PrinterState, FirmwareImages and kSampleImages.
struct UpdateEnv {
    serial::LinkOps& link;
    Clock& clock;
    UpdateMonitor& monitor;
    UpdateUi& ui;
    const printer::PrinterStateData& printer;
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
