// What a technician can do about a port that would not open, on Linux: serial devices belong to
// the group dialout, and a new group counts only from the next login.

#include "system/port_remedy.h"

namespace vk::system {

const char* PortRemedyText(serial::PortProblem problem) {
    switch (problem) {
        case serial::PortProblem::NoPermission:
            return "Sem permissão: entre no grupo dialout com\r\n"
                   "sudo usermod -aG dialout $USER\r\n"
                   "e depois saia da sessão e entre de novo.";
        case serial::PortProblem::Held:
            return kHeldRemedyText;
        case serial::PortProblem::BeyondTheList:
            return "Dê a essa porta um nome de COM1 a COM8 com vk540-map-port\r\n"
                   "e abra o atualizador de novo.";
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
        case serial::PortProblem::BeyondTheList:
            return "give it a name COM1 to COM8 with vk540-map-port, then start again";
        default:
            break;
    }
    return "";
}

}  // namespace vk::system
