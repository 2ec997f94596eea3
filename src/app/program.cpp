#include "app/program.h"

#include <cstdio>

#include "base/clock.h"

namespace vk::app {

// By value: the setup's parts (the face's guard among them) are moved into the program.
// cppcheck-suppress passedByValue
Program::Program(FormView& view, HandoffQueue& handoff, ProgramSetup setup)
    : link(std::move(setup.opener)),
      looks(view),
      monitor(link, SystemClock(), handoff, looks, state, frames),
      guard(MakeFlashGuard(std::move(setup.faceGuard))),
      log(std::move(setup.logPath)),
      form(view, FormParts{link, monitor, state, frames, SystemClock(), *guard, log,
                           update::FirmwareImages, update::kSampleImages, true, SystemClock(),
                           std::move(setup.runningOnBattery),
                           [name = setup.programName](const std::string& line) {
                               std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
                           }}) {
    monitor.SetLineNote([this](const std::string& line) { log.Note("identification: " + line); });
    monitor.SetIdentificationNote([this](bool identified, const printer::PrinterStateData& found) {
        log.Note(identified ? "identified: model " + std::string(found.ModelCode.data()) +
                                  ", version " + printer::DetectedVersionText(found)
                            : "identification failed");
    });
}

int Program::Run(ProgramWindow& window) {
    window.setForm(&form);
    // A window outlives the form it served: an event that came after the form had gone would
    // reach a destroyed object.
    struct Detach {
        ProgramWindow& window;
        ~Detach() { window.setForm(nullptr); }
    } detach{window};
    form.StartUp();
    return window.showAndServe([this] { form.StartUpShown(); });
}

}  // namespace vk::app
