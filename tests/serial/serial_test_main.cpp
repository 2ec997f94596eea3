// Entry of the serial test programs: before any test runs, the process gets a private port map in
// which all eight port names point at a path that does not exist, so nothing here can reach the
// machine's own serial devices. Tests map single names to their pseudo-terminals.

#include <gtest/gtest.h>

#include <memory>

#include "serial/test_ports.h"

namespace vk::test {
namespace {
PortMapDir* g_ports = nullptr;
}  // namespace

PortMapDir& TestPorts() { return *g_ports; }

}  // namespace vk::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto ports = std::make_unique<vk::test::PortMapDir>();
    vk::test::g_ports = ports.get();
    const int result = RUN_ALL_TESTS();
    vk::test::g_ports = nullptr;
    return result;
}
