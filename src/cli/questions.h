#pragma once
// The window's questions asked on the operator's terminal, for an update whose flags do not answer
// them: the box's text, "[S/n]" or "[s/N]" after the window's default button, and a line read back.
// Several ports' threads may ask at once; they ask one at a time.

#include <functional>
#include <mutex>
#include <string>

#include "base/message_box.h"
#include "cli/console.h"

namespace vk::cli {

class TerminalQuestions {
  public:
    enum class Answer { Yes, No, Stopped };

    // `stopRequested`: the program was asked to end; a question waiting then answers Stopped.
    TerminalQuestions(Terminal& terminal, std::function<bool()> stopRequested);

    // Any thread. An empty line takes the box's default; the end of the terminal's input, No.
    Answer Ask(const std::string& port, const MessageBoxRequest& box);

  private:
    Terminal& m_terminal;
    std::function<bool()> m_stopRequested;
    std::mutex m_mutex;
};

}  // namespace vk::cli
