#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Provides the nymea platform (libnymea, nymead, nymea-plugininfocompiler) that the plugin is
# built against and runs in, in one of the series the plugin supports, with the platform's energy
# experience where the series has one (1.8.4).
#
#   tools/platform.sh prefix     print the prefix holding the platform (building it when needed)
#   tools/platform.sh env        print shell assignments for PATH, LD_LIBRARY_PATH, PKG_CONFIG_PATH
#   tools/platform.sh check      exit 0 when the platform is there (installed or built), building nothing
#   tools/platform.sh packages   print the Debian packages that building this platform needs
#   tools/platform.sh fetch      make the source archives from the platform's public repositories
#                                (needs git and the network), checked against SHA256SUMS
#
# UBRA_PLATFORM names the series: 1.8.4 (libnymea API 7.x, the default) or 1.15.2 (API 9.x).
# An installed platform (the platform's Debian packages) of that series is used as it is: the
# prefix is "/". Otherwise the platform is built from its source archives into a cache folder
# outside the tree, keyed by the archives' SHA-256 sums, so that a second run costs nothing. The
# archives come from UBRA_PLATFORM_SOURCES (default: ../shared/nymea-$UBRA_PLATFORM beside the
# repository); the cache lives in UBRA_PLATFORM_CACHE (default:
# ${XDG_CACHE_HOME:-~/.cache}/nymea-ubra/platform). UBRA_JOBS limits the parallel compile jobs.
#
# Nothing is written outside the cache folder, and nothing at all before the archives are
# verified; the first error ends the script with a message naming what is missing or failed.
set -euo pipefail
shopt -s inherit_errexit

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

say() { printf 'platform: %s\n' "$*" >&2; }
die() { printf 'platform: %s\n' "$*" >&2; exit 1; }

platform=${UBRA_PLATFORM:-1.8.4}
# Per series: the API major that an installed platform's compiler must report, the Debian
# packages its build needs beyond ./ubra's, and its components in build order as
# "name|archive|qmake project (in the archive)|qmake arguments|build folder (below work/)".
# Bumping a series' recipe gives its cache a new key, so that a cache built otherwise is not used.
common_build_packages=(make qtchooser qt5-qmake qtbase5-dev-tools libqt5websockets5-dev libqt5serialport5-dev
                       libqt5sql5-sqlite libudev-dev libqca-qt5-2-dev libqt5bluetooth5 qtconnectivity5-dev
                       libqt5dbus5 libqt5serialbus5-dev qtdeclarative5-dev qml-module-qtquick2)
case "$platform" in
    1.8.4)
        api_major=7
        recipe=1
        build_packages=("${common_build_packages[@]}")
        components=(
            "nymea-gpio|nymea-gpio-1.8.4|nymea-gpio.pro||build-nymea-gpio"
            "nymea-mqtt|nymea-mqtt-1.8.4|nymea-mqtt.pro|-after SUBDIRS=libnymea-mqtt|build-nymea-mqtt"
            "nymea-zigbee|nymea-zigbee-1.8.4|nymea-zigbee.pro||build-nymea-zigbee"
            "libnymea-networkmanager|libnymea-networkmanager-1.8.4|libnymea-networkmanager.pro||build-libnymea-networkmanager"
            "nymea-remoteproxyclient|nymea-remoteproxy-1.8.4|nymea-remoteproxy.pro|CONFIG+=disabletests CONFIG+=disablemonitor -after SUBDIRS=libnymea-remoteproxyclient|build-nymea-remoteproxyclient"
            "nymea|nymea-1.8.4|nymea.pro|CONFIG+=withoutpython -after SUBDIRS-=tests|build-nymea"
            "nymea-testlib|nymea-1.8.4|tests/testlib/testlib.pro||build-nymea/tests/testlib"
            "nymea-experience-energy|nymea-experience-plugin-energy-1.8.4|nymea-experience-plugin-energy.pro||build-nymea-experience-energy"
        )
        late_components=(nymea-experience-energy)
        ;;
    1.15.2)
        api_major=9
        recipe=1
        # libgpiod for nymea-gpio 1.14, BlueZ's headers for libnymea-networkmanager, and
        # libsystemd, which libnymea-core uses whenever pkg-config finds systemd.
        build_packages=("${common_build_packages[@]}" libgpiod-dev libbluetooth-dev libsystemd-dev)
        components=(
            "nymea-gpio|nymea-gpio-1.14.2|nymea-gpio.pro||build-nymea-gpio"
            "nymea-mqtt|nymea-mqtt-1.15.2|nymea-mqtt.pro|-after SUBDIRS=libnymea-mqtt|build-nymea-mqtt"
            "nymea-zigbee|nymea-zigbee-1.15.2|nymea-zigbee.pro||build-nymea-zigbee"
            "libnymea-networkmanager|libnymea-networkmanager-1.15.2|libnymea-networkmanager.pro||build-libnymea-networkmanager"
            "nymea-remoteproxyclient|nymea-remoteproxy-1.13.0|nymea-remoteproxy.pro|CONFIG+=disabletests CONFIG+=disablemonitor -after SUBDIRS=libnymea-remoteproxyclient|build-nymea-remoteproxyclient"
            "nymea|nymea-1.15.2|nymea.pro|NYMEA_VERSION=1.15.2 CONFIG+=withoutpython -after SUBDIRS-=tests|build-nymea"
            "nymea-tests|nymea-1.15.2|tests/libnymea-tests/libnymea-tests.pro||build-nymea/tests/libnymea-tests"
        )
        late_components=()
        ;;
    *) die "UBRA_PLATFORM is \"$platform\"; the plugin is built for 1.8.4 or 1.15.2" ;;
