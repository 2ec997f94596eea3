/*
 * Checks how the names COM1 to COM8 become device paths: an entry in the ports folder of the
 * config home comes first, then the usual device, and no path at all when the map can't be read.
 * The lookup takes the config home from XDG_CONFIG_HOME and HOME, which the whole process shares,
 * so tests that change them hold an EnvironmentGuard. The last test is a table: each row builds a
 * config home under one temporary folder, the variable is pointed at it, and COM1 is looked up in
 * this process or in a child without root's rights.
 */
#include "serial/port_map.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "serial/test_ports.h"

namespace vk::serial {

// Found by GoogleTest next to the type, for readable failures.
void PrintTo(PortLookup lookup, std::ostream* os) {
    // Indexed by the enumerator's value, so the names must stay in the order of PortLookup, and a
    // new enumerator needs its name at the same position.
    constexpr const char* kNames[] = {"Mapped", "Usual", "NotAName", "Unreadable"};
    *os << kNames[static_cast<int>(lookup)];
}

namespace {

using vk::test::TestPorts;

// Restores XDG_CONFIG_HOME and HOME after a test that changes them.
class EnvironmentGuard {
  public:
    // The values are taken at construction, so the guard has to stand before the first setenv of a
    // test. Its destructor also runs when an ASSERT leaves the test early.
    EnvironmentGuard() : m_config(Get("XDG_CONFIG_HOME")), m_home(Get("HOME")) {}
    ~EnvironmentGuard() {
        Put("XDG_CONFIG_HOME", m_config);
        Put("HOME", m_home);
    }

