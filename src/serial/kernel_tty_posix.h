#pragma once
// What the kernel says of its terminals without any of them being opened: the driver table in
// /proc/tty, the devices in /sys, the console's names. All of it is read below one root, the
// system's own ("" for "/") in every program; a test hands the root of a fake tree it wrote, so
// that a console on a serial line or a serial node without a UART can be played on a machine that
// has neither.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vk::serial {

// The root every program reads the kernel's files under: the system's own.
inline constexpr std::string_view kSystemKernelRoot{};

// A small text file of /proc or /sys, read whole up to `limit` bytes; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path, std::size_t limit);

// True when `device` is a console the kernel writes its messages to: a name in
// /sys/class/tty/console/active (the last one is /dev/console's), or what /dev/console itself is
// where it stands for another device (a container's console, bound to a pseudo-terminal). Its
// line carries the kernel's messages and often a login: no printer is there.
bool IsKernelConsole(dev_t device, std::string_view root = kSystemKernelRoot);

// True when `device` is a port of the serial core that found no UART behind it (the kernel's
// "uart:unknown": its `type` in sysfs is 0). Such a node exists for every legacy port a PC may
// have (Debian makes ttyS0-ttyS3 everywhere); nothing is behind it.
bool HasNoUart(dev_t device, std::string_view root = kSystemKernelRoot);

}  // namespace vk::serial
