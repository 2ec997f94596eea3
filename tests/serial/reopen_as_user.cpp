// Helper for the pty tests, run as an unprivileged user: opens, closes and opens the named port
// again through the link. Exit status 0 when both opens worked. It refuses to run without a
// private port map, so it can never reach the machine's own devices.

#include <cstdlib>
#include <string>

#include "serial/serial_link.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::getenv("XDG_CONFIG_HOME") == nullptr) return 2;
    const std::string port = argv[1];
    vk::serial::SerialLink link;
    for (int round = 0; round < 2; ++round) {
        if (!link.OpenPort(port, 9600, false)) return 1;
        link.ClosePort();
    }
    return 0;
}
