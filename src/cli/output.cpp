/*
 * Turns each event into the text to write, and leaves the writing to the caller. Format drops what
 * a quiet run leaves out, then makes JSON, plain text or, for a terminal, text around a bench: an
 * entry for each port at work, in port order. track updates the bench from the event, clearBench
 * rubs out what was last drawn, and drawBench draws it anew. m_lines and m_drawn remember what
 * stands on the screen, so the returned texts must reach the terminal whole and in order.
 */
#include "cli/output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <tuple>
#include <variant>

#include "cli/output_json.h"
#include "cli/output_text.h"

namespace vk::cli {
namespace {

constexpr char kSeparator[] = " | ";  // between the ports of a shared progress line
constexpr char kCursorUp[] = "\x1b[A";
constexpr char kClearToEnd[] = "\x1b[K";  // of the line
// The floor for m_columns: a width of 0 or less in the options would otherwise wrap when it is
// made unsigned or has 1 taken from it.
constexpr int kNarrowestColumns = 20;

std::string MinutesSeconds(int seconds) {
    char text[32];
    // NOLINTNEXTLINE(cert-err33-c): minutes and seconds of an int fit.
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

// The events a quiet run still shows.
bool ShownWhenQuiet(const EventBody& body) {
    return std::holds_alternative<Summary>(body) || std::holds_alternative<Listing>(body) ||
           std::holds_alternative<HeldBack>(body) || std::holds_alternative<GuardShortfall>(body) ||
           std::holds_alternative<Started>(body) || std::holds_alternative<Ended>(body);
}

}  // namespace

// Orders names by the text before their last digits, then by the number those digits make: COM3
// comes before COM10, as its number is shorter. COM03 and COM3 tie there, and the whole names
// decide, so different names never compare as equal. No digits are turned into an int, so a long
// number cannot overflow.
bool PortBefore(const std::string& a, const std::string& b) {
    auto split = [](const std::string& name) {
        std::size_t digits = name.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0) {
            --digits;
        }
        std::string number = name.substr(digits);
        // A number of zeros alone becomes empty, with length 0, and so sorts below 1.
        number.erase(0, std::min(number.find_first_not_of('0'), number.size()));
        // Numbers of digits alike compare as their digits do; a shorter one is smaller.
        return std::make_tuple(name.substr(0, digits), number.size(), number);
    };
    const auto left = split(a);
    const auto right = split(b);
    if (left != right) return left < right;
    return a < b;
}

EventFormatter::EventFormatter(const OutputOptions& options)
    : m_options(options),
      m_clock(options.clock != nullptr ? *options.clock : SystemClock()),
      m_columns(static_cast<std::size_t>(std::max(options.columns, kNarrowestColumns))) {}

EventFormatter::EventFormatter(OutputMode mode, int columns)
    : EventFormatter(OutputOptions{mode, columns}) {}

std::string EventFormatter::Format(const Event& event) {
    // The events that put a port on the bench are all dropped here, so a quiet run has no bench to
    // draw.
    if (m_options.quiet && !ShownWhenQuiet(event.body)) return {};
    // The hold against sleep is the computer's, not a port's: what it lacks is told once.
    if (std::holds_alternative<GuardShortfall>(event.body)) {
        if (m_shortfallTold && m_options.mode != OutputMode::Json) return {};
        m_shortfallTold = true;
    }
    if (m_options.mode == OutputMode::Json) return JsonEvent(event);
    if (m_options.mode == OutputMode::Terminal) return terminal(event);
    return EventText(event);
}

// True while some port's line holds a countdown, which goes stale without any event and needs
// Refresh. A Transfer line is made from the last Progress, so it can wait for the next one.
bool EventFormatter::Counting() const {
    return std::any_of(m_bench.begin(), m_bench.end(),
                       [](const Bench& b) { return b.phase != Bench::Phase::Transfer; });
}

std::string EventFormatter::Refresh() {
    if (m_options.mode != OutputMode::Terminal || m_bench.empty()) return {};
    return drawBench();
}

std::string EventFormatter::Finish() {
    return m_options.mode == OutputMode::Terminal ? clearBench() : std::string();
}

std::string EventFormatter::terminal(const Event& event) {
    // The bench's own events redraw it; the others stand above it as lines.
    const bool benchOnly =
        std::holds_alternative<Progress>(event.body) || std::holds_alternative<Waiting>(event.body);
    // Before any drawing, so that a port whose work has ended is gone from the redraw. The
    // clearing goes by m_lines and m_drawn, which track leaves alone.
    track(event);
    if (benchOnly) return drawBench();
    std::string text = clearBench();
    // A table that passes the terminal's edge would wrap each row into the next.
    const auto* summary = std::get_if<Summary>(&event.body);
    text += summary != nullptr ? SummaryTable(*summary, m_columns - 1) : EventText(event);
    text += drawBench();
    return text;
}

// Finds the port's entry, or inserts a fresh one before the first port that sorts after it, which
// keeps m_bench in order. Use the reference before the next insert or erase, which may move the
// entries.
EventFormatter::Bench& EventFormatter::bench(const std::string& port) {
    auto found = std::find_if(m_bench.begin(), m_bench.end(),
                              [&](const Bench& b) { return b.port == port; });
    if (found != m_bench.end()) return *found;
    auto at = std::find_if(m_bench.begin(), m_bench.end(),
                           [&](const Bench& b) { return PortBefore(port, b.port); });
    Bench added;
    added.port = port;
    return *m_bench.insert(at, added);
}

void EventFormatter::track(const Event& event) {
    auto drop = [&] {
        std::erase_if(m_bench, [&](const Bench& b) { return b.port == event.port; });
    };
    std::visit(
        [&](const auto& body) {
            using Body = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<Body, Waiting>) {
                Bench& b = bench(event.port);
                b.phase = body.what == Waiting::For::LoaderStart ? Bench::Phase::LoaderStart
                                                                 : Bench::Phase::Verdict;
                // The end is kept as a moment, so a redraw at any time can work out what is left.
                b.until = m_clock.now() + body.length;
            } else if constexpr (std::is_same_v<Body, TransferStarted>) {
                Bench& b = bench(event.port);
                b.phase = Bench::Phase::Transfer;
                // The block count must outlast this phase: the Verdict line shows it as both
                // figures of "{1}/{1}".
                b.progress = Progress{0, body.blocks};
            } else if constexpr (std::is_same_v<Body, Progress>) {
                Bench& b = bench(event.port);
                // A restart from block 0 ends a verdict's wait that never was.
                b.phase = Bench::Phase::Transfer;
                b.progress = body;
            } else if constexpr (std::is_same_v<Body, Confirming>) {
                Bench& b = bench(event.port);
                b.phase = Bench::Phase::Confirming;
                b.confirming = body;
                b.until = m_clock.now() + Millis{1000LL * body.secondsLeft};
            } else if constexpr (std::is_same_v<Body, Concluded> ||
                                 std::is_same_v<Body, ConfirmationEnded> ||
                                 std::is_same_v<Body, Failed> || std::is_same_v<Body, Stopped> ||
                                 std::is_same_v<Body, Refused>) {
                // Does nothing for a port that is not on the bench. A Confirming after a Concluded
                // puts the port back with a fresh entry.
                drop();
            }
        },
        event.body);
}

