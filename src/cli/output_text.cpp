/*
 * Words the events for a person: EventText picks a branch by the event's type and gives whole
 * lines, each ended by a newline and mostly led by the port's name. Messages pass through Tr for
 * the translation and Fill for the values, so a pattern and its numbered places must match the
 * list given to Fill. Listings and summaries are gathered as rows of cells and laid out by Table,
 * which measures all rows before it writes one. ProgressSegment instead gives a piece without a
 * newline, cut to a width. The JSON output shares WholeSeconds, FrameBytes, Seconds and
 * ConfirmationPhrase.
 */
#include "cli/output_text.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

#include "app/texts.h"
#include "cli/console.h"
#include "cli/narration.h"
#include "cli/overloaded.h"
#include "cli/result_codes.h"
#include "printer/frame_names.h"
#include "printer/reply_reader.h"
#include "update/firmware_images.h"

namespace vk::cli {
namespace {

// A bar that would be shorter than this is left out, and its columns go to the figures.
constexpr std::size_t kNarrowestBar = 5;
constexpr std::size_t kRateWidth = 10;      // "999.9 kB/s"
constexpr std::size_t kTimeLeftWidth = 10;  // "99:59 left", or its translation where wider
// 5999 seconds, shown as 99:59: used to measure how wide the time gets in the current language. A
// longer time is not clipped; it only takes more room.
constexpr int kLongestTimeLeft = 99 * 60 + 59;

// `text` with spaces in front up to `width`.
std::string Padded(const std::string& text, std::size_t width) {
    // Text already at or over the width comes back whole, which also keeps the subtraction from
    // going below zero.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// What the printer is known to be after a refusal, told beside the box's text.
const char* RefusalState(update::Refusal refusal) {
    // The one refusal told here as coming after the loader command was sent. The others share the
    // promise below that nothing was written, so a new refusal raised after that command needs a
    // branch of its own.
    if (refusal == update::Refusal::LoaderUnanswered) {
        return Tr(
            "the command that enters the loader went out and was not answered in time: the "
            "printer may be in its loader; switch it off and on before trying again");
    }
    return Tr("nothing was written; the printer stays in its firmware");
}

// Where a transfer error leaves the printer, told beside the box's text.
std::string VerdictState(const update::Verdict& verdict) {
    // Success adds nothing to the box's text. EventText handles an aborted run before it calls
    // this, so the sentences below need not fit that case.
    if (verdict.kind == update::Verdict::Kind::Success) return "";
    // Tested before the block count: here every block was accepted, and the count's message would
    // tell of blocks written without saying that the image was refused.
    if (verdict.kind == update::Verdict::Kind::TransferError &&
        verdict.transferError == update::kErrorEndRefused) {
        return std::string(" (") +
               Tr("every block went out, the image was refused: the printer stays in its loader "
                  "with its old firmware; switch it off and on and run the update again") +
               ")";
    }
    if (verdict.blocksAccepted == 0) {
        return std::string(" (") +
               Tr("the printer stays in its loader, nothing written; switch it off and on and "
                  "run the update again") +
               ")";
    }
    // One block and several have a whole sentence each, because Tr looks up complete messages and
    // a translation may change more than one word between them.
    const char* written =
        verdict.blocksAccepted == 1
            ? Tr("the printer stays in its loader, {1} block written; switch it off and on and "
                 "run the update again")
            : Tr("the printer stays in its loader, {1} blocks written; switch it off and on and "
                 "run the update again");
    return " (" + Fill(written, {std::to_string(verdict.blocksAccepted)}) + ")";
}

// Switches to thousands at 1000, not 1024: 950 gives "950 B/s" and 11520 gives "11.5 kB/s".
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

// Minutes are not split into hours: 125 seconds give "2:05" and 3725 give "62:05". A negative
// value stands for no estimate and shows dashes in the same pattern.
std::string TimeLeft(int seconds) {
    if (seconds < 0) return Fill(Tr("{1} left"), {"--:--"});
    char text[32];
    // NOLINTNEXTLINE(cert-err33-c): minutes and seconds of an int fit.
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return Fill(Tr("{1} left"), {text});
}

std::string ImagePhrase(const PrinterInfo& printer) {
    // The block count and image number are the printer's, while the version is the one the update
    // writes.
    return Fill(
        Tr("image {1} ({2} blocks), version {3}"),
        {std::to_string(printer.image), std::to_string(printer.blocks), update::TargetVersion});
}

// Columns of a table, each as wide as its widest cell, two spaces apart; the last one is not
// padded. Widths count UTF-8 characters, so the Portuguese reasons line up.
std::size_t Characters(const std::string& text) {
    // Counts the bytes that do not continue a UTF-8 sequence (those not of the form 10xxxxxx):
    // "Não" has four bytes and counts as three.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The first `limit` characters of `text` that end at a space (or all of them where no space
// comes), and the rest without its leading spaces.
std::pair<std::string, std::string> CutAtSpace(const std::string& text, std::size_t limit) {
    // Walks whole characters while keeping the byte position of the last usable space, since the
    // limit is in characters and substr cuts by bytes. With a limit of 5, "ab cd ef" gives "ab cd"
    // and "ef".
    std::size_t bytes = 0;
    std::size_t characters = 0;
    std::size_t lastSpace = std::string::npos;
    while (bytes < text.size()) {
        if (text[bytes] == ' ') {
            // A space right after the last allowed character still counts, as the space itself is
            // not part of the piece. Past that, no later space can help, so the walk ends.
            if (characters > limit) break;
            lastSpace = bytes;
        }
        std::size_t next = bytes + 1;
        // Steps over the continuation bytes, so that a letter of several bytes counts once and is
        // never split.
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        ++characters;
        bytes = next;
    }
    if (characters <= limit) return {text, {}};
    // The first word alone passes the limit. The text then comes back uncut with an empty rest,
    // which also lets a caller that loops until the rest is empty come to its end.
    if (lastSpace == std::string::npos) return {text, {}};
    // Dropping the spaces at the cut makes the next piece start with a word; where only spaces
    // follow, nothing is left over.
    const std::size_t rest = text.find_first_not_of(' ', lastSpace);
    return {text.substr(0, lastSpace),
            rest == std::string::npos ? std::string() : text.substr(rest)};
}

// Where the table would pass `width`, the cells of column `wrapped` go on over lines of their own
// below their row, so that no line passes the terminal's edge and wraps into the next column.
std::string Table(const std::vector<std::vector<std::string>>& rows,
                  std::size_t wrapped = std::string::npos, std::size_t width = std::string::npos) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length, as in a listing where only some ports have a printer's cells,
        // so the list of widths grows to the longest row and never shrinks.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], Characters(row[i]));
        }
    }
    std::size_t total = 0;
    for (const std::size_t w : widths) total += w + 2;
    // The gap after the last column is not printed. The test keeps a table without columns from
    // taking 2 from an unsigned zero.
    if (total >= 2) total -= 2;
    // A column narrower than this is no better than a wrapped terminal line.
    constexpr std::size_t kNarrowestWrapped = 12;
    // Narrows only when a column was chosen, a width was given, the table is too wide and the
    // column keeps at least 12 characters. With a total of 100, of which the column takes 40, a
    // width of 80 leaves it 20; a width of 70 would leave 10, so the table stays as it is.
    if (wrapped < widths.size() && width != std::string::npos && total > width &&
        width >= total - widths[wrapped] + kNarrowestWrapped) {
        widths[wrapped] = width - (total - widths[wrapped]);
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        std::string rest;
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::string cell = row[i];
            // For a column that was not narrowed the widest cell fits its width, so nothing is cut
            // and the rest stays empty.
            if (i == wrapped) std::tie(cell, rest) = CutAtSpace(cell, widths[i]);
            line += cell;
            // Compared with this row's own length, so a row that ends early gets no trailing
            // spaces.
            if (i + 1 < row.size()) line += std::string(widths[i] - Characters(cell) + 2, ' ');
        }
        text += line + "\n";
        std::size_t indent = 0;
        // The start of the wrapped column: the widths before it and their gaps. Without a wrapped
        // column the result goes unused, as no cell leaves a rest.
        for (std::size_t i = 0; i < wrapped && i < widths.size(); ++i) indent += widths[i] + 2;
        // The rest goes on below the finished row, one piece a line, so the cells to the right of
        // the wrapped column stay on the row's first line.
        while (!rest.empty()) {
            std::string piece;
            std::tie(piece, rest) = CutAtSpace(rest, widths[wrapped]);
            text += std::string(indent, ' ') + piece + "\n";
        }
    }
    return text;
}

