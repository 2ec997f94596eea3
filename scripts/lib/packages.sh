# The packages the project needs, installed only when missing.
# shellcheck shell=bash source-path=SCRIPTDIR

# What building and running the programs needs (scripts/run, scripts/demo): the compiler and its
# tools, Qt's development files (which bring its runtime), the system's bus library for the login
# manager's hold, Qt's translations of the boxes' buttons, the font the window is drawn for and
# gettext's msgfmt, which compiles the command line's Portuguese catalogue.
VK_RUN_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-translations-l10n libsystemd-dev
                 fonts-liberation gettext)
# Everything else the test command and the developers' scripts need.
VK_PACKAGES=("${VK_RUN_PACKAGES[@]}" libgtest-dev libgmock-dev dbus-daemon
             xvfb xdotool xclip imagemagick x11-utils
             clang libclang-rt-dev  # clang's runtime brings libFuzzer, for the fuzz tree
             g++-mingw-w64-x86-64-posix wine64 wine zip)  # the Windows program, its tests, its zip
VK_PACKAGES+=(qemu-system-x86 busybox-static python3)  # the stage on a real serial driver (scripts/lib/qemu.sh)
VK_PACKAGES+=(python3-jsonschema)  # the JSON lines of vk540-cli held to their documented schema
VK_PACKAGES+=(desktop-file-utils appstream groff-base)  # the install test validates and renders
VK_PACKAGES+=(clang-tidy cppcheck clang-format)  # the static analysis (scripts/analyze)
VK_PACKAGES+=(dpkg-dev lintian)  # the Debian packages (scripts/package) and their check

# vk_only_run_packages: from here on vk_install_missing installs only what running the programs
# needs, for a technician's machine: no test tools, no Windows toolchain, no Wine, no analysis.
vk_only_run_packages() {
    VK_PACKAGES=("${VK_RUN_PACKAGES[@]}")
}

# vk_installed PACKAGE: true when the Debian package is installed.
vk_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

vk_install_missing() {
    local missing=()
    for pkg in "${VK_PACKAGES[@]}"; do
        vk_installed "$pkg" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}
