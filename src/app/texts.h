#pragma once
// The words the operator reads in the update's boxes: what each question, refusal and verdict of
// the update procedure looks like on screen. Both faces show these requests with their toolkit's
// box; a changed text or caption is changed here alone.

#include "base/message_box.h"
#include "update/update_procedure.h"

namespace vk::app {

MessageBoxRequest QuestionBox(update::Question question);
MessageBoxRequest RefusalBox(update::Refusal refusal);
MessageBoxRequest VerdictBox(const update::Verdict& verdict);

// The program's exit status after a verdict (app/exit_codes.h).
int VerdictExitCode(const update::Verdict& verdict);

}  // namespace vk::app
