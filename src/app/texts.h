#pragma once
// The words the operator reads in the update's boxes: what each question, refusal and verdict of
// the update procedure looks like on screen, and why a port would not open. Every face shows these
// requests with its own means; a changed text or caption is changed here alone.

#include <string>

#include "base/message_box.h"
#include "serial/platform_port.h"
#include "update/update_procedure.h"

namespace vk::app {

MessageBoxRequest QuestionBox(update::Question question);
MessageBoxRequest RefusalBox(update::Refusal refusal);
MessageBoxRequest VerdictBox(const update::Verdict& verdict);

// The program's exit status after a verdict (app/exit_codes.h).
int VerdictExitCode(const update::Verdict& verdict);

// Why a port would not open, as a technician reads it (the second line under "Erro ao abrir porta
// COMn."); empty for None.
const char* PortProblemText(serial::PortProblem problem);
// The same reason in the words of the record of updates ("opens now" for None).
const char* PortProblemForRecord(serial::PortProblem problem);
// "Erro ao abrir porta COMn.", with the reason on a second line when there is one.
MessageBoxRequest PortErrorBox(const std::string& name, serial::PortProblem problem);

}  // namespace vk::app
