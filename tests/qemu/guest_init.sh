#!/bin/busybox sh
# shellcheck shell=dash
# The virtual machine's first and only program: runs the command line's cases on the kernel's own
# serial driver, one at a time (the host's relay gives every relayed line the settings of the one
# in use), says each verdict on the console as "vk-case NAME passed|FAILED: WHY", and powers off.
#
# The lines (scripts/lib/qemu.sh wires them): ttyS0 the kernel's console; ttyS1 (ISA) a printer
# whose loader runs at 115200 bit/s, ttyS4 (PCI) one whose loader runs at 57600, both through the
# relay; ttyS5 (PCI) a line whose CTS reads down (QEMU's serial back end on a pseudo-terminal,
# which has no modem lines), with a printer behind it that must hear nothing. ttyS2 and ttyS3 are
# nodes the kernel makes with no UART behind them, as Debian's kernel makes ttyS0-ttyS3 on every
# PC (the PCI ports take the free slots after them: 8250.nr_uarts=6).
/bin/busybox mkdir -p /bin /proc /sys /dev /tmp
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1

# Every COM name is mapped before anything starts, as on the host: COM1-COM3 the printers' lines,
# COM4 the console, COM5 a node without a UART, the others nowhere.
export HOME=/root XDG_CONFIG_HOME=/config XDG_STATE_HOME=/state
ports=$XDG_CONFIG_HOME/vk540-updater/ports
mkdir -p "$ports" "$HOME" "$XDG_STATE_HOME"
ln -s /dev/ttyS1 "$ports/COM1"
ln -s /dev/ttyS4 "$ports/COM2"
ln -s /dev/ttyS5 "$ports/COM3"
ln -s /dev/ttyS0 "$ports/COM4"
ln -s /dev/ttyS2 "$ports/COM5"
# The host wrote how many names the program lists (scripts/lib/qemu.sh); without it no case runs,
# since a name left unmapped would fall back to a device of the guest.
listed="$(cat /listed-ports 2>/dev/null)"
case "$listed" in
    '' | *[!0-9]*) echo "vk-guest: no count of the listed port names in /listed-ports"; poweroff -f ;;
esac
n=6
while [ "$n" -le "$listed" ]; do ln -s "/no-such-port-COM$n" "$ports/COM$n"; n=$((n + 1)); done

echo "vk-guest: kernel $(uname -r), console $(cat /sys/class/tty/console/active)"
cat /proc/tty/driver/serial

# verdict NAME STATUS WANTED_STATUS OUTPUT TEXT: passed when the program ended with WANTED_STATUS
# and its output holds TEXT; else the output is shown.
verdict() {
    if [ "$2" -eq "$3" ] && grep -qF "$5" "$4"; then
        echo "vk-case $1 passed"
    else
        echo "vk-case $1 FAILED: status $2 (wanted $3), no '$5' in its output:"
        sed 's/^/    /' "$4"
    fi
}

# The sample build refuses a real line, before its loader command: the printer keeps its firmware
# (the host counts that printer's loader commands).
vk540-cli update --yes COM1 >/tmp/sample.out 2>&1
verdict sample-refused $? 1 /tmp/sample.out \
    "Versão de teste: as imagens de exemplo não podem ser gravadas em uma impressora real."

# An update at 115200 bit/s; while it runs, a second program's open of the same line is refused.
vk540-cli-release-test update --yes COM1 >/tmp/fast.out 2>&1 &
fast=$!
for _ in $(seq 200); do
    grep -q "entered its loader" /tmp/fast.out && break
    kill -0 $fast 2>/dev/null || break
    sleep 0.2
done
vk540-cli-release-test identify COM1 >/tmp/second.out 2>&1
verdict exclusive-open $? 8 /tmp/second.out "A porta está em uso por outro programa."
wait $fast
verdict update-115200 $? 0 /tmp/fast.out "Arquivo transferido com sucesso!"

vk540-cli-release-test update --yes COM2 >/tmp/slow.out 2>&1
verdict update-57600 $? 0 /tmp/slow.out "Arquivo transferido com sucesso!"

# CTS down: no printer is spoken to (the host checks that its printer heard nothing).
vk540-cli-release-test update --yes COM3 >/tmp/cts.out 2>&1
verdict cts-down $? 6 /tmp/cts.out "CTS is down"

# The kernel's console is no port: judged without an open, and refused by the open.
vk540-cli check-device /dev/ttyS0 >/tmp/console-check.out 2>&1
verdict console-check-device $? 6 /tmp/console-check.out "terminal do sistema"
vk540-cli-release-test identify COM4 >/tmp/console-open.out 2>&1
verdict console-open $? 8 /tmp/console-open.out "terminal do sistema"

# A serial node with no UART behind it is no port: absent, judged and opened.
vk540-cli check-device /dev/ttyS3 >/tmp/no-uart-check.out 2>&1
verdict no-uart-check-device $? 6 /tmp/no-uart-check.out "A porta não existe neste computador."
vk540-cli-release-test identify COM5 >/tmp/no-uart-open.out 2>&1
verdict no-uart-open $? 8 /tmp/no-uart-open.out "A porta não existe neste computador."

echo "vk-guest: done"
poweroff -f
