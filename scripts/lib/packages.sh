# The packages the project needs, installed only when missing.
# shellcheck shell=bash source-path=SCRIPTDIR

VK_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-translations-l10n libsystemd-dev libgtest-dev
             libgmock-dev dbus-daemon fonts-liberation xvfb xdotool xclip imagemagick x11-utils
             clang libclang-rt-dev  # clang's runtime brings libFuzzer, for the fuzz tree
             g++-mingw-w64-x86-64-posix wine64 wine zip)  # the Windows program, its tests, its zip
VK_PACKAGES+=(desktop-file-utils appstream groff-base)  # the install test validates and renders
VK_PACKAGES+=(clang-tidy cppcheck clang-format)  # the static analysis (scripts/analyze)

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
