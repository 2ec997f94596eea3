#include "app/program.h"

#include <cstdio>

#include "base/clock.h"
#include "serial/port_census.h"
#include "system/about.h"

namespace vk::app {

bool PortNamingLink::OpenPort(const std::string& name, uint32_t baud, bool probeOnly) {
    const bool opened = inner().OpenPort(name, baud, probeOnly);
    if (opened && !probeOnly) {
        std::lock_guard lock(m_mutex);
        m_name = name;
    }
    return opened;
}

std::string PortNamingLink::portName() const {
    std::lock_guard lock(m_mutex);
    return m_name;
}

// By value: the setup's parts (the face's guard among them) are moved into the program.
// cppcheck-suppress passedByValue
Program::Program(FormView& view, HandoffQueue& handoff, ProgramSetup setup)
    : link(std::move(setup.opener)),
      looks(view),
      monitor(namedLink, SystemClock(), handoff, looks, state, frames),
      guard(system::MakeFlashGuard(std::move(setup.faceGuard))),
      log(std::move(setup.logPath), setup.programName),
      form(view, FormParts{namedLink, monitor, state, frames, SystemClock(), *guard, log,
                           update::FirmwareImages, update::kSampleImages, true, SystemClock(),
                           std::move(setup.runningOnBattery),
                           [name = setup.programName](const std::string& line) {
                               std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
                           },
                           serial::PortsBeyondTheList}) {
    log.Note(system::StartRecordLine(setup.programName));
    // Each line of an identification names its port, as those of the command line do.
    monitor.SetLineNote([this](const std::string& line) {
        log.Note(namedLink.portName() + ": identification: " + line);
    });
    monitor.SetIdentificationNote(
        [this](bool identified, const printer::PrinterStateData& found, const std::string& why) {
            log.Note(namedLink.portName() + ": " +
                     (identified ? "identified: model " + std::string(found.ModelCode.data()) +
                                       ", version " + printer::DetectedVersionText(found)
                                 : "identification failed: " + why));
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
