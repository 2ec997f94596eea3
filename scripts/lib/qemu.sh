# The command line on a real kernel serial driver: a QEMU guest (Debian's kernel, unpacked from its
# package and never installed, and a busybox initramfs carrying vk540-cli) whose 16550 UARTs, under
# the guest's 8250 driver, are wired to emulated printers on the host. tests/qemu/guest_init.sh runs
# the cases inside, tests/qemu/line_relay.py carries two of the lines with their settings, and
# vk_qemu_stage judges each case by what the guest's program said and what the printers received.
# No line of the guest ever reaches one of the machine's own serial ports: the console goes to a
# file, the others to the relay's sockets and to the emulators' pseudo-terminals.
# shellcheck shell=bash source-path=SCRIPTDIR

# shellcheck source=port_names.sh
source "$(dirname "${BASH_SOURCE[0]}")/port_names.sh"

# The whole guest run, boot to power-off, bounded so that a guest that hangs cannot hang the test
# command and the stage stays within 3 minutes; it takes about 70 s without KVM.
VK_QEMU_TIME_LIMIT=180
# The guest's memory: the initramfs (about 13 MB: busybox, the two programs and their libraries)
# unpacks into it.
VK_QEMU_MEMORY=512M
# The guest's verdicts, as tests/qemu/guest_init.sh names them, in its order.
VK_QEMU_CASES=(sample-refused exclusive-open update-115200 update-57600 cts-down
               console-check-device console-open no-uart-check-device no-uart-open)

# vk_qemu_kernel DIR: DIR/vmlinuz, the kernel of Debian's linux-image-amd64, unpacked from its
# package (downloaded with apt-get, never installed) once; later runs reuse it.
vk_qemu_kernel() {
    local dir="$1"
    [ -s "$dir/vmlinuz" ] && return 0
    mkdir -p "$dir" || return 1
    local package
    package="$(apt-cache depends linux-image-amd64 2>/dev/null |
        sed -nE 's/^ *Depends: (linux-image-[^ ]+)$/\1/p' | head -n1)"
    if [ -z "$package" ]; then  # no package lists yet
        local sudo=()
        [ "$(id -u)" -ne 0 ] && sudo=(sudo)
        "${sudo[@]}" apt-get update -qq
        package="$(apt-cache depends linux-image-amd64 2>/dev/null |
            sed -nE 's/^ *Depends: (linux-image-[^ ]+)$/\1/p' | head -n1)"
    fi
    [ -n "$package" ] || { echo "no kernel package behind linux-image-amd64" >&2; return 1; }
    rm -rf "$dir/unpack" && mkdir -p "$dir/unpack" || return 1
    (cd "$dir/unpack" && apt-get download -q "$package" >/dev/null 2>&1) ||
        { echo "apt-get download $package failed" >&2; return 1; }
    dpkg-deb --fsys-tarfile "$dir/unpack/${package}"_*.deb |
        tar -x -C "$dir/unpack" --wildcards './boot/vmlinuz-*' || return 1
    mv "$dir/unpack"/boot/vmlinuz-* "$dir/vmlinuz" && rm -rf "$dir/unpack"
}

# vk_qemu_initramfs BUILD OUT: the guest's initramfs OUT: busybox, the init of tests/qemu, and
# BUILD's vk540-cli (the sample images) and vk540-cli-release-test (made images carried as a
# release's) with the shared libraries ldd finds for them, without their debugging sections.
vk_qemu_initramfs() {
    local root status
    root="$(mktemp -d)" || return 1
    vk_qemu_fill_root "$root" "$1" &&
        (cd "$root" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null) >"$2"
    status=$?
    rm -rf "$root"
    return "$status"
}

# vk_qemu_fill_root ROOT BUILD: the files of the initramfs under ROOT (vk_qemu_initramfs).
vk_qemu_fill_root() {
    local root="$1" build="$2" busybox program lib
    busybox="$(dpkg -L busybox-static 2>/dev/null | grep -m1 '/bin/busybox$')"
    [ -x "$busybox" ] || { echo "no busybox-static" >&2; return 1; }
    mkdir -p "$root/bin" || return 1
    cp "$busybox" "$root/bin/busybox" || return 1
    install -m 0755 "$VK_ROOT/tests/qemu/guest_init.sh" "$root/init" || return 1
    vk_listed_ports >"$root/listed-ports" || return 1
    for program in vk540-cli vk540-cli-release-test; do
        [ -x "$build/bin/$program" ] || { echo "no $build/bin/$program" >&2; return 1; }
        strip --strip-debug -o "$root/bin/$program" "$build/bin/$program" || return 1
        # Each library where the loader looks for it: the path ldd shows (the loader's own too).
        for lib in $(ldd "$build/bin/$program" | grep -oE '/[^ ]+'); do
            [ -e "$root$lib" ] && continue
            mkdir -p "$root$(dirname "$lib")" || return 1
            cp -L "$lib" "$root$lib" || return 1
        done
    done
}

