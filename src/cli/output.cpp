#include "cli/output.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "app/texts.h"
#include "cli/console.h"
#include "printer/frames.h"
#include "printer/reply_reader.h"
#include "update/firmware_images.h"

namespace vk::cli {
namespace {

constexpr char kSeparator[] = " | ";  // between the ports of the progress line
constexpr std::size_t kNarrowestBar = 5;
constexpr std::size_t kRateWidth = 10;      // "999.9 kB/s"
constexpr std::size_t kTimeLeftWidth = 10;  // "99:59 left"

// A refusal's key in the JSON lines.
const char* RefusalKey(update::Refusal refusal) {
    switch (refusal) {
        case update::Refusal::SampleImages:
            return "sample_images";
        case update::Refusal::PortSpeed:
            return "port_speed";
        case update::Refusal::BridgeSpeed:
            return "bluetooth_link";
        case update::Refusal::LoaderUnanswered:
            return "loader_unanswered";
        case update::Refusal::TryAgain:
            break;
    }
    return "try_again";
}

// `text` with spaces in front up to `width`.
std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

const char* VerdictName(const update::Verdict& verdict) {
    switch (verdict.kind) {
        case update::Verdict::Kind::Success:
            return "success";
        case update::Verdict::Kind::TransferError:
            return "transfer_error";
        case update::Verdict::Kind::Aborted:
            break;
    }
    return "aborted";
}

// What the printer is known to be after a refusal, told beside the box's text.
const char* RefusalState(update::Refusal refusal) {
    if (refusal == update::Refusal::LoaderUnanswered) {
        return "the command that enters the loader went out and was not answered in time: the "
               "printer may be in its loader; switch it off and on before trying again";
    }
    return "nothing was written; the printer stays in its firmware";
}

// Where a transfer error leaves the printer, told beside the box's text.
std::string VerdictState(const update::Verdict& verdict) {
    if (verdict.kind == update::Verdict::Kind::Success) return "";
    if (verdict.kind == update::Verdict::Kind::TransferError &&
        verdict.transferError == update::kErrorEndRefused) {
        return " (every block went out, the image was refused: the printer stays in its loader "
               "with its old firmware; switch it off and on and run the update again)";
    }
    if (verdict.blocksAccepted == 0) {
        return " (the printer stays in its loader, nothing written; switch it off and on and run "
               "the update again)";
    }
    return " (the printer stays in its loader, " + std::to_string(verdict.blocksAccepted) +
           (verdict.blocksAccepted == 1 ? " block" : " blocks") +
           " written; switch it off and on and run the update again)";
}

std::string Rate(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond < 1000) {
        // NOLINTNEXTLINE(cert-err33-c): a rate below 1000 fits.
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    } else {
        // NOLINTNEXTLINE(cert-err33-c): any rate a serial line reaches fits.
        std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1000);
    }
    return text;
}

std::string TimeLeft(int seconds) {
    if (seconds < 0) return "--:-- left";
    char text[32];
    // NOLINTNEXTLINE(cert-err33-c): minutes and seconds of an int fit.
    std::snprintf(text, sizeof text, "%d:%02d left", seconds / 60, seconds % 60);
    return text;
}

std::string Seconds(double seconds) {
    char text[32];
    // NOLINTNEXTLINE(cert-err33-c): any duration of a run fits.
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

std::string ImagePhrase(const PrinterInfo& printer) {
    return "image " + std::to_string(printer.image) + " (" + std::to_string(printer.blocks) +
           " blocks), version " + update::TargetVersion;
}

std::string FrameBytes(const Frame& frame) {
    std::string text = printer::HexBytes(frame.bytes.data(), frame.bytes.size());
    if (frame.length > frame.bytes.size()) {
        text += " ... (" + std::to_string(frame.length) + " bytes)";
    }
    return text;
}

// Columns of a table, each as wide as its widest cell, two spaces apart; the last one is not
// padded. Widths count UTF-8 characters, so the Portuguese reasons line up.
std::size_t Characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string Table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], Characters(row[i]));
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - Characters(row[i]) + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

