#include "app/texts.h"

#include <string>

#include "app/exit_codes.h"

namespace vk::app {
namespace {

constexpr char kCaptionWarning[] = "Aviso";
constexpr char kCaptionConfirm[] = "Confirmação";
constexpr char kCaptionError[] = "Erro";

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
constexpr char kTryAgain[] = "Tente novamente!";
constexpr char kSampleRefused[] =
    "Versão de teste: as imagens de exemplo não podem ser gravadas em uma impressora real.";
constexpr char kSuccess[] =
    "Arquivo transferido com sucesso!\r\n\nDesligue e ligue a impressora para que a\r\n"
    "atualização seja finalizada!";

MessageBoxRequest Warning(const char* text) {
    return {text, kCaptionWarning, MessageButtons::YesNoDefaultNo, MessageIcon::Information};
}

MessageBoxRequest Error(std::string text) {
    return {std::move(text), kCaptionError, MessageButtons::Ok, MessageIcon::Error};
}

}  // namespace

MessageBoxRequest QuestionBox(update::Question question) {
    switch (question) {
        case update::Question::BatteryWarning: return Warning(kBatteryWarning);
        case update::Question::ConversionWarning: return Warning(kConversionWarning);
        case update::Question::VersionWarning: return Warning(kVersionWarning);
        case update::Question::Confirmation: break;
    }
    return {kConfirmation, kCaptionConfirm, MessageButtons::YesNoDefaultYes, MessageIcon::Question};
}

MessageBoxRequest RefusalBox(update::Refusal refusal) {
    return Error(refusal == update::Refusal::SampleImages ? kSampleRefused : kTryAgain);
}

MessageBoxRequest VerdictBox(const update::Verdict& verdict) {
    switch (verdict.kind) {
        case update::Verdict::Kind::Success:
            return {kSuccess, kCaptionWarning, MessageButtons::Ok, MessageIcon::Information};
        case update::Verdict::Kind::TransferError:
            return Error("Erro ao transferir arquivo [" + std::to_string(verdict.transferError) +
                         "].");
        case update::Verdict::Kind::Aborted: break;
    }
    // An unexpected error is shown as the window shows any exception: its own words.
    return Error(verdict.what);
}

int VerdictExitCode(const update::Verdict& verdict) {
    switch (verdict.kind) {
        case update::Verdict::Kind::Success: return kExitOk;
        case update::Verdict::Kind::TransferError:
            return TransferErrorExitCode(verdict.transferError);
        case update::Verdict::Kind::Aborted: break;
    }
    return kExitUpdateAborted;
}

}  // namespace vk::app
