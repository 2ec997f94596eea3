#pragma once
// The program's one window on Win32 (plain API and comctl32): it makes the controls of the layout
// (app/form_layout.h), a window class and style per kind, and implements FormView over them; its
// events go to the form (app::MainForm), which holds the behaviour. UI thread only; worker threads
// reach the window through the handoff, whose wake is a message posted to the window.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/form_layout.h"
#include "app/form_view.h"
#include "app/main_form.h"
#include "app/program.h"
#include "base/handoff.h"

// After the program's headers: windows.h defines names such as MS_CTS_ON and SETRTS as macros,
// which would rewrite the serial layer's own constants of those names.
#include <windows.h>

namespace vk::win32 {

// The window's class, by which a later start finds the first window.
inline constexpr char kWindowClassName[] = "VK540UpdaterWindow";

// A box of the program (base/message_box.h's request) as the system's own, brought to the
// foreground; `owner` may be null. UI thread.
MessageAnswer ShowMessageBox(HWND owner, const MessageBoxRequest& request);

// The standard display of an exception: an error box with the program's name as caption and the
// exception's message (empty for an exception of no known type, null here), brought to the
// foreground. UI thread.
void ShowException(const std::exception* exception, HWND owner = nullptr);

class TfmMain final : public app::FormView, public app::ProgramWindow {
  public:
    // Creates the window and its controls from the layout (start-up step 1), not yet shown; it
    // is shown with `showCommand` (the entry's). Throws std::runtime_error when the system
    // refuses the window.
    TfmMain(HandoffQueue& handoff, HINSTANCE instance, int showCommand = SW_SHOWNORMAL);
    ~TfmMain() override;
    TfmMain(const TfmMain&) = delete;
    TfmMain& operator=(const TfmMain&) = delete;

    // app::ProgramWindow
    void setForm(app::MainForm* form) override { m_form = form; }
    int showAndServe(const std::function<void()>& serving) override;

    // Centres the window on its first show and shows it (FormShow runs then).
    void Show();
    // Runs the message loop until EndApplication or the window's end; returns the exit code.
    int RunMessageLoop();

    HWND handle() const { return m_window; }
    // The dialog identifier of the layout's control `id`. None is IDOK or IDCANCEL, which the
    // dialog keys send on their own.
    static int DialogId(app::ControlId id) { return kFirstDialogId + static_cast<int>(id); }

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

  private:
    static constexpr int kFirstDialogId = 100;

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

    void CreateControls();
    // The font of the layout's description, made on its first use and kept until the end.
    HFONT Font(const app::LayoutFont& font);
    void CentreOnScreen();
    HWND Control(app::ControlId id) const;
    // The layout's row of a dialog identifier; null for any other.
    static const app::ControlRow* RowOf(int dialogId);
    // Sets a label's caption; a label sizes itself to its text, as many lines as it has breaks.
    void SetCaption(app::ControlId id, const std::string& utf8);
    // One message through the dialog keys (Tab, arrows, Enter) or to its window; user input
    // dropped while discarded. False for WM_QUIT.
    bool Dispatch(MSG& message);
    bool Discards(const MSG& message) const;
    int Scale(int pixels) const;

    HandoffQueue& m_handoff;
    HINSTANCE m_instance;
    int m_showCommand;
    app::MainForm* m_form = nullptr;
    HWND m_window = nullptr;
    int m_dpi = 96;
    // The layout's fonts, each made once.
    std::vector<std::pair<app::LayoutFont, HFONT>> m_fonts;
    // The lamp pictures by LampColour, and the one each lamp shows, by ControlId.
    std::array<HBITMAP, 4> m_lampBitmaps{};
    std::array<HBITMAP, app::kControlCount> m_pictures{};
    // Each control's text colour, by ControlId; none: the system's.
    std::array<std::optional<COLORREF>, app::kControlCount> m_textColours{};
    bool m_timerRunning = false;
    bool m_discarding = false;
    bool m_shown = false;
    bool m_quitPosted = false;
    bool m_shutdownBlocked = false;
};

}  // namespace vk::win32
