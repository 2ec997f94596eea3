// Which device an open port is: two opens of one name through the port map must tell the same
// device from another one the name leads to since (the map's link rewritten between them).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>

#include "serial/platform_port.h"
#include "serial/test_ports.h"

namespace vk::serial {
namespace {

using test::PtyPeer;
using test::TestPorts;

constexpr const char* kPort = "COM5";

// The identity an open of kPort finds now; empty when it did not open.
std::string IdentityNow() {
    PortProblem why = PortProblem::None;
    const auto port = OpenPlatformPort(kPort, &why);
    EXPECT_TRUE(port) << "the port did not open";
    return port ? port->deviceIdentity() : std::string();
}

std::string DeviceNumber(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "?";
    return std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
}

TEST(DeviceIdentity, NamesTheDeviceBehindTheLinksAndChangesWhenTheLinkIsRewritten) {
    PtyPeer first;
    PtyPeer second;
    ASSERT_TRUE(first.valid() && second.valid());
    // A link to a link, as a map entry naming /dev/serial/by-id/... is: the device counts.
    const std::string byId = TestPorts().root() + "/by-id-printer";
    std::filesystem::remove(byId);
    std::filesystem::create_symlink(first.slavePath(), byId);
    TestPorts().map(kPort, byId);

    const std::string firstOpen = IdentityNow();
    EXPECT_EQ(firstOpen, first.slavePath() + " (" + DeviceNumber(first.slavePath()) + ")");
    EXPECT_EQ(IdentityNow(), firstOpen) << "a reopen of the same device must compare equal";

    // The helper run again: the same name now leads to another device.
    TestPorts().map(kPort, second.slavePath());
    const std::string secondOpen = IdentityNow();
    EXPECT_NE(secondOpen, firstOpen);
    EXPECT_NE(secondOpen.find(second.slavePath()), std::string::npos) << secondOpen;

    // An open port keeps what it found at its open, whatever the name leads to afterwards.
    TestPorts().map(kPort, byId);
    PortProblem why = PortProblem::None;
    const auto held = OpenPlatformPort(kPort, &why);
    ASSERT_TRUE(held);
    TestPorts().map(kPort, second.slavePath());
    EXPECT_EQ(held->deviceIdentity(), firstOpen);
    std::filesystem::remove(byId);
}

}  // namespace
}  // namespace vk::serial