std::string ListingTable(const Listing& listing) {
    const bool identify = std::any_of(listing.ports.begin(), listing.ports.end(),
                                      [](const ListedPort& port) { return port.identifyAsked; });
    std::vector<std::vector<std::string>> rows;
    if (identify) {
        rows.push_back({"PORT", "DEVICE", "STATUS", "MODEL", "VERSION", "DEVICE DATA"});
    } else {
        rows.push_back({"PORT", "DEVICE", "STATUS"});
    }
    for (const ListedPort& port : listing.ports) {
        std::vector<std::string> row{port.port, port.device,
                                     port.problem == serial::PortProblem::None
                                         ? "opens"
                                         : app::PortProblemText(port.problem)};
        if (identify) {
            if (port.printer) {
                row.push_back(port.printer->model);
                row.push_back(port.printer->version + (port.printer->conversion ? " (CONV)" : ""));
                row.push_back(port.printer->deviceData);
            } else if (port.problem == serial::PortProblem::None) {
                row.push_back("no printer: " + port.noPrinter);
            }
        }
        rows.push_back(std::move(row));
    }
    // What to do about a reason that has a remedy, once for all the names it holds.
    std::vector<std::pair<std::string, std::string>> remedies;  // remedy, names
    for (const ListedPort& port : listing.ports) {
        const std::string remedy = app::PortRemedyForRecord(port.problem);
        if (remedy.empty()) continue;
        auto found = std::find_if(remedies.begin(), remedies.end(),
                                  [&](const auto& known) { return known.first == remedy; });
        if (found == remedies.end()) {
            remedies.emplace_back(remedy, port.port);
        } else {
            found->second.append(", ").append(port.port);
        }
    }
    std::string text = Table(rows);
    for (const auto& [remedy, names] : remedies) {
        text.append(names).append(": ").append(remedy).append("\n");
    }
    for (const ListedPort& port : listing.ports) {
        if (!port.adapter.empty())
            text.append(port.port).append(": adapter ").append(port.adapter).append("\n");
    }
    return text;
}

std::string SummaryTable(const Summary& summary) {
    std::vector<std::vector<std::string>> rows{
        {"PORT", "MODEL", "VERSION", "NEW", "RESULT", "TIME", "EXIT"}};
    for (const SummaryRow& row : summary.rows) {
        rows.push_back({row.port, OrDash(row.model), OrDash(row.version), OrDash(row.newVersion),
                        row.result, Seconds(row.seconds) + " s", std::to_string(row.exitCode)});
    }
    return Table(rows);
}

// JSON objects, built a field at a time.
class Json {
  public:
    Json() = default;  // a bare object
    Json(const char* event, const std::string& port) {
        text("event", event);
        if (!port.empty()) text("port", port);
    }
    Json& text(const char* key, const std::string& value) { return raw(key, JsonString(value)); }
    Json& textOrNull(const char* key, const std::string& value) {
        return raw(key, value.empty() ? "null" : JsonString(value));
    }
    Json& number(const char* key, long long value) { return raw(key, std::to_string(value)); }
    Json& flag(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
    Json& raw(const char* key, const std::string& value) {
        // Appended piece by piece: GCC 12 sees a false overlap (-Werror=restrict) in a
        // concatenation that starts from a literal.
        if (!m_text.empty()) m_text += ',';
        m_text += JsonString(key);
        m_text += ':';
        m_text += value;
        return *this;
    }
    Json& printer(const PrinterInfo& printer) {
        return text("model", printer.model)
            .text("version", printer.version)
            .text("device_data", printer.deviceData)
            .flag("conversion", printer.conversion)
            .number("image", printer.image)
            .number("blocks", printer.blocks)
            .text("target_version", update::TargetVersion);
    }
    std::string object() const { return "{" + m_text + "}"; }
    // The object as a line of the output.
    std::string done() const { return object() + "\n"; }

  private:
    std::string m_text;
};

std::string JsonEvent(const Event& event) {
    const std::string& port = event.port;
    return std::visit(
        Overloaded{
            [&](const Listing& listing) {
                std::string text;
                for (const ListedPort& listed : listing.ports) {
                    Json json("port", listed.port);
                    json.text("device", listed.device)
                        .flag("opens", listed.problem == serial::PortProblem::None);
                    if (listed.problem != serial::PortProblem::None) {
                        json.text("reason", app::PortProblemText(listed.problem));
                    }
                    if (!listed.adapter.empty()) json.text("adapter", listed.adapter);
                    if (listed.printer) {
                        json.raw("printer", Json().printer(*listed.printer).object());
                    } else if (listed.identifyAsked && !listed.noPrinter.empty()) {
                        json.text("no_printer", listed.noPrinter);
                    }
                    text += json.done();
                }
                return text;
            },
            [&](const Identified& identified) {
                return Json("identified", port).printer(identified.printer).done();
            },
            [&](const NoPrinter& none) {
                return Json("no_printer", port).text("reason", none.reason).done();
            },
            [&](const Asked& asked) {
                return Json("question", port)
                    .text("question", update::QuestionName(asked.question))
                    .text("text", app::QuestionBox(asked.question).text)
                    .text("answer", asked.yes ? "Sim" : "Não")
                    .text("flag", asked.flag)
                    .done();
            },
            [&](const WouldUpdate& would) {
                return Json("would_update", port).printer(would.printer).done();
            },
            [&](const Refused& refused) {
                return Json("refused", port)
                    .text("reason", RefusalKey(refused.refusal))
                    .text("text", app::RefusalBox(refused.refusal).text)
                    .done();
            },
            [&](const LoaderEntered&) { return Json("loader", port).done(); },
            [&](const TransferStarted& started) {
                return Json("transfer", port).number("blocks", started.blocks).done();
            },
            [&](const Progress& progress) {
                return Json("progress", port)
                    .number("done", progress.done)
                    .number("blocks", progress.blocks)
                    .number("bytes_per_second", static_cast<long long>(progress.bytesPerSecond))
                    .raw("seconds_left",
                         progress.secondsLeft < 0 ? "null" : std::to_string(progress.secondsLeft))
                    .done();
            },
            [&](const Concluded& concluded) {
                Json json("verdict", port);
                json.text("result", VerdictName(concluded.verdict));
                if (concluded.verdict.kind == update::Verdict::Kind::TransferError) {
                    json.number("error", concluded.verdict.transferError);
                }
                return json.text("text", app::VerdictBox(concluded.verdict).text)
                    .number("exit", concluded.exitCode)
                    .done();
            },
            [&](const DryRunPassed&) { return Json("dry_run_passed", port).done(); },
            [&](const Stopped&) { return Json("stopped", port).done(); },
            [&](const Failed& failed) {
                return Json("error", port).text("text", failed.what).done();
            },
            [&](const Frame& frame) {
                Json json("frame", port);
                json.text("direction", frame.sent ? "sent" : "received")
                    .number("length", static_cast<long long>(frame.length))
                    .text("bytes", FrameBytes(frame));
                if (frame.sent)
                    json.textOrNull("name", FrameName(frame.bytes.data(), frame.length));
                return json.done();
            },
            [&](const Noted& noted) { return Json("note", port).text("text", noted.line).done(); },
            [&](const Summary& summary) {
                std::string text;
                for (const SummaryRow& row : summary.rows) {
                    text += Json("summary", row.port)
                                .textOrNull("model", row.model)
                                .textOrNull("version", row.version)
                                .textOrNull("new_version", row.newVersion)
                                .text("result", row.result)
                                .raw("seconds", Seconds(row.seconds))
                                .number("exit", row.exitCode)
                                .done();
                }
                return text;
            },
        },
        event.body);
}

}  // namespace

