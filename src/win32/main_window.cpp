#include "win32/main_window.h"

#include <commctrl.h>

#include <cstring>
#include <iterator>
#include <stdexcept>

#include "app/exit_codes.h"
#include "app/texts.h"
#include "base/resource_ids.h"
#include "win32/pictures.h"
#include "win32/utf16.h"

namespace vk::win32 {
namespace {

// The class's name as the system takes it; kWindowClassName is the same for the later start's
// search.
constexpr wchar_t kWindowClass[] = L"VK540UpdaterWindow";
constexpr bool SameName(const wchar_t* wide, const char* narrow) {
    for (; *wide != 0 || *narrow != 0; ++wide, ++narrow) {
        if (*wide != static_cast<wchar_t>(*narrow)) return false;
    }
    return true;
}
static_assert(SameName(kWindowClass, kWindowClassName), "the later start looks for this class");
// The caption of the box that shows an exception, as the Qt face's application name gives it.
constexpr wchar_t kProgramName[] = L"vk540-updater";
// Every box of the program comes to the front: the last one of an update may otherwise open
// behind another program's window while the operator waits for it.
constexpr UINT kBoxStyle = MB_SETFOREGROUND;
// A drop-down list is created as tall as it is when open: all its entries without a scroll bar.
constexpr int kComboDropHeight = app::kListDropEntries * app::kListItemHeight + 4;
constexpr int kLayoutDpi = 96;
constexpr UINT_PTR kLampTimerId = 1;
// The monitor's wake: its handoffs wait in the queue until this message reaches the window.
constexpr UINT kHandoffMessage = WM_APP + 1;

// The window class and style a kind of control is made with, besides WS_CHILD, WS_CLIPSIBLINGS,
// and the layout's WS_VISIBLE and WS_DISABLED.
struct ControlClass {
    const wchar_t* name;
    DWORD style;
};

ControlClass ClassOf(app::ControlKind kind) {
    switch (kind) {
        case app::ControlKind::Frame:
            return {WC_STATICW, SS_SUNKEN};
        case app::ControlKind::Label:
            return {WC_STATICW, SS_LEFTNOWORDWRAP | SS_NOPREFIX};
        case app::ControlKind::StaticText:
            return {WC_STATICW, SS_LEFT | SS_NOPREFIX};
        case app::ControlKind::Lamp:
            return {WC_STATICW, SS_OWNERDRAW};
        case app::ControlKind::ProgressBar:
            return {PROGRESS_CLASSW, PBS_SMOOTH};
        case app::ControlKind::Button:
            return {WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP};
        case app::ControlKind::DropDownList:
            return {WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP};
    }
    return {WC_STATICW, 0};
}

// A window's z-order is its keyboard order, and each new child goes under those made before it.
// So the controls with a place in the keyboard order are made first, in that order (the progress
// bar and the static text keep their places but take no focus); then the others from the last in
// the layout to the first, so that each lies under those after it, as the layout stacks them (the
// frame under the controls it encloses).
std::vector<const app::ControlRow*> CreationOrder() {
    std::vector<const app::ControlRow*> order;
    for (const app::ControlId id : app::TabOrder()) order.push_back(&app::Control(id));
    for (auto it = std::rbegin(app::kControls); it != std::rend(app::kControls); ++it) {
        if (it->tab == app::kNoTab) order.push_back(&*it);
    }
    return order;
}

// 0xRRGGBB as the system's colour value.
COLORREF ColourRef(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

std::string ListSelection(HWND list) {
    const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return {};
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return Utf8(text);
}

bool IsUserInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

}  // namespace

TfmMain::TfmMain(HandoffQueue& handoff, HINSTANCE instance, int showCommand)
    : m_handoff(handoff), m_instance(instance), m_showCommand(showCommand) {
    // The layout is in pixels of a 96-dpi screen; the manifest declares the program DPI-aware,
    // so it scales the layout itself rather than being stretched blurred by the system.
    if (HDC screen = GetDC(nullptr)) {
        m_dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &TfmMain::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM),
                                                        IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);

