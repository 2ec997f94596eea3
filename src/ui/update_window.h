#pragma once
// The window's side of the update procedure: the boxes, the controls it changes, the once-per-block
// dispatch, and the guard that keeps a printer's flash from being interrupted from the desktop.
// UI thread only.

#include <QObject>
#include <csignal>
#include <memory>

#include "base/sliced_clock.h"
#include "serial/link_ops.h"
#include "update/update_procedure.h"

namespace vk::ui {

class TfmMain;

// Eats the user's input to the application while installed: during a flash a click or a key must
// neither reach a control nor wait in the queue for the box that ends the run.
class InputDiscarder final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The serial link for the UI thread: while serving is on, reply waits keep the window served.
class ServingLink final : public serial::LinkOps {
  public:
    ServingLink(serial::LinkOps& base, SlicedClock& clock, std::function<void()> idle)
        : m_base(base), m_clock(clock), m_idle(std::move(idle)) {}
    bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) override {
        return m_base.OpenPort(name, baud, probeOnly);
    }
    bool ClosePort() override { return m_base.ClosePort(); }
    bool SendFrame(const uint8_t* bytes, std::size_t length) override {
        return m_base.SendFrame(bytes, length);
    }
    uint16_t ReadResponse(uint8_t* destination, serial::ReplyWait wait) override;
    bool PurgePort() override { return m_base.PurgePort(); }
    uint32_t GetModemStatus() override { return m_base.GetModemStatus(); }
    bool EscapeLine(uint32_t function) override { return m_base.EscapeLine(function); }

  private:
    serial::LinkOps& m_base;
    SlicedClock& m_clock;
    std::function<void()> m_idle;
};

class UpdateWindow final : public update::UpdateUi {
  public:
    explicit UpdateWindow(TfmMain& form);
    ~UpdateWindow() override;

    // Runs the whole procedure for one press of btEnviar.
    void Run();

    update::MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                                     update::MessageButtons buttons,
                                     update::MessageIcon icon) override;
    bool PortIsPseudoTerminal() override;
    void SetTransferLock(bool locked) override;
    void ShowSwitching() override;
    std::string PortName() override;
    void ShowProgress(uint32_t blockCount) override;
    void SetProgress(uint32_t position) override;
    void DispatchMessages() override;
    void HideProgress() override;
    void EndApplication() override;

  private:
    // Paints, answers the desktop and serves the monitor's handoffs; user input is dropped.
    void Serve();

    TfmMain& m_form;
    SlicedClock m_clock;
    ServingLink m_link;
    InputDiscarder m_discarder;
    bool m_locked = false;
    struct sigaction m_oldInt {};
    struct sigaction m_oldHup {};
};

}  // namespace vk::ui
