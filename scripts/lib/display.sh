# Whether a script that starts the updater may go on (the updater opens a window), and an X
# server of its own for a script that works a window.
# shellcheck shell=bash source-path=SCRIPTDIR

# vk_asks_for_help ARGS...: true when the arguments ask a program for its help or version, which
# it prints without a display.
vk_asks_for_help() {
    local arg
    for arg in "$@"; do
        case "$arg" in -h|--help|--version) return 0 ;; esac
    done
    return 1
}

# vk_require_display: the updater opens a window; say so before a build that would be wasted.
vk_require_display() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "vk540-updater needs a graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
        return 1
    fi
}

# vk_start_xvfb FOLDER [SECONDS]: an X server of its own (Xvfb, one 1024x768 screen, no TCP),
# its log in FOLDER/xvfb.log. Its pid goes to vk_xvfb_pid as soon as it runs (for the caller's
# cleanup, whatever follows), its display (":N") to vk_xvfb_display once it has one. Fails when
# it gave none within SECONDS (default 10).
# shellcheck disable=SC2034  # read by the caller
vk_start_xvfb() {
    local folder="$1" seconds="${2:-10}" number=""
    vk_xvfb_display=""
    exec 3<>"$folder/displayfd"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$folder/xvfb.log" 2>&1 &
    vk_xvfb_pid=$!
    for _ in $(seq $((seconds * 10))); do
        number="$(head -n 1 "$folder/displayfd" 2>/dev/null)"
        [ -n "$number" ] && break
        sleep 0.1
    done
    [ -n "$number" ] || return 1
    vk_xvfb_display=":$number"
}
