#pragma once
// What the POSIX port layer shows beyond platform_port.h: the check a device passes before anything
// opens it, and the device calls the port makes, as one small interface, so that tests can prove a
// refused device was never opened and play modem lines a pseudo-terminal never has.

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "serial/kernel_tty_posix.h"
#include "serial/platform_port.h"

namespace vk::serial {

// What a character device is, as the system tells it without an open: its class in sysfs
// (/sys/dev/char/MAJ:MIN/subsystem) and its driver's type in the terminal layer's table
// (/proc/tty/drivers), both read under `kernelRoot` (kernel_tty_posix.h). Pseudo-terminal slaves
// have no sysfs entry and are known by the table.
enum class DeviceKind {
    NoDriver,        // no driver has this number (a /dev/ttyS3 node on a machine with one port),
                     // or its serial driver found no UART behind it
    NotATerminal,    // a device of another class: memory, disks, the kernel's log, a watchdog
    SerialLine,      // a terminal of a serial driver
    PseudoTerminal,  // the device side of a pseudo-terminal
    OtherTerminal,   // a terminal that is no serial line: a console, /dev/tty, the multiplexer
    Unknown,         // a terminal whose driver the table does not tell (no /proc): judged by number
};
DeviceKind ClassifyCharDevice(dev_t device, std::string_view kernelRoot = kSystemKernelRoot);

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

// True when the terminal device `device` is a Bluetooth serial link (rfcomm), whose module keeps
// its own speed whatever the PC sets.
bool IsSpeedKeepingBridge(dev_t device);

// The folder of the conventional lock files ("LCK..ttyUSB0" with a process id) that the port
// layer honours as held.
inline constexpr char kLockDirectory[] = "/var/lock";

// The calls the port makes on a device that a test must see or play, one method each. Everything
// else (the checks before the open, termios, the reads and writes) goes to the system, so a test
// exercises it on its own pseudo-terminals. Called on whichever thread opens or uses the port; an
// opener may be called from several threads at once (the start-up probe).
class PosixDeviceCalls {
  public:
    virtual ~PosixDeviceCalls() = default;
    // open(2) of a device that passed the checks: the descriptor, or -1 with errno set.
    virtual int open(const char* path, int flags) = 0;
    // The modem-line ioctls of an open port (TIOCMGET, TIOCMBIS, TIOCMBIC with an int of TIOCM_*
    // bits): 0, or the errno of the failed call. A pseudo-terminal has no lines, so only a
    // stand-in shows CTS changing, a line that is gone (EIO) or a refused change.
    virtual int control(int fd, unsigned long request, int* lines) = 0;
    // The root the kernel's files about terminals are read under (kernel_tty_posix.h): the
    // system's own, or a test's fake tree.
    virtual std::string_view kernelRoot() const { return kSystemKernelRoot; }
};

// The system's calls.
PosixDeviceCalls& SystemDeviceCalls();

// Opens the port of a listed name through `calls` as OpenPlatformPort does; `calls` must
// outlive the port.
std::unique_ptr<PlatformPort> OpenPosixPort(const std::string& name, PosixDeviceCalls& calls,
                                            PortProblem* why = nullptr);
// CheckSerialDevice with the kernel's files read under `calls`'s root; nothing is opened.
PortProblem CheckPosixDevice(const std::string& path, const PosixDeviceCalls& calls);
// Why `name` does not open, by trying it through `calls` (and closing it again).
PortProblem DiagnosePosixPort(const std::string& name, PosixDeviceCalls& calls);

}  // namespace vk::serial
