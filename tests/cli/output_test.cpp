// What a person or another program reads for each event: the exact lines, JSON objects, tables
// and progress bars.

#include "cli/output.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/texts.h"
#include "cli/output_json.h"
#include "cli/output_text.h"
#include "cli/output_writer.h"
#include "fixtures/virtual_clock.h"

namespace vk::cli {
namespace {

// Hand-made events go into EventFormatter, and the text it returns is compared with literal
// strings. The lines, JSON and tables use one parameterized test with a fresh formatter per case.
// The terminal and bench tests keep one formatter through several calls, because what it returns
// depends on the bars it drew before, so the order of their calls matters. The helpers for bars,
// strings and port order are called directly, and OutputWriter is given lambdas in place of its
// two outputs.
PrinterInfo Printer(bool conversion) {
    return {"10071", "01.20.00", "A5003C7E11FF029B40C35A008127E60F33D218", conversion, 1, 171};
}

// The frame claims 1024 bytes but holds four, so its line must show those four, then "..." and the
// full size.
Frame Block() {
    Frame frame{true, 1024, {}};
    frame.bytes = {0x01, 0x00, 0x0C, 0xAA};
    return frame;
}

// The name becomes the end of the test's name, so it may hold only letters, digits and underscores
// and must be unique within its suite. "Summary" can stand under both Json and Tables because the
// prefix differs. The expected text is the whole output, final newline included.
struct FormatCase {
    const char* name;
    OutputMode mode;
    Event event;
    std::string expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase. Without it a failing case would be shown as raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class Format : public testing::TestWithParam<FormatCase> {};

// A new formatter for each case keeps a bar or table of one case from changing the output of the
// next.
TEST_P(Format, ShowsTheEventAsItsReaderExpects) {
    EventFormatter formatter(GetParam().mode, 80);
    EXPECT_EQ(formatter.Format(GetParam().event), GetParam().expected);
}

using update::Question;
using update::Refusal;
using update::Verdict;

// Small differences in the events choose the wording. The third value of NoPrinter turns "no
// printer" into "the port does not open". A pace of 0 with -1 seconds leaves out both speed and
// time, while 4100 and 38 give "4.1 kB/s, 0:38 left", in thousands of bytes. For a transfer error
// the last number of the verdict is the count of blocks written: left out it reads "nothing
// written", 64 reads "64 blocks written", and error 5 with all 171 says that the image was
// refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, Format,
    testing::Values(
        FormatCase{"Identified",
                   OutputMode::Lines,
                   {"COM2", Identified{Printer(false)}},
                   "COM2: model 10071, version 01.20.00, device data "
                   "A5003C7E11FF029B40C35A008127E60F33D218; an update writes image 1 (171 "
                   "blocks), version 01.21.06\n"},
        FormatCase{"PortDoesNotOpen",
                   OutputMode::Lines,
                   {"COM3", NoPrinter{"Erro ao abrir porta COM3.", "absent", true}},
                   "COM3: the port does not open: Erro ao abrir porta COM3.\n"},
        FormatCase{"NothingAnswered",
                   OutputMode::Lines,
                   {"COM3", NoPrinter{"CTS is down", "cts_down"}},
                   "COM3: no printer: CTS is down\n"},
        FormatCase{"QuestionRefused",
                   OutputMode::Lines,
                   {"COM2", Asked{Question::ConversionWarning, false, "--convert"}},
                   "COM2: Conversão de impressora S/N/R para novo modelo S-x/R-x. Esse "
                   "procedimento não poderá ser desfeito! Deseja continuar? Não (without "
                   "--convert)\n"},
        FormatCase{"QuestionAnswered",
                   OutputMode::Lines,
                   {"COM1", Asked{Question::Confirmation, true, "--yes"}},
                   "COM1: Confirma atualização? Sim (--yes)\n"},
        FormatCase{"TryAgain",
                   OutputMode::Lines,
                   {"COM1", Refused{Refusal::TryAgain}},
                   "COM1: Tente novamente! (nothing was written; the printer stays in its "
                   "firmware)\n"},
        FormatCase{"LoaderUnanswered",
                   OutputMode::Lines,
                   {"COM1", Refused{Refusal::LoaderUnanswered}},
                   "COM1: Tente novamente! A impressora pode estar no modo de atualização: "
                   "desligue e ligue a impressora antes de tentar de novo. (the command that "
                   "enters the loader went out and was not answered in time: the printer may be "
                   "in its loader; switch it off and on before trying again)\n"},
        FormatCase{"ProgressUnknownPace",
                   OutputMode::Lines,
                   {"COM1", Progress{0, 171, 0, -1}},
                   "COM1: block 0/171\n"},
        FormatCase{"Progress",
                   OutputMode::Lines,
                   {"COM1", Progress{12, 171, 4100.0, 38}},
                   "COM1: block 12/171, 4.1 kB/s, 0:38 left\n"},
        FormatCase{"TransferError",
                   OutputMode::Lines,
                   {"COM1", Concluded{{Verdict::Kind::TransferError, 3, ""}, 13}},
                   "COM1: Erro ao transferir arquivo [3]. (the printer stays in its loader, "
                   "nothing written; switch it off and on and run the update again)\n"},
        FormatCase{"TransferErrorPartWritten",
                   OutputMode::Lines,
                   {"COM1", Concluded{{Verdict::Kind::TransferError, 4, "", 64}, 14}},
                   "COM1: Erro ao transferir arquivo [4]. (the printer stays in its loader, 64 "
                   "blocks written; switch it off and on and run the update again)\n"},
        FormatCase{"EndRefused",
                   OutputMode::Lines,
                   {"COM1", Concluded{{Verdict::Kind::TransferError, 5, "", 171}, 15}},
                   "COM1: Erro ao transferir arquivo [5]. (every block went out, the image was "
                   "refused: the printer stays in its loader with its old firmware; switch it off "
                   "and on and run the update again)\n"},
        FormatCase{"BlockSent",
                   OutputMode::Lines,
                   {"COM1", Block()},
                   "COM1: > 01 00 0C AA ... (1024 bytes) (data block)\n"},
        FormatCase{"ReplyReceived",
                   OutputMode::Lines,
                   {"COM1", Frame{false, 2, {0x15, 0x04}}},
                   "COM1: < 15 04\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unknown values become null in a progress or summary object (-1 seconds, an empty model), but an
// empty adapter of a listed port drops its key. "opens" follows the PortProblem and not the flag
// after it: COM2 is Held with that flag true and still gives false. Seconds are rounded to one
// decimal, 24.56 to 24.6. The summary and the listing give one object per line for each row or
// port. Texts keep their line breaks as escapes, where the Lines mode joins them into one line.
INSTANTIATE_TEST_SUITE_P(
    Json, Format,
    testing::Values(
        FormatCase{"Question",
                   OutputMode::Json,
                   {"COM1", Asked{Question::VersionWarning, true, "--allow-same-version"}},
                   "{\"event\":\"question\",\"port\":\"COM1\",\"question\":\"version\",\"text\":"
                   "\"Impressora já possui versão atualizada!\\r\\n\\nDeseja continuar?\","
                   "\"answer\":\"Sim\",\"flag\":\"--allow-same-version\"}\n"},
        FormatCase{"Success",
                   OutputMode::Json,
                   {"COM3", Concluded{{Verdict::Kind::Success, -1, ""}, 0}},
                   "{\"event\":\"verdict\",\"port\":\"COM3\",\"result\":{\"code\":\"success\","
                   "\"text\":\"Arquivo transferido com sucesso!\\r\\n\\nDesligue e ligue a "
                   "impressora para que a\\r\\natualização seja finalizada!\"},\"in_loader\":false,"
                   "\"exit\":0}\n"},
        FormatCase{"TransferError",
                   OutputMode::Json,
                   {"COM3", Concluded{{Verdict::Kind::TransferError, 4, ""}, 14}},
                   "{\"event\":\"verdict\",\"port\":\"COM3\",\"result\":{\"code\":"
                   "\"transfer_error\",\"text\":\"Erro ao transferir arquivo [4].\"},\"error\":4,"
                   "\"in_loader\":true,\"exit\":14}\n"},
        FormatCase{"ProgressUnknownPace",
                   OutputMode::Json,
                   {"COM1", Progress{0, 3, 0, -1}},
                   "{\"event\":\"progress\",\"port\":\"COM1\",\"done\":0,\"blocks\":3,"
                   "\"bytes_per_second\":0,\"seconds_left\":null}\n"},
        FormatCase{
            "Summary",
            OutputMode::Json,
            {"", Summary{{{"COM1", "10078", "01.20.00", "01.21.06", "updated", 24.56, 0, "success"},
                          {"COM2", "", "", "", "no printer", 4.0, 6, "no_printer"}}}},
            "{\"event\":\"summary\",\"port\":\"COM1\",\"model\":\"10078\",\"version\":"
            "\"01.20.00\",\"new_version\":\"01.21.06\",\"result\":{\"code\":\"success\",\"text\":"
            "\"updated\"},"
            "\"seconds\":24.6,\"exit\":0}\n"
            "{\"event\":\"summary\",\"port\":\"COM2\",\"model\":null,\"version\":null,"
            "\"new_version\":null,\"result\":{\"code\":\"no_printer\",\"text\":\"no printer\"},"
            "\"seconds\":4.0,\"exit\":6}\n"},
        FormatCase{"ListedPorts",
                   OutputMode::Json,
                   {"", Listing{{{"COM1", "/dev/ttyUSB0", serial::PortProblem::None, true,
                                  Printer(true), "", "FT232R USB UART, 0403:6001, driver ftdi_sio",
                                  "", "/dev/ttyUSB0", ""},
                                 {"COM2",
                                  "/dev/ttyS1",
                                  serial::PortProblem::Held,
                                  true,
                                  {},
                                  "",
                                  "",
                                  "held",
                                  "/dev/ttyS1",
                                  ""},
                                 {"COM3",
                                  "/nowhere (leads nowhere)",
                                  serial::PortProblem::Absent,
                                  false,
                                  {},
                                  "",
                                  "",
                                  "",
                                  "/nowhere",
                                  "leads nowhere"}}}},
                   "{\"event\":\"port\",\"port\":\"COM1\",\"device\":\"/dev/ttyUSB0\",\"opens\":"
                   "true,\"adapter\":\"FT232R USB UART, 0403:6001, driver "
                   "ftdi_sio\",\"printer\":{\"model\":\"10071\",\"version\":\"01.20.00\","
                   "\"device_data\":\"A5003C7E11FF029B40C35A008127E60F33D218\",\"conversion\":"
                   "true,\"image\":1,\"blocks\":171,\"target_version\":\"01.21.06\"}}\n"
                   "{\"event\":\"port\",\"port\":\"COM2\",\"device\":\"/dev/ttyS1\",\"opens\":"
                   "false,\"reason\":{\"code\":\"held\",\"text\":\"A porta está em uso por outro "
                   "programa.\"}}\n"
                   // The device only a path; what the path does not say beside it.
                   "{\"event\":\"port\",\"port\":\"COM3\",\"device\":\"/nowhere\",\"opens\":"
                   "false,\"device_note\":\"leads nowhere\",\"reason\":{\"code\":\"absent\","
                   "\"text\":\"A porta não existe neste computador.\"}}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The widest cell sets a column's width, with two spaces after it. "no printer: nothing answered"
// has 28 characters, so VERSION starts 30 after MODEL. The permission text has 33 characters but
// 34 bytes in UTF-8, and padding by bytes would shift its neighbours. A row that ends early has no
// trailing spaces, and COM3, whose adapter is empty, gets no adapter line. In the summary an empty
// cell is shown as "-", so that the columns after it can still be told apart.
INSTANTIATE_TEST_SUITE_P(
    Tables, Format,
    testing::Values(
        // The columns line up by characters, not bytes: the reasons hold accents.
        FormatCase{"ListWithPrinters",
                   OutputMode::Lines,
                   {"",
                    // With -v each port's adapter as the system names it, below the remedies.
                    Listing{{{"COM1",
                              "/dev/ttyS0",
                              serial::PortProblem::NoPermission,
                              true,
                              {},
                              "",
                              "driver serial",
                              "",
                              "",
                              ""},
                             {"COM2", "/dev/pts/3", serial::PortProblem::None, true, Printer(true),
                              "", "not known", "", "", ""},
                             {"COM3",
                              "/dev/pts/4",
                              serial::PortProblem::None,
                              true,
                              {},
                              "nothing answered",
                              "",
                              "not_identified",
                              "",
                              ""}}}},
                   "PORT  DEVICE      STATUS                             MODEL                   "
                   "      VERSION          DEVICE DATA\n"
                   "COM1  /dev/ttyS0  Sem permissão para abrir a porta.\n"
                   "COM2  /dev/pts/3  opens                              10071                   "
                   "      01.20.00 (CONV)  A5003C7E11FF029B40C35A008127E60F33D218\n"
                   "COM3  /dev/pts/4  opens                              no printer: nothing "
                   "answered\n"
                   // The remedy is the system's own (the group dialout on Linux).
                   "COM1: " +
                       std::string(app::PortRemedyForRecord(serial::PortProblem::NoPermission)) +
                       "\nCOM1: adapter driver serial\nCOM2: adapter not known\n"},
        FormatCase{
            "Summary",
            OutputMode::Terminal,
            {"", Summary{{{"COM1", "10078", "01.20.00", "01.21.06", "updated", 24.56, 0, "success"},
                          {"COM10", "", "", "", "no printer", 4.0, 6, "no_printer"}}}},
            "PORT   MODEL  VERSION   NEW       RESULT      TIME    EXIT\n"
            "COM1   10078  01.20.00  01.21.06  updated     24.6 s  0\n"
            "COM10  -      -         -         no printer  4.0 s   6\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// On a terminal the bars of the running transfers share one line, redrawn in place; any other
// line clears it, stands above it, and the bar comes back under it until its transfer ends.
TEST(TerminalOutput, KeepsOneBarLineUnderTheEventLines) {
    // With a width of 41 the bar line takes 40 columns. Before the first Progress the speed is
    // blank and the time is "--:--", both padded to the room they will need later.
    EventFormatter formatter(OutputMode::Terminal, 41);
    std::string out = formatter.Format({"COM1", TransferStarted{4}});
    // One column short of the width, so that the line never wraps.
    EXPECT_EQ(out, "COM1: sending 4 blocks\n\rCOM1 [-------] 0/4            --:-- left");
    // Two of four blocks fill 3 of the 7 cells, 3.5 being cut down. The new line is as long as the
    // old one, so a carriage return alone overwrites it with nothing left behind.
    out = formatter.Format({"COM1", Progress{2, 4, 4100, 1}});
    EXPECT_EQ(out, "\rCOM1 [###----] 2/4   4.1 kB/s  0:01 left");
    // The event of another port is shorter than the bar, so the 40 columns are blanked first;
    // otherwise the end of the bar would remain after its text. The bar then returns unchanged,
    // from what the formatter remembers of COM1.
    out = formatter.Format({"COM2", Asked{update::Question::Confirmation, true, "--yes"}});
    EXPECT_EQ(out, std::string("\r") + std::string(40, ' ') + "\r" +
                       "COM2: Confirma atualização? Sim (--yes)\n" +
                       "\rCOM1 [###----] 2/4   4.1 kB/s  0:01 left");
    // The verdict ends COM1's transfer: the bar is blanked as before, but it is not drawn again
    // under the line.
    out =
        formatter.Format({"COM1", Concluded{{update::Verdict::Kind::TransferError, 4, "", 2}, 14}});
    EXPECT_EQ(out, std::string("\r") + std::string(40, ' ') + "\r" +
                       "COM1: Erro ao transferir arquivo [4]. (the printer stays in its loader, 2 "
                       "blocks written; switch it off and on and run the update again)\n");
    // No bar is left on the screen, so there is nothing to clear at the end.
    EXPECT_EQ(formatter.Finish(), "");
}

// The width is the room given to one port's segment, not that of the whole terminal.
struct SegmentCase {
    const char* name;
    Progress progress;
    std::size_t width;
    std::string expected;
};
// Needed beside the one for FormatCase, since each parameter type is printed by its own overload.
void PrintTo(const SegmentCase& c, std::ostream* os) {
    *os << c.name;
}

class Segment : public testing::TestWithParam<SegmentCase> {};

// size() counts bytes, which here equal columns because the segments hold only ASCII. The second
// check keeps the limit even if an expected text is later edited wrongly.
TEST_P(Segment, GivesWayPartByPartAndNeverPassesItsWidth) {
    const std::string segment = ProgressSegment("COM1", GetParam().progress, GetParam().width);
    EXPECT_EQ(segment, GetParam().expected);
    EXPECT_LE(segment.size(), GetParam().width);
}

// The whole bar fills its 50 columns exactly. At 35 the speed goes and the bar shrinks from 14
// cells to 10; at 24 the bar goes, leaving 22 characters. At 12 "COM1 50/100" still fits with 11.
// At 9 "COM1 118/171" would need 12, so the share is shown instead: 118 of 171 is 69%. At 6 even
// that, with its 8 characters, is too long, and the port stands alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Segment,
    testing::Values(
        SegmentCase{"WholeBar",
                    {50, 100, 4100, 30},
                    50,
                    "COM1 [#######-------] 50/100   4.1 kB/s  0:30 left"},
        SegmentCase{
            "RateGivesWayFirst", {50, 100, 4100, 30}, 35, "COM1 [#####-----] 50/100  0:30 left"},
        SegmentCase{
            "BarGivesWayBeforeTheTimeLeft", {50, 100, 4100, 30}, 24, "COM1 50/100  0:30 left"},
        SegmentCase{"OnlyTheCount", {50, 100, 4100, 30}, 12, "COM1 50/100"},
        // Never a count cut short ("118/171" as "11"): the share taken where the count cannot fit.
        SegmentCase{"Percent", {118, 171, 4100, 30}, 9, "COM1 69%"},
        SegmentCase{"OnlyThePort", {118, 171, 4100, 30}, 6, "COM1"},
        SegmentCase{
            "AllTaken", {100, 100, 4100, 0}, 40, "COM1 [##############] 100/100  0:00 left"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextHelpers, OneLineAndJsonStrings) {
    // The whole run of \r\n\n becomes a single space, not one for each character.
    EXPECT_EQ(OneLine("Impressora já possui versão atualizada!\r\n\nDeseja continuar?"),
              "Impressora já possui versão atualizada! Deseja continuar?");
    EXPECT_EQ(JsonString("a \"b\" \\ \t\x01 ç"), "\"a \\\"b\\\" \\\\ \\t\\u0001 ç\"");
}

}  // namespace
}  // namespace vk::cli

namespace vk::cli {
namespace {

// A bench of several ports at a terminal: a line per port, ordered by port whatever the order
// their events came in, each counting down on the clock, none as wide as the terminal.
TEST(Bench, ALinePerPortOrderedByPortCountsDownOnTheClock) {
    // The formatter receives a pointer to the clock, so the clock is declared first and outlives
    // it. With these options each port has its own line and the cursor moves between them; a
    // formatter made from mode and width alone keeps all the bars on one line.
    test::VirtualClock clock;
    OutputOptions options{OutputMode::Terminal, 80, true, false, &clock};
    EventFormatter formatter(options);
    // The events come as COM10, COM2, COM1, COM3, so an order taken from their arrival would fail
    // below. What these calls return is dropped, since only the state they leave matters.
    formatter.Format({"COM10", Waiting{Waiting::For::LoaderStart, Millis{15000}}});
    formatter.Format({"COM2", TransferStarted{171}});
    formatter.Format({"COM2", Progress{118, 171, 4100, 13}});
    formatter.Format({"COM1", Confirming{300, false, false}});
    formatter.Format({"COM3", TransferStarted{171}});
    formatter.Format({"COM3", Progress{171, 171, 4100, 0}});
    // This follows COM3's last block and replaces its bar with the wait for the verdict; the count
    // of 171/171 stays in the text.
    formatter.Format({"COM3", Waiting{Waiting::For::Verdict, Millis{6000}}});
    EXPECT_TRUE(formatter.Counting());
    // Three seconds take 5:00 to 4:57, 15 to 12 and 6 to 3. COM2 still shows 0:13, because its
    // time left comes from the last Progress event and not from the clock.
    clock.advanceTo(Millis{3000});
    // Redraws without any new event. The last line has no newline, so the cursor rests on it: four
    // lines are erased with \x1b[K and three steps up with \x1b[A lie between them. COM2's line
    // takes 79 of the 80 columns, and its bar fills 28 of 42 cells, 118 × 42 / 171 being 28.98 cut
    // down.
    const std::string screen = formatter.Refresh();
    // Cleared from the last line up, then drawn from the first.
    EXPECT_EQ(screen,
              "\r\x1b[K\x1b[A\r\x1b[K\x1b[A\r\x1b[K\x1b[A\r\x1b[K"
              "COM1 switch the printer off and on: 4:57 left\n"
              "COM2 [############################--------------] 118/171   4.1 kB/s  "
              "0:13 left\n"
              "COM3 171/171 sent, the printer's verdict within 0:03\n"
              "COM10 the loader starts in 0:12 (do not switch the printer off)");
    // A line between them stands above the bench, which comes back under it.
    const std::string line =
        formatter.Format({"COM2", Asked{Question::Confirmation, true, "--yes"}});
    // Searched for rather than compared whole, since the sequences that clear the bench come
    // first. COM1 directly after the newline shows that the bench is drawn again from its first
    // line.
    EXPECT_NE(line.find("COM2: Confirma atualização? Sim (--yes)\nCOM1 switch"), std::string::npos);
    // The end of a port's flash takes its line away.
    formatter.Format({"COM3", Concluded{{Verdict::Kind::Success, -1, "", 171}, 0}});
    // COM3, COM1 and COM10 each leave by a different kind of event: a verdict, the end of a
    // confirmation and a failure.
    formatter.Format({"COM1", ConfirmationEnded{}});
    formatter.Format({"COM10", Failed{"x"}});
    // COM2's transfer is still open, but its line does not depend on the clock, so nothing is
    // counting any more.
    EXPECT_FALSE(formatter.Counting());
    // One erase and no step up: a single line was left, that of COM2.
    EXPECT_EQ(formatter.Finish(), "\r\x1b[K");
}

// Without cursor movement eight ports share one line: each is its share of the blocks, never a
// count cut short, and the line stays short of the terminal's width.
TEST(Bench, EightPortsOnOneLineShowTheirShareUncut) {
    // Seven spaces between eight segments leave 72 of the 79 columns, 9 for each. "COM1 69%" takes
    // 8 and fits; "COM1 118/171" would take 12.
    EventFormatter formatter(OutputMode::Terminal, 80);
    std::string line;
    // The ports start from the highest number, so the line is in order only if the formatter sorts
    // them. Each pass overwrites the string, and the one kept is drawn when all eight have a bar.
    for (const char* port : {"COM8", "COM7", "COM6", "COM5", "COM4", "COM3", "COM2", "COM1"}) {
        formatter.Format({port, TransferStarted{171}});
        line = formatter.Format({port, Progress{118, 171, 4100, 13}});
    }
    EXPECT_EQ(line, "\rCOM1 69% COM2 69% COM3 69% COM4 69% COM5 69% COM6 69% COM7 69% COM8 69%");
    // One is taken off for the carriage return, which is in the string but takes no column.
    EXPECT_LE(line.size() - 1, 79u);
}

TEST(Bench, PortsInTheirNaturalOrder) {
    // Digits compare as a number: character by character "COM10" would come before "COM2", as '1'
    // is less than '2'.
    EXPECT_TRUE(PortBefore("COM2", "COM10"));
    EXPECT_FALSE(PortBefore("COM10", "COM9"));
    EXPECT_TRUE(PortBefore("/dev/ttyUSB9", "/dev/ttyUSB10"));
    // A port does not come before itself. Sorting and ordered containers need such a strict order,
    // or equal keys would not be recognised as equal.
    EXPECT_FALSE(PortBefore("COM1", "COM1"));
}

// Quiet: the summary, and what the operator must know at once; nothing of the narration.
TEST(QuietOutput, ShowsOnlyTheSummaryAndWhatMustBeKnownAtOnce) {
    // Only quiet is set; the other options keep their defaults.
    OutputOptions options;
    options.quiet = true;
    EventFormatter formatter(options);
    EXPECT_EQ(formatter.Format({"COM1", Identified{Printer(false)}}), "");
    EXPECT_EQ(formatter.Format({"COM1", Progress{12, 171, 4100.0, 38}}), "");
    // Even a verdict is silent when quiet, since its result comes again in the summary row.
    EXPECT_EQ(formatter.Format({"COM1", Concluded{{Verdict::Kind::Success, -1, ""}, 0}}), "");
    // This event has no port, so its text stands without a prefix.
    EXPECT_EQ(formatter.Format({"", HeldBack{}}), std::string(kHeldBackText) + "\n");
    // Only that something is shown is checked here; the layout of the table is held by the Tables
    // cases.
    EXPECT_NE(formatter.Format({"", Summary{{{"COM1", "10078", "01.20.00", "01.21.06", "updated",
                                              24.56, 0, "success"}}}}),
              "");
}

// A printer left in its loader is told below the summary, where a scrolled or quiet screen
// still shows it.
TEST(SummaryTable, TellsWhatToDoAboutPrintersLeftInTheirLoader) {
    // Two different results call for the advice, a transfer error and an unanswered loader
    // command, and COM2 between them succeeded. The advice must join COM1 and COM3 in one line and
    // leave COM2 out.
    EventFormatter formatter(OutputMode::Lines, 80);
    const std::string text = formatter.Format(
        {"",
         Summary{{{"COM1", "10078", "01.20.00", "", "transfer error 4", 9.0, 14, "transfer_error"},
                  {"COM2", "10078", "01.20.00", "01.21.06", "updated", 9.0, 0, "success"},
                  {"COM3", "10078", "01.20.00", "", "Tente novamente! (may be in its loader)", 9.0,
                   4, "loader_unanswered"}}}});
    // The newline in front makes sure that the advice starts a line of its own and is not part of
    // a row.
    EXPECT_NE(text.find("\nCOM1, COM3: " + std::string(kInLoaderAdvice) + "\n"), std::string::npos);
}

// At the terminal's edge a long result goes on below its row instead of wrapping the whole row
// into the next line; every word of it is still there.
TEST(SummaryTable, StaysInsideTheTerminalWidth) {
    // The columns before RESULT take 33 characters and this result has 66, so the row would pass
    // 80 even before TIME and EXIT are added.
    constexpr int kColumns = 80;
    EventFormatter formatter(OutputMode::Terminal, kColumns);
    const std::string result = "NOT confirmed: no answer in 300.0 s after a long wait on the bench";
    const std::string text = formatter.Format(
        {"", Summary{{{"COM1", "10078", "01.20.00", "01.21.06", "updated, confirmed as 10078",
                       372.5, 0, "confirmed"},
                      {"COM2", "10078", "01.20.00", "", result, 372.5, 9, "no_answer"}}}});
    std::size_t start = 0;
    std::string words;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // An ASSERT, because it must leave the test: npos + 1 wraps to 0, and the loop would start
        // again from the top without end. It also requires a newline after the last line.
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        // Strictly less than the width, so the last column stays free. Bytes can stand for columns
        // as this table is plain ASCII.
        EXPECT_LT(line.size(), static_cast<std::size_t>(kColumns)) << line;
        // Lines are joined with a space, so a word cut in two at the edge would not be found
        // below.
        words += line + " ";
        start = end + 1;
    }
    // The first three come from the end of the long result, the part that has to move below its
    // row. The time and the EXIT heading show that the columns to its right were not pushed out.
    for (const char* word : {"after", "long", "bench", "372.5", "EXIT"}) {
        EXPECT_NE(words.find(word), std::string::npos) << word;
    }
    // The row keeps its first cells together on one line, with "-" for the empty new version.
    EXPECT_NE(text.find("COM2  10078  01.20.00  -"), std::string::npos) << text;
}

// Once standard output is gone the verdicts go to the fallback (standard error) as lines, said
// to be there; the narration does not.
// A hold against sleep that failed is told on the fallback too, once for the computer.
TEST(OutputWriterTest, AFailedHoldAgainstSleepGoesToTheFallbackOnce) {
    // Declared outside the block because the writer's lambda holds it by reference; it must
    // outlive the writer.
    std::string fallback;
    {
        // The first lambda is the main output and reports failure from the first write on; the
        // second is the fallback, which gathers the text and reports success.
        OutputWriter writer(
            EventFormatter(OutputMode::Lines, 80), [](const std::string&) { return false; },
            [&fallback](const std::string& text) {
                fallback += text;
                return true;
            });
        writer.Post({"COM1", Noted{"identified"}});
        writer.Post({"COM1", GuardShortfall{"no hold against sleep: no system bus"}});
        // The same text from a second port: the shortfall concerns the computer, so this one must
        // not be told again.
        writer.Post({"COM2", GuardShortfall{"no hold against sleep: no system bus"}});
        // The fallback's text is read only after the writer has been closed and destroyed, when
        // nothing more can be added to it.
        writer.Close();
    }
    const std::size_t first = fallback.find("no system bus");
    ASSERT_NE(first, std::string::npos) << fallback;
    // The search starts one past the first match, so it finds a second telling and not the same
    // one again.
    EXPECT_EQ(fallback.find("no system bus", first + 1), std::string::npos) << fallback;
}

TEST(OutputWriterTest, VerdictsGoToTheFallbackOnceTheOutputIsGone) {
    std::string fallback;
    {
        // The formatter is set to JSON, yet the checks below look for plain lines and a table: the
        // fallback is written for a person whatever the mode of the main output.
        OutputWriter writer(
            EventFormatter(OutputMode::Json, 80), [](const std::string&) { return false; },
            [&fallback](const std::string& text) {
                fallback += text;
                return true;
            });
        writer.Post({"COM1", Progress{12, 171, 4100.0, 38}});
        writer.Post({"COM1", Concluded{{Verdict::Kind::TransferError, 4, "", 12}, 14}});
        writer.Post({"", Summary{{{"COM1", "10078", "01.20.00", "", "transfer error 4", 9.0, 14,
                                   "transfer_error"}}}});
        writer.Close();
    }
    // Position 0 means that the notice comes before anything else on the fallback.
    EXPECT_EQ(fallback.find(std::string(kOutputGoneText) + "\n"), 0u);
    // "block 12" is how the Progress event would read as a line, so its absence shows that the
    // narration was dropped.
    EXPECT_EQ(fallback.find("block 12"), std::string::npos);
    EXPECT_NE(fallback.find("COM1: Erro ao transferir arquivo [4]."), std::string::npos);
    // The heading of the summary table, which goes to the fallback along with the verdict.
    EXPECT_NE(fallback.find("PORT  MODEL"), std::string::npos);
}

}  // namespace
}  // namespace vk::cli
