# The Debian packages of the programs, made with dpkg's own tools: dpkg-buildflags for the
# hardened flags, dpkg-shlibdeps for the libraries' packages, dpkg-gencontrol for each package's
# control file and dpkg-deb to pack it. No debhelper: the project's own build (CMake) installs
# everything, and what is left (the split into two packages, the strip, the compressed pages, the
# copyright file) is a few lines here rather than a source package's rules beside the CMake one.
# shellcheck shell=bash source-path=SCRIPTDIR

# Who answers for the packages; a vendor who builds them with its own images names itself. The
# default sits under the reserved .invalid domain, as the home page does, until the project has one.
VK_PACKAGE_MAINTAINER="${VK_PACKAGE_MAINTAINER:-The VK540 updater developers <maintainers@vk540-updater.invalid>}"
# The command line's package: vk540-cli and the emulator a technician rehearses with, both
# without Qt, for a headless bench. The window's package holds the rest and depends on it, since
# vk540-map-port asks vk540-cli whether a device is a port.
readonly VK_CLI_PACKAGE_FILES=(usr/bin/vk540-cli usr/bin/vk540-emulator
                               usr/share/man/man1/vk540-cli.1 usr/share/man/man1/vk540-emulator.1
                               usr/share/locale/pt_BR/LC_MESSAGES/vk540-cli.mo)

# vk_build_packages DIR [cmake options...]: builds a packaging tree in DIR (installed under /usr,
# no tests) and leaves dist/vk540-updater_VERSION_ARCH.deb and dist/vk540-cli_VERSION_ARCH.deb;
# VERSION ends in ~sample when the build carries the sample images. Their paths go to stdout; the
# build runs VK_JOBS jobs at once (default: one a core).
vk_build_packages() {
    local dir="$VK_ROOT/$1"; shift
    # Hardened as Debian builds its own packages, with every hardening feature on (BIND_NOW too).
    local CPPFLAGS CXXFLAGS LDFLAGS
    CPPFLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)"
    CXXFLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
    LDFLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
    # The build type None adds no flags of its own to dpkg-buildflags'.
    cmake -S "$VK_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DVK_BUILD_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
        -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" "$@" >/dev/null || return 1
    cmake --build "$dir" -- -j"${VK_JOBS:-$(nproc)}" >&2 || return 1

    local upstream sample="" arch
    upstream="$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)/\1/p' "$dir/CMakeCache.txt")"
    "$dir/bin/vk540-cli" --version | head -n 1 | grep -q "(sample images)" && sample=yes
    local version="$upstream${sample:+~sample}"
    arch="$(dpkg-architecture -qDEB_HOST_ARCH)" || return 1
    local release_date
    release_date="$(sed -nE 's/^set\(VK_RELEASE_DATE ([0-9-]+)\)$/\1/p' "$VK_ROOT/CMakeLists.txt")"
    # The release's date stamps every file, so that a build of the same sources packs the same.
    local -x SOURCE_DATE_EPOCH
    SOURCE_DATE_EPOCH="$(date -u -d "$release_date" +%s)" || return 1

    local debian="$dir/debian"
    rm -rf "$debian" "$dir/stage"
    mkdir -p "$debian"
    DESTDIR="$dir/stage" cmake --install "$dir" >/dev/null || return 1
    vk_write_debian_files "$debian" "$version" "$sample" "$release_date" || return 1

    local package
    for package in vk540-cli vk540-updater; do mkdir -p "$debian/$package"; done
    local file
    for file in "${VK_CLI_PACKAGE_FILES[@]}"; do
        mkdir -p "$debian/vk540-cli/${file%/*}"
        mv "$dir/stage/$file" "$debian/vk540-cli/$file" || return 1
    done
    # The copyright file carries the licence's text.
    rm -f "$dir/stage/usr/share/doc/vk540-updater/LICENSE"
    cp -a "$dir/stage/." "$debian/vk540-updater/"

    mkdir -p "$VK_ROOT/dist"
    for package in vk540-cli vk540-updater; do
        vk_pack "$dir" "$package" "$version" "$arch" || return 1
    done
}

# vk_package_files DIR: the two packages' paths (the command line's first) that the packaging tree
# DIR last made.
vk_package_files() {
    local changelog="$VK_ROOT/$1/debian/changelog" version arch
    version="$(sed -nE '1s/^vk540-updater \(([^)]+)\).*/\1/p' "$changelog" 2>/dev/null)"
    [ -n "$version" ] || { echo "$1 has made no packages" >&2; return 1; }
    arch="$(dpkg-architecture -qDEB_HOST_ARCH)" || return 1
    echo "$VK_ROOT/dist/vk540-cli_${version}_$arch.deb"
    echo "$VK_ROOT/dist/vk540-updater_${version}_$arch.deb"
}

