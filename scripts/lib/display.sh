# Whether a script that starts the updater may go on: the updater opens a window.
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
