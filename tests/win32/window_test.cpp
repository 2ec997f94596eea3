// The Win32 window itself, on a private X server under Wine (with_display.sh): its controls as the
// window's description lays them out, what an operator is shown when a handler meets an exception,
// and that the window goes on afterwards; and the glue that keeps an update safe: input dropped,
// the close box gone, a close and the session's end refused while an update runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/form_layout.h"
#include "app/program.h"
#include "base/handoff.h"
#include "fake_comm_api.h"
#include "win32/main_window.h"
#include "win32/utf16.h"

// After the window's header, which brings windows.h first.
#include <commctrl.h>

namespace vk::win32 {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kDialogClass[] = L"#32770";  // the system's dialogs, message boxes among them
constexpr int kBoxTextId = 0xFFFF;             // the static control with a box's text

// Waits on a thread of its own for a box with `caption`, reads its text and answers it with OK.
class BoxAnswerer {
  public:
    explicit BoxAnswerer(std::wstring caption)
        : m_thread([this, caption = std::move(caption)] { answer(caption); }) {}
    ~BoxAnswerer() {
        if (m_thread.joinable()) m_thread.join();
    }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    // The box's text, once it was answered; empty when none came.
    std::string text() {
        if (m_thread.joinable()) m_thread.join();
        return m_text;
    }

  private:
    void answer(const std::wstring& caption) {
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < until) {
            HWND box = FindWindowW(kDialogClass, caption.c_str());
            if (box != nullptr && IsWindowVisible(box)) {
                wchar_t text[512] = {};
                GetDlgItemTextW(box, kBoxTextId, text, 512);
                m_text = Utf8(text);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    std::string m_text;
    std::thread m_thread;
};

// The face makes every control of the description where it says, with its font, its first state
// and its place in the keyboard order (the order of the children, first to last).
TEST(Win32WindowTest, ControlsFollowTheDescription) {
    HandoffQueue handoff;
    TfmMain window(handoff, GetModuleHandleW(nullptr));
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const auto scale = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };

    RECT client{};
    GetClientRect(window.handle(), &client);
    EXPECT_EQ(client.right, scale(app::kClientWidth));
    EXPECT_EQ(client.bottom, scale(app::kClientHeight));

    for (const app::ControlRow& row : app::kControls) {
        SCOPED_TRACE(row.name);
        HWND control = GetDlgItem(window.handle(), TfmMain::DialogId(row.id));
        ASSERT_NE(control, nullptr);
        RECT place{};
        GetWindowRect(control, &place);
        MapWindowPoints(nullptr, window.handle(), reinterpret_cast<POINT*>(&place), 2);
        EXPECT_EQ(place.left, scale(row.rect.left));
        EXPECT_EQ(place.top, scale(row.rect.top));
        // A label takes its text's size; a drop-down list's height is the system's.
        if (row.kind != app::ControlKind::Label) {
            EXPECT_EQ(place.right - place.left, scale(row.rect.width));
        }
        if (row.kind != app::ControlKind::Label && row.kind != app::ControlKind::DropDownList) {
            EXPECT_EQ(place.bottom - place.top, scale(row.rect.height));
        }
        EXPECT_EQ((GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0, row.visible);
        EXPECT_EQ(IsWindowEnabled(control) != FALSE, row.enabled);
        if (row.font.family != nullptr) {
            LOGFONTW font{};
            ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)),
                                 sizeof(font), &font),
                      0);
            EXPECT_EQ(Utf8(font.lfFaceName), row.font.family);
            EXPECT_EQ(font.lfWeight, row.font.weight);
            EXPECT_EQ(font.lfHeight, -scale(row.font.pixelHeight));
        }
    }

    std::vector<int> keyboard;
    for (HWND child = GetWindow(window.handle(), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        keyboard.push_back(GetDlgCtrlID(child));
    }
    const std::vector<app::ControlId> tabOrder = app::TabOrder();
    ASSERT_EQ(tabOrder.size(), 5u);
    ASSERT_GE(keyboard.size(), tabOrder.size());
    for (std::size_t i = 0; i < tabOrder.size(); ++i) {
        EXPECT_EQ(keyboard[i], TfmMain::DialogId(tabOrder[i])) << "place " << i;
    }
    EXPECT_EQ(keyboard.back(), TfmMain::DialogId(app::ControlId::Bevel3))
        << "the frame lies under the controls it encloses";
}