// Keeps an empty cell visible, so that the values after it are not read as belonging to the wrong
// column.
std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

std::string ListingTable(const Listing& listing) {
    // One port asked for its printer is enough to give the whole table the wider heading.
    const bool identify = std::any_of(listing.ports.begin(), listing.ports.end(),
                                      [](const ListedPort& port) { return port.identifyAsked; });
    std::vector<std::vector<std::string>> rows;
    if (identify) {
        rows.push_back({Tr("PORT"), Tr("DEVICE"), Tr("STATUS"), Tr("MODEL"), Tr("VERSION"),
                        Tr("DEVICE DATA")});
    } else {
        rows.push_back({Tr("PORT"), Tr("DEVICE"), Tr("STATUS")});
    }
    for (const ListedPort& port : listing.ports) {
        std::vector<std::string> row{port.port, port.device,
                                     port.problem == serial::PortProblem::None
                                         ? Tr("opens")
                                         : app::PortProblemText(port.problem)};
        if (identify) {
            // A port that does not open adds no cells here: its reason is already in the status
            // column and the row just ends there.
            if (port.printer) {
                row.push_back(port.printer->model);
                row.push_back(port.printer->version + (port.printer->conversion ? " (CONV)" : ""));
                row.push_back(port.printer->deviceData);
            } else if (port.problem == serial::PortProblem::None) {
                // The reason takes the place of the model and ends the row. It is stored
                // untranslated and looked up only here.
                row.push_back(Fill(Tr("no printer: {1}"), {Tr(port.noPrinter.c_str())}));
            }
        }
        rows.push_back(std::move(row));
    }
    // What to do about a reason that has a remedy, once for all the names it holds.
    std::vector<std::pair<std::string, std::string>> remedies;  // remedy, names
    for (const ListedPort& port : listing.ports) {
        const std::string remedy = app::PortRemedyForRecord(port.problem);
        if (remedy.empty()) continue;
        // A linear search keeps the remedies in the order their first port was listed. COM3 and
        // COM5 with the same remedy share one line that starts "COM3, COM5: ".
        auto found = std::find_if(remedies.begin(), remedies.end(),
                                  [&](const auto& known) { return known.first == remedy; });
        if (found == remedies.end()) {
            remedies.emplace_back(remedy, port.port);
        } else {
            found->second.append(", ").append(port.port);
        }
    }
    // No column is wrapped here, so long reasons make the table as wide as they need.
    std::string text = Table(rows);
    for (const auto& [remedy, names] : remedies) {
        text.append(names).append(": ").append(remedy).append("\n");
    }
    // Adapters get lines of their own under the table and do not widen its columns.
    for (const ListedPort& port : listing.ports) {
        if (!port.adapter.empty())
            text.append(Fill(Tr("{1}: adapter {2}"), {port.port, port.adapter})).append("\n");
    }
    return text;
}

}  // namespace

