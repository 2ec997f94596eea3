// Run by the emulator tests as an unprivileged user, since root is never refused by a terminal's
// exclusive flag:
//   port_holder hold PATH   opens PATH, sets the exclusive flag, prints "held", waits to be killed
//   port_holder open PATH   exit status 0 when PATH opens, 1 when it does not
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    constexpr int kUsage = 2;
    if (argc != 3) return kUsage;
    const int fd = ::open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (std::strcmp(argv[1], "open") == 0) return fd >= 0 ? 0 : 1;
    if (std::strcmp(argv[1], "hold") != 0) return kUsage;
    if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0) return 1;
    std::puts("held");
    std::fflush(stdout);
    for (;;) ::pause();
}
