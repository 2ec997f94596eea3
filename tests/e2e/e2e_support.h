#pragma once
// End-to-end runs: the protocol code over the real serial link and the real clock, against the
// vk540-emulator process on a pseudo-terminal named COM1 in a private port map. The other seven
// names lead to a path that does not exist, so nothing here reaches the machine's own ports.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "fixtures/emulator_process.h"
#include "fixtures/idle_monitor.h"
#include "fixtures/pty_fixture.h"
#include "fixtures/scripted_operator.h"
#include "printer/frames.h"
#include "printer/monitor.h"
#include "printer/printer_state.h"
#include "serial/link_ops.h"
#include "update/firmware_images.h"
#include "update/update_procedure.h"

namespace vk::e2e {

using Bytes = std::vector<uint8_t>;

inline constexpr char kPortName[] = "COM1";
using serial::kStartBaud;  // the speed of the running firmware

// The emulator as COM1. The port map and the save file live in one private directory that goes
// with the object; the emulator is stopped before it.
class EmulatedPrinter {
  public:
    // Starts the emulator with `args` and --save, with XDG_CONFIG_HOME pointing at the private
    // map for it as for this process, and maps COM1 to its device. False when it did not start.
    bool start(std::vector<std::string> args);
    // Another printer on the same cable: the emulator stopped and a new one started with `args`,
    // as COM1. The link must be reopened to reach it.
    bool swap(std::vector<std::string> args);
    // Sends `signal` to the emulator process (SIGKILL: the printer's side vanishes; SIGSTOP: it
    // stops answering with its line still there).
    void signal(int signal);
    // The emulator's log: one line for every frame it took, with what it answered.
    std::string log() const;
    // What the emulator saved at the last TransferEnd; empty when it never saved.
    Bytes saved() const;
    bool savedAnything() const;
    // The private folder of the port map (the XDG_CONFIG_HOME of the emulator), for a second
    // printer beside this one.
    std::string root() const { return m_ports.root(); }

  private:
    std::string savePath() const;
    std::string logPath() const;

    test::PortMapDir m_ports;  // declared first: it must outlive the emulator
    emutest::EmulatorProcess m_emulator;
};

// Opens COM1 at 9600 bit/s and identifies the printer there as the monitor does (first attempt,
// then PrinterIdentified on success). The port stays open.
// What the program's entry creates beside the link: the printer state and the frame buffers.
struct Program {
    printer::PrinterStateData state;
    printer::FrameBuffers frames;
};

bool OpenAndIdentify(serial::LinkOps& link, Clock& clock, Program& program);

// The image as it travels: its bytes, then 0xFF up to whole blocks of 1020 bytes.
Bytes PaddedImage(const update::FirmwareImage& image);

// The operator of an update: Yes to every question, OK to every box, and what it read.
using ScriptedOperator = test::ReadingOperator;
using IdleMonitor = test::IdleMonitor;

// One press of btEnviar with the carried images of this program (vk_firmware or
// vk_firmware_small) and the printer state that identification left.
void RunUpdate(serial::LinkOps& link, Clock& clock, ScriptedOperator& ui, IdleMonitor& monitor,
               Program& program);

}  // namespace vk::e2e
