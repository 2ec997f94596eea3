#pragma once
// What the POSIX port layer shows beyond platform_port.h: the check a device passes before anything
// opens it, and a seam over open() so that tests can prove a refused device was never opened.

#include <sys/types.h>

#include <functional>

namespace vk::serial {

// False for character devices that are terminals but never a serial line: /dev/tty, the system
// console, the pseudo-terminal multiplexer, the virtual consoles, and this process's controlling
// terminal (the operator's own, whatever its path). Looks the controlling terminal up on every
// call. Thread-safe.
bool MayBeSerialLine(dev_t device);

// The open(2) the port layer calls for a device; an empty function restores the system's. Not
// thread-safe: set it while no port is being opened.
using DeviceOpen = std::function<int(const char* path, int flags)>;
void SetDeviceOpenForTesting(DeviceOpen open);

}  // namespace vk::serial
