#pragma once
// What the POSIX port layer shows beyond platform_port.h: the check a device passes before anything
// opens it, a seam over open() so that tests can prove a refused device was never opened, and one
// over the modem-line calls so that tests can play lines a pseudo-terminal never has.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "serial/platform_port.h"

namespace vk::serial {

// What a character device is, as the system tells it without an open: its class in sysfs
// (/sys/dev/char/MAJ:MIN/subsystem) and its driver's type in the terminal layer's table
// (/proc/tty/drivers). Pseudo-terminal slaves have no sysfs entry and are known by the table.
enum class DeviceKind {
    NoDriver,        // no driver has this number (a /dev/ttyS3 node on a machine with one port)
    NotATerminal,    // a device of another class: memory, disks, the kernel's log, a watchdog
    SerialLine,      // a terminal of a serial driver
    PseudoTerminal,  // the device side of a pseudo-terminal
    OtherTerminal,   // a terminal that is no serial line: a console, /dev/tty, the multiplexer
    Unknown,         // a terminal whose driver the table does not tell (no /proc): judged by number
};
DeviceKind ClassifyCharDevice(dev_t device);

// The type column of the terminal layer's driver table (the text of /proc/tty/drivers) for the
// driver that owns `device` ("serial", "pty:slave", "console", "system:/dev/tty", ...); empty when
// no line covers it.
std::string TtyDriverType(std::string_view table, dev_t device);

// True when a process other than this one has `device` as its controlling terminal: a shell in a
// terminal window, a login on a serial console. Such a line is someone's terminal, not a printer's.
// Reads /proc on every call. Thread-safe.
bool ControllingTerminalOfAnotherProcess(dev_t device);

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

// The modem-line ioctls of a port (TIOCMGET, TIOCMBIS, TIOCMBIC with an int of TIOCM_* bits), one
// call each time: a pseudo-terminal has no lines, so only a stand-in shows CTS changing, a line
// that is gone (EIO) or a refused change. Returns 0, or the errno of the failed call. Called on
// whichever thread uses the port.
class ModemLineCalls {
  public:
    virtual ~ModemLineCalls() = default;
    virtual int control(int fd, unsigned long request, int* lines) = 0;
};

// The system's ioctl.
ModemLineCalls& SystemModemLines();

// Opens the port named "COM1".."COM8" as OpenPlatformPort does, its modem lines reached through
// `lines`, which must outlive the port.
std::unique_ptr<PlatformPort> OpenPosixPort(const std::string& name, ModemLineCalls& lines,
                                            PortProblem* why = nullptr);

}  // namespace vk::serial
