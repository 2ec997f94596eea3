// What a technician can do about a port that would not open, on Linux: serial devices belong to
// the group dialout, and a new group counts only from the next login.

#include "app/texts.h"

namespace vk::app {

const char* PortRemedyText(serial::PortProblem problem) {
    switch (problem) {
        case serial::PortProblem::NoPermission:
            return "Sem permissão: entre no grupo dialout com\r\n"
                   "sudo usermod -aG dialout $USER\r\n"
                   "e depois saia da sessão e entre de novo.";
        case serial::PortProblem::Held:
            return kHeldRemedyText;
        default:
            break;
    }
    return "";
}

const char* PortRemedyForRecord(serial::PortProblem problem) {
    switch (problem) {
        case serial::PortProblem::NoPermission:
            return "join the group dialout (sudo usermod -aG dialout $USER), then log out and in";
        case serial::PortProblem::Held:
            return kHeldRemedyForRecord;
        default:
            break;
    }
    return "";
}

}  // namespace vk::app
