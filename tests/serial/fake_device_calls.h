#pragma once
// The POSIX port's device calls for tests: opens only the devices a test names and records every
// open, so that a refused device is seen never to have been opened and no other device can be;
// plays the modem lines that a pseudo-terminal never has, and records every call on them.

#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "serial/platform_port_posix.h"

namespace vk::test {

struct LineCall {
    unsigned long request;
    int lines;  // the bits handed in
    bool operator==(const LineCall&) const = default;
};

// Called by the thread that opens or uses the port; not for the start-up probe's threads.
class FakeDeviceCalls final : public serial::PosixDeviceCalls {
  public:
    // Only these devices open (their real paths, links resolved); any other open fails as a
    // device the user may not open would.
    explicit FakeDeviceCalls(std::vector<std::string> openable) : m_openable(std::move(openable)) {}

    int open(const char* path, int flags) override {
        std::error_code error;
        const std::string device = std::filesystem::canonical(path, error).string();
        opened.push_back(device);
        if (beforeOpen) beforeOpen();
        if (std::find(m_openable.begin(), m_openable.end(), device) == m_openable.end()) {
            errno = EACCES;
            return -1;
        }
        return ::open(path, flags);
    }

    // Answers TIOCMGET with `lines`, or fails every call with `error`.
    int control(int, unsigned long request, int* bits) override {
        lineCalls.push_back({request, *bits});
        if (error != 0) return error;
        if (request == TIOCMGET) *bits = lines;
        return 0;
    }

    std::string_view kernelRoot() const override { return kernelFiles; }

    std::vector<std::string> opened;   // each device asked for, in order, links resolved
    std::function<void()> beforeOpen;  // runs inside each open, before the device is opened
    int lines = 0;
    int error = 0;
    std::vector<LineCall> lineCalls;
    std::string kernelFiles;  // the root of a fake tree of the kernel's files; empty: the system's

  private:
    std::vector<std::string> m_openable;
};

}  // namespace vk::test