// Rounds up, so a wait is never told shorter than it is: 1 ms gives 1, 1500 ms give 2, 2000 ms
// give 2 and 0 gives 0.
int WholeSeconds(Millis length) {
    return static_cast<int>((length.count() + 999) / 1000);
}

// Gives the English text and the shown one together, from the same values: EventText takes the
// shown one, ConfirmationPhrase the English.
Told ConfirmationTold(const ConfirmationEnded& ended) {
    switch (ended.result) {
        case ConfirmationEnded::Result::Confirmed:
            return Tell("confirmed: the printer answers as model {1}, version {2}",
                        {ended.model, ended.version});
        case ConfirmationEnded::Result::OtherFirmware:
            return Tell(
                "NOT confirmed: the printer came back as model {1}, version {2}, not model {3}, "
                "version {4} (the flash did not keep the image: run the update again)",
                {ended.model, ended.version, ended.expectedModel, ended.expectedVersion});
        case ConfirmationEnded::Result::Stopped:
            return Tell("not confirmed: the wait was ended before the printer answered");
        case ConfirmationEnded::Result::NoAnswer:
            break;
    }
    return Tell(
        "NOT confirmed: the printer did not answer within the wait (is it switched on, on this "
        "port?)");
}

std::string ConfirmationPhrase(const ConfirmationEnded& ended) {
    return ConfirmationTold(ended).english;
}

