// What a technician can do about a port that would not open, on Windows: the system answers an
// open of a port another program holds with "access denied", so the remedy is to close that one.

#include "app/texts.h"

namespace vk::app {

const char* PortRemedyText(serial::PortProblem problem) {
    switch (problem) {
        case serial::PortProblem::NoPermission:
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
        case serial::PortProblem::Held:
            return kHeldRemedyForRecord;
        default:
            break;
    }
    return "";
}

}  // namespace vk::app
