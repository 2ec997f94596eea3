# Configuring and building the project's trees under the repository.
# shellcheck shell=bash source-path=SCRIPTDIR

VK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# vk_configure DIR [cmake options...]: configure a tree under the repository.
vk_configure() {
    local dir="$1"; shift
    local werror=OFF
    [ -n "${CI:-}" ] && werror=ON
    cmake -S "$VK_ROOT" -B "$VK_ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVK_WARNINGS_AS_ERRORS=$werror "$@" >/dev/null
}

# vk_configure_windows DIR [cmake options...]: configure a Windows tree, cross-built with
# mingw-w64 (cmake/toolchain-mingw64.cmake).
vk_configure_windows() {
    local dir="$1"; shift
    vk_configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$VK_ROOT/cmake/toolchain-mingw64.cmake" "$@"
}

# vk_build DIR [cmake options...]: configure and build everything in a tree, tests included.
vk_build() {
    local dir="$1"; shift
    vk_configure "$dir" -DVK_BUILD_TESTS=ON "$@"
    cmake --build "$VK_ROOT/$dir" -- -j"$(nproc)"
}

# vk_build_programs DIR PROGRAM...: configure and build only the named programs, for a script
# that starts them; the tests are not built. A machine with only what running needs has no
# GoogleTest, so its tree is configured without the tests; a developer's tree keeps them
# (vk_installed: packages.sh).
vk_build_programs() {
    local dir="$1"; shift
    local tests=OFF
    vk_installed libgtest-dev && vk_installed libgmock-dev && tests=ON
    vk_configure "$dir" -DVK_BUILD_TESTS=$tests
    cmake --build "$VK_ROOT/$dir" --target "$@" -- -j"$(nproc)"
}

# vk_build_target DIR TARGET [cmake options...]: configure a tree and build one target of it (and
# what it needs), for a stage that runs only part of the tests.
vk_build_target() {
    local dir="$1" target="$2"; shift 2
    vk_configure "$dir" "$@"
    cmake --build "$VK_ROOT/$dir" --target "$target" -- -j"$(nproc)"
}

# vk_build_windows DIR [cmake options...]: configure and build a Windows tree.
vk_build_windows() {
    local dir="$1"; shift
    vk_configure_windows "$dir" "$@"
    cmake --build "$VK_ROOT/$dir" -- -j"$(nproc)"
}

# vk_block_payload DIR: the bytes of firmware one block carries, as the configured tree DIR took
# them from the protocol code (src/printer/frames.h). Fails when DIR is not configured.
vk_block_payload() {
    local size
    size="$(sed -nE 's/^VK_BLOCK_PAYLOAD_SIZE:INTERNAL=([0-9]+)$/\1/p' \
        "$VK_ROOT/$1/CMakeCache.txt" 2>/dev/null)"
    [ -n "$size" ] || { echo "$1 is not configured: no block size" >&2; return 1; }
    echo "$size"
}
