#include "cli/output.h"

#include <algorithm>
#include <variant>

#include "cli/output_json.h"
#include "cli/output_text.h"

namespace vk::cli {
namespace {

constexpr char kSeparator[] = " | ";  // between the ports of the progress line

}  // namespace

EventFormatter::EventFormatter(OutputMode mode, int columns)
    : m_mode(mode), m_columns(static_cast<std::size_t>(std::max(columns, 20))) {}

std::string EventFormatter::Format(const Event& event) {
    if (m_mode == OutputMode::Json) return JsonEvent(event);
    if (m_mode == OutputMode::Terminal) {
        if (const auto* progress = std::get_if<Progress>(&event.body)) {
            auto bar = std::find_if(m_bars.begin(), m_bars.end(),
                                    [&](const Bar& b) { return b.port == event.port; });
            if (bar == m_bars.end()) {
                m_bars.push_back({event.port, *progress});
            } else {
                bar->progress = *progress;
            }
            return drawBar();
        }
        // A port's bar goes with the end of its transfer.
        if (std::holds_alternative<Concluded>(event.body)) {
            std::erase_if(m_bars, [&](const Bar& b) { return b.port == event.port; });
        }
        std::string text = clearBar() + EventText(event);
        if (std::holds_alternative<TransferStarted>(event.body)) {
            m_bars.push_back(
                {event.port, Progress{0, std::get<TransferStarted>(event.body).blocks}});
        }
        return text + drawBar();
    }
    return EventText(event);
}

std::string EventFormatter::Finish() {
    return m_mode == OutputMode::Terminal ? clearBar() : std::string();
}

std::string EventFormatter::clearBar() {
    if (m_drawn == 0) return {};
    std::string text(m_drawn + 2, ' ');
    text.front() = '\r';
    text.back() = '\r';
    m_drawn = 0;
    return text;
}

std::string EventFormatter::drawBar() {
    if (m_bars.empty()) return clearBar();
    // One character short of the width: a line that fills it would wrap on some terminals, and
    // the carriage return would then redraw the wrong line.
    const std::size_t width = m_columns - 1;
    const std::size_t separators = (m_bars.size() - 1) * (sizeof kSeparator - 1);
    const std::size_t each = width > separators ? (width - separators) / m_bars.size() : 0;
    std::string text;
    for (const Bar& bar : m_bars) {
        if (!text.empty()) text += kSeparator;
        text += ProgressSegment(bar.port, bar.progress, each);
    }
    if (text.size() > width) text.resize(width);
    const std::size_t drawn = text.size();
    if (drawn < m_drawn) text += std::string(m_drawn - drawn, ' ');
    m_drawn = drawn;
    return "\r" + text;
}

}  // namespace vk::cli
