#pragma once
// Every word the operator reads: the window's caption and the captions of its controls, the texts
// start-up puts into it, the version label, the update's boxes (what each question, refusal and
// verdict of the update procedure looks like on screen), why a port would not open, and the reason
// the desktop shows for a flash it may not cut off. Every face shows them with its own means; a
// changed text or caption is changed here alone. Texts are UTF-8; a CR LF shows as a line break.

#include <string>
#include <vector>

#include "base/message_box.h"
#include "printer/printer_state.h"
#include "serial/platform_port.h"
#include "system/port_remedy.h"
#include "update/update_procedure.h"

namespace vk::app {

// The window's caption.
inline constexpr char kWindowCaption[] = "ZORIVA TECNOLOGIA";
// The captions the window's controls are made with (form_layout.h).
inline constexpr char kPortFrameCaption[] = " Porta de Comunicação ";  // Label1, over the lists
inline constexpr char kVersionCaption[] = "Versão Detectada:";         // Label2
inline constexpr char kUpdateCaption[] = "Atualizar";                  // btEnviar
inline constexpr char kWaitCaption[] = "Aguarde...";                   // lbAguarde
// lbRelease: what kind of firmware the build carries. The window is made with the release's.
inline constexpr char kReleaseCaption[] = "VERSÃO FINAL";
inline constexpr char kSampleReleaseCaption[] = "VERSÃO DE TESTE";
// A question box's two answers, as the record and the command line tell them.
inline constexpr char kYesAnswer[] = "Sim";
inline constexpr char kNoAnswer[] = "Não";

// What start-up puts into the window.
std::string TitleText();                     // lbMain: three lines with TargetVersion
std::string WarningText();                   // StaticText1
std::string ReleaseText(bool sampleImages);  // lbRelease

// lbVersion for an identified printer: DetectedVersion, one character a byte, followed directly by
// "(CONV)" when the update converts an older model.
std::string VersionText(const printer::PrinterStateData& state);

// Why the program holds off sleep, shutdown and the end of the session; the desktop shows it to
// someone who asks for one of them during an update.
inline constexpr char kFlashGuardReason[] =
    "Atualizando a impressora: desligar agora pode inutilizá-la. Aguarde o fim da atualização.";

// An update that did not begin and may be tried again at once; the command line's summary says it
// too.
inline constexpr char kTryAgain[] = "Tente novamente!";

MessageBoxRequest QuestionBox(update::Question question);
MessageBoxRequest RefusalBox(update::Refusal refusal);
MessageBoxRequest VerdictBox(const update::Verdict& verdict);

// The program's exit status after a verdict (app/exit_codes.h).
int VerdictExitCode(const update::Verdict& verdict);

// A second start while an updater is open: the box before it ends.
MessageBoxRequest AlreadyOpenBox();

// Why a port would not open, as a technician reads it (the second line under "Erro ao abrir porta
// COMn."); empty for None.
const char* PortProblemText(serial::PortProblem problem);
// The same reason in the words of the record of updates ("opens now" for None).
const char* PortProblemForRecord(serial::PortProblem problem);
// "Erro ao abrir porta COMn.", with the reason on a second line when there is one.
MessageBoxRequest PortErrorBox(const std::string& name, serial::PortProblem problem);

// A name start-up could not list, and why.
struct UnusablePort {
    std::string name;
    serial::PortProblem problem;
};
// What the operator can do about a reason, on this system (system/port_remedy.h).
using system::kHeldRemedyForRecord;
using system::kHeldRemedyText;
using system::PortRemedyForRecord;
using system::PortRemedyText;
// Start-up found no name that opens: each name with its reason, then each remedy once.
MessageBoxRequest NoPortOpensBox(const std::vector<UnusablePort>& unusable);
// A pick with no port in the list: there is no name to report; the reasons start-up found follow.
MessageBoxRequest NoPortBox(const std::vector<UnusablePort>& unusable = {});

}  // namespace vk::app
