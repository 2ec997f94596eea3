// What the operator reads in each box of the update: the exact texts, captions, buttons and
// icons of every question, refusal and verdict, and the exit status each verdict leaves; and the
// version label as it shows a printer's answer.

#include "app/texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/exit_codes.h"

namespace vk::app {
namespace {

// One row pairs a box, built when the suite is instantiated, with the words, buttons and icon it
// must have, so a single test body can check questions, refusals and verdicts alike. Rows are
// filled by position: text comes before caption, and as both are strings, a swapped pair still
// compiles and shows up only as a failing test.
struct BoxCase {
    std::string name;
    MessageBoxRequest box;
    std::string text;
    std::string caption;
    MessageButtons buttons;
    MessageIcon icon;
};
// GoogleTest finds this overload through the type's namespace and prints the row's name for the
// parameter; without it the struct would be dumped as raw bytes.
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

class Boxes : public testing::TestWithParam<BoxCase> {};

// The checks are EXPECT, not ASSERT, so one run reports every part of a box that differs.
TEST_P(Boxes, ShowTheProgramsOwnWords) {
    const BoxCase& c = GetParam();
    EXPECT_EQ(c.box.text, c.text);
    EXPECT_EQ(c.box.caption, c.caption);
    // The value also holds the preselected answer, so a Yes/No box whose default changes fails
    // here.
    EXPECT_EQ(c.box.buttons, c.buttons);
    EXPECT_EQ(c.box.icon, c.icon);
}

using update::Question;
using update::Refusal;
using update::Verdict;
// The three warnings preselect No; in the table below only the final confirmation preselects Yes.
constexpr auto kNo = MessageButtons::YesNoDefaultNo;
constexpr auto kOk = MessageButtons::Ok;
constexpr auto kInformation = MessageIcon::Information;
constexpr auto kError = MessageIcon::Error;

INSTANTIATE_TEST_SUITE_P(
    Update, Boxes,
    testing::Values(
        BoxCase{"BatteryWarning", QuestionBox(Question::BatteryWarning),
                "O computador está funcionando com a bateria.\r\n"
                "Ligue-o à tomada e mantenha a tampa aberta até o fim da atualização:\r\n"
                "se ele desligar ou dormir no meio, a impressora pode ficar inutilizada.\r\n\n"
                "Deseja continuar?",
                "Aviso", kNo, kInformation},
        BoxCase{"ConversionWarning", QuestionBox(Question::ConversionWarning),
                "Conversão de impressora S/N/R para novo modelo S-x/R-x.\r\nEsse procedimento "
                "não poderá ser desfeito!\r\n\nDeseja continuar?",
                "Aviso", kNo, kInformation},
        BoxCase{"VersionWarning", QuestionBox(Question::VersionWarning),
                "Impressora já possui versão atualizada!\r\n\nDeseja continuar?", "Aviso", kNo,
                kInformation},
        BoxCase{"Confirmation", QuestionBox(Question::Confirmation), "Confirma atualização?",
                "Confirmação", MessageButtons::YesNoDefaultYes, MessageIcon::Question},
        BoxCase{"TryAgain", RefusalBox(Refusal::TryAgain), "Tente novamente!", "Erro", kOk, kError},
        BoxCase{"LoaderUnanswered", RefusalBox(Refusal::LoaderUnanswered),
                "Tente novamente!\r\n\nA impressora pode estar no modo de atualização: "
                "desligue e ligue a impressora antes de tentar de novo.",
                "Erro", kOk, kError},
        BoxCase{"SampleImages", RefusalBox(Refusal::SampleImages),
                "Versão de teste: as imagens de exemplo não podem ser gravadas em uma impressora "
                "real.",
                "Erro", kOk, kError},
        BoxCase{"PortSpeed", RefusalBox(Refusal::PortSpeed),
                "Esta porta não funciona na velocidade de gravação da impressora.\r\nNada foi "
                "gravado. Use outro adaptador serial ou outra porta.",
                "Erro", kOk, kError},
        BoxCase{"BridgeSpeed", RefusalBox(Refusal::BridgeSpeed),
                "Esta porta é uma ligação Bluetooth: a velocidade de gravação não chega à "
                "impressora.\r\nNada foi gravado. Use um cabo serial ou um adaptador USB-serial.",
                "Erro", kOk, kError},
        BoxCase{"Success", VerdictBox({Verdict::Kind::Success, -1, ""}),
                "Arquivo transferido com sucesso!\r\n\nDesligue e ligue a impressora para que a"
                "\r\natualização seja finalizada!",
                "Aviso", kOk, kInformation},
        BoxCase{"TransferError0", VerdictBox({Verdict::Kind::TransferError, 0, ""}),
                "Erro ao transferir arquivo [0].", "Erro", kOk, kError},
        BoxCase{"TransferError5", VerdictBox({Verdict::Kind::TransferError, 5, ""}),
                "Erro ao transferir arquivo [5].", "Erro", kOk, kError},
        BoxCase{"Aborted", VerdictBox({Verdict::Kind::Aborted, -1, "no reader thread"}),
                "no reader thread", "Erro", kOk, kError}),
    [](const auto& info) { return info.param.name; });

TEST(VerdictExitCodes, TellAScriptHowTheUpdateEnded) {
    EXPECT_EQ(VerdictExitCode({Verdict::Kind::Success, -1, ""}), kExitOk);
    // The bound is inclusive: error 0 must leave status 10, and each number after it one more, up
    // to the last.
    for (int n = 0; n <= update::kErrorEndRefused; ++n) {
        EXPECT_EQ(VerdictExitCode({Verdict::Kind::TransferError, n, ""}), 10 + n);
    }
    // An aborted verdict carries -1 instead of an error number, so its status is a constant and
    // not a sum.
    EXPECT_EQ(VerdictExitCode({Verdict::Kind::Aborted, -1, "x"}), kExitUpdateAborted);
}

struct VersionCase {
    const char* name;
    const char* detected;  // the version field as the printer sent it, up to 8 bytes
    bool conversion;
    std::string shown;
};
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionLabel : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionLabel, ShowsThePrintersBytesOneCharacterEach) {
    printer::PrinterStateData state;
    // Copies at most 8 bytes and pads a shorter version with zeros: "01.2" becomes four characters
    // and four zero bytes, while "01.21.06" fills all 8 and gets no terminator from this call.
    std::strncpy(state.DetectedVersion.data(), GetParam().detected, 8);
    state.ConversionRequired = GetParam().conversion ? 1 : 0;
    EXPECT_EQ(VersionText(state), GetParam().shown);
}

// The HighByte literal is split because a hex escape swallows every hex digit after it: unsplit,
// "\xE9" would take the following 0 too. Its 8 bytes must show as 8 characters, with byte E9
// turned into U+00E9.
INSTANTIATE_TEST_SUITE_P(
    Printers, VersionLabel,
    testing::Values(VersionCase{"Current", "01.21.06", false, "01.21.06"},
                    VersionCase{"Conversion", "01.10.02", true, "01.10.02(CONV)"},
                    VersionCase{"EndsAtAZeroByte", "01.2", false, "01.2"},
                    // A byte above 0x7F is its own character, not half of a UTF-8 one.
                    VersionCase{"HighByte",
                                "01.2\xE9"
                                "0.0",
                                false, "01.2\u00E90.0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::app