# vk_qemu_boot DIR KERNEL INITRAMFS TRACE FAST SLOW CTS: boots the guest, bounded by
# VK_QEMU_TIME_LIMIT. ttyS0, the console, goes to DIR/console.log; ttyS1 (the ISA port) and ttyS4
# (a PCI one) to the relay's sockets FAST and SLOW; ttyS5 (a PCI one) to the pseudo-terminal CTS
# through QEMU's serial back end, whose modem lines read down on a pseudo-terminal. ttyS2 and ttyS3
# have no UART (the PCI ports take the free slots of 8250.nr_uarts=6 after them). The line
# settings the guest chooses are traced into the FIFO TRACE for the relay.
vk_qemu_boot() {
    local dir="$1" kernel="$2" initramfs="$3" trace="$4" fast="$5" slow="$6" cts="$7"
    timeout -k 5 "$VK_QEMU_TIME_LIMIT" qemu-system-x86_64 \
        -nodefaults -no-user-config -machine pc -accel tcg -smp 1 -m "$VK_QEMU_MEMORY" \
        -display none -no-reboot \
        -kernel "$kernel" -initrd "$initramfs" \
        -append "console=ttyS0,115200 8250.nr_uarts=6 panic=-1 loglevel=4 rdinit=/init" \
        -serial "file:$dir/console.log" \
        -chardev "socket,id=fast,path=$fast" -serial chardev:fast \
        -chardev "socket,id=slow,path=$slow" -device pci-serial,chardev=slow \
        -chardev "serial,id=cts,path=$cts" -device pci-serial,chardev=cts \
        -trace serial_update_parameters -D "$trace"
}

# vk_qemu_case NAME PASSED [WHY]: counts one case and prints its line.
vk_qemu_case() {
    if [ "$2" -eq 1 ]; then
        echo "real serial driver: $1: passed"; vk_qemu_passed=$((vk_qemu_passed + 1))
    else
        echo "real serial driver: $1: FAILED${3:+ ($3)}"; vk_qemu_failed=$((vk_qemu_failed + 1))
    fi
}

