#pragma once
// End-to-end runs: the protocol code over the real serial link and the real clock, against the
// vk540-emulator process on a pseudo-terminal named COM1 in a private port map. The other seven
// names lead to a path that does not exist, so nothing here reaches the machine's own ports.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "emulator_process.h"
#include "serial/link_ops.h"
#include "serial/pty_fixture.h"
#include "update/firmware_images.h"
#include "printer/frames.h"
#include "printer/monitor.h"
#include "printer/printer_state.h"
#include "update/update_procedure.h"

namespace vk::e2e {

using Bytes = std::vector<uint8_t>;

inline constexpr char kPortName[] = "COM1";
inline constexpr uint32_t kStartBaud = 9600;  // the speed of the running firmware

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

// The operator of an update: Yes to every question, OK to every box, and a record of what the
// procedure showed.
class ScriptedOperator final : public update::UpdateUi {
  public:
    struct Box {
        std::string text;
        std::string caption;
        MessageButtons buttons;
        MessageIcon icon;
        std::chrono::steady_clock::time_point at;  // when it was shown
    };

    MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                                     MessageButtons buttons,
                                     MessageIcon icon) override;
    void SetTransferLock(bool locked) override { m_locked = locked; }
    void ShowSwitching() override { m_switched = true; }
    std::string PortName() override { return kPortName; }
    bool ExitRequested() override { return false; }
    void Note(const std::string&) override {}
    void ShowProgress(uint32_t blockCount) override { m_progressMaximum = blockCount; }
    void SetProgress(uint32_t position) override { m_progress.push_back(position); }
    void DispatchMessages() override {}
    void HideProgress() override {}
    void EndApplication(int) override { ++m_endCalls; }

    const std::vector<Box>& boxes() const { return m_boxes; }
    const std::vector<uint32_t>& progress() const { return m_progress; }
    uint32_t progressMaximum() const { return m_progressMaximum; }
    bool switched() const { return m_switched; }
    bool locked() const { return m_locked; }
    int endCalls() const { return m_endCalls; }

  private:
    std::vector<Box> m_boxes;
    std::vector<uint32_t> m_progress;
    uint32_t m_progressMaximum = 0;
    bool m_switched = false;
    bool m_locked = false;
    int m_endCalls = 0;
};

// No monitor runs in these programs; the procedure's calls are only counted.
class IdleMonitor final : public printer::MonitorControl {
  public:
    explicit IdleMonitor(printer::PrinterStateData& state) : m_state(state) {}
    void StartMonitor() override {}
    void HoldIdentifications(Clock&) override { ++m_holds; }
    void ReleaseIdentifications() override { ++m_releases; }
    void StopMonitor() override { ++m_stops; }
    // As the monitor would: the identification no longer counts.
    void ForgetPrinter() override;

    int holds() const { return m_holds; }
    int releases() const { return m_releases; }
    int stops() const { return m_stops; }
    int forgets() const { return m_forgets; }

  private:
    int m_holds = 0;
    int m_releases = 0;
    printer::PrinterStateData& m_state;
    int m_stops = 0;
    int m_forgets = 0;
};

// One press of btEnviar with the carried images of this program (vk_firmware or
// vk_firmware_small) and the printer state that identification left.
void RunUpdate(serial::LinkOps& link, Clock& clock, ScriptedOperator& ui, IdleMonitor& monitor,
               Program& program);

}  // namespace vk::e2e
