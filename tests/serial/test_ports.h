#pragma once
// The port map of the running test program (see serial_test_main.cpp).

#include <ostream>

#include "fixtures/pty_fixture.h"
#include "serial/platform_port.h"

namespace vk::test {

PortMapDir& TestPorts();

}  // namespace vk::test

namespace vk::serial {

// Reasons by name in a failed expectation.
inline void PrintTo(PortProblem problem, std::ostream* os) {
    constexpr const char* kNames[] = {
        "None",         "Absent",          "NoPermission",    "Held",
        "NotATerminal", "NotASerialLine",  "ForeignTerminal", "MapUnreadable",
        "NoAnswer",     "SettingsRefused", "LeadsElsewhere"};
    *os << kNames[static_cast<int>(problem)];
}

}  // namespace vk::serial
