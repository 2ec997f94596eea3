/*
 * Runs the emulator as a child process and drives identification and updates against it. A started
 * emulator is mapped to the port name, identification opens that port and fills the Program, and
 * the update then works from that same state, so the calls must come in this order. What the
 * emulator received and logged is read back from files in the port map's directory.
 */
#include "e2e_support.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures/padded_image.h"
#include "printer/frames.h"
#include "printer/identification.h"
#include "printer/printer_state.h"

namespace vk::e2e {
namespace {

constexpr uint8_t kFill = 0xFF;

}  // namespace

bool EmulatedPrinter::start(std::vector<std::string> args) {
    // Added to this function's own copy, so the caller's list stays as it was.
    args.insert(args.end(), {"--save", savePath()});
    if (!m_emulator.start(args, m_ports.root(), logPath())) return false;
    // Mapped here rather than with --map: the emulator removes its link when it ends, and an
    // unmapped COM1 would fall back to the machine's own first serial port.
    m_ports.map(kPortName, m_emulator.path());
    return true;
}

void EmulatedPrinter::signal(int signal) {
    ::kill(m_emulator.pid(), signal);
}

bool EmulatedPrinter::swap(std::vector<std::string> args) {
    // Stopped before the next one starts, since both use the same save and log paths.
    m_emulator.stop();
    return start(std::move(args));
}

std::string EmulatedPrinter::savePath() const {
    return m_ports.root() + "/received.bin";
}

std::string EmulatedPrinter::logPath() const {
    return m_ports.root() + "/emulator.log";
}

std::string EmulatedPrinter::log() const {
    std::ifstream in(logPath());
    // A log that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool EmulatedPrinter::savedAnything() const {
    // Tells a missing save from an empty one, which saved() returns alike.
    return std::filesystem::exists(savePath());
}

Bytes EmulatedPrinter::saved() const {
    std::ifstream in(savePath(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool OpenAndIdentify(serial::LinkOps& link, Clock& clock, Program& program) {
    if (!link.OpenPort(kPortName, kStartBaud, false)) return false;
    printer::PrinterLine line{link, clock, program.frames};
    // A failure here leaves the port open, and closing it falls to the caller.
    if (!printer::IdentifyPrinter(0, line, program.state)) return false;
    program.state.PrinterIdentified.store(1);
    return true;
}

Bytes PaddedImage(const update::FirmwareImage& image) {
    return test::PaddedImage(Bytes(image.bytes, image.bytes + image.length));
}

void RunUpdate(serial::LinkOps& link, Clock& clock, ScriptedOperator& ui, IdleMonitor& monitor,
               Program& program) {
    // The one clock fills two places, so a measuring clock passed in serves both.
    update::UpdateEnv env{link,
                          clock,
                          monitor,
                          ui,
                          program.state,
                          program.frames,
                          update::FirmwareImages,
                          update::kSampleImages,
                          clock};
    update::RunUpdateProcedure(env);
}

}  // namespace vk::e2e
