// The system and the process on POSIX: the distribution's name from os-release, the kernel from
// uname.

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "system/about.h"

namespace vk::system {
namespace {

// PRETTY_NAME of os-release (/etc, else /usr/lib, as the file's own rules say); empty without.
std::string DistributionName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        if (!in) continue;
        constexpr char kKey[] = "PRETTY_NAME=";
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(kKey, 0) != 0) continue;
            std::string value = line.substr(sizeof kKey - 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
        return {};
    }
    return {};
}

}  // namespace

std::string SystemDescription() {
    std::string kernel = "unknown system";
    utsname names{};
    if (::uname(&names) == 0) {
        kernel = std::string(names.sysname) + " " + names.release + " " + names.machine;
    }
    const std::string distribution = DistributionName();
    return distribution.empty() ? kernel : distribution + ", " + kernel;
}

unsigned long CurrentProcessId() {
    return static_cast<unsigned long>(::getpid());
}

}  // namespace vk::system
