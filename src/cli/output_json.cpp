/*
 * Turns an event into JSON text, one newline-ended object per line, through a small builder that
 * collects members as text in the order they are added. JsonEvent picks a branch by the event's
 * type; the branch opens an object with a name and, where there is one, a port, adds its members
 * and closes it with the newline. Nested objects and arrays are finished first and put in as raw
 * values. Outcomes such as verdicts, refusals and port problems carry a code to match on beside
 * wording meant for people. Nothing is kept between calls.
 */
#include "cli/output_json.h"

#include <cstdio>

#include "app/texts.h"
#include "cli/output_text.h"
#include "cli/overloaded.h"
#include "cli/result_codes.h"
#include "printer/frame_names.h"
#include "update/firmware_images.h"

namespace vk::cli {
namespace {

// JSON objects, built a field at a time.
class Json {
  public:
    Json() = default;  // a bare object
    // The name comes first and the port second, since members keep the order of the calls. An
    // empty port leaves the key out altogether instead of writing an empty string.
    Json(const char* event, const std::string& port) {
        text("event", event);
        if (!port.empty()) text("port", port);
    }
    Json& text(const char* key, const std::string& value) { return raw(key, JsonString(value)); }
    // Empty means there is no value and becomes null, where text() would write an empty string.
    // The key is present either way.
    Json& textOrNull(const char* key, const std::string& value) {
        return raw(key, value.empty() ? "null" : JsonString(value));
    }
    Json& number(const char* key, long long value) { return raw(key, std::to_string(value)); }
    Json& flag(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
    // The other adders end up here. The key is escaped but the value is taken as finished JSON, so
    // a plain string passed without JsonString would break the line. A comma goes before each
    // member but the first: done 3 and then blocks 118 on a bare object give
    // "done":3,"blocks":118.
    Json& raw(const char* key, const std::string& value) {
        // Appended piece by piece: GCC 12 sees a false overlap (-Werror=restrict) in a
        // concatenation that starts from a literal.
        if (!m_text.empty()) m_text += ',';
        m_text += JsonString(key);
        m_text += ':';
        m_text += value;
        return *this;
    }
    // A result or reason: its stable code, and its text beside it.
    Json& coded(const char* key, const std::string& code, const std::string& text) {
        // The temporary lives to the end of the statement, so the references its calls return stay
        // valid until object() has copied the text out.
        return raw(key, Json().text("code", code).text("text", text).object());
    }
    // Adds to the object at hand, so one set of members serves both at the top level of an event
    // and, through a bare Json, as the nested "printer" of a listing. The target version does not
    // come from the printer's record.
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
    // The members so far, without the braces: raw() takes an empty string here as the sign that no
    // comma is due.
    std::string m_text;
};

// There is no default case, so a result added to the enum without a case here would come out as
// "no_answer".
const char* ConfirmationCode(ConfirmationEnded::Result result) {
    switch (result) {
        case ConfirmationEnded::Result::Confirmed:
            return "confirmed";
        case ConfirmationEnded::Result::OtherFirmware:
            return "other_firmware";
        case ConfirmationEnded::Result::Stopped:
            return "stopped";
        case ConfirmationEnded::Result::NoAnswer:
            break;
    }
    return "no_answer";
}

}  // namespace

std::string JsonEvent(const Event& event) {
    const std::string& port = event.port;
    // std::visit needs the same return type from each lambda, here std::string, and an event type
    // that no lambda takes does not compile. A new event therefore has to be given its JSON form
    // here.
    return std::visit(
        Overloaded{
            [&](const Listing& listing) {
                // One line per port, gathered in one string; a listing without ports gives an
                // empty string and so no line.
                std::string text;
                for (const ListedPort& listed : listing.ports) {
                    Json json("port", listed.port);
                    // "device" and "opens" are on each port's line. The note, reason, adapter and
                    // printer members below appear only where they apply, so a reader must test
                    // for those keys.
                    json.textOrNull("device", listed.devicePath)
                        .flag("opens", listed.problem == serial::PortProblem::None);
                    if (!listed.deviceNote.empty()) json.text("device_note", listed.deviceNote);
                    if (listed.problem != serial::PortProblem::None) {
                        json.coded("reason", PortProblemCode(listed.problem),
                                   app::PortProblemText(listed.problem));
                    }
                    if (!listed.adapter.empty()) json.text("adapter", listed.adapter);
                    // A printer that was found wins over a reason for finding none. A line with
                    // neither key means the port was not asked for its printer, or no reason was
                    // recorded.
                    if (listed.printer) {
                        json.raw("printer", Json().printer(*listed.printer).object());
                    } else if (listed.identifyAsked && !listed.noPrinter.empty()) {
                        json.coded("no_printer", listed.noPrinterCode, listed.noPrinter);
                    }
                    text += json.done();
                }
                return text;
            },
            [&](const Identified& identified) {
                return Json("identified", port).printer(identified.printer).done();
            },
            [&](const NoPrinter& none) {
                return Json("no_printer", port).coded("reason", none.code, none.reason).done();
            },
            [&](const Asked& asked) {
                // The flag is written for a no as well as for a yes.
                return Json("question", port)
                    .text("question", update::QuestionName(asked.question))
                    .text("text", app::QuestionBox(asked.question).text)
                    .text("answer", asked.yes ? app::kYesAnswer : app::kNoAnswer)
                    .text("flag", asked.flag)
                    .done();
            },
            [&](const WouldUpdate& would) {
                return Json("would_update", port).printer(would.printer).done();
            },
            [&](const Refused& refused) {
                // The box's text goes in whole: JsonString writes a line break as an escape, where
                // the text output folds it into a space with OneLine.
                return Json("refused", port)
                    .coded("reason", RefusalCode(refused.refusal),
                           app::RefusalBox(refused.refusal).text)
                    .done();
            },
            [&](const LoaderEntered&) { return Json("loader", port).done(); },
            [&](const TransferStarted& started) {
                return Json("transfer", port).number("blocks", started.blocks).done();
            },
            [&](const Progress& progress) {
                // The rate loses its fraction, 11520.7 becoming 11520. A negative secondsLeft
                // means there is no estimate and becomes null, so that it is not read as a time.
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
                json.coded("result", VerdictCode(concluded.verdict),
                           app::VerdictBox(concluded.verdict).text);
                // The key is absent for the other verdicts, so a reader need not know which error
                // number would mean none.
                if (concluded.verdict.kind == update::Verdict::Kind::TransferError) {
                    json.number("error", concluded.verdict.transferError);
                }
                return json.flag("in_loader", LeftInLoader(concluded.verdict))
                    .number("exit", concluded.exitCode)
                    .done();
            },
            [&](const DryRunPassed&) { return Json("dry_run_passed", port).done(); },
            [&](const Waiting& waiting) {
                // The length is rounded up to whole seconds: a wait of 1500 ms is told as 2.
                return Json("wait", port)
                    .text("for",
                          waiting.what == Waiting::For::LoaderStart ? "loader_start" : "verdict")
                    .number("seconds", WholeSeconds(waiting.length))
                    .done();
            },
            [&](const GuardShortfall& shortfall) {
                return Json("guard_shortfall", port)
                    .text("code", kSleepNotHeldCode)
                    .text("text", shortfall.text)
                    .done();
            },
            [&](const HeldBack&) {
                // The text goes out as it stands, where EventText passes it through Tr.
                return Json("held_back", port).text("text", kHeldBackText).done();
            },
            [&](const Confirming& confirming) {
                return Json("confirming", port)
                    .number("seconds_left", confirming.secondsLeft)
                    .flag("switched_off", confirming.switchedOff)
                    .flag("switched_on", confirming.switchedOn)
                    .done();
            },
            [&](const ConfirmationEnded& ended) {
                // ConfirmationPhrase gives the English wording even when the screen shows a
                // translation. An empty model or version found becomes null; the expected ones are
                // plain strings.
                return Json("confirmation", port)
                    .coded("result", ConfirmationCode(ended.result), ConfirmationPhrase(ended))
                    .textOrNull("model", ended.model)
                    .textOrNull("version", ended.version)
                    .text("expected_model", ended.expectedModel)
                    .text("expected_version", ended.expectedVersion)
                    .done();
            },
            [&](const Stopped&) { return Json("stopped", port).done(); },
            [&](const Started& started) {
                // The array is joined by hand, as Json builds only objects. The index is the
                // position in imageSha256, counted from 0; without images the array is [].
                std::string images;
                for (std::size_t i = 0; i < started.imageSha256.size(); ++i) {
                    if (!images.empty()) images += ',';
                    images += Json()
                                  .number("index", static_cast<long long>(i))
                                  .text("sha256", started.imageSha256[i])
                                  .object();
                }
                return Json("start", "")
                    .text("program", started.program)
                    .text("version", started.version)
                    .flag("sample_images", started.sampleImages)
                    .raw("images", "[" + images + "]")
                    .done();
            },
            [&](const Ended& ended) {
                return Json("end", "").number("exit", ended.exitStatus).done();
            },
            [&](const Failed& failed) {
                return Json("error", port).text("text", failed.what).done();
            },
            [&](const Frame& frame) {
                Json json("frame", port);
                // The length is that of the whole frame, while FrameBytes shows the bytes the
                // event holds and adds a note when they are fewer.
                json.text("direction", frame.sent ? "sent" : "received")
                    .number("length", static_cast<long long>(frame.length))
                    .text("bytes", FrameBytes(frame));
                // A received frame has no "name" key at all; a sent one whose name comes back
                // empty has the key with null.
                if (frame.sent)
                    json.textOrNull("name", printer::FrameName(frame.bytes.data(), frame.length));
                return json.done();
            },
            [&](const Noted& noted) { return Json("note", port).text("text", noted.line).done(); },
            [&](const Summary& summary) {
                std::string text;
                for (const SummaryRow& row : summary.rows) {
                    // Seconds() gives a bare number with one decimal, which is already JSON, so it
                    // goes in raw; text() would turn it into a string.
                    text += Json("summary", row.port)
                                .textOrNull("model", row.model)
                                .textOrNull("version", row.version)
                                .textOrNull("new_version", row.newVersion)
                                .coded("result", row.resultCode, row.result)
                                .raw("seconds", Seconds(row.seconds))
                                .number("exit", row.exitCode)
                                .done();
                }
                return text;
            },
        },
        event.body);
}

// Works byte by byte and escapes only the quote, the backslash and bytes below 0x20. The rest is
// copied unchecked, so the output is valid UTF-8 only if the input is.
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

}  // namespace vk::cli
