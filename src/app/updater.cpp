/*
 * Wires one updater together: the initializers build each part from those declared before it, and
 * the body then routes the monitor's notes into the log.
 */
#include "app/updater.h"

#include "base/clock.h"

namespace vk::app {

Updater::Updater(FormView& view, HandoffQueue& handoff, serial::PortOpener opener,
                 std::string logPath, std::unique_ptr<FlashGuard> faceGuard,
                 std::function<bool()> runningOnBattery)
    : link(std::move(opener)),
      looks(view),
      monitor(link, SystemClock(), handoff, looks, state, frames),
      guard(MakeFlashGuard(std::move(faceGuard))),
      log(std::move(logPath)),
      form(view, FormParts{link, monitor, state, frames, SystemClock(), *guard, log,
                           update::FirmwareImages, update::kSampleImages, true, SystemClock(),
                           std::move(runningOnBattery)}) {
    // Both callbacks capture this and use the log, which is destroyed before the monitor; that
    // holds because the form goes earlier still and stops the monitor.
    monitor.SetLineNote([this](const std::string& line) { log.Note("identification: " + line); });
    monitor.SetIdentificationNote([this](bool identified, const printer::PrinterStateData& found) {
        log.Note(identified ? "identified: model " + std::string(found.ModelCode.data()) +
                                  ", version " + printer::DetectedVersionText(found)
                            : "identification failed");
    });
}

}  // namespace vk::app
