// Prints, as vk540-cli's JSON output would, an event of every kind the program has, with every
// field each can carry: the lines that the documented schema is held to (json_schema_check.py).
// A kind of event without a sample here ends the program with an error, so that a new event
// cannot slip past the schema.

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "cli/events.h"
#include "cli/output.h"

namespace vk::cli {
namespace {

// Samples() builds one list of events, and main() runs them through a single JSON formatter while
// marking the variant index of each body. The text is gathered in memory and written to standard
// output only after every index has been found marked. A run that fails therefore prints no JSON
// at all, just one message on standard error and exit code 1. Printer() gives the one printer
// record shared by the listing, identification and would-update samples.
PrinterInfo Printer() {
    return {"10071", "01.20.00", "A5003C7E11FF029B40C35A008127E60F33D218", true, 1, 171};
}

// Each event pairs a port with a body; the port is empty where the event belongs to the whole run.
// main() checks only that each kind appears, so a new field or a new enum value inside a kind
// needs its sample added here by hand.
std::vector<Event> Samples() {
    using update::Verdict;
    // A size of 1024 with three bytes held is a shortened frame; the received one holds both of
    // its 2 bytes.
    Frame sent{true, 1024, {0x01, 0x00, 0x0C}};
    Frame received{false, 2, {0x15, 0x04}};
    ListedPort opens{"COM1",
                     "/dev/ttyUSB0",
                     serial::PortProblem::None,
                     true,
                     Printer(),
                     "",
                     "FT232R USB UART",
                     "",
                     "/dev/ttyUSB0",
                     ""};
    ListedPort noPrinter{"COM2",
                         "/dev/pts/3",
                         serial::PortProblem::None,
                         true,
                         {},
                         "nothing answered",
                         "",
                         "not_identified",
                         "/dev/pts/3",
                         ""};
    ListedPort nowhere{
        "COM3", "/x (leads nowhere)", serial::PortProblem::Absent, false, {}, "", "", "",
        "/x",   "leads nowhere"};
    // Unlike COM3, this port has no device path: that field is empty, and only the note says why.
    ListedPort unresolved{"COM4", "no device", serial::PortProblem::Absent, false, {}, "", "", "",
                          "",     "no device"};
    return {
        {"", Started{"vk540-cli", "1.2.3", true, {std::string(64, 'a'), std::string(64, 'b')}}},
        {"", Listing{{opens, noPrinter, nowhere, unresolved}}},
        {"COM1", Identified{Printer()}},
        {"COM1", NoPrinter{"CTS is down", "cts_down"}},
        {"COM1", Asked{update::Question::Confirmation, true, "--yes"}},
        {"COM1", WouldUpdate{Printer()}},
        {"COM1", Refused{update::Refusal::TryAgain}},
        {"COM1", LoaderEntered{}},
        {"COM1", Waiting{Waiting::For::LoaderStart, Millis{15000}}},
        {"COM1", Waiting{Waiting::For::Verdict, Millis{6000}}},
        {"COM1", TransferStarted{171}},
        {"COM1", Progress{0, 171, 0, -1}},
        {"COM1", Progress{12, 171, 4100, 38}},
        {"COM1", Concluded{{Verdict::Kind::Success, -1, "", 171}, 0}},
        {"COM1", Concluded{{Verdict::Kind::TransferError, 4, "", 12}, 14}},
        {"COM1", DryRunPassed{}},
        {"COM1", GuardShortfall{"no hold against sleep"}},
        {"", HeldBack{}},
        {"COM1", Confirming{300, false, false}},
        {"COM1", ConfirmationEnded{ConfirmationEnded::Result::Confirmed, "10078", "01.21.06",
                                   "10078", "01.21.06"}},
        {"COM1",
         ConfirmationEnded{ConfirmationEnded::Result::NoAnswer, "", "", "10078", "01.21.06"}},
        {"COM1", Stopped{}},
        {"COM1", Failed{"out of memory"}},
        {"COM1", sent},
        {"COM1", received},
        {"COM1", Noted{"a line of the record"}},
        {"", Summary{{{"COM1", "10078", "01.20.00", "01.21.06", "updated", 24.5, 0, "success"},
                      {"COM2", "", "", "", "no printer", 4.0, 6, "no_printer"}}}},
        {"", Ended{9}},
    };
}

}  // namespace
}  // namespace vk::cli

int main() {
    using namespace vk::cli;
    const std::vector<Event> samples = Samples();
    // Sized from the variant itself, so a kind added to EventBody brings a flag that starts false
    // and stays so until Samples() has it.
    std::vector<bool> seen(std::variant_size_v<EventBody>, false);
    EventFormatter formatter(OutputMode::Json, 80);
    std::string out;
    for (const Event& event : samples) {
        seen.at(event.body.index()) = true;
        out += formatter.Format(event);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i]) {
            // The index is the zero-based place of the kind among the alternatives of EventBody.
            // Only the first kind without a sample is named.
            std::fprintf(stderr, "json_samples: no sample of the event kind at index %zu\n", i);
            return 1;
        }
    }
    // fputs adds no newline; each formatted line already ends with its own.
    std::fputs(out.c_str(), stdout);
    return 0;
}
