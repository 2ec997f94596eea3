#pragma once
// The program's modal message boxes as Qt dialogs (the requests are base/message_box.h's), whose
// Ctrl+C copies the whole box. Every box of the program goes through ShowMessageBox, so a test can
// put a scripted operator in place of the real box. Texts are UTF-8; a CR LF in them shows
// as a line break. UI thread only.

#include <functional>
#include <string>
#include <vector>

#include "base/message_box.h"

namespace vk::qt {

// Shows the box and returns the button pressed. A Yes/No box closed without a choice answers No.
MessageAnswer ShowMessageBox(const MessageBoxRequest& request);

// Tests: every later box is answered by `operatorSide` instead of being shown; an empty function
// brings the real boxes back.
using MessageBoxHandler = std::function<MessageAnswer(const MessageBoxRequest&)>;
void SetMessageBoxForTesting(MessageBoxHandler operatorSide);

// What Ctrl+C in a box copies: the caption, the text and the buttons' labels between rules.
std::string BoxCopyText(const std::string& caption, const std::string& text,
                        const std::vector<std::string>& buttonTexts);

// The text as a box or label shows it: every CR LF becomes one line break.
std::string DisplayText(const std::string& text);

}  // namespace vk::qt
