#pragma once
// The port map of the running test program (see serial_test_main.cpp).

#include "serial/pty_fixture.h"

namespace vk::test {

PortMapDir& TestPorts();

}  // namespace vk::test
