#pragma once
// What the operator can do about a port that would not open, on this system: the remedies are
// the system's own (a group to join, a program to close), one source per operating system.
// app/texts.h offers them beside the reasons they follow.

#include "serial/platform_port.h"

namespace vk::system {

// The remedy for a port another program holds, the same on every system.
inline constexpr char kHeldRemedyText[] = "Porta em uso: feche o programa que a está usando.";
inline constexpr char kHeldRemedyForRecord[] = "close the program that holds it";
// The remedy for a reason ("" when the reason says it all); and the same in the words of the
// record and of stderr.
const char* PortRemedyText(serial::PortProblem problem);
const char* PortRemedyForRecord(serial::PortProblem problem);

}  // namespace vk::system