// Each kind of change lands on the control it names and no other; one on a control of a kind it
// does not fit changes nothing. A text's colour is the one the window gives when the control asks.
TEST(Win32WindowTest, EachChangeReachesTheControlItNames) {
    using enum app::ControlId;
    HandoffQueue handoff;
    TfmMain window(handoff, GetModuleHandleW(nullptr));
    const auto item = [&](app::ControlId id) {
        return GetDlgItem(window.handle(), TfmMain::DialogId(id));
    };
    const auto text = [&](app::ControlId id) {
        wchar_t buffer[256] = {};
        GetWindowTextW(item(id), buffer, 256);
        return Utf8(buffer);
    };
    const auto colour = [&](app::ControlId id) {
        HDC dc = GetDC(item(id));
        SendMessageW(window.handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(item(id)));
        const COLORREF shown = GetTextColor(dc);
        ReleaseDC(item(id), dc);
        return shown;
    };

    window.SetText(lbVersion, "01.20.00");
    window.SetText(Led, "not a text control");
    EXPECT_EQ(text(lbVersion), "01.20.00");
    EXPECT_EQ(text(Led), "");
    EXPECT_EQ(text(Label2), app::kVersionCaption);

    window.SetVisible(lbAguarde, true);
    EXPECT_TRUE(window.IsVisible(lbAguarde));
    EXPECT_FALSE(window.IsVisible(ProgressBar));
    window.SetEnabled(cbPorta, false);
    EXPECT_FALSE(IsWindowEnabled(item(cbPorta)));
    EXPECT_TRUE(IsWindowEnabled(item(cbSpeedPC)));

    window.SetItems(cbPorta, {"COM1", "COM2", "COM3"});
    window.SetItems(cbPorta, {"COM4", "COM5"});
    EXPECT_EQ(SendMessageW(item(cbPorta), CB_GETCOUNT, 0, 0), 2) << "the entries are replaced";
    EXPECT_EQ(window.SelectedText(cbPorta), "");
    window.Select(cbPorta, 1);
    EXPECT_EQ(window.SelectedText(cbPorta), "COM5");
    EXPECT_EQ(window.SelectedText(lbMain), "");

    window.SetMaximum(ProgressBar, 7);
    window.SetPosition(ProgressBar, 3);
    EXPECT_EQ(SendMessageW(item(ProgressBar), PBM_GETRANGE, FALSE, 0), 7);
    EXPECT_EQ(SendMessageW(item(ProgressBar), PBM_GETPOS, 0, 0), 3);

    EXPECT_EQ(colour(lbMain), RGB(255, 0, 0));
    window.SetTextColour(lbMain, app::kShownBlue);
    EXPECT_EQ(colour(lbMain), RGB(32, 112, 255));
    EXPECT_EQ(colour(lbRelease), RGB(255, 0, 0));
    EXPECT_EQ(colour(lbVersion), GetSysColor(COLOR_WINDOWTEXT));
}

