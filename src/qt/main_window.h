#pragma once
// The program's one window on Qt: it makes the controls of the layout (app/form_layout.h), a Qt
// widget class per kind, and implements FormView over them; its events go to the form
// (app::MainForm), which holds the behaviour.
// UI thread only; worker threads reach the window through the handoff.

#include <QComboBox>
#include <QImage>
#include <QObject>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/form_layout.h"
#include "app/form_view.h"
#include "app/main_form.h"
#include "app/program.h"
#include "base/handoff.h"
#include "qt/controls.h"

namespace vk::qt {

// Eats the user's input to the application while installed: a click or a key must neither reach a
// control nor wait in the queue for a later box.
class InputDiscarder final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TfmMain final : public QWidget, public app::FormView, public app::ProgramWindow {
  public:
    // Creates the window and its controls from the layout (start-up step 1). The monitor's
    // handoffs through `handoff` are served from the event loop, a modal box's included.
    explicit TfmMain(HandoffQueue& handoff, QWidget* parent = nullptr);
    ~TfmMain() override;

    // Brings the window to the front, restored if minimised, as far as the desktop lets a
    // program do so (a Wayland compositor may only mark it as asking for attention).
    void ComeToFront();

    // app::ProgramWindow
    void setForm(app::MainForm* form) override { m_form = form; }
    int showAndServe(const std::function<void()>& serving) override;

    // The control `id` of the layout, of the class its kind is made with: QFrame, CaptionLabel
    // (labels and static text), PictureImage, SmoothProgressBar, QPushButton, QComboBox.
    QWidget* control(app::ControlId id) const {
        return m_controls.at(static_cast<std::size_t>(id));
    }
    template <typename Widget>
    Widget* control(app::ControlId id) const {
        return dynamic_cast<Widget*>(control(id));
    }
    // The lamp timer; no control of the layout.
    QTimer* TimerNoImpr = nullptr;

    // app::PrinterStatusView
    void SetText(app::ControlId id, const std::string& text) override;
    void SetVisible(app::ControlId id, bool visible) override;
    bool IsVisible(app::ControlId id) const override;
    void SetEnabled(app::ControlId id, bool enabled) override;
    void SetPicture(app::ControlId id, app::LampColour colour) override;
    void SetLampTimerEnabled(bool enabled) override;

    // app::FormView
    void SetTextColour(app::ControlId id, uint32_t rgb) override;
    void SetItems(app::ControlId id, const std::vector<std::string>& items) override;
    void Select(app::ControlId id, int index) override;
    std::string SelectedText(app::ControlId id) override;
    void SetMaximum(app::ControlId id, uint32_t maximum) override;
    void SetPosition(app::ControlId id, uint32_t position) override;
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
    void ConnectControls();
    QComboBox* list(app::ControlId id) const { return control<QComboBox>(id); }
    // The desktop asks before it ends the session (a logout, a shutdown from its menu): refused
    // while the form refuses a close, as the printer may be in its loader.
    void OnSessionEnding(QSessionManager& manager);
    void CentreOnScreen();

    HandoffQueue& m_handoff;
    app::MainForm* m_form = nullptr;
    std::vector<QWidget*> m_controls;  // by ControlId
    // The lamp pictures by LampColour, drawn once; the lamps hold them and Led shows one.
    std::array<QImage, 4> m_lampPictures;
    InputDiscarder m_discarder;
    bool m_discarding = false;
    bool m_centred = false;
};

}  // namespace vk::qt
