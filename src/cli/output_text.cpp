#include "cli/output_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/texts.h"
#include "cli/console.h"
#include "cli/overloaded.h"
#include "cli/result_codes.h"
#include "printer/frame_names.h"
#include "printer/reply_reader.h"
#include "update/firmware_images.h"

namespace vk::cli {
namespace {

constexpr std::size_t kNarrowestBar = 5;
constexpr std::size_t kRateWidth = 10;      // "999.9 kB/s"
constexpr std::size_t kTimeLeftWidth = 10;  // "99:59 left"

// `text` with spaces in front up to `width`.
std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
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

std::string ImagePhrase(const PrinterInfo& printer) {
    return "image " + std::to_string(printer.image) + " (" + std::to_string(printer.blocks) +
           " blocks), version " + update::TargetVersion;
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
    std::string inLoader;  // the ports whose printer stays in its loader
    for (const SummaryRow& row : summary.rows) {
        if (LeftInLoader(row.resultCode)) inLoader += (inLoader.empty() ? "" : ", ") + row.port;
        rows.push_back({row.port, OrDash(row.model), OrDash(row.version), OrDash(row.newVersion),
                        row.result, Seconds(row.seconds) + " s", std::to_string(row.exitCode)});
    }
    // Said last, where a quiet run or a scrolled terminal still shows it.
    if (inLoader.empty()) return Table(rows);
    return Table(rows) + inLoader + ": " + kInLoaderAdvice + "\n";
}

}  // namespace

int WholeSeconds(Millis length) {
    return static_cast<int>((length.count() + 999) / 1000);
}

std::string ConfirmationPhrase(const ConfirmationEnded& ended) {
    const std::string answered = "model " + ended.model + ", version " + ended.version;
    switch (ended.result) {
        case ConfirmationEnded::Result::Confirmed:
            return "confirmed: the printer answers as " + answered;
        case ConfirmationEnded::Result::OtherFirmware:
            return "NOT confirmed: the printer came back as " + answered + ", not model " +
                   ended.expectedModel + ", version " + ended.expectedVersion +
                   " (the flash did not keep the image: run the update again)";
        case ConfirmationEnded::Result::Stopped:
            return "not confirmed: the wait was ended before the printer answered";
        case ConfirmationEnded::Result::NoAnswer:
            break;
    }
    return "NOT confirmed: the printer did not answer within the wait (is it switched on, on this "
           "port?)";
}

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
    // Never a figure cut short: "11" for block 118 would read as a count that went back.
    std::string percent = port + " " + SharePercent(progress);
    if (percent.size() <= width) return percent;
    return port.substr(0, width);
}

std::string SharePercent(const Progress& progress) {
    if (progress.blocks == 0) return "0%";
    const uint64_t done = std::min(progress.done, progress.blocks);
    return std::to_string(done * 100 / progress.blocks) + "%";
}

std::string FrameBytes(const Frame& frame) {
    std::string text = printer::HexBytes(frame.bytes.data(), frame.bytes.size());
    if (frame.length > frame.bytes.size()) {
        text += " ... (" + std::to_string(frame.length) + " bytes)";
    }
    return text;
}

std::string Seconds(double seconds) {
    char text[32];
    // NOLINTNEXTLINE(cert-err33-c): any duration of a run fits.
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

std::string EventText(const Event& event) {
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
            [&](const Waiting& waiting) {
                const std::string seconds = std::to_string(WholeSeconds(waiting.length));
                if (waiting.what == Waiting::For::LoaderStart) {
                    return prefix + "waiting " + seconds + " s for the loader to start\n";
                }
                return prefix + "every block sent: waiting up to " + seconds +
                       " s for the printer's verdict on the image\n";
            },
            [&](const GuardShortfall& shortfall) {
                // The computer's, not the port's.
                return "warning: " + OneLine(shortfall.text) + "\n";
            },
            [&](const HeldBack&) { return prefix + std::string(kHeldBackText) + "\n"; },
            [&](const Confirming& confirming) {
                if (confirming.switchedOn) return prefix + "the printer is back: asking it\n";
                if (confirming.switchedOff) {
                    return prefix + "the printer went off: waiting for it to come back\n";
                }
                return prefix + "switch the printer off and on: waiting up to " +
                       std::to_string(confirming.secondsLeft) +
                       " s for it to answer with its new firmware\n";
            },
            [&](const ConfirmationEnded& ended) {
                return prefix + ConfirmationPhrase(ended) + "\n";
            },
            [&](const Stopped&) {
                return prefix +
                       "asked to end: stopped before the loader command, nothing was written\n";
            },
            [&](const Started&) { return std::string(); },
            [&](const Ended&) { return std::string(); },
            [&](const Failed& failed) {
                return prefix + "unexpected error: " + failed.what + "\n";
            },
            [&](const Frame& frame) {
                std::string text = prefix + (frame.sent ? "> " : "< ") + FrameBytes(frame);
                const std::string name = frame.sent
                                             ? printer::FrameName(frame.bytes.data(), frame.length)
                                             : std::string();
                if (!name.empty()) text += " (" + name + ")";
                return text + "\n";
            },
            [&](const Noted& noted) { return prefix + "record: " + noted.line + "\n"; },
            [&](const Summary& summary) { return SummaryTable(summary); },
        },
        event.body);
}

}  // namespace vk::cli