# vk_qemu_stage BUILD: the whole stage against BUILD's programs and emulator; counts the cases in
# vk_qemu_passed and vk_qemu_failed. Its files stay in BUILD/qemu for a look after a failure.
# Needs build.sh and emulator.sh sourced beside this file (vk_run_emulator, vk_padded_image).
# shellcheck disable=SC2154  # vk_emulator_pid and vk_emulator_device are set by vk_run_emulator
vk_qemu_stage() {
    local build="$1" dir="$1/qemu"
    vk_qemu_passed=0; vk_qemu_failed=0
    rm -rf "$dir/run" && mkdir -p "$dir/run/fast" "$dir/run/slow" "$dir/run/cts" || return 1
    local run="$dir/run" emulator="$build/bin/vk540-emulator"
    if ! vk_qemu_kernel "$dir/kernel" || ! vk_qemu_initramfs "$build" "$run/initramfs.cpio"; then
        vk_qemu_case setup 0 "no kernel or no initramfs"
        return 1
    fi
    local pids=() devices=() name model speed
    for name in fast slow cts; do
        case "$name" in
            fast) model=10078 speed=115200 ;;  # image 0
            slow) model=10079 speed=57600 ;;   # image 1, which ends inside a block
            cts) model=10078 speed=115200 ;;
        esac
        if ! vk_run_emulator "$emulator" "$run/$name" --model "$model" --loader-speed "$speed" \
                --save "$run/$name/saved.bin" 2>"$run/$name/emulator.log"; then
            kill "${pids[@]}" "$vk_emulator_pid" 2>/dev/null; wait "${pids[@]}" 2>/dev/null
            vk_qemu_case setup 0 "the emulator did not start"
            return 1
        fi
        pids+=("$vk_emulator_pid"); devices+=("$vk_emulator_device")
        # QEMU opens this path as a serial line: only a pseudo-terminal, never one of the
        # machine's own ports.
        if [[ "$vk_emulator_device" != /dev/pts/* ]]; then
            kill "${pids[@]}" 2>/dev/null; wait "${pids[@]}" 2>/dev/null
            vk_qemu_case setup 0 "the emulator's device $vk_emulator_device is no pseudo-terminal"
            return 1
        fi
    done
    # The sockets and the trace's FIFO in a short folder of their own: a socket's path has at
    # most 107 bytes, which a deep checkout could pass.
    local pipes
    if ! pipes="$(mktemp -d)" || ! mkfifo "$pipes/trace"; then
        kill "${pids[@]}" 2>/dev/null; wait "${pids[@]}" 2>/dev/null
        vk_qemu_case setup 0 "no folder for the relay's sockets"
        return 1
    fi
    python3 "$VK_ROOT/tests/qemu/line_relay.py" "$pipes/trace" \
        "$pipes/fast=${devices[0]}" "$pipes/slow=${devices[1]}" \
        >"$run/relay.out" 2>"$run/relay.log" &
    local relay=$!
    for _ in $(seq 100); do
        grep -q ready "$run/relay.out" 2>/dev/null && break
        kill -0 "$relay" 2>/dev/null || break
        sleep 0.05
    done
    local booted=0 started=$SECONDS
    if grep -q ready "$run/relay.out" 2>/dev/null &&
        vk_qemu_boot "$run" "$dir/kernel/vmlinuz" "$run/initramfs.cpio" "$pipes/trace" \
            "$pipes/fast" "$pipes/slow" "${devices[2]}" >"$run/qemu.log" 2>&1; then
        booted=1
    fi
    echo "the guest ran $((SECONDS - started)) s"
    kill "$relay" "${pids[@]}" 2>/dev/null; wait "$relay" "${pids[@]}" 2>/dev/null
    rm -rf "$pipes"

    # The guest's verdict on each case, then what the host sees of it: the images the printers
    # saved, the frames they heard, the bytes that reached the console.
    local block; block="$(vk_block_payload "${build#"$VK_ROOT"/}")" || block=""
    local image0="$build/firmware/vk_firmware_release_test_test0.bin"
    local image1="$build/firmware/vk_firmware_release_test_test1.bin"
    VK_BLOCK_PAYLOAD_SIZE="$block" vk_padded_image "$image0" "$run/fast/expected.bin"
    VK_BLOCK_PAYLOAD_SIZE="$block" vk_padded_image "$image1" "$run/slow/expected.bin"
    # The console's lines end in CR LF; the guest's words are read without the CR, wherever they
    # start (a kernel message or stray bytes on the console may come first on the line).
    tr -d '\r' <"$run/console.log" >"$run/console.txt" 2>/dev/null
    local case ok why
    for case in "${VK_QEMU_CASES[@]}"; do
        ok=0; why=""
        if grep -q "vk-case $case passed\$" "$run/console.txt"; then
            ok=1
        elif grep -q "vk-case $case FAILED" "$run/console.txt"; then
            why="$(grep -m1 -o "vk-case $case FAILED.*" "$run/console.txt" | sed 's/^[^:]*: //')"
        else
            why="the guest gave no verdict"
        fi
        if [ "$ok" -eq 1 ]; then
            case "$case" in
                sample-refused)
                    [ "$(grep -c 'EnterUpdateCommand' "$run/fast/emulator.log")" -eq 1 ] ||
                        { ok=0; why="the printer was sent another loader command than the update's"; } ;;
                update-115200)
                    cmp -s "$run/fast/expected.bin" "$run/fast/saved.bin" ||
                        { ok=0; why="the printer did not save image 0 exactly"; } ;;
                update-57600)
                    cmp -s "$run/slow/expected.bin" "$run/slow/saved.bin" ||
                        { ok=0; why="the printer did not save image 1 exactly"; } ;;
                cts-down)
                    ! grep -qE 'bit/s|ignored' "$run/cts/emulator.log" ||
                        { ok=0; why="the printer behind a line whose CTS reads down heard bytes"; } ;;
                console-open)
                    ! LC_ALL=C grep -qaF $'\x1b\xc3' "$run/console.log" ||
                        { ok=0; why="an identity query reached the console"; } ;;
            esac
        fi
        vk_qemu_case "$case" "$ok" "$why"
    done
    if [ "$booted" -eq 0 ]; then
        vk_qemu_case power-off 0 "the guest did not power off by itself within ${VK_QEMU_TIME_LIMIT} s"
    fi
    if [ "$vk_qemu_failed" -ne 0 ]; then
        echo "the guest's console ($run/console.log), its end:"; tail -n 40 "$run/console.txt"
        echo "QEMU:"; tail -n 10 "$run/qemu.log"
    fi
    [ "$vk_qemu_failed" -eq 0 ]
}
