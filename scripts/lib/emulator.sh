# The emulated printer beside the updater: a private port map that keeps every COM name away from
# the machine's own serial ports, the emulator started in the background, and the image it must
# have saved.
# shellcheck shell=bash source-path=SCRIPTDIR

# shellcheck source=port_names.sh
source "$(dirname "${BASH_SOURCE[0]}")/port_names.sh"

# vk_run_emulator EMULATOR DIR [ARGS...]: starts the emulator in the background (its pid in
# vk_emulator_pid, its log on this function's stderr) and waits for its device path, which it puts
# in vk_emulator_device and in DIR/device. Fails with a message when the emulator did not start.
vk_run_emulator() {
    local emulator="$1" dir="$2"; shift 2
    "$emulator" "$@" >"$dir/device" &
    vk_emulator_pid=$!
    vk_emulator_device=""
    for _ in $(seq 100); do
        [ -s "$dir/device" ] && break
        kill -0 "$vk_emulator_pid" 2>/dev/null || { echo "the emulator did not start" >&2; return 1; }
        sleep 0.05
    done
    [ -s "$dir/device" ] || { echo "the emulator printed no device path" >&2; return 1; }
    vk_emulator_device="$(head -n1 "$dir/device")"
}

# vk_start_emulator EMULATOR CONFIG [ARGS...]: vk_run_emulator, and COM1 of CONFIG's port map
# mapped to the emulator. Mapped here rather than with the emulator's --map, which removes its
# link when it ends: should the emulator die first, an unmapped COM1 would fall back to the
# machine's own /dev/ttyS0.
vk_start_emulator() {
    local emulator="$1" config="$2"; shift 2
    vk_run_emulator "$emulator" "$config" "$@" || return 1
    ln -s "$vk_emulator_device" "$config/vk540-updater/ports/COM1"
}

# vk_padded_image IMAGE OUT: IMAGE as it travels and as the emulator saves it, 0xFF up to whole
# blocks of VK_BLOCK_PAYLOAD_SIZE bytes: the size the build took from the protocol code, which
# CTest hands to the operator's runs and vk_block_payload reads from a configured tree.
vk_padded_image() {
    local block="${VK_BLOCK_PAYLOAD_SIZE:-}"
    [[ "$block" =~ ^[1-9][0-9]*$ ]] ||
        { echo "vk_padded_image: VK_BLOCK_PAYLOAD_SIZE is '$block', no block size" >&2; return 1; }
    local size; size="$(stat -c %s "$1")" || return 1
    cp "$1" "$2" || return 1
    head -c $(( (block - size % block) % block )) /dev/zero | tr '\0' '\377' >>"$2"
}