    // A fixed single border with the system menu (the close box) and neither minimise nor
    // maximise box.
    constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    RECT frame{0, 0, Scale(app::kClientWidth), Scale(app::kClientHeight)};
    AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    m_window = CreateWindowExW(0, kWindowClass, Wide(app::kWindowCaption).c_str(), kStyle,
                               CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                               frame.bottom - frame.top, nullptr, nullptr, instance, this);
    if (!m_window) throw std::runtime_error("the system refused to create the window");
    CreateControls();
    // The monitor hands its window changes over through the queue; a posted message lets the
    // message loop, a message box's included, serve them.
    m_handoff.setWake([window = m_window] { PostMessageW(window, kHandoffMessage, 0, 0); });
}

TfmMain::~TfmMain() {
    m_handoff.setWake({});
    if (m_window) {
        if (m_shutdownBlocked) ShutdownBlockReasonDestroy(m_window);
        // Detached first: no handler may run on a half-destroyed object, and the window's end
        // must not post a quit that would close at once the box reporting a failed start.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
    for (const auto& [layout, font] : m_fonts) {
        if (font) DeleteObject(font);
    }
    for (HBITMAP bitmap : m_lampBitmaps) {
        if (bitmap) DeleteObject(bitmap);
    }
    UnregisterClassW(kWindowClass, m_instance);
}

int TfmMain::Scale(int pixels) const {
    return MulDiv(pixels, m_dpi, kLayoutDpi);
}

HWND TfmMain::Control(app::ControlId id) const {
    return GetDlgItem(m_window, DialogId(id));
}

const app::ControlRow* TfmMain::RowOf(int dialogId) {
    const int index = dialogId - kFirstDialogId;
    if (index < 0 || index >= app::kControlCount) return nullptr;
    return &app::kControls[static_cast<std::size_t>(index)];
}

HFONT TfmMain::Font(const app::LayoutFont& font) {
    for (const auto& [layout, made] : m_fonts) {
        if (layout.pixelHeight == font.pixelHeight && layout.weight == font.weight &&
            std::strcmp(layout.family, font.family) == 0) {
            return made;
        }
    }
    // A negative height asks for the character height, without the internal leading.
    HFONT made = CreateFontW(-Scale(font.pixelHeight), 0, 0, 0, font.weight, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, Wide(font.family).c_str());
    m_fonts.emplace_back(font, made);
    return made;
}

void TfmMain::CreateControls() {
    for (std::size_t i = 0; i < m_lampBitmaps.size(); ++i) {
        m_lampBitmaps[i] = CreateLampBitmap(static_cast<app::LampColour>(i));
    }
    for (const app::ControlRow& row : app::kControls) {
        const auto id = static_cast<std::size_t>(row.id);
        if (row.kind == app::ControlKind::Lamp) {
            m_pictures[id] = m_lampBitmaps[static_cast<std::size_t>(row.lamp)];
        }
        if (row.colour == app::TextColour::Title)
            m_textColours[id] = ColourRef(app::kTitleLayoutRed);
    }

    for (const app::ControlRow* row : CreationOrder()) {
        const ControlClass kind = ClassOf(row->kind);
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS | kind.style;
        if (row->visible) style |= WS_VISIBLE;
        if (!row->enabled) style |= WS_DISABLED;
        const bool isList = row->kind == app::ControlKind::DropDownList;
        const int height = Scale(row->rect.height) + (isList ? Scale(kComboDropHeight) : 0);
        HWND control = CreateWindowExW(
            0, kind.name, Wide(row->caption).c_str(), style, Scale(row->rect.left),
            Scale(row->rect.top), Scale(row->rect.width), height, m_window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(DialogId(row->id))), m_instance, nullptr);
        if (!control) throw std::runtime_error("the system refused to create a control");
        if (row->font.family != nullptr) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(row->font)), FALSE);
        }
        // Labels size themselves to their text.
        if (row->kind == app::ControlKind::Label) SetCaption(row->id, row->caption);
    }

    // A list's closed height follows its selection field, with a border that each system's
    // combo box adds in its own way: the field is corrected by what the closed list measures.
    for (const app::ControlRow& row : app::kControls) {
        if (row.kind != app::ControlKind::DropDownList) continue;
        HWND list = Control(row.id);
        for (int pass = 0; pass < 2; ++pass) {
            RECT closed{};
            GetWindowRect(list, &closed);
            const LRESULT field = SendMessageW(list, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
            const LONG excess = (closed.bottom - closed.top) - Scale(row.rect.height);
            if (excess == 0 || field == CB_ERR) break;
            SendMessageW(list, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field - excess);
        }
        SendMessageW(list, CB_SETITEMHEIGHT, 0, Scale(app::kListItemHeight));
    }
    for (const auto& entry : app::kSpeedTable) {
        SendMessageW(Control(app::ControlId::cbSpeedPC), CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Wide(entry.text).c_str()));
    }

    HWND progress = Control(app::ControlId::ProgressBar);
    SendMessageW(progress, PBM_SETRANGE32, app::kProgressMinimum, app::kProgressMaximum);
    SendMessageW(progress, PBM_SETSTEP, app::kProgressStep, 0);
}