std::string OneLine(const std::string& text) {
    std::string line;
    bool space = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !line.empty()) line += ' ';
        space = false;
        line += c;
    }
    return line;
}

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    // NOLINTNEXTLINE(cert-err33-c): six characters and the end.
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    return json + "\"";
}

std::string ProgressSegment(const std::string& port, const Progress& progress, std::size_t width) {
    const std::string count = std::to_string(progress.done) + "/" + std::to_string(progress.blocks);
    // Padded to their widest, so that the bar keeps its length from block to block.
    const std::string rate = Padded(
        progress.secondsLeft < 0 ? std::string() : Rate(progress.bytesPerSecond), kRateWidth);
    const std::string left = Padded(TimeLeft(progress.secondsLeft), kTimeLeftWidth);
    const std::string full = count + " " + rate + " " + left;
    const std::string timed = count + " " + left;
    // The bar with all the figures, then the rate gives way, then the bar, then the time left.
    for (const std::string* tail : {&full, &timed}) {
        const std::size_t text = port.size() + 1 + tail->size();
        if (text + 3 + kNarrowestBar <= width) {
            const std::size_t bar = width - text - 3;
            const std::size_t filled =
                progress.blocks == 0
                    ? 0
                    : bar * std::min(progress.done, progress.blocks) / progress.blocks;
            return port + " [" + std::string(filled, '#') + std::string(bar - filled, '-') + "] " +
                   *tail;
        }
    }
    for (const std::string* tail : {&full, &timed, &count}) {
        std::string text = port + " " + *tail;
        if (text.size() <= width) return text;
    }
    return (port + " " + count).substr(0, width);
}

std::string FrameName(const uint8_t* bytes, std::size_t length) {
    std::array<uint8_t, printer::kTxFrameSize> known{};
    const std::pair<std::size_t (*)(uint8_t*), const char*> queries[] = {
        {printer::BuildIdentityQuery, "identity query"},
        {printer::BuildVersionQuery, "version query"},
        {printer::BuildSpeedQuery, "speed query"},
    };
    for (const auto& [build, name] : queries) {
        const std::size_t size = build(known.data());
        if (size == length && std::memcmp(known.data(), bytes, size) == 0) return name;
    }
    // The others differ in length.
    switch (length) {
        case printer::kEnterUpdateLength:
            return "loader command";
        case printer::kTransferHeaderLength:
            return "transfer header";
        case printer::kDataBlockLength:
            return "data block";
        case printer::kTransferEndLength:
            return "transfer end";
        default:
            return {};
    }
}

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
        std::string text = clearBar() + line(event);
        if (std::holds_alternative<TransferStarted>(event.body)) {
            m_bars.push_back(
                {event.port, Progress{0, std::get<TransferStarted>(event.body).blocks}});
        }
        return text + drawBar();
    }
    return line(event);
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