int EventFormatter::secondsLeft(const Bench& b) {
    const Millis left = b.until - m_clock.now();
    // A wait that runs over stands at 0:00 until an event moves the port on.
    return left.count() <= 0 ? 0 : WholeSeconds(left);
}

std::string EventFormatter::benchLine(const Bench& b, std::size_t width) {
    std::string text;
    switch (b.phase) {
        case Bench::Phase::Transfer:
            return ProgressSegment(b.port, b.progress, width);
        case Bench::Phase::LoaderStart:
            text = b.port + " " +
                   Fill(Tr("the loader starts in {1} (do not switch the printer off)"),
                        {MinutesSeconds(secondsLeft(b))});
            break;
        case Bench::Phase::Verdict:
            text = b.port + " " +
                   Fill(Tr("{1}/{1} sent, the printer's verdict within {2}"),
                        {std::to_string(b.progress.blocks), MinutesSeconds(secondsLeft(b))});
            break;
        case Bench::Phase::Confirming:
            text = b.port + " " +
                   Fill(b.confirming.switchedOn    ? Tr("back on: asking the printer, {1} left")
                        : b.confirming.switchedOff ? Tr("off: switch it on again, {1} left")
                                                   : Tr("switch the printer off and on: {1} left"),
                        {MinutesSeconds(secondsLeft(b))});
            break;
    }
    // The whole sentence, else the compact form, else the port's name cut to the width. Sizes are
    // in bytes, so an accented letter counts as two and the compact form may come a little early.
    if (text.size() <= width) return text;
    const std::string compact = compactSegment(b);
    return compact.size() <= width ? compact : b.port.substr(0, width);
}

