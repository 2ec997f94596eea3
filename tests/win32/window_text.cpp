// vk_win32_window_text CAPTION: what an operator reads in the visible top-level window with that
// caption, for the operator's run under Wine (tests/acceptance/windows_operator_run.sh), where no
// clipboard copy of a box reaches the X selection. A message box is printed as Windows copies one
// with Ctrl+C (caption, text and buttons between rules), so the script checks it as the Linux run
// checks the Qt box; any other window prints the text of each child control, one a line, in its
// keyboard order. Exit status 0 when the window was found, 1 when not, 2 on a usage error.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win32/utf16.h"

namespace {

constexpr wchar_t kDialogClass[] = L"#32770";  // the system's dialogs, message boxes among them
constexpr char kRule[] = "---------------------------\n";
constexpr char kButtonGap[] = "   ";  // after each button label, as the copy separates them

std::wstring TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// UTF-8, with CR LF and a lone CR read as one line end.
std::string Utf8Lines(const std::wstring& text) {
    std::wstring lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            lines += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            lines += text[i];
        }
    }
    return vk::win32::Utf8(lines);
}

std::string WithoutMnemonics(const std::string& label) {
    std::string plain;
    for (char c : label)
        if (c != '&') plain += c;
    return plain;
}

std::vector<HWND> ChildrenOf(HWND window) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

std::string BoxCopy(HWND box) {
    std::string text, buttons;
    for (HWND child : ChildrenOf(box)) {
        if (!IsWindowVisible(child)) continue;
        const std::wstring kind = ClassOf(child);
        if (_wcsicmp(kind.c_str(), L"Button") == 0) {
            buttons += WithoutMnemonics(Utf8Lines(TextOf(child))) + kButtonGap;
        } else if (_wcsicmp(kind.c_str(), L"Static") == 0) {
            const std::string line = Utf8Lines(TextOf(child));
            if (!line.empty()) text += line;  // the icon is a static control without text
        }
    }
    return kRule + Utf8Lines(TextOf(box)) + "\n" + kRule + text + "\n" + kRule + buttons + "\n" +
           kRule;
}

std::string ControlTexts(HWND window) {
    std::string lines;
    for (HWND child : ChildrenOf(window)) {
        std::string line = Utf8Lines(TextOf(child));
        for (char& c : line)
            if (c == '\n') c = ' ';
        lines += line + "\n";
    }
    return lines;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: vk_win32_window_text CAPTION\n", stderr);
        return 2;
    }
    HWND window = FindWindowW(nullptr, argv[1]);
    if (window == nullptr || !IsWindowVisible(window)) return 1;
    const std::string shown =
        ClassOf(window) == kDialogClass ? BoxCopy(window) : ControlTexts(window);
    // Bytes as they are: no CR added before each line end.
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return 0;
}
