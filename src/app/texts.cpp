/*
 * Turns the results of the update procedure, the port checks and the printer's identification into
 * ready texts, message boxes and exit statuses. The functions keep no state: each result depends
 * on the arguments and on constants, so nothing has to be called in a given order. Enumerators are
 * mapped by switches without a default, and the value that leaves a switch by break shares the
 * return below it with any value not listed. Boxes are mostly built by two small helpers that fix
 * caption, buttons and icon, and the two boxes about having no usable port share one builder for
 * their list of reasons and remedies.
 */
#include "app/texts.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "update/firmware_images.h"

namespace vk::app {
namespace {

// Not for warnings alone: the success box, the box of a second start and start-up's box about
// ports carry this caption too, with only an OK button.
constexpr char kCaptionWarning[] = "Aviso";
constexpr char kCaptionConfirm[] = "Confirmação";
constexpr char kCaptionError[] = "Erro";

// This text and the next two end in a question because Warning shows them with Yes and No; new
// wording must still be answerable that way.
constexpr char kBatteryWarning[] =
    "O computador está funcionando com a bateria.\r\n"
    "Ligue-o à tomada e mantenha a tampa aberta até o fim da atualização:\r\n"
    "se ele desligar ou dormir no meio, a impressora pode ficar inutilizada.\r\n\n"
    "Deseja continuar?";
constexpr char kConversionWarning[] =
    "Conversão de impressora S/N/R para novo modelo S-x/R-x.\r\n"
    "Esse procedimento não poderá ser desfeito!\r\n\nDeseja continuar?";
constexpr char kVersionWarning[] = "Impressora já possui versão atualizada!\r\n\nDeseja continuar?";
constexpr char kConfirmation[] = "Confirma atualização?";
// The loader command went out unanswered: the printer may sit in its loader, where a press only
// finds no printer until it is switched off and on.
constexpr char kMaybeInLoader[] =
    "\r\n\nA impressora pode estar no modo de atualização: desligue e ligue a "
    "impressora antes de tentar de novo.";
constexpr char kSampleRefused[] =
    "Versão de teste: as imagens de exemplo não podem ser gravadas em uma impressora real.";
// Not "Tente novamente!": another press on the same port cannot help, another port can.
constexpr char kPortSpeedRefused[] =
    "Esta porta não funciona na velocidade de gravação da impressora.\r\n"
    "Nada foi gravado. Use outro adaptador serial ou outra porta.";
// Kept apart from the text above because the remedy differs: another wireless port would not help,
// a wired connection does.
constexpr char kBridgeSpeedRefused[] =
    "Esta porta é uma ligação Bluetooth: a velocidade de gravação não chega à impressora.\r\n"
    "Nada foi gravado. Use um cabo serial ou um adaptador USB-serial.";
// Headline of the error after a pick with no port in the list; the next one heads start-up's
// milder notice. UnusablePortsText supplies what follows either.
constexpr char kNoPortAvailable[] = "Nenhuma porta serial disponível.";
constexpr char kNoPortOpens[] = "Nenhuma porta serial pôde ser aberta.";
constexpr char kConversionMark[] = "(CONV)";
constexpr char kSuccess[] =
    "Arquivo transferido com sucesso!\r\n\nDesligue e ligue a impressora para que a\r\n"
    "atualização seja finalizada!";

// No is the default answer, so a key pressed without reading declines the risk. The plain
// confirmation does not come through here, since its default is Yes.
MessageBoxRequest Warning(const char* text) {
    return {text, kCaptionWarning, MessageButtons::YesNoDefaultNo, MessageIcon::Information};
}

// Takes the text by value and moves it on, so literals and texts put together by the caller both
// fit.
MessageBoxRequest Error(std::string text) {
    return {std::move(text), kCaptionError, MessageButtons::Ok, MessageIcon::Error};
}

}  // namespace

// The indentation is part of the text: 33, 16 and 3 spaces before the three lines. Rewording a
// line shifts it against the others unless its count is adjusted as well.
std::string TitleText() {
    return std::string(33, ' ') + "V." + update::TargetVersion + "\r\n" + std::string(16, ' ') +
           "ATUALIZA VK540 S-x/R-x\r\n" + std::string(3, ' ') + "CONVERTE VK540 S/N/R PARA S-x/R-x";
}

std::string WarningText() {
    return "Todos os dados da FLASH serão apagados!\r\n"
           "Se houver queda de energia ou interrupção\r\n"
           "do processo, a impressora só poderá ser\r\n"
           "reestabelecida na fábrica da ZORIVA!\r\n\n"
           "É aconselhável fechar todos os aplicativos\r\n"
           "e não utilizar o computador enquanto a\r\n"
           "atualização estiver ocorrendo.";
}

std::string ReleaseText(bool sampleImages) {
    // A build with the sample images must never pass for a release a technician could trust.
    return sampleImages ? kSampleReleaseCaption : kReleaseCaption;
}

std::string VersionText(const printer::PrinterStateData& state) {
    // The printer's bytes, one character each (Latin-1 into UTF-8): a version is plain digits and
    // points, and whatever else a printer sends is shown, not taken for a multi-byte character.
    std::string text;
    // The byte must be unsigned: as a signed char, 0xE7 would be negative, pass the test below and
    // go out alone as invalid UTF-8.
    for (const unsigned char byte : printer::DetectedVersionText(state)) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            // Two bytes carry the eight bits, the top two here and the low six in the next. For
            // 0xE7: 0xC0 | 3 gives 0xC3, then 0x80 | 0x27 gives 0xA7, which is "ç" in UTF-8.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    // Only the value 1 adds the mark. No space is put before it, so "1.20" becomes "1.20(CONV)".
    if (state.ConversionRequired == 1) text += kConversionMark;
    return text;
}

MessageBoxRequest QuestionBox(update::Question question) {
    switch (question) {
        case update::Question::BatteryWarning:
            return Warning(kBatteryWarning);
        case update::Question::ConversionWarning:
            return Warning(kConversionWarning);
        case update::Question::VersionWarning:
            return Warning(kVersionWarning);
        case update::Question::Confirmation:
            break;
    }
    // Also reached by a question without a case above, which would then default to Yes; a new
    // question that warns of a risk needs its own case.
    return {kConfirmation, kCaptionConfirm, MessageButtons::YesNoDefaultYes, MessageIcon::Question};
}

MessageBoxRequest RefusalBox(update::Refusal refusal) {
    switch (refusal) {
        case update::Refusal::SampleImages:
            return Error(kSampleRefused);
        case update::Refusal::LoaderUnanswered:
            // The usual advice comes first, then the power cycle that has to precede the new
            // attempt.
            return Error(std::string(kTryAgain) + kMaybeInLoader);
        case update::Refusal::PortSpeed:
            return Error(kPortSpeedRefused);
        case update::Refusal::BridgeSpeed:
            return Error(kBridgeSpeedRefused);
        case update::Refusal::TryAgain:
            break;
    }
    return Error(kTryAgain);
}

MessageBoxRequest VerdictBox(const update::Verdict& verdict) {
    switch (verdict.kind) {
        case update::Verdict::Kind::Success:
            return {kSuccess, kCaptionWarning, MessageButtons::Ok, MessageIcon::Information};
        case update::Verdict::Kind::TransferError:
            // The number stands in brackets as it is, so error 3 reads "Erro ao transferir arquivo
            // [3]."; VerdictExitCode derives the exit status from the same number.
            return Error("Erro ao transferir arquivo [" + std::to_string(verdict.transferError) +
                         "].");
        case update::Verdict::Kind::Aborted:
            break;
    }
    // An unexpected error is shown as the window shows any exception: its own words.
    return Error(verdict.what);
}

const char* PortProblemText(serial::PortProblem problem) {
    switch (problem) {
        case serial::PortProblem::Absent:
            return "A porta não existe neste computador.";
        case serial::PortProblem::NoPermission:
            return "Sem permissão para abrir a porta.";
        case serial::PortProblem::Held:
            return "A porta está em uso por outro programa.";
        case serial::PortProblem::NotATerminal:
            return "O dispositivo não é uma porta serial.";
        case serial::PortProblem::NotASerialLine:
            return "O dispositivo é um terminal do sistema, não uma porta serial.";
        case serial::PortProblem::ForeignTerminal:
            return "O dispositivo é o terminal de outro programa, não uma porta serial.";
        case serial::PortProblem::MapUnreadable:
            return "A pasta do mapa de portas não pode ser lida.";
        case serial::PortProblem::NoAnswer:
            return "A porta não responde (uma conexão Bluetooth?).";
        case serial::PortProblem::SettingsRefused:
            return "A porta recusou a velocidade ou a configuração da linha.";
        case serial::PortProblem::LeadsElsewhere:
            return "A porta agora leva a outro dispositivo.";
        case serial::PortProblem::BeyondTheList:
            return "A porta existe, mas fora da lista (COM1 a COM8).";
        case serial::PortProblem::None:
            break;
    }
    return "";
}

const char* PortProblemForRecord(serial::PortProblem problem) {
    switch (problem) {
        case serial::PortProblem::Absent:
            return "absent";
        case serial::PortProblem::NoPermission:
            return "no permission";
        case serial::PortProblem::Held:
            return "held by another program";
        case serial::PortProblem::NotATerminal:
            return "not a terminal";
        case serial::PortProblem::NotASerialLine:
            return "a system terminal, not a serial line";
        case serial::PortProblem::ForeignTerminal:
            return "another program's terminal";
        case serial::PortProblem::MapUnreadable:
            return "the port map's folder cannot be read";
        case serial::PortProblem::NoAnswer:
            return "the device does not answer";
        case serial::PortProblem::SettingsRefused:
            return "the line's settings were refused";
        case serial::PortProblem::LeadsElsewhere:
            return "the name now leads to another device than the one first opened";
        case serial::PortProblem::BeyondTheList:
            return "exists, outside the list COM1 to COM8";
        case serial::PortProblem::None:
            break;
    }
    return "opens now";
}

MessageBoxRequest PortErrorBox(const std::string& name, serial::PortProblem problem) {
    std::string text = "Erro ao abrir porta " + name + ".";
    // None adds nothing, not even the line break, so the box never ends in an empty second line.
    // COM3 with Held gives "Erro ao abrir porta COM3." and below it "A porta está em uso por outro
    // programa."
    if (problem != serial::PortProblem::None) {
        text += std::string("\r\n") + PortProblemText(problem);
    }
    return Error(std::move(text));
}

namespace {

// Each name on a line with its reason, then each remedy once, after an empty line.
std::string UnusablePortsText(const std::vector<UnusablePort>& unusable) {
    std::string text;
    std::vector<std::string> remedies;
    for (const UnusablePort& port : unusable) {
        text += "\r\n" + port.name + ": " + PortProblemText(port.problem);
        // Held as a std::string so that the search below compares the words and not the addresses.
        // Two different problems with the same remedy therefore yield one entry, and a vector
        // keeps the remedies in the order of the ports.
        const std::string remedy = PortRemedyText(port.problem);
        if (!remedy.empty() &&
            std::find(remedies.begin(), remedies.end(), remedy) == remedies.end()) {
            remedies.push_back(remedy);
        }
    }
    // Each port's line already starts with a break; this second one sets the list off from the
    // headline by an empty line. With no ports the result stays empty and the box shows its
    // headline alone.
    if (!text.empty()) text = "\r\n" + text;
    for (const std::string& remedy : remedies) text += "\r\n\r\n" + remedy;
    return text;
}

}  // namespace

MessageBoxRequest AlreadyOpenBox() {
    return {"O atualizador já está aberto.\r\nUse a janela que já está aberta.", kCaptionWarning,
            MessageButtons::Ok, MessageIcon::Information};
}

MessageBoxRequest NoPortOpensBox(const std::vector<UnusablePort>& unusable) {
    return {kNoPortOpens + UnusablePortsText(unusable), kCaptionWarning, MessageButtons::Ok,
            MessageIcon::Information};
}

MessageBoxRequest NoPortBox(const std::vector<UnusablePort>& unusable) {
    return Error(kNoPortAvailable + UnusablePortsText(unusable));
}

// Has the same cases as VerdictBox, so a new kind of verdict has to be added to both. Anything
// that is neither a success nor a transfer error counts as aborted.
int VerdictExitCode(const update::Verdict& verdict) {
    switch (verdict.kind) {
        case update::Verdict::Kind::Success:
            return kExitOk;
        case update::Verdict::Kind::TransferError:
            return TransferErrorExitCode(verdict.transferError);
        case update::Verdict::Kind::Aborted:
            break;
    }
    return kExitUpdateAborted;
}

}  // namespace vk::app