# vk_write_debian_files DEBIAN VERSION SAMPLE DATE: the control, changelog and copyright files the
# packages are made from, in the layout dpkg's tools expect.
vk_write_debian_files() {
    local debian="$1" version="$2" sample="$3" date="$4"
    local homepage
    homepage="$(sed -nE 's/^VK_PROJECT_URL:STRING=(.*)/\1/p' "$debian/../CMakeCache.txt")"
    local note=""
    [ -n "$sample" ] && note="
 .
 This build carries the sample firmware images, which are no printer firmware:
 it writes only to the emulated printer and refuses every real one. It serves
 for rehearsals; a release build carries the real images."
    cat >"$debian/control" <<CONTROL
Source: vk540-updater
Section: utils
Priority: optional
Maintainer: $VK_PACKAGE_MAINTAINER
Build-Depends: cmake, ninja-build, pkg-config, qt6-base-dev, libsystemd-dev, gettext
Standards-Version: 4.6.2
Homepage: $homepage
Rules-Requires-Root: no

Package: vk540-cli
Architecture: any
Depends: \${shlibs:Depends}
Description: firmware updater for VK540 receipt printers (command line)
 vk540-cli identifies a VK540 receipt printer on a serial port, shows its model
 and firmware version, and rewrites its firmware with the image it carries,
 converting the older S, N and R models on the way; it updates several printers
 at once, and needs no display and no graphical toolkit.
 .
 The package also holds vk540-emulator, an emulated printer on a
 pseudo-terminal, for rehearsing an update without a printer.$note

Package: vk540-updater
Architecture: any
Depends: vk540-cli (= \${binary:Version}), fonts-liberation, \${shlibs:Depends}
Recommends: qt6-translations-l10n, qt6-wayland
Description: firmware updater for VK540 receipt printers (window)
 The updater's window identifies a VK540 receipt printer cabled to a serial
 port, shows its model and firmware version, and rewrites its firmware with the
 image it carries, converting the older S, N and R models on the way. Every
 update is written down in a plain-text record for a report.
 .
 The package also holds vk540-map-port, which gives a serial adapter one of
 the names COM1 to COM8.$note
CONTROL
    # A native package: one entry for the release.
    cat >"$debian/changelog" <<CHANGELOG
vk540-updater ($version) unstable; urgency=medium

  * Release $version.

 -- $VK_PACKAGE_MAINTAINER  $(LC_ALL=C date -u -R -d "$date")
CHANGELOG
    {
        cat <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vk540-updater
Upstream-Contact: $VK_PACKAGE_MAINTAINER
Comment: The firmware images embedded in vk540-updater and vk540-cli are not
 covered by the licence below: they keep their own terms, those of whoever made
 them. The sample images of a sample build are the project's own, no firmware,
 and under the licence below.

Files: *
Copyright: 2026 The VK540 updater developers
License: Expat
COPYRIGHT
        # The licence's text, from the line after its copyright notice, as a paragraph's lines.
        sed -n '/^Copyright/,$p' "$VK_ROOT/LICENSE" | tail -n +3 |
            sed -E 's/^$/./; s/^/ /'
    } >"$debian/copyright"
}

# vk_pack DIR PACKAGE VERSION ARCH: the package from DIR/debian/PACKAGE, into dist/.
vk_pack() {
    local dir="$1" package="$2" version="$3" arch="$4"
    local root="debian/$package"
    (
        cd "$dir" || exit 1
        local doc="$root/usr/share/doc/$package"
        mkdir -p "$doc"
        install -m 0644 debian/copyright "$doc/copyright"
        gzip -9n <debian/changelog >"$doc/changelog.gz"
        find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9nf {} + 2>/dev/null
        # Stripped as Debian strips: the symbols no link needs, the comment and the note.
        local programs=()
        local file
        while IFS= read -r -d '' file; do
            file -b "$file" | grep -q '^ELF' && programs+=("$file")
        done < <(find "$root/usr/bin" -type f -print0)
        [ ${#programs[@]} -gt 0 ] || { echo "$package holds no program" >&2; exit 1; }
        strip --remove-section=.comment --remove-section=.note --strip-unneeded "${programs[@]}"
        # Files readable by all and written by root; programs and folders executable too.
        find "$root" -type d -exec chmod 0755 {} +
        find "$root" -type f -exec chmod 0644 {} +
        chmod 0755 "$root"/usr/bin/*
        # The control folder first: dpkg-shlibdeps finds each program's package by it.
        mkdir -p "$root/DEBIAN"
        rm -f "debian/$package.substvars"
        dpkg-shlibdeps -T"debian/$package.substvars" "${programs[@]}" || exit 1
        dpkg-gencontrol -p"$package" -P"$root" -T"debian/$package.substvars" || exit 1
        (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
        chmod 0644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"
        local deb="$VK_ROOT/dist/${package}_${version}_${arch}.deb"
        rm -f "$deb"
        dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null || exit 1
        echo "$deb"
    )
}