// A run of line breaks becomes one space, and breaks at the start or end vanish: the space is only
// remembered at a break and written when another character follows. Two lines with an empty one
// between them are thus joined by a single space; spaces already in the text stay.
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

// Tries layouts from the fullest to the barest and returns the first that fits the width. For COM3
// at block 57 of 118, in English, the bar with all figures needs 41 columns, the bar without the
// rate 30, the count with the time 22 and the count alone 11; below that comes the percentage.
std::string ProgressSegment(const std::string& port, const Progress& progress, std::size_t width) {
    const std::string count = std::to_string(progress.done) + "/" + std::to_string(progress.blocks);
    // Padded to their widest, so that the bar keeps its length from block to block.
    const std::string rate = Padded(
        progress.secondsLeft < 0 ? std::string() : Rate(progress.bytesPerSecond), kRateWidth);
    // Measured in the current language, since a translated "left" may be longer than the constant
    // allows for.
    const std::string left = Padded(TimeLeft(progress.secondsLeft),
                                    std::max(kTimeLeftWidth, TimeLeft(kLongestTimeLeft).size()));
    const std::string full = count + " " + rate + " " + left;
    const std::string timed = count + " " + left;
    // The bar with all the figures, then the rate gives way, then the bar, then the time left.
    for (const std::string* tail : {&full, &timed}) {
        const std::size_t text = port.size() + 1 + tail->size();
        // The 3 are the two brackets and the space after them; the space after the port is already
        // counted.
        if (text + 3 + kNarrowestBar <= width) {
            const std::size_t bar = width - text - 3;
            // At 80 columns the example's bar gets 80 - 33 - 3 = 44 places, of which 44 * 57 / 118
            // = 21 are filled. Multiplying before dividing keeps the fraction from being lost. The
            // cap at the block count keeps the unfilled part from going below zero, and no blocks
            // at all means an empty bar instead of a division by zero.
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
    // Not even the percentage fits: the port's name is the one thing that may be cut.
    return port.substr(0, width);
}

std::string SharePercent(const Progress& progress) {
    if (progress.blocks == 0) return "0%";
    // Capped so that the share never passes 100%, and held in 64 bits so that the multiplication
    // by 100 has room. The division rounds down: 57 of 118 gives 48%, and 100% appears only when
    // all blocks are done.
    const uint64_t done = std::min(progress.done, progress.blocks);
    return std::to_string(done * 100 / progress.blocks) + "%";
}

std::string FrameBytes(const Frame& frame) {
    std::string text = printer::HexBytes(frame.bytes.data(), frame.bytes.size());
    // The event may hold fewer bytes than the frame had; the full length is then added so that the
    // dump is not taken for the whole frame.
    if (frame.length > frame.bytes.size()) {
        text += " ... (" + std::to_string(frame.length) + " bytes)";
    }
    return text;
}

std::string SummaryTable(const Summary& summary, std::size_t width) {
    std::vector<std::vector<std::string>> rows{
        {Tr("PORT"), Tr("MODEL"), Tr("VERSION"), Tr("NEW"), Tr("RESULT"), Tr("TIME"), Tr("EXIT")}};
    std::string inLoader;  // the ports whose printer stays in its loader
    for (const SummaryRow& row : summary.rows) {
        // Decided by the result's code and not by its wording, which may be translated.
        if (LeftInLoader(row.resultCode)) inLoader += (inLoader.empty() ? "" : ", ") + row.port;
        // A result made without its translation beside it is looked up as it stands.
        const std::string result =
            row.shownResult.empty() ? Tr(row.result.c_str()) : row.shownResult;
        rows.push_back({row.port, OrDash(row.model), OrDash(row.version), OrDash(row.newVersion),
                        result, Seconds(row.seconds) + " s", std::to_string(row.exitCode)});
    }
    // The place of RESULT in the heading above, counted from 0. It must move with the column, or
    // another one would be wrapped.
    constexpr std::size_t kResultColumn = 4;
    std::string table = Table(rows, kResultColumn, width);
    // Said last, where a quiet run or a scrolled terminal still shows it.
    if (!inLoader.empty()) table += inLoader + ": " + Tr(kInLoaderAdvice) + "\n";
    return table;
}

// One decimal and no unit: 12.34 gives "12.3". The JSON output writes this as a number, so the
// unit is added by SummaryTable and must not move in here.
std::string Seconds(double seconds) {
    char text[32];
    // NOLINTNEXTLINE(cert-err33-c): any duration of a run fits.
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

std::string EventText(const Event& event) {
    // An event without a port gets no prefix, not a lone colon.
    const std::string prefix = event.port.empty() ? std::string() : event.port + ": ";
    return std::visit(
        Overloaded{
            [&](const Listing& listing) { return ListingTable(listing); },
            [&](const Identified& identified) {
                const PrinterInfo& printer = identified.printer;
                const char* pattern =
                    printer.conversion
                        ? Tr("model {1}, version {2}, device data {3}; an update converts it to "
                             "S-x/R-x: {4}")
                        : Tr("model {1}, version {2}, device data {3}; an update writes {4}");
                return prefix +
                       Fill(pattern, {printer.model, printer.version, printer.deviceData,
                                      ImagePhrase(printer)}) +
                       "\n";
            },
            [&](const NoPrinter& none) {
                // A port that does not open says nothing of a printer: its status is not "no
                // printer".
                const char* pattern =
                    none.portDidNotOpen ? Tr("the port does not open: {1}") : Tr("no printer: {1}");
                return prefix + Fill(pattern, {Tr(none.reason.c_str())}) + "\n";
            },
            [&](const Asked& asked) {
                // A yes names the flag that gave it, and a no names the flag that was missing.
                return prefix + OneLine(app::QuestionBox(asked.question).text) + " " +
                       (asked.yes ? std::string(app::kYesAnswer) + " (" + asked.flag + ")"
                                  : Fill(Tr("Não (without {1})"), {asked.flag})) +
                       "\n";
            },
            [&](const WouldUpdate& would) {
                const char* pattern =
                    would.printer.conversion
                        ? Tr("the update would convert the printer to S-x/R-x and write {1} over "
                             "version {2}; nothing was sent past the identification: add --yes "
                             "to update it")
                        : Tr("the update would write {1} over version {2}; nothing was sent past "
                             "the identification: add --yes to update it");
                return prefix + Fill(pattern, {ImagePhrase(would.printer), would.printer.version}) +
                       "\n";
            },
            [&](const Refused& refused) {
                return prefix + OneLine(app::RefusalBox(refused.refusal).text) + " (" +
                       RefusalState(refused.refusal) + ")\n";
            },
            [&](const LoaderEntered&) {
                // The notice may be empty, and then its leading space is left out too.
                const std::string notice = LoaderNotice();
                return prefix +
                       Fill(Tr("the printer entered its loader: do not switch it off until the "
                               "end ({1})"),
                            {app::kWaitCaption}) +
                       (notice.empty() ? "" : " " + notice) + "\n";
            },
            [&](const TransferStarted& started) {
                return prefix + Fill(Tr("sending {1} blocks"), {std::to_string(started.blocks)}) +
                       "\n";
            },
            [&](const Progress& progress) {
                std::string text =
                    prefix + Fill(Tr("block {1}/{2}"),
                                  {std::to_string(progress.done), std::to_string(progress.blocks)});
                // Without an estimate the rate is left out together with the time, and only the
                // count is told.
                if (progress.secondsLeft >= 0) {
                    text += ", " + Rate(progress.bytesPerSecond) + ", " +
                            TimeLeft(progress.secondsLeft);
                }
                return text + "\n";
            },
            [&](const Concluded& concluded) {
                const std::string text = app::VerdictBox(concluded.verdict).text;
                // The text of an aborted run is put into the general error message, and nothing is
                // said about the state of the printer.
                if (concluded.verdict.kind == update::Verdict::Kind::Aborted) {
                    return prefix + Fill(Tr("unexpected error: {1}"), {text}) + "\n";
                }
                return prefix + OneLine(text) + VerdictState(concluded.verdict) + "\n";
            },
            [&](const DryRunPassed&) {
                return prefix +
                       Tr("dry run passed: the printer answered its version and loader-speed "
                          "queries; stopped before the loader command, nothing was written") +
                       "\n";
            },
            [&](const Waiting& waiting) {
                const std::string seconds = std::to_string(WholeSeconds(waiting.length));
                if (waiting.what == Waiting::For::LoaderStart) {
                    return prefix + Fill(Tr("waiting {1} s for the loader to start"), {seconds}) +
                           "\n";
                }
                return prefix +
                       Fill(Tr("every block sent: waiting up to {1} s for the printer's verdict on "
                               "the image"),
                            {seconds}) +
                       "\n";
            },
            [&](const GuardShortfall& shortfall) {
                // The computer's, not the port's.
                return Fill(Tr("warning: {1}"), {OneLine(shortfall.text)}) + "\n";
            },
            [&](const HeldBack&) { return prefix + Tr(kHeldBackText) + "\n"; },
            [&](const Confirming& confirming) {
                // The later stage is tested first: once the printer is back, the flag for its
                // having gone off may still be set, and the other order would keep telling the
                // earlier stage.
                if (confirming.switchedOn) {
                    return prefix + Tr("the printer is back: asking it") + "\n";
                }
                if (confirming.switchedOff) {
                    return prefix + Tr("the printer went off: waiting for it to come back") + "\n";
                }
                return prefix +
                       Fill(Tr("switch the printer off and on: waiting up to {1} s for it to "
                               "answer with its new firmware"),
                            {std::to_string(confirming.secondsLeft)}) +
                       "\n";
            },
            [&](const ConfirmationEnded& ended) {
                return prefix + ConfirmationTold(ended).shown + "\n";
            },
            [&](const Stopped&) {
                return prefix +
                       Tr("asked to end: stopped before the loader command, nothing was written") +
                       "\n";
            },
            [&](const Started&) { return std::string(); },
            [&](const Ended&) { return std::string(); },
            [&](const Failed& failed) {
                return prefix + Fill(Tr("unexpected error: {1}"), {failed.what}) + "\n";
            },
            [&](const Frame& frame) {
                std::string text = prefix + (frame.sent ? "> " : "< ") + FrameBytes(frame);
                // Only sent frames are looked up by name; a received one shows just its bytes
                // after "< ".
                const std::string name = frame.sent
                                             ? printer::FrameName(frame.bytes.data(), frame.length)
                                             : std::string();
                if (!name.empty()) text += " (" + name + ")";
                return text + "\n";
            },
            [&](const Noted& noted) {
                return prefix + Fill(Tr("record: {1}"), {noted.line}) + "\n";
            },
            [&](const Summary& summary) { return SummaryTable(summary, std::string::npos); },
        },
        event.body);
}

}  // namespace vk::cli