void TfmMain::SetCaption(app::ControlId id, const std::string& utf8) {
    HWND label = Control(id);
    const std::wstring text = Wide(utf8);
    SetWindowTextW(label, text.c_str());
    HDC dc = GetDC(label);
    if (!dc) return;
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    RECT extent{0, 0, 0, 0};
    if (text.empty()) {
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        extent.bottom = metrics.tmHeight;
    } else {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent,
                  DT_CALCRECT | DT_NOPREFIX | DT_LEFT | DT_EXPANDTABS);
    }
    SelectObject(dc, previous);
    ReleaseDC(label, dc);
    SetWindowPos(label, nullptr, 0, 0, extent.right, extent.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(label, nullptr, TRUE);
}

void TfmMain::CentreOnScreen() {
    RECT frame{};
    GetWindowRect(m_window, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& screen = monitor.rcMonitor;
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    SetWindowPos(m_window, nullptr, screen.left + (screen.right - screen.left - width) / 2,
                 screen.top + (screen.bottom - screen.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfmMain::Show() {
    if (!m_shown) CentreOnScreen();
    ShowWindow(m_window, m_showCommand);
    UpdateWindow(m_window);
    // The first control of the keyboard order takes the focus, as a dialog's does.
    SetFocus(Control(app::TabOrder().front()));
}

bool TfmMain::Discards(const MSG& message) const {
    // Also the clicks on the frame: a drag of the caption would run the system's move loop inside
    // a wait of the update and hold the UI thread there.
    return m_discarding && IsUserInput(message.message);
}

bool TfmMain::Dispatch(MSG& message) {
    if (message.message == WM_QUIT) return false;
    if (Discards(message)) return true;
    // Tab, the arrows and Enter move among the controls as in a dialog.
    if (!IsDialogMessageW(m_window, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

int TfmMain::showAndServe(const std::function<void()>& serving) {
    Show();
    // A box's own loop serves the window meanwhile, and a quit posted during the box ends the
    // box and then the message loop.
    serving();
    return RunMessageLoop();
}

int TfmMain::RunMessageLoop() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
    return static_cast<int>(message.wParam);
}

void TfmMain::ServePending() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!Dispatch(message)) {
            // The message loop ends the program once the handler that asked for it returns.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
    }
}

LRESULT CALLBACK TfmMain::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TfmMain*>(create->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TfmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    // No exception may cross the system's frames back into the message loop: it is shown, and
    // the loop goes on, as the Qt face does.
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (const std::exception& e) {
        ShowException(&e, IsWindowVisible(window) ? window : nullptr);
    } catch (...) {
        ShowException(nullptr, IsWindowVisible(window) ? window : nullptr);
    }
    return 0;
}

LRESULT TfmMain::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_TIMER:
            if (wParam == kLampTimerId) OnLampTimer();
            return 0;
        case kHandoffMessage:
            m_handoff.ServePending();
            return 0;
        case WM_CTLCOLORSTATIC:
            return OnColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_DRAWITEM:
            OnDrawLamp(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_SHOWWINDOW:
            OnShowWindow(wParam != FALSE);
            break;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_QUERYENDSESSION:
            return OnQueryEndSession() ? TRUE : FALSE;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

void TfmMain::OnCommand(int id, int code) {
    if (!m_form) return;
    // Enter on the focused button comes as the dialog's OK.
    const int button = DialogId(app::ControlId::btEnviar);
    const bool enterOnButton = id == IDOK && GetFocus() == Control(app::ControlId::btEnviar);
    if ((id == button && code == BN_CLICKED) || enterOnButton) {
        m_form->btEnviarClick();
    } else if ((id == DialogId(app::ControlId::cbPorta) ||
                id == DialogId(app::ControlId::cbSpeedPC)) &&
               code == CBN_SELCHANGE) {
        // Sent for the operator's picks only: start-up's own selections do not reopen the port.
        m_form->cbPortaChange();
    }
}

void TfmMain::OnLampTimer() {
    if (m_form) m_form->TimerNoImprTimer();
}

LRESULT TfmMain::OnColourStatic(HDC dc, HWND control) {
    const app::ControlRow* row = RowOf(GetDlgCtrlID(control));
    const std::optional<COLORREF> own =
        row != nullptr ? m_textColours[static_cast<std::size_t>(row->id)] : std::nullopt;
    SetTextColor(dc, own.value_or(GetSysColor(COLOR_WINDOWTEXT)));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void TfmMain::OnDrawLamp(const DRAWITEMSTRUCT& item) {
    if (item.CtlType != ODT_STATIC) return;
    const RECT& area = item.rcItem;
    FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNFACE));
    const app::ControlRow* row = RowOf(static_cast<int>(item.CtlID));
    if (row == nullptr) return;
    HBITMAP picture = m_pictures[static_cast<std::size_t>(row->id)];
    if (!picture) return;
    HDC memory = CreateCompatibleDC(item.hDC);
    if (!memory) return;
    HGDIOBJ previous = SelectObject(memory, picture);
    // The bitmap's bottom-left colour is its transparent one; stretched pixel by pixel, as a
    // bitmap is, so that no blend of lamp and background escapes the key.
    const COLORREF key = GetPixel(memory, 0, kLampBitmapHeight - 1);
    TransparentBlt(item.hDC, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   memory, 0, 0, kLampBitmapWidth, kLampBitmapHeight, key);
    SelectObject(memory, previous);
    DeleteDC(memory);
}

void TfmMain::OnShowWindow(bool shown) {
    if (!shown || m_shown) return;
    m_shown = true;
    if (m_form) m_form->FormShow();
}

void TfmMain::OnClose() {
    // The form refuses it while an update runs: the printer may be in its loader.
    if (m_form && !m_form->CloseAllowed()) return;
    // The window stays until the program's entry has let the form go (it stops the monitor and
    // closes the port); the operator sees it gone at once.
    ShowWindow(m_window, SW_HIDE);
    EndApplication(app::kExitOk);
}

bool TfmMain::OnQueryEndSession() {
    if (m_form && !m_form->CloseAllowed()) {
        if (!m_shutdownBlocked) {
            m_shutdownBlocked =
                ShutdownBlockReasonCreate(m_window, Wide(app::kFlashGuardReason).c_str());
        }
        return false;
    }
    if (m_shutdownBlocked) {
        ShutdownBlockReasonDestroy(m_window);
        m_shutdownBlocked = false;
    }
    return true;
}

void TfmMain::OnDestroy() {
    if (m_timerRunning) KillTimer(m_window, kLampTimerId);
    m_timerRunning = false;
    if (!m_quitPosted) EndApplication(app::kExitOk);
}

// A call on a control of another kind changes nothing.
void TfmMain::SetText(app::ControlId id, const std::string& text) {
    switch (app::Control(id).kind) {
        case app::ControlKind::Label:
            SetCaption(id, text);
            break;
        case app::ControlKind::StaticText:  // fixed size: it keeps its layout rectangle
        case app::ControlKind::Button:
            SetWindowTextW(Control(id), Wide(text).c_str());
            break;
        default:
            break;
    }
}

void TfmMain::SetVisible(app::ControlId id, bool visible) {
    ShowWindow(Control(id), visible ? SW_SHOWNA : SW_HIDE);
}

// The control's own flag: it holds also while the window itself is not shown.
bool TfmMain::IsVisible(app::ControlId id) const {
    return (GetWindowLongPtrW(Control(id), GWL_STYLE) & WS_VISIBLE) != 0;
}

void TfmMain::SetEnabled(app::ControlId id, bool enabled) {
    EnableWindow(Control(id), enabled);
}

void TfmMain::SetPicture(app::ControlId id, app::LampColour colour) {
    if (app::Control(id).kind != app::ControlKind::Lamp) return;
    m_pictures[static_cast<std::size_t>(id)] = m_lampBitmaps[static_cast<std::size_t>(colour)];
    InvalidateRect(Control(id), nullptr, TRUE);
}

void TfmMain::SetLampTimerEnabled(bool enabled) {
    // Enabling a running timer leaves its rhythm alone.
    if (enabled && !m_timerRunning) {
        m_timerRunning = SetTimer(m_window, kLampTimerId,
                                  static_cast<UINT>(app::kLampTimerInterval.count()), nullptr) != 0;
    } else if (!enabled && m_timerRunning) {
        KillTimer(m_window, kLampTimerId);
        m_timerRunning = false;
    }
}

void TfmMain::SetTextColour(app::ControlId id, uint32_t rgb) {
    m_textColours[static_cast<std::size_t>(id)] = ColourRef(rgb);
    InvalidateRect(Control(id), nullptr, TRUE);
}

void TfmMain::SetItems(app::ControlId id, const std::vector<std::string>& items) {
    if (app::Control(id).kind != app::ControlKind::DropDownList) return;
    HWND list = Control(id);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);  // one batch
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) {
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
    }
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void TfmMain::Select(app::ControlId id, int index) {
    if (app::Control(id).kind != app::ControlKind::DropDownList) return;
    SendMessageW(Control(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string TfmMain::SelectedText(app::ControlId id) {
    if (app::Control(id).kind != app::ControlKind::DropDownList) return {};
    return ListSelection(Control(id));
}

void TfmMain::SetMaximum(app::ControlId id, uint32_t maximum) {
    if (app::Control(id).kind != app::ControlKind::ProgressBar) return;
    SendMessageW(Control(id), PBM_SETRANGE32, app::kProgressMinimum, static_cast<LPARAM>(maximum));
}

void TfmMain::SetPosition(app::ControlId id, uint32_t position) {
    if (app::Control(id).kind != app::ControlKind::ProgressBar) return;
    HWND bar = Control(id);
    // A themed bar glides towards a higher position over a second and would lag the transfer;
    // it shows a lower one at once, so the bar is set one past the position and back.
    const auto maximum = static_cast<uint32_t>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
    if (position < maximum) SendMessageW(bar, PBM_SETPOS, position + 1, 0);
    SendMessageW(bar, PBM_SETPOS, position, 0);
}

void TfmMain::RemoveCloseBox() {
    const LONG_PTR style = GetWindowLongPtrW(m_window, GWL_STYLE);
    SetWindowLongPtrW(m_window, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_SYSMENU));
    SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void TfmMain::SetInputDiscarded(bool discarded) {
    m_discarding = discarded;
}

void TfmMain::Repaint() {
    RedrawWindow(m_window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

MessageAnswer TfmMain::ShowBox(const MessageBoxRequest& request) {
    // Its modal loop dispatches the monitor's handoff and the lamp timer to the window.
    return ShowMessageBox(IsWindowVisible(m_window) ? m_window : nullptr, request);
}

MessageAnswer ShowMessageBox(HWND owner, const MessageBoxRequest& request) {
    UINT type = MB_OK;
    switch (request.buttons) {
        case MessageButtons::Ok:
            break;
        case MessageButtons::YesNoDefaultYes:
            type = MB_YESNO | MB_DEFBUTTON1;
            break;
        case MessageButtons::YesNoDefaultNo:
            type = MB_YESNO | MB_DEFBUTTON2;
            break;
    }
    switch (request.icon) {
        case MessageIcon::Information:
            type |= MB_ICONINFORMATION;
            break;
        case MessageIcon::Question:
            type |= MB_ICONQUESTION;
            break;
        case MessageIcon::Error:
            type |= MB_ICONERROR;
            break;
    }
    // The system's own box, so that its buttons speak the system's language.
    const int answer = MessageBoxW(owner, Wide(request.text).c_str(), Wide(request.caption).c_str(),
                                   type | kBoxStyle);
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return answer == IDYES ? MessageAnswer::Yes : MessageAnswer::No;
}

void ShowException(const std::exception* exception, HWND owner) {
    const std::wstring text = exception ? Wide(exception->what()) : std::wstring();
    MessageBoxW(owner, text.c_str(), kProgramName, MB_OK | MB_ICONERROR | kBoxStyle);
}

void TfmMain::EndApplication(int exitCode) {
    if (m_quitPosted) return;
    m_quitPosted = true;
    PostQuitMessage(exitCode);
}

}  // namespace vk::win32
