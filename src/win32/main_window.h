#pragma once
// The program's one window on Win32 (plain API and comctl32): it creates the controls of the
// layout and implements FormView over them; its events go to the form (app::MainForm), which
// holds the behaviour. UI thread only; worker threads reach the window through the handoff, whose
// wake is a message posted to the window.

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "app/form_view.h"
#include "app/main_form.h"
#include "base/handoff.h"

// After the program's headers: windows.h defines names such as MS_CTS_ON and SETRTS as macros,
// which would rewrite the serial layer's own constants of those names.
#include <windows.h>

namespace vk::win32 {

// The standard display of an exception: an error box with the program's name as caption and the
// exception's message (empty for an exception of no known type, null here), brought to the
// foreground. UI thread.
void ShowException(const std::exception* exception, HWND owner = nullptr);

class TfmMain final : public app::FormView {
  public:
    // Creates the window and its controls from the layout (start-up step 1), not yet shown.
    // Throws std::runtime_error when the system refuses the window.
    TfmMain(HandoffQueue& handoff, HINSTANCE instance);
    ~TfmMain() override;
    TfmMain(const TfmMain&) = delete;
    TfmMain& operator=(const TfmMain&) = delete;

    // Where the window's events go; set before the window is shown, cleared before the form goes.
    void setForm(app::MainForm* form) { m_form = form; }

    // Centres the window on its first show and shows it (FormShow runs then).
    void Show(int showCommand);
    // Runs the message loop until EndApplication or the window's end; returns the exit code.
    int RunMessageLoop();

    HWND handle() const { return m_window; }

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

    // The controls' identifiers, in the order of the layout's declarations. None is IDOK or
    // IDCANCEL, which the dialog keys send on their own.
    enum ControlId : int {
        btEnviar = 100,
        ProgressBar,
        Bevel3,
        Label1,
        cbPorta,
        cbSpeedPC,
        Label2,
        lbVersion,
        StaticText1,
        Led,
        LedAmarelo,
        LedVermelho,
        LedVerde,
        lbMain,
        lbAguarde,
        lbRelease,
        kControlIdEnd
    };

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Handlers the window procedure dispatches to.
    void OnCommand(int id, int code);
    void OnLampTimer();
    LRESULT OnColourStatic(HDC dc, HWND control);
    void OnDrawLamp(const DRAWITEMSTRUCT& item);
    void OnClose();
    bool OnQueryEndSession();
    void OnShowWindow(bool shown);
    void OnDestroy();

    void CreateFonts();
    void CreateControls();
    void CentreOnScreen();
    HWND Control(ControlId id) const;
    // Sets a label's caption; a label sizes itself to its text, as many lines as it has breaks.
    void SetCaption(ControlId id, const std::string& utf8);
    // One message through the dialog keys (Tab, arrows, Enter) or to its window; user input
    // dropped while discarded. False for WM_QUIT.
    bool Dispatch(MSG& message);
    bool Discards(const MSG& message) const;
    int Scale(int pixels) const;

    HandoffQueue& m_handoff;
    HINSTANCE m_instance;
    app::MainForm* m_form = nullptr;
    HWND m_window = nullptr;
    int m_dpi = 96;
    // Arial bold at the layout's character heights (12, 15, 16, 19 pixels), made once.
    std::array<HFONT, 4> m_fonts{};
    // The lamp pictures by LampColour; Led shows one of them.
    std::array<HBITMAP, 4> m_lampBitmaps{};
    HBITMAP m_ledPicture = nullptr;
    COLORREF m_titleColour;
    bool m_timerRunning = false;
    bool m_discarding = false;
    bool m_shown = false;
    bool m_quitPosted = false;
    bool m_shutdownBlocked = false;
    uint32_t m_progressMaximum = 100;
};

}  // namespace vk::win32