// A port's part of a shared line at its narrowest: no figure is ever cut.
std::string EventFormatter::compactSegment(const Bench& b) {
    switch (b.phase) {
        case Bench::Phase::Transfer: {
            return b.port + " " + SharePercent(b.progress);
        }
        case Bench::Phase::LoaderStart:
            return b.port + " " + Fill(Tr("wait {1}"), {MinutesSeconds(secondsLeft(b))});
        case Bench::Phase::Verdict:
            return b.port + " " + Fill(Tr("end {1}"), {MinutesSeconds(secondsLeft(b))});
        case Bench::Phase::Confirming:
            break;
    }
    return b.port + " " + Fill(Tr("on? {1}"), {MinutesSeconds(secondsLeft(b))});
}

std::string EventFormatter::clearBench() {
    std::string text;
    // Lines drawn one to a port are counted in m_lines. For three, this clears the third, goes up
    // twice and ends at the start of the first.
    if (m_lines > 0) {
        // From the last line of the bench up to its first, each cleared.
        for (std::size_t i = 0; i < m_lines; ++i) {
            text += "\r";
            text += kClearToEnd;
            if (i + 1 < m_lines) text += kCursorUp;
        }
        m_lines = 0;
        return text;
    }
    if (m_drawn == 0) return {};
    // Without control sequences, spaces cover the old text between two carriage returns.
    text.assign(m_drawn + 2, ' ');
    text.front() = '\r';
    text.back() = '\r';
    m_drawn = 0;
    return text;
}

std::string EventFormatter::drawBench() {
    if (m_bench.empty()) return clearBench();
    // One character short of the width: a line that fills it would wrap on some terminals, and
    // the carriage return would then redraw the wrong line.
    const std::size_t width = m_columns - 1;
    if (m_options.cursorUp) {
        std::string text = clearBench();
        for (std::size_t i = 0; i < m_bench.size(); ++i) {
            // No line break after the last line: clearBench starts from the cursor being on it.
            if (i > 0) text += "\n";
            text += benchLine(m_bench[i], width);
        }
        m_lines = m_bench.size();
        return text;
    }
    const std::size_t separators = (m_bench.size() - 1) * (sizeof kSeparator - 1);
    // With 80 columns and three ports, width is 79, the separators take 6 and each port gets 73 /
    // 3 = 24.
    const std::size_t each = width > separators ? (width - separators) / m_bench.size() : 0;
    std::vector<std::string> segments;
    std::size_t total = separators;
    for (const Bench& b : m_bench) {
        // A share too small for the compact form is raised to it, so total can pass width; the
        // loop below deals with that.
        segments.push_back(benchLine(b, std::max(each, compactSegment(b).size())));
        total += segments.back().size();
    }
    // Narrow segments go closer together.
    const std::string separator = total <= width ? kSeparator : " ";
    // A port that does not fit is left out whole, never cut into a wrong figure; the ports left
    // out are counted ("+2"), in room kept for it.
    constexpr std::size_t kCountRoom = 4;
    std::string text;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const bool last = i + 1 == segments.size();
        const std::size_t after =
            text.size() + (text.empty() ? 0 : separator.size()) + segments[i].size();
        // Each segment but the last must leave four columns free, enough for " +2" or " +12", so
        // the count still fits when a later one does not.
        if (after + (last ? 0 : kCountRoom) > width) {
            text += " +" + std::to_string(segments.size() - i);
            break;
        }
        if (!text.empty()) text += separator;
        text += segments[i];
    }
    const std::size_t drawn = text.size();
    // Spaces cover the tail of a longer old line: 34 characters over 40 get six. m_drawn leaves
    // them out, as blanks need no clearing.
    if (drawn < m_drawn) text += std::string(m_drawn - drawn, ' ');
    m_drawn = drawn;
    return "\r" + text;
}

}  // namespace vk::cli