  private:
    static std::optional<std::string> Get(const char* name) {
        const char* value = std::getenv(name);
        // Copied into a string, because a later setenv may invalidate the pointer getenv returned.
        // An unset variable stays distinct from an empty one and is unset again by Put.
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
        // The expected path is that of the entry itself, not of what it points to.
        EXPECT_EQ(ResolvePortPath(name), ports + "/" + name);
    }
}

TEST(PortMap, UnmappedNamesFallBackToTheUsualDevices) {
    EnvironmentGuard guard;
    const std::string empty = TestPorts().root() + "/empty-config";
    // The ports folder exists but is empty, so each name is missing from a map that can be read.
    std::filesystem::create_directories(empty + "/vk540-updater/ports");
    ::setenv("XDG_CONFIG_HOME", empty.c_str(), 1);
    // The device numbers count from 0 within each family: COM3 is ttyS2, COM5 starts again at
    // ttyUSB0 and COM7 at ttyACM0.
    const std::pair<const char*, const char*> defaults[] = {
        {"COM1", "/dev/ttyS0"},   {"COM2", "/dev/ttyS1"},   {"COM3", "/dev/ttyS2"},
        {"COM4", "/dev/ttyS3"},   {"COM5", "/dev/ttyUSB0"}, {"COM6", "/dev/ttyUSB1"},
        {"COM7", "/dev/ttyACM0"}, {"COM8", "/dev/ttyACM1"},
    };
    for (const auto& [name, device] : defaults) EXPECT_EQ(ResolvePortPath(name), device) << name;
}

// The match is exact: a leading zero, lower case, a trailing space or a device path each make it
// no name.
TEST(PortMap, OnlyCom1ToCom8AreNames) {
    for (const char* name :
         {"", "COM", "COM0", "COM9", "COM10", "COM01", "com1", "/dev/ttyS0", "COM1 ", "LPT1"}) {
        EXPECT_FALSE(ResolvePortPath(name).has_value()) << '"' << name << '"';
    }
}

TEST(PortMap, WithoutAnAbsoluteConfigHomeTheHomeDirectoryIsUsed) {
    EnvironmentGuard guard;
    ::setenv("HOME", "/home/tecnico", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PortMapDirectory(), "/home/tecnico/.config/vk540-updater/ports");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // A relative XDG_CONFIG_HOME counts as unset, so the result is the same as above.
    EXPECT_EQ(PortMapDirectory(), "/home/tecnico/.config/vk540-updater/ports");
}

// Builds a config home under `root` and returns the value XDG_CONFIG_HOME gets.
using ConfigBuilder = std::function<std::string(const std::string& root)>;

struct MapErrorCase {
    const char* what;
    // Runs just before the row's lookup. The rows share one root, so each builder needs a
    // subfolder or link name of its own.
    ConfigBuilder build;
    PortLookup com1;    // how COM1 is looked up; Usual means /dev/ttyS0
    bool asNormalUser;  // root searches any folder, so a permission needs another user
};

std::string MakePortsFolder(const std::string& config) {
    std::filesystem::create_directories(config + "/vk540-updater/ports");
    return config;
}

// A config home whose `link` (relative to it) is a symbolic link to `target`.
std::string WithLink(const std::string& config, const std::string& link,
                     const std::string& target) {
    // Creates only the folders above the link. The link's own name must still be free, or
    // create_symlink throws.
    std::filesystem::create_directories(std::filesystem::path(config + "/" + link).parent_path());
    // The target is stored as written and may lead nowhere. A relative one is resolved from the
    // folder that holds the link.
    std::filesystem::create_symlink(target, config + "/" + link);
    return config;
}

// Runs the lookup as `nobody` when this process is root, in a child that exits 0 when COM1 was
// looked up as expected.
void ExpectCom1AsNormalUser(PortLookup expected) {
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (::geteuid() == 0 && (nobody == nullptr || nogroup == nullptr)) {
        // Leaves only this helper: the caller's loop goes on with its next row and still reaches
        // its cleanup.
        GTEST_SKIP() << "no user nobody or group nogroup to drop to";
    }
    // The statement runs in a child, so giving up root doesn't touch the test process. The groups
    // go first and the user last, because without root's user id the process may no longer change
    // its groups.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 ||
                 ::setresgid(nogroup->gr_gid, nogroup->gr_gid, nogroup->gr_gid) != 0 ||
                 ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)) {
                // Differs from the 1 of a wrong lookup, so the reported exit code tells a failed
                // change of user apart.
                std::_Exit(2);
            }
            std::_Exit(LookUpPort("COM1").lookup == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

void ExpectCom1(PortLookup expected) {
    const PortPath found = LookUpPort("COM1");
    EXPECT_EQ(found.lookup, expected);
    if (expected == PortLookup::Usual) {
        EXPECT_EQ(found.path, "/dev/ttyS0");
        EXPECT_EQ(ResolvePortPath("COM1"), "/dev/ttyS0");
    } else if (expected == PortLookup::Unreadable) {
        EXPECT_EQ(ResolvePortPath("COM1"), std::nullopt) << "never the machine's own device";
    }
}

TEST(PortMap, OnlyAMissingEntryFallsBackToTheUsualDeviceNeverAnUnreadableMap) {
    EnvironmentGuard guard;
    // A mutable string, since mkdtemp writes the chosen name over the X's in place.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vk-map-errors-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string root = pattern;
    // mkdtemp creates the folder with mode 0700, which would shut the other user out of every row.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);  // the normal user's rows must reach inside

    using L = PortLookup;
    // A missing folder and a dangling link both look "not found" once followed, yet the first must
    // give Usual and the second Unreadable. The rows put such a link at each level: the config
    // folder, the program's folder and ports.
    const MapErrorCase cases[] = {
        {"no config folder at all", [](const std::string& r) { return r + "/absent"; }, L::Usual,
         false},
        {"a ports folder without the name", [](auto& r) { return MakePortsFolder(r + "/empty"); },
         L::Usual, false},
        {"ports is a link to a folder without the name",
         [](const std::string& r) {
             std::filesystem::create_directories(r + "/elsewhere");
             return WithLink(r + "/linked", "vk540-updater/ports", r + "/elsewhere");
         },
         L::Usual, false},
        {"ports is a link that leads nowhere",
         [](const std::string& r) {
             return WithLink(r + "/dangling-ports", "vk540-updater/ports", r + "/gone");
         },
         L::Unreadable, false},
        {"the program's folder is a link that leads nowhere",
         [](const std::string& r) {
             // Resolved from the folder dangling-app, "../gone" means `gone` directly under the
             // root, which no row creates.
             return WithLink(r + "/dangling-app", "vk540-updater", "../gone");
         },
         L::Unreadable, false},
        {"the config folder itself is a link that leads nowhere",
         [](const std::string& r) {
             return WithLink(r, "dangling-config", r + "/gone") + "/dangling-config";
         },
         L::Unreadable, false},
        {"ports is a link to itself",
         [](const std::string& r) { return WithLink(r + "/loop", "vk540-updater/ports", "ports"); },
         L::Unreadable, false},
        {"ports is a regular file",
         [](const std::string& r) {
             std::filesystem::create_directories(r + "/file-ports/vk540-updater");
             // The text resembles a mapping, but the row still expects Unreadable: a file in place
             // of the folder is not read as a map.
             std::ofstream(r + "/file-ports/vk540-updater/ports") << "COM1=/dev/pts/9\n";
             return r + "/file-ports";
         },
         L::Unreadable, false},
        {"the program's folder is a regular file",
         [](const std::string& r) {
             std::filesystem::create_directories(r + "/file-app");
             std::ofstream(r + "/file-app/vk540-updater") << "";
             return r + "/file-app";
         },
         L::Unreadable, false},
        {"a folder name over the length limit",
         [](const std::string& r) { return r + "/" + std::string(300, 'x'); }, L::Unreadable,
         false},
        {"a ports folder the user may read, without the name",
         [](auto& r) { return MakePortsFolder(r + "/readable"); }, L::Usual, true},
        {"a ports folder the user may not search",
         [](const std::string& r) {
             // Mode 0 also shuts out the folder's owner, so the row holds when the tests run as an
             // ordinary user and no change of user takes place.
             const std::string config = MakePortsFolder(r + "/locked");
             ::chmod((config + "/vk540-updater/ports").c_str(), 0);
             return config;
         },
         L::Unreadable, true},
        {"a config folder the user may not search",
         [](const std::string& r) {
             const std::string config = MakePortsFolder(r + "/locked-config");
             ::chmod(config.c_str(), 0);
             return config;
         },
         L::Unreadable, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        ::setenv("XDG_CONFIG_HOME", row.build(root).c_str(), 1);
        if (row.asNormalUser) {
            ExpectCom1AsNormalUser(row.com1);
        } else {
            ExpectCom1(row.com1);
        }
    }
    ::chmod((root + "/locked/vk540-updater/ports").c_str(), 0755);
    ::chmod((root + "/locked-config").c_str(), 0755);
    // The two locked folders get their permissions back first, since an ordinary user couldn't
    // empty them otherwise. remove_all deletes the links themselves and doesn't follow them.
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vk::serial
