// What a technician can do about a port that would not open, on Windows: the system answers an
// open of a port another program holds with "access denied", so the remedy is to close that one.

#include "system/port_remedy.h"

namespace vk::system {

const char* PortRemedyText(serial::PortProblem problem) {
    switch (problem) {
        case serial::PortProblem::NoPermission:
        case serial::PortProblem::Held:
            return kHeldRemedyText;
        case serial::PortProblem::BeyondTheList:
            return "Dê a essa porta um número de COM1 a COM8 no Gerenciador de Dispositivos:\r\n"
                   "Portas (COM e LPT) > a porta > Propriedades > Configurações de Porta >\r\n"
                   "Avançado > Número da porta COM; depois abra o atualizador de novo.";
        default:
            break;
    }
    return "";
}

const char* PortRemedyForRecord(serial::PortProblem problem) {
    switch (problem) {
        case serial::PortProblem::NoPermission:
        case serial::PortProblem::Held:
            return kHeldRemedyForRecord;
        case serial::PortProblem::BeyondTheList:
            return "renumber it COM1 to COM8 in Device Manager (Ports (COM & LPT), the port's "
                   "Properties, Port Settings, Advanced, COM Port Number), then start again";
        default:
            break;
    }
    return "";
}

}  // namespace vk::system
