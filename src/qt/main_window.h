#pragma once
// The program's one window on Qt: it creates the controls of the layout and implements FormView
// over them; its events go to the form (app::MainForm), which holds the behaviour.
// UI thread only; worker threads reach the window through the handoff.

#include <QComboBox>
#include <QFrame>
#include <QObject>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "app/form_view.h"
#include "app/main_form.h"
#include "base/handoff.h"
#include "qt/controls.h"

namespace vk::qt {

// Eats the user's input to the application while installed: a click or a key must neither reach a
// control nor wait in the queue for a later box.
class InputDiscarder final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TfmMain final : public QWidget, public app::FormView {
  public:
    // Creates the window and its controls from the layout (start-up step 1). The monitor's
    // handoffs through `handoff` are served from the event loop, a modal box's included.
    explicit TfmMain(HandoffQueue& handoff, QWidget* parent = nullptr);
    ~TfmMain() override;

    // Where the window's events go; set before the window is shown.
    void setForm(app::MainForm* form) { m_form = form; }

    // The controls, in the order of the layout's declarations.
    QPushButton* btEnviar = nullptr;
    SmoothProgressBar* ProgressBar = nullptr;
    QFrame* Bevel3 = nullptr;
    CaptionLabel* Label1 = nullptr;
    QComboBox* cbPorta = nullptr;
    QComboBox* cbSpeedPC = nullptr;
    QTimer* TimerNoImpr = nullptr;
    CaptionLabel* Label2 = nullptr;
    CaptionLabel* lbVersion = nullptr;
    CaptionLabel* StaticText1 = nullptr;
    PictureImage* Led = nullptr;
    PictureImage* LedAmarelo = nullptr;
    PictureImage* LedVermelho = nullptr;
    PictureImage* LedVerde = nullptr;
    CaptionLabel* lbMain = nullptr;
    CaptionLabel* lbAguarde = nullptr;
    CaptionLabel* lbRelease = nullptr;

    // app::PrinterStatusView
    void SetLampPicture(app::LampColour colour) override;
    void SetLampVisible(bool visible) override;
    bool LampVisible() const override;
    void SetLampTimerEnabled(bool enabled) override;
    void SetVersionText(const std::string& text) override;
    void SetUpdateEnabled(bool enabled) override;

    // app::FormView
    void FillPortList(const std::vector<std::string>& names) override;
    void SelectPort(int index) override;
    std::string PortText() override;
    void SelectSpeed(int index) override;
    std::string SpeedText() override;
    void SetListsEnabled(bool enabled) override;
    void SetTitleText(const std::string& text) override;
    void SetWarningText(const std::string& text) override;
    void SetReleaseText(const std::string& text) override;
    void SetTitleColour(uint32_t rgb) override;
    void SetWaitVisible(bool visible) override;
    void SetProgressVisible(bool visible) override;
    void SetProgressMaximum(uint32_t maximum) override;
    void SetProgressPosition(uint32_t position) override;
    void RemoveCloseBox() override;
    void SetInputDiscarded(bool discarded) override;
    void Repaint() override;
    void ServePending() override;
    MessageAnswer ShowBox(const MessageBoxRequest& request) override;
    void EndApplication(int exitCode) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    // The desktop asks before it ends the session (a logout, a shutdown from its menu): refused
    // while the form refuses a close, as the printer may be in its loader.
    void OnSessionEnding(QSessionManager& manager);
    void CentreOnScreen();

    HandoffQueue& m_handoff;
    app::MainForm* m_form = nullptr;
    InputDiscarder m_discarder;
    bool m_discarding = false;
    bool m_centred = false;
};

}  // namespace vk::qt
