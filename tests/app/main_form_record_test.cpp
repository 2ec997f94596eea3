// The record of a failed update as support reads it, with the port map of this system: POSIX.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/main_form_fixture.h"

namespace vk::app {
namespace {

using namespace test_form;

// The record of a failed update is enough on its own: the device the port led to (through the
// port map's link and a by-id link behind it), the process that wrote each line, the block at
// which the printer gave up and its reply's bytes, and a printer that asked for one block again
// and again in one line and a count.
TEST_F(MainFormTest, AFailedUpdatesRecordHoldsBlockReplyDeviceAndProcess) {
    namespace fs = std::filesystem;
    const fs::path config = fs::path(::testing::TempDir()) / "vk540-form-map";
    fs::remove_all(config);
    fs::create_directories(config / "vk540-updater/ports");
    fs::create_directories(config / "dev/serial/by-id");
    std::ofstream(config / "dev/ttyUSB7").put('\n');
    fs::create_symlink(config / "dev/ttyUSB7", config / "dev/serial/by-id/usb-adapter-port0");
    fs::create_symlink(config / "dev/serial/by-id/usb-adapter-port0",
                       config / "vk540-updater/ports/COM3");
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            if (had) {
                ::setenv("XDG_CONFIG_HOME", value.c_str(), 1);
            } else {
                ::unsetenv("XDG_CONFIG_HOME");
            }
        }
    } restore{saved != nullptr, savedValue};

    startUp();
    identified();
    blockReplies = {Bytes{0x06, 0x00}};  // block 0 taken, block 1 never
    for (int i = 0; i < 40; ++i) blockReplies.push_back(Bytes{0x15, 0x01});
    blockReplies.push_back(Bytes{0x15, 0x04});
    form.btEnviarClick();
    ASSERT_EQ(events.back(), "end 11");

    const std::string record = ReadFile(logPath);
    const std::string device = fs::canonical(config / "dev/ttyUSB7").string();
    for (const std::string& fact : std::vector<std::string>{
             "port COM3 (" + device + ") at 9600 bit/s",
             "[" + std::to_string(::getpid()) + "]   block 1: NAK1 (15 01), sent again\n",
             "the same line 39 times more since ",
             "block 1: NAK4 (15 04): transfer error 1; the printer stays in its loader"}) {
        EXPECT_NE(record.find(fact), std::string::npos) << fact << "\n" << record;
    }
    std::istringstream lines(record);
    int nak1Lines = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.find(" [" + std::to_string(::getpid()) + "] "), std::string::npos) << line;
        if (line.find("NAK1") != std::string::npos) ++nak1Lines;
    }
    EXPECT_EQ(nak1Lines, 2) << "one line and its count\n" << record;
}

}  // namespace
}  // namespace vk::app