TEST(Win32WindowTest, AnExceptionInAHandlerIsShownInABoxAndTheWindowGoesOn) {
    auto api = std::make_shared<win32test::FakeCommApi>();
    for (const char* name : {"COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}) {
        api->openErrors[name] = ERROR_FILE_NOT_FOUND;
    }
    auto explode = std::make_shared<std::atomic<bool>>(false);
    const serial::PortOpener fake = win32test::MakeOpener(api);
    serial::PortOpener opener = [explode, fake](const std::string& name, serial::PortProblem* why) {
        if (explode->load()) throw std::runtime_error("o driver da porta falhou");
        return fake(name, why);
    };
    HandoffQueue handoff;
    TfmMain window(handoff, GetModuleHandleW(nullptr));
    app::Program program(window, handoff, {.opener = opener, .logPath = ""});
    window.setForm(&program.form);
    program.form.StartUp();
    window.Show();
    ASSERT_TRUE(program.link.PortIsOpen());

    // A pick of another speed: the reopen throws inside the handler.
    explode->store(true);
    const int speedsId = TfmMain::DialogId(app::ControlId::cbSpeedPC);
    HWND speeds = GetDlgItem(window.handle(), speedsId);
    BoxAnswerer answerer(L"vk540-updater");
    SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(speedsId, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(speeds));
    EXPECT_EQ(answerer.text(), "o driver da porta falhou");
    EXPECT_TRUE(IsWindow(window.handle()));
    EXPECT_FALSE(program.link.PortIsOpen());

    // The next pick works as ever.
    explode->store(false);
    SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(speedsId, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(speeds));
    EXPECT_TRUE(program.link.PortIsOpen());
    window.setForm(nullptr);
}

// While an update runs, input to the window is dropped before it reaches a control, and the close
// box goes: a click or a key would otherwise act in the middle of a flash.
TEST(Win32WindowTest, DiscardedInputNeverReachesAControlAndTheCloseBoxGoes) {
    HandoffQueue handoff;
    TfmMain window(handoff, GetModuleHandleW(nullptr));
    window.Show();
    window.SetItems(app::ControlId::cbPorta, {"COM1", "COM2", "COM3"});
    window.Select(app::ControlId::cbPorta, 0);
    HWND ports = GetDlgItem(window.handle(), TfmMain::DialogId(app::ControlId::cbPorta));
    SetFocus(ports);
    const auto pressDown = [&] {
        PostMessageW(ports, WM_KEYDOWN, VK_DOWN, 1);
        PostMessageW(ports, WM_KEYUP, VK_DOWN, 0xC0000001);
        window.ServePending();
        return static_cast<int>(SendMessageW(ports, CB_GETCURSEL, 0, 0));
    };

    window.SetInputDiscarded(true);
    EXPECT_EQ(pressDown(), 0) << "a key reached the port list during an update";
    window.SetInputDiscarded(false);
    EXPECT_EQ(pressDown(), 1) << "the key is taken again once the update is over";

    ASSERT_NE(GetWindowLongPtrW(window.handle(), GWL_STYLE) & WS_SYSMENU, 0);
    window.RemoveCloseBox();
    EXPECT_EQ(GetWindowLongPtrW(window.handle(), GWL_STYLE) & WS_SYSMENU, 0)
        << "the caption still has its close box and system menu";
}

// A close of the window and the end of the session are refused from the press of "Atualizar" until
// the update is over, and taken again afterwards; asked as Windows asks them, through the window's
// messages, while the update's box waits for the operator.
TEST(Win32WindowTest, ACloseAndTheSessionsEndAreRefusedWhileAnUpdateRuns) {
    auto api = std::make_shared<win32test::FakeCommApi>();
    for (const char* name : {"COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}) {
        api->openErrors[name] = ERROR_FILE_NOT_FOUND;
    }
    api->modemLines = MS_CTS_ON;
    // A current model at an older version: the only question is the confirmation.
    api->printer = [](const win32test::Bytes& frame, DWORD) -> win32test::Bytes {
        if (frame.size() < 2 || frame[0] != 0x1B) return {};
        if (frame[1] == 0xC3) return {0x06, '1', '0', '0', '7', '8', ' ', ' '};
        if (frame[1] == 0xC7) {
            win32test::Bytes reply(31, 0xA0);
            const char version[] = "01.20.00";
            reply[0] = 'V';
            std::copy_n(version, 8, reply.begin() + 1);
            return reply;
        }
        return {};
    };
    HandoffQueue handoff;
    TfmMain window(handoff, GetModuleHandleW(nullptr));
    app::Program program(window, handoff, {.opener = win32test::MakeOpener(api), .logPath = ""});
    window.setForm(&program.form);
    program.form.StartUp();
    window.Show();
    const int buttonId = TfmMain::DialogId(app::ControlId::btEnviar);
    HWND button = GetDlgItem(window.handle(), buttonId);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!IsWindowEnabled(button) && std::chrono::steady_clock::now() < until) {
        window.ServePending();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(IsWindowEnabled(button)) << "the printer was never identified";

    const auto endSession = [&window] {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window.handle(), WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000,
                            &answer);
        return answer;
    };
    std::atomic<bool> boxSeen{false};
    DWORD_PTR endDuringUpdate = 1;
    bool shownAfterClose = false;
    std::thread asker([&] {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            HWND box = FindWindowW(kDialogClass, Wide("Confirmação").c_str());
            if (box != nullptr && IsWindowVisible(box)) {
                boxSeen = true;
                endDuringUpdate = endSession();
                // As Task Manager's "End task" or a taskbar's close asks it: the window, disabled
                // under its box, would not take the close box's system command.
                DWORD_PTR ignored = 0;
                SendMessageTimeoutW(window.handle(), WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000,
                                    &ignored);
                shownAfterClose = IsWindowVisible(window.handle()) != FALSE;
                PostMessageW(box, WM_COMMAND, IDNO, 0);
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    asker.join();

    ASSERT_TRUE(boxSeen) << "no confirmation box came";
    EXPECT_EQ(endDuringUpdate, 0u) << "the end of the session was let through during an update";
    EXPECT_TRUE(shownAfterClose) << "the window closed during an update";
    EXPECT_EQ(endSession(), 1u) << "the end of the session is refused after the update";
    window.setForm(nullptr);
}

}  // namespace
}  // namespace vk::win32
