# Shared by the scripts: the packages the project needs, installed only when missing.
# shellcheck shell=bash

VK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VK_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-translations-l10n libgtest-dev
             libgmock-dev fonts-liberation xvfb xdotool xclip imagemagick x11-utils)

vk_install_missing() {
    local missing=()
    for pkg in "${VK_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# vk_build DIR [cmake options...]: configure (once) and build a tree under the repository.
vk_build() {
    local dir="$1"; shift
    local werror=OFF
    [ -n "${CI:-}" ] && werror=ON
    cmake -S "$VK_ROOT" -B "$VK_ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVK_WARNINGS_AS_ERRORS=$werror "$@" >/dev/null
    cmake --build "$VK_ROOT/$dir" -- -j"$(nproc)"
}
