// A technician outside the group dialout: start-up probes a real device the account may not open,
// and the box that says no name opens names it with its reason and the remedy.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/texts.h"
#include "fixtures/pty_fixture.h"
#include "serial/port_names.h"
#include "serial/port_probe.h"
#include "serial/serial_link.h"

namespace vk::app {
namespace {

TEST(StartUpPermissionTest, ADeviceTheAccountMayNotOpenIsNamedWithTheRemedy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) GTEST_SKIP() << "no user nobody or group nogroup";
    // Every name leads nowhere but COM3, a pseudo-terminal that is root's alone.
    test::PortMapDir ports;
    test::PtyPeer pty;
    ASSERT_TRUE(pty.valid());
    ports.map("COM3", pty.slavePath());
    for (std::filesystem::path dir = ports.root() + "/vk540-updater/ports";
         dir.string().size() >= ports.root().size(); dir = dir.parent_path()) {
        ::chmod(dir.c_str(), 0755);
    }
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 ||
                ::setresgid(nogroup->gr_gid, nogroup->gr_gid, nogroup->gr_gid) != 0 ||
                ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
                std::_Exit(99);
            }
            serial::SerialLink link;
            const std::vector<std::string> names = serial::ListedPortNames();
            const std::vector<serial::PortProblem> problems =
                link.ProbePorts(names, serial::kProbeBound);
            std::vector<UnusablePort> unusable;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (problems[i] == serial::PortProblem::None) std::_Exit(98);  // nothing opens
                unusable.push_back({names[i], problems[i]});
            }
            const MessageBoxRequest box = NoPortOpensBox(unusable);
            const bool told = box.caption == "Aviso" &&
                              box.text.find("\r\nCOM3: Sem permissão para abrir a porta.\r\n") !=
                                  std::string::npos &&
                              box.text.find("\r\nCOM4: A porta não existe neste computador.") !=
                                  std::string::npos &&
                              box.text.find("sudo usermod -aG dialout $USER") != std::string::npos;
            std::_Exit(told ? 0 : 97);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vk::app
