#!/usr/bin/env python3
"""Carries a virtual machine's serial lines to emulated printers, with their line settings.

Usage: line_relay.py TRACE SOCKET=DEVICE...

Each SOCKET is a Unix socket this relay listens on, for the virtual machine's serial port (QEMU's
socket character device, which connects to it); DEVICE is the emulator's pseudo-terminal. Bytes go
both ways unchanged. Such a back end passes no line settings on, so they are read from QEMU's
trace instead: TRACE is a FIFO QEMU writes its log to (`-D`), with the event
serial_update_parameters enabled. That event does not say which port it comes from, so every
setting is applied to every DEVICE: the guest uses one relayed line at a time.

The trace is read before the lines at every turn: QEMU writes an event before the bytes the guest
sends after it, so an emulator sees the new speed before the first frame sent at it.

Prints "ready" on stdout once every socket listens; ends when every line it carried has closed,
or on SIGTERM. What it did goes to stderr, one line a setting.
"""

import os
import re
import select
import signal
import socket
import sys
import termios
import tty

EVENT = re.compile(rb"serial_update_parameters baudrate=(\d+) parity='(.)' data=(\d) stop=(\d)")
CHUNK = 4096
SIZES = {5: termios.CS5, 6: termios.CS6, 7: termios.CS7, 8: termios.CS8}


def apply_settings(fd, baud, parity, data, stop):
    """Sets the line settings a guest chose on an emulator's terminal; False for a speed that
    has no terminal constant (the driver's probing, say), which is left as it was."""
    speed = getattr(termios, "B%d" % baud, None)
    if speed is None or data not in SIZES:
        return False
    attrs = termios.tcgetattr(fd)
    cflag = attrs[2] & ~(termios.CSIZE | termios.PARENB | termios.PARODD | termios.CSTOPB)
    cflag |= SIZES[data]
    if parity in (b"E", b"O"):
        cflag |= termios.PARENB
    if parity == b"O":
        cflag |= termios.PARODD
    if stop == 2:
        cflag |= termios.CSTOPB
    attrs[2] = cflag
    attrs[4] = attrs[5] = speed
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return True


class Line:
    """One serial port: its listening socket, QEMU's connection and the emulator's terminal, with
    what each side has not yet taken."""

    def __init__(self, path, device):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(1)
        self.device = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.device)
        self.conn = None
        self.to_device = b""
        self.to_guest = b""
        self.closed = False


def main(argv):
    if len(argv) < 3 or any("=" not in arg for arg in argv[2:]):
        sys.stderr.write(__doc__)
        return 2
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    # Opened for writing too, so that QEMU's open does not wait and its end is no end of file.
    trace = os.open(argv[1], os.O_RDWR | os.O_NONBLOCK)
    lines = [Line(*arg.split("=", 1)) for arg in argv[2:]]
    print("ready", flush=True)
    pending = b""
    while not all(line.closed for line in lines):
        readers, writers = [trace], []
        for line in lines:
            if line.closed:
                continue
            readers.append(line.device)
            readers.append(line.conn if line.conn else line.listener)
            if line.to_device:
                writers.append(line.device)
            if line.to_guest and line.conn:
                writers.append(line.conn)
        readable, writable, _ = select.select(readers, writers, [])

        try:
            while True:
                pending += os.read(trace, CHUNK)
        except BlockingIOError:
            pass
        *events, pending = pending.split(b"\n")
        for event in events:
            match = EVENT.search(event)
            if not match:
                continue
            baud, parity, data, stop = match.groups()
            taken = [apply_settings(line.device, int(baud), parity, int(data), int(stop))
                     for line in lines if not line.closed]
            sys.stderr.write("line settings %s %s%s%s%s\n" % (
                baud.decode(), data.decode(), parity.decode(), stop.decode(),
                "" if all(taken) else " (no such speed: left as it was)"))

        for line in lines:
            if line.closed:
                continue
            if line.conn is None and line.listener in readable:
                line.conn, _ = line.listener.accept()
                line.conn.setblocking(False)
                continue
            if line.conn is not None and line.conn in readable:
                data = line.conn.recv(CHUNK)
                if not data:
                    line.closed = True
                    continue
                line.to_device += data
            if line.device in readable:
                try:
                    line.to_guest += os.read(line.device, CHUNK)
                except BlockingIOError:
                    pass
                except OSError:  # the emulator has gone: nothing more will cross this line
                    line.closed = True
                    continue
            if line.device in writable or line.to_device:
                try:
                    line.to_device = line.to_device[os.write(line.device, line.to_device):]
                except BlockingIOError:
                    pass
            if line.conn is not None and line.to_guest:
                try:
                    line.to_guest = line.to_guest[line.conn.send(line.to_guest):]
                except BlockingIOError:
                    pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
