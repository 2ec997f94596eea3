#include "serial/port_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "serial/test_ports.h"

namespace vk::serial {
namespace {

using vk::test::TestPorts;

// Restores XDG_CONFIG_HOME and HOME after a test that changes them.
class EnvironmentGuard {
public:
    EnvironmentGuard() : m_config(Get("XDG_CONFIG_HOME")), m_home(Get("HOME")) {}
    ~EnvironmentGuard() {
        Put("XDG_CONFIG_HOME", m_config);
        Put("HOME", m_home);
    }

private:
    static std::optional<std::string> Get(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Put(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> m_config;
    std::optional<std::string> m_home;
};

TEST(PortMap, ALinkInThePortDirectoryWinsEvenWhenItLeadsNowhere) {
    const std::string ports = TestPorts().root() + "/vk540-updater/ports";
    EXPECT_EQ(PortMapDirectory(), ports);
    for (int number = 1; number <= 8; ++number) {
        const std::string name = "COM" + std::to_string(number);
        EXPECT_EQ(ResolvePortPath(name), ports + "/" + name);
    }
}

TEST(PortMap, UnmappedNamesFallBackToTheUsualDevices) {
    EnvironmentGuard guard;
    const std::string empty = TestPorts().root() + "/empty-config";
    std::filesystem::create_directories(empty + "/vk540-updater/ports");
    ::setenv("XDG_CONFIG_HOME", empty.c_str(), 1);
    const std::pair<const char*, const char*> defaults[] = {
        {"COM1", "/dev/ttyS0"},   {"COM2", "/dev/ttyS1"},   {"COM3", "/dev/ttyS2"},
        {"COM4", "/dev/ttyS3"},   {"COM5", "/dev/ttyUSB0"}, {"COM6", "/dev/ttyUSB1"},
        {"COM7", "/dev/ttyACM0"}, {"COM8", "/dev/ttyACM1"},
    };
    for (const auto& [name, device] : defaults) EXPECT_EQ(ResolvePortPath(name), device) << name;
}

TEST(PortMap, OnlyCom1ToCom8AreNames) {
    for (const char* name : {"", "COM", "COM0", "COM9", "COM10", "COM01", "com1", "/dev/ttyS0",
                             "COM1 ", "LPT1"}) {
        EXPECT_FALSE(ResolvePortPath(name).has_value()) << '"' << name << '"';
    }
}

TEST(PortMap, WithoutAnAbsoluteConfigHomeTheHomeDirectoryIsUsed) {
    EnvironmentGuard guard;
    ::setenv("HOME", "/home/tecnico", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PortMapDirectory(), "/home/tecnico/.config/vk540-updater/ports");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(PortMapDirectory(), "/home/tecnico/.config/vk540-updater/ports");
}

}  // namespace
}  // namespace vk::serial
