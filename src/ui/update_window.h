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

class UpdateWindow final : public update::UpdateUi {
  public:
    UpdateWindow(TfmMain& form, serial::LinkOps& link);
    ~UpdateWindow() override;

    // Runs the whole procedure for one press of btEnviar.
    void Run();

    update::MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                                     update::MessageButtons buttons,
                                     update::MessageIcon icon) override;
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
    serial::LinkOps& m_link;
    SlicedClock m_clock;
    InputDiscarder m_discarder;
    bool m_locked = false;
    struct sigaction m_oldInt {};
    struct sigaction m_oldHup {};
};

}  // namespace vk::ui
