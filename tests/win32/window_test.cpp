// The Win32 window itself, on a private X server under Wine (with_display.sh): what an operator is
// shown when a handler meets an exception, and that the window goes on afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/updater.h"
#include "base/handoff.h"
#include "fake_comm_api.h"
#include "win32/main_window.h"
#include "win32/utf16.h"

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
    app::Updater updater(window, handoff, opener, "");
    window.setForm(&updater.form);
    updater.form.StartUp();
    window.Show(SW_SHOWNORMAL);
    ASSERT_TRUE(updater.link.PortIsOpen());

    // A pick of another speed: the reopen throws inside the handler.
    explode->store(true);
    HWND speeds = GetDlgItem(window.handle(), TfmMain::cbSpeedPC);
    BoxAnswerer answerer(L"vk540-updater");
    SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(TfmMain::cbSpeedPC, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(speeds));
    EXPECT_EQ(answerer.text(), "o driver da porta falhou");
    EXPECT_TRUE(IsWindow(window.handle()));
    EXPECT_FALSE(updater.link.PortIsOpen());

    // The next pick works as ever.
    explode->store(false);
    SendMessageW(window.handle(), WM_COMMAND, MAKEWPARAM(TfmMain::cbSpeedPC, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(speeds));
    EXPECT_TRUE(updater.link.PortIsOpen());
    window.setForm(nullptr);
}

}  // namespace
}  // namespace vk::win32
