#pragma once
// The program's one window: its controls, start-up (the constructor), and its handlers.
// Every member is used on the UI thread only; worker threads reach the window through the handoff.

#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <string>

#include "printer/monitor.h"
#include "serial/link_ops.h"
#include "ui/controls.h"

namespace vk::ui {

// The window's caption and the texts start-up puts into it.
inline constexpr char kWindowCaption[] = "ZORIVA TECNOLOGIA";
std::string TitleText();    // lbMain: three lines with TargetVersion
std::string WarningText();  // StaticText1
// lbRelease: what kind of firmware this build carries.
std::string ReleaseText();

// The speed list, in its order; the start-up entry is kStartSpeedEntry.
struct SpeedEntry {
    const char* text;
    uint32_t baud;
};
inline constexpr SpeedEntry kSpeedTable[] = {
    {"1200", 1200},   {"2400", 2400},   {"4800", 4800},     {"9600", 9600},     {"19200", 19200},
    {"38400", 38400}, {"57600", 57600}, {"115200", 115200}, {"230400", 230400},
};
inline constexpr int kStartSpeedEntry = 3;
inline constexpr uint32_t kStartBaud = 9600;
// The text's speed by exact comparison with the table; 0 for a text not in it.
uint32_t SpeedFromText(const std::string& text);

class TfmMain final : public QWidget, public printer::MonitorView {
  public:
    // Start-up: builds the window, lists and opens the port, starts the lamp timer and the
    // monitor. fmMain refers to the window from the start of construction; it is null again when
    // construction fails.
    explicit TfmMain(serial::LinkOps& link, QWidget* parent = nullptr);
    // Shutdown: FormDestroy.
    ~TfmMain() override;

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

    // Handlers.
    void FormDestroy();
    void btEnviarClick();
    void TimerNoImprTimer();
    void cbPortaChange();
    void FormShow();

    // printer::MonitorView
    void SetLampPicture(printer::LampColour colour) override;
    void SetLampVisible(bool visible) override;
    bool LampVisible() const override;
    void SetLampTimerEnabled(bool enabled) override;
    void SetVersionText(const std::string& text) override;
    void SetUpdateEnabled(bool enabled) override;

    // While the printer's flash is being written, a request to close the window is refused.
    void setCloseRefused(bool refused) { m_closeRefused = refused; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    void FillPortList();
    void CentreOnScreen();

    serial::LinkOps& m_link;
    bool m_centred = false;
    bool m_closeRefused = false;
};

// The process's one window; null while none exists.
extern TfmMain* fmMain;

}  // namespace vk::ui