std::string EventFormatter::line(const Event& event) const {
    const std::string prefix = event.port.empty() ? std::string() : event.port + ": ";
    return std::visit(
        Overloaded{
            [&](const Listing& listing) { return ListingTable(listing); },
            [&](const Identified& identified) {
                const PrinterInfo& printer = identified.printer;
                return prefix + "model " + printer.model + ", version " + printer.version +
                       ", device data " + printer.deviceData +
                       (printer.conversion ? "; an update converts it to S-x/R-x: "
                                           : "; an update writes ") +
                       ImagePhrase(printer) + "\n";
            },
            [&](const NoPrinter& none) { return prefix + "no printer: " + none.reason + "\n"; },
            [&](const Asked& asked) {
                return prefix + OneLine(app::QuestionBox(asked.question).text) + " " +
                       (asked.yes ? "Sim (" + asked.flag + ")"
                                  : "Não (without " + asked.flag + ")") +
                       "\n";
            },
            [&](const WouldUpdate& would) {
                return prefix + "the update would " +
                       (would.printer.conversion ? "convert the printer to S-x/R-x and write "
                                                 : "write ") +
                       ImagePhrase(would.printer) + " over version " + would.printer.version +
                       "; nothing was sent past the identification: add --yes to update it\n";
            },
            [&](const Refused& refused) {
                return prefix + OneLine(app::RefusalBox(refused.refusal).text) + " (" +
                       RefusalState(refused.refusal) + ")\n";
            },
            [&](const LoaderEntered&) {
                const std::string notice = LoaderNotice();
                return prefix +
                       "the printer entered its loader: do not switch it off until the end "
                       "(Aguarde...)" +
                       (notice.empty() ? "" : " " + notice) + "\n";
            },
            [&](const TransferStarted& started) {
                return prefix + "sending " + std::to_string(started.blocks) + " blocks\n";
            },
            [&](const Progress& progress) {
                std::string text = prefix + "block " + std::to_string(progress.done) + "/" +
                                   std::to_string(progress.blocks);
                if (progress.secondsLeft >= 0) {
                    text += ", " + Rate(progress.bytesPerSecond) + ", " +
                            TimeLeft(progress.secondsLeft);
                }
                return text + "\n";
            },
            [&](const Concluded& concluded) {
                const std::string text = app::VerdictBox(concluded.verdict).text;
                if (concluded.verdict.kind == update::Verdict::Kind::Aborted) {
                    return prefix + "unexpected error: " + text + "\n";
                }
                return prefix + OneLine(text) + VerdictState(concluded.verdict) + "\n";
            },
            [&](const DryRunPassed&) {
                return prefix +
                       "dry run passed: the printer answered its version and loader-speed "
                       "queries; stopped before the loader command, nothing was written\n";
            },
            [&](const Stopped&) {
                return prefix +
                       "asked to end: stopped before the loader command, nothing was written\n";
            },
            [&](const Failed& failed) {
                return prefix + "unexpected error: " + failed.what + "\n";
            },
            [&](const Frame& frame) {
                std::string text = prefix + (frame.sent ? "> " : "< ") + FrameBytes(frame);
                const std::string name =
                    frame.sent ? FrameName(frame.bytes.data(), frame.length) : std::string();
                if (!name.empty()) text += " (" + name + ")";
                return text + "\n";
            },
            [&](const Noted& noted) { return prefix + "record: " + noted.line + "\n"; },
            [&](const Summary& summary) { return SummaryTable(summary); },
        },
        event.body);
}

OutputWriter::OutputWriter(EventFormatter formatter, std::function<bool(const std::string&)> write)
    : m_formatter(std::move(formatter)), m_write(std::move(write)), m_thread([this] { Run(); }) {}

OutputWriter::~OutputWriter() {
    Close();
}

void OutputWriter::Post(Event event) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(event));
    }
    m_posted.notify_one();
}

void OutputWriter::Close() {
    {
        std::lock_guard lock(m_mutex);
        if (m_closing && !m_thread.joinable()) return;
        m_closing = true;
    }
    m_posted.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void OutputWriter::Run() {
    bool writable = true;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_posted.wait(lock, [this] { return m_closing || !m_queue.empty(); });
        if (m_queue.empty()) break;  // closing, and all written
        Event event = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        // Formatted even when nothing can be written any more, so that its state stays whole.
        const std::string text = m_formatter.Format(event);
        if (writable && !text.empty()) writable = m_write(text);
        lock.lock();
    }
    lock.unlock();
    const std::string end = m_formatter.Finish();
    if (writable && !end.empty()) m_write(end);
}

}  // namespace vk::cli
