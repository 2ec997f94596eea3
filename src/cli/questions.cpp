#include "cli/questions.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace vk::cli {
namespace {

// The window's buttons are "Sim" and "Não"; the capital letter is the default, as a terminal's
// tools show it.
constexpr char kDefaultYes[] = " [S/n] ";
constexpr char kDefaultNo[] = " [s/N] ";
constexpr char kAskAgain[] = "S ou N? ";
constexpr std::array<std::string_view, 4> kYes = {"s", "sim", "y", "yes"};
constexpr std::array<std::string_view, 4> kNo = {"n", "não", "nao", "no"};

std::string Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    std::string lower(text);
    // Only the ASCII letters: "Não" reads as "não"; "NÃO" keeps its capital tilde.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The box's text as terminal lines, the port before its first.
std::string Prompt(const std::string& port, const MessageBoxRequest& box) {
    std::string text = port + ": ";
    for (std::size_t i = 0; i < box.text.size(); ++i) {
        if (box.text.compare(i, 2, "\r\n") == 0) {
            text += '\n';
            ++i;
        } else {
            text += box.text[i];
        }
    }
    return text + (box.buttons == MessageButtons::YesNoDefaultNo ? kDefaultNo : kDefaultYes);
}

}  // namespace

TerminalQuestions::TerminalQuestions(Terminal& terminal, std::function<bool()> stopRequested)
    : m_terminal(terminal), m_stopRequested(std::move(stopRequested)) {}

TerminalQuestions::Answer TerminalQuestions::Ask(const std::string& port,
                                                 const MessageBoxRequest& box) {
    std::lock_guard lock(m_mutex);
    if (m_stopRequested && m_stopRequested()) return Answer::Stopped;
    // A terminal that takes no prompt cannot be asked: No, on the safe side.
    if (!m_terminal.Write(Prompt(port, box))) return Answer::No;
    for (;;) {
        std::string line;
        switch (m_terminal.ReadLine(line, m_stopRequested)) {
            case Terminal::Read::Stopped:
                m_terminal.Write("\n");
                return Answer::Stopped;
            case Terminal::Read::End:
                m_terminal.Write("\n");
                // A closed terminal also asks the program to end.
                return m_stopRequested && m_stopRequested() ? Answer::Stopped : Answer::No;
            case Terminal::Read::Line:
                break;
        }
        const std::string word = Trimmed(line);
        if (word.empty()) {
            return box.buttons == MessageButtons::YesNoDefaultNo ? Answer::No : Answer::Yes;
        }
        if (OneOf(kYes, word)) return Answer::Yes;
        if (OneOf(kNo, word)) return Answer::No;
        if (!m_terminal.Write(kAskAgain)) return Answer::No;
    }
}

}  // namespace vk::cli
