#pragma once
// The program's modal message boxes as its core asks for them; each face shows them with its
// toolkit's own box. Texts are UTF-8; a CR LF in them shows as a line break.

#include <string>

namespace vk {

enum class MessageButtons { Ok, YesNoDefaultYes, YesNoDefaultNo };
enum class MessageIcon { Information, Question, Error };
enum class MessageAnswer { Ok, Yes, No };  // a Yes/No box closed without a choice answers No

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::Information;
};

}  // namespace vk