esac

sources=${UBRA_PLATFORM_SOURCES:-$top/../shared/nymea-$platform}
cache_root=${UBRA_PLATFORM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nymea-ubra/platform}

# The API version is what nymead checks when it loads a plugin; the .pc version does not say it.
# The platform's compiler writes it into the header it generates, whatever the metadata's types.
installed_platform() {
    pkg-config --exists nymea 2>/dev/null && command -v nymea-plugininfocompiler >/dev/null 2>&1 \
        && command -v nymead >/dev/null 2>&1 || return 1
    local out found=1
    out=$(mktemp -d)
    printf '{"name": "probe", "displayName": "probe", "id": "8f2b7d64-2d59-4b43-a37b-4d1c2c0f3a01", "vendors": []}\n' >"$out/probe.json"
    if nymea-plugininfocompiler "$out/probe.json" --output "$out/plugininfo.h" --extern "$out/extern.h" >/dev/null 2>&1 \
            && grep -Eqs "libnymea_api_version\(\).*\"$api_major\.[0-9]+\.[0-9]+\"" "$out/plugininfo.h"; then
        found=0
    fi
    rm -rf "$out"
    return $found
}

multiarch() { gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu; }

# The archives named by SHA256SUMS, each there and matching its sum; says what is missing.
verify_sources() {
    [ -d "$sources" ] || die "no platform sources for nymea $platform: $sources does not exist (set UBRA_PLATFORM_SOURCES to the folder with the archives and SHA256SUMS; README.md says where they come from, or run tools/platform.sh fetch)"
    [ -f "$sources/SHA256SUMS" ] || die "no platform sources for nymea $platform: $sources has no SHA256SUMS (README.md says which archives it lists)"
    local entry name archive project args folder missing=()
    for entry in "${components[@]}"; do
        IFS='|' read -r name archive project args folder <<<"$entry"
        grep -q " $archive\.tar\.gz\$" "$sources/SHA256SUMS" \
            || die "$sources/SHA256SUMS does not list $archive.tar.gz, which nymea $platform is built from"
    done
    while read -r _ name; do
        [ -f "$sources/$name" ] || missing+=("$name")
    done <"$sources/SHA256SUMS"
    [ ${#missing[@]} -eq 0 ] || die "missing in $sources: ${missing[*]} (listed in its SHA256SUMS)"
    local bad
    bad=$(cd "$sources" && sha256sum -c SHA256SUMS 2>/dev/null | sed -n 's/: FAILED.*//p' | tr '\n' ' ') || true
    [ -z "$bad" ] || die "these archives in $sources do not match their SHA256SUMS: $bad"
}

cache_dir() {
    [ -f "$sources/SHA256SUMS" ] || verify_sources
    local key
    key=$( (cat "$sources/SHA256SUMS"; echo "recipe $recipe") | sha256sum | cut -c1-16)
    echo "$cache_root/$key"
}

# Every component is in the cache folder, those added to a series after its cache was made
# (late_components, each with its done-marker) too: they are built into it on the next run,
# without a rebuild of the rest.
platform_complete() {
    local dir=$1 name
    [ -f "$dir/ready" ] || return 1
    for name in ${late_components[@]+"${late_components[@]}"}; do
        [ -f "$dir/done-$name" ] || return 1
    done
}

# The installed .pc files say prefix=/usr and give no -L: point them into the prefix.
fix_pkgconfig() {
    local prefix=$1 pc
    for pc in "$prefix"/usr/lib/*/pkgconfig/*.pc "$prefix"/usr/lib/pkgconfig/*.pc; do
        [ -f "$pc" ] || continue
        grep -q "^prefix=$prefix/usr\$" "$pc" && continue
        sed -i -e "s|^prefix=/usr\$|prefix=$prefix/usr|" \
               -e "s|=/usr/include|=$prefix/usr/include|g" -e "s|=/usr/lib|=$prefix/usr/lib|g" "$pc"
        grep -q '^Libs:.*-L' "$pc" || sed -i -e "s|^Libs:|Libs: -L$prefix/usr/lib/$(multiarch)|" "$pc"
    done
}

platform_env() {
    local prefix=$1 arch
    arch=$(multiarch)
    printf 'PATH=%s/usr/bin:$PATH\n' "$prefix"
    printf 'LD_LIBRARY_PATH=%s/usr/lib/%s${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}\n' "$prefix" "$arch"
    printf 'PKG_CONFIG_PATH=%s/usr/lib/%s/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}\n' "$prefix" "$arch"
    printf 'export PATH LD_LIBRARY_PATH PKG_CONFIG_PATH\n'
}

build_platform() {
    local dir=$1
    [ -n "$dir" ] || die "no cache folder"
    if [ ! -f "$dir/verified" ]; then
        verify_sources
        mkdir -p "$dir"
        touch "$dir/verified"
    fi
    local prefix=$dir/prefix logs=$dir/logs work=$dir/work
    mkdir -p "$prefix" "$logs" "$work"
    local tool
    for tool in qmake make g++; do
        command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed; building nymea $platform needs: $(printf '%s ' "${build_packages[@]}")"
    done
    local arch jobs
    arch=$(multiarch)
    jobs=${UBRA_JOBS:-$(nproc 2>/dev/null || echo 2)}
    export PKG_CONFIG_PATH=$prefix/usr/lib/$arch/pkgconfig
    export LD_LIBRARY_PATH=$prefix/usr/lib/$arch
    export PATH=$prefix/usr/bin:$PATH
    local started_all=$SECONDS entry name archive project args folder
    for entry in "${components[@]}"; do
        IFS='|' read -r name archive project args folder <<<"$entry"
        [ -f "$dir/done-$name" ] && continue
        local log=$logs/$name.log started=$SECONDS src=$work/$archive build=$work/$folder
        say "building $name of nymea $platform (log: $log)"
        if [ ! -d "$src" ]; then
            tar -xzf "$sources/$archive.tar.gz" -C "$work" >"$log" 2>&1 || die "could not unpack $archive.tar.gz (see $log)"
            [ -d "$src" ] || die "$archive.tar.gz has no top folder $archive/"
        fi
        mkdir -p "$build"
        # shellcheck disable=SC2086 # args are qmake words
        if ! (cd "$build" && qmake "$src/$project" $args && make -j"$jobs" \
                && make install INSTALL_ROOT="$prefix") >>"$log" 2>&1; then
            tail -n 20 "$log" >&2
            die "$name failed after $((SECONDS - started)) s; the whole log is $log"
        fi
        fix_pkgconfig "$prefix"
        touch "$dir/done-$name"
        say "built $name in $((SECONDS - started)) s"
    done
    rm -rf "$work"
    if [ ! -f "$dir/ready" ]; then
        touch "$dir/ready"
        say "nymea $platform is ready in $prefix ($((SECONDS - started_all)) s)"
    fi
}

use_installed() { [ -z "${UBRA_PLATFORM_FROM_SOURCE:-}" ] && installed_platform; }

platform_prefix() {
    if use_installed; then
        echo /
        return
    fi
    local dir
    dir=$(cache_dir)
    platform_complete "$dir" || build_platform "$dir"
    echo "$dir/prefix"
}

# The archives as `git archive` of the tags' commits, each with its own top folder. Where the
# archives were made decides their compression: GNU gzip for 1.8.4, git's own for 1.15.2.
fetch_sources() {
    command -v git >/dev/null 2>&1 || die "fetch needs git"
    [ -f "$sources/SHA256SUMS" ] || die "fetch needs $sources/SHA256SUMS, which names the archives and their sums"
    local scratch entry name archive repo tag
    scratch=$(mktemp -d)
    # shellcheck disable=SC2064 # the folder is known now
    trap "rm -rf '$scratch'" EXIT
    while read -r _ archive; do
        [ -f "$sources/$archive" ] && continue
        name=${archive%.tar.gz}
        tag=${name##*-}
        repo=${name%-"$tag"}
        say "fetching $repo $tag"
        git clone -q --bare --depth 1 --filter=blob:none --branch "$tag" "https://github.com/nymea/$repo.git" "$scratch/$repo.git" \
            || die "could not fetch tag $tag of $repo"
        local exclude=()
        [ "$repo" = nymea-zigbee ] && exclude=(':(exclude)docs')
        if [ "$platform" = 1.8.4 ]; then
            git -C "$scratch/$repo.git" archive --format=tar --prefix="$name/" "$tag" -- . "${exclude[@]}" | gzip -n >"$scratch/$archive"
        else
            git -C "$scratch/$repo.git" archive --format=tar.gz --prefix="$name/" "$tag" -- . "${exclude[@]}" >"$scratch/$archive"
        fi
        (cd "$scratch" && grep " $archive\$" "$sources/SHA256SUMS" | sha256sum --quiet -c -) \
            || die "$archive made from $repo $tag does not match its sum in SHA256SUMS (your git's archive format differs?)"
        mv "$scratch/$archive" "$sources/$archive"
    done <"$sources/SHA256SUMS"
    verify_sources
    say "the archives in $sources match SHA256SUMS"
}

case "${1:-prefix}" in
    prefix) platform_prefix ;;
    check)
        use_installed && exit 0
        [ -f "$sources/SHA256SUMS" ] || exit 1
        platform_complete "$(cache_dir)"
        ;;
    env)
        prefix=$(platform_prefix)
        [ "$prefix" = / ] || platform_env "$prefix"
        ;;
    packages) printf '%s\n' "${build_packages[@]}" ;;
    fetch) fetch_sources ;;
    *) die "usage: tools/platform.sh [prefix|env|check|packages|fetch]" ;;
esac
