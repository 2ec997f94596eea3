#pragma once
// The operator and the monitor of an update run by a Windows test program against the emulator on
// COM1 (tests/win32/update_e2e.cpp, tests/win32/update_benchmark.cpp): Yes to every question, OK
// to every box, each box and each line of the record printed unless told to keep quiet; no
// monitor.

#include <cstdint>
#include <cstdio>
#include <string>

#include "printer/monitor.h"
#include "printer/printer_state.h"
#include "update/update_procedure.h"

namespace vk::win32test {

inline constexpr char kPortName[] = "COM1";
inline constexpr uint32_t kStartBaud = 9600;  // the speed of the running firmware
inline constexpr char kSuccessText[] =
    "Arquivo transferido com sucesso!\r\n\nDesligue e ligue a impressora para que a\r\n"
    "atualização seja finalizada!";

class ScriptedOperator final : public update::UpdateUi {
  public:
    explicit ScriptedOperator(bool quiet = false) : m_quiet(quiet) {}

    MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon) override {
        if (!m_quiet) std::printf("box \"%s\": %s\n", caption.c_str(), text.c_str());
        lastText = text;
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    }
    void SetTransferLock(bool) override {}
    void ShowSwitching() override {
        if (!m_quiet) std::printf("switching to the loader's speed\n");
    }
    std::string PortName() override { return kPortName; }
    void ShowProgress(uint32_t blockCount) override {
        if (!m_quiet) std::printf("%u blocks\n", static_cast<unsigned>(blockCount));
    }
    void SetProgress(uint32_t) override {}
    void DispatchMessages() override {}
    void HideProgress() override {}
    void EndApplication(int outcome) override { ended = outcome; }
    bool ExitRequested() override { return false; }
    void Note(const std::string& line) override {
        if (!m_quiet) std::printf("  %s\n", line.c_str());
    }

    // True when the procedure ended with the success box.
    bool Succeeded() const { return ended == update::kUpdateSucceeded && lastText == kSuccessText; }

    std::string lastText;
    int ended = 0;  // the outcome given to EndApplication; 0 while it was not called

  private:
    bool m_quiet;
};

// No monitor runs here; the procedure's calls to it change nothing.
class IdleMonitor final : public printer::MonitorControl {
  public:
    explicit IdleMonitor(printer::PrinterStateData& state) : m_state(state) {}
    void StartMonitor() override {}
    void StopMonitor() override {}
    void HoldIdentifications(Clock&) override {}
    void ReleaseIdentifications() override {}
    void ForgetPrinter() override { m_state.PrinterIdentified.store(0); }

  private:
    printer::PrinterStateData& m_state;
};

}  // namespace vk::win32test
