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

// True when another process that this user may look at (through /proc) has `device` open. The
// port layer refuses such a device (a real line only: a pseudo-terminal's other side is the
// emulator's), since a program that takes no lock would share the line and its replies.
bool HeldByAnotherProcess(dev_t device);

// The folder of the conventional lock files ("LCK..ttyUSB0" with a process id) that the port
// layer honours as held.
inline constexpr char kLockDirectory[] = "/var/lock";

// The open(2) the port layer calls for a device; an empty function restores the system's. Not
// thread-safe: set it while no port is being opened.
using DeviceOpen = std::function<int(const char* path, int flags)>;
void SetDeviceOpenForTesting(DeviceOpen open);

}  // namespace vk::serial
