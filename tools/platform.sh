#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Provides the nymea platform (libnymea 7.4, nymead, nymea-plugininfocompiler) that the plugin is
# built against and runs in, with the platform's energy experience.
#
#   tools/platform.sh prefix     print the prefix holding the platform (building it when needed)
#   tools/platform.sh env        print shell assignments for PATH, LD_LIBRARY_PATH, PKG_CONFIG_PATH
#   tools/platform.sh check      exit 0 when the platform is there (installed or built), building nothing
#
# An installed platform (the platform's Debian packages) is used as it is: the prefix is "/".
# Otherwise the platform is built from its source archives into a cache folder outside the tree,
# keyed by the archives' SHA-256 sums, so that a second run costs nothing. The archives come from
# UBRA_PLATFORM_SOURCES (default: ../shared/nymea-1.8.4 beside the repository); the cache lives in
# UBRA_PLATFORM_CACHE (default: ${XDG_CACHE_HOME:-~/.cache}/nymea-ubra/platform).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sources=${UBRA_PLATFORM_SOURCES:-$top/../shared/nymea-1.8.4}
cache_root=${UBRA_PLATFORM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nymea-ubra/platform}
# Bumped when the build recipe below changes, so that a cache built by another recipe is not used.
recipe=1

say() { printf 'platform: %s\n' "$*" >&2; }
die() { printf 'platform: %s\n' "$*" >&2; exit 1; }

installed_platform() {
    pkg-config --exists nymea 2>/dev/null && command -v nymea-plugininfocompiler >/dev/null 2>&1 \
        && command -v nymead >/dev/null 2>&1 || return 1
    # The API version is what the platform checks; the .pc version does not say it, the compiler's
    # generated header does.
    local out
    out=$(mktemp -d)
    nymea-plugininfocompiler "$top/plugin/integrationpluginubra.json" --output "$out/plugininfo.h" \
        --extern "$out/extern-plugininfo.h" >/dev/null 2>&1 || true
    grep -qs 'libnymea_api_version() { return QString("7\.4\.' "$out/plugininfo.h"
    local found=$?
    rm -rf "$out"
    return $found
}

multiarch() { gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu; }

cache_dir() {
    [ -f "$sources/SHA256SUMS" ] || die "no platform sources in $sources (set UBRA_PLATFORM_SOURCES)"
    local key
    key=$( (cat "$sources/SHA256SUMS"; echo "recipe $recipe") | sha256sum | cut -c1-16)
    echo "$cache_root/$key"
}

# component name, archive, qmake project (relative to the source folder), qmake arguments
components=(
    "nymea-gpio|nymea-gpio-1.8.4|nymea-gpio.pro|"
    "nymea-mqtt|nymea-mqtt-1.8.4|nymea-mqtt.pro|-after SUBDIRS=libnymea-mqtt"
    "nymea-zigbee|nymea-zigbee-1.8.4|nymea-zigbee.pro|"
    "libnymea-networkmanager|libnymea-networkmanager-1.8.4|libnymea-networkmanager.pro|"
    "nymea-remoteproxyclient|nymea-remoteproxy-1.8.4|nymea-remoteproxy.pro|CONFIG+=disabletests CONFIG+=disablemonitor -after SUBDIRS=libnymea-remoteproxyclient"
    "nymea|nymea-1.8.4|nymea.pro|CONFIG+=withoutpython -after SUBDIRS-=tests"
    "nymea-testlib|nymea-1.8.4|tests/testlib/testlib.pro|"
    "nymea-experience-energy|nymea-experience-plugin-energy-1.8.4|nymea-experience-plugin-energy.pro|"
)
# Components added after a cache was made: built into it on the next run, without a rebuild of
# the rest (each component has its done-marker).
late_components=(nymea-experience-energy)

# Every component is in the cache folder.
platform_complete() {
    local dir=$1 name
    [ -f "$dir/ready" ] || return 1
    for name in "${late_components[@]}"; do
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
    local prefix=$dir/prefix logs=$dir/logs work=$dir/work
    mkdir -p "$prefix" "$logs" "$work"
    [ -f "$dir/verified" ] || {
        (cd "$sources" && sha256sum --quiet -c SHA256SUMS) >"$logs/sums.log" 2>&1 \
            || die "the archives in $sources do not match their SHA256SUMS (see $logs/sums.log)"
        touch "$dir/verified"
    }
    local arch jobs
    arch=$(multiarch)
    jobs=$(nproc 2>/dev/null || echo 2)
    export PKG_CONFIG_PATH=$prefix/usr/lib/$arch/pkgconfig
    export LD_LIBRARY_PATH=$prefix/usr/lib/$arch
    export PATH=$prefix/usr/bin:$PATH
    local started_all=$SECONDS entry name archive project args
    for entry in "${components[@]}"; do
        IFS='|' read -r name archive project args <<<"$entry"
        [ -f "$dir/done-$name" ] && continue
        local log=$logs/$name.log started=$SECONDS src=$work/$archive
        say "building $name (log: $log)"
        if [ ! -d "$src" ]; then
            tar -xzf "$sources/$archive.tar.gz" -C "$work" >"$log" 2>&1 || die "could not unpack $archive.tar.gz (see $log)"
        fi
        local build=$work/build-$name
        [ "$name" = nymea-testlib ] && build=$work/build-nymea/tests/testlib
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
        say "the platform is ready in $prefix ($((SECONDS - started_all)) s)"
    fi
}

platform_prefix() {
    if [ -z "${UBRA_PLATFORM_FROM_SOURCE:-}" ] && installed_platform; then
        echo /
        return
    fi
    local dir
    dir=$(cache_dir)
    platform_complete "$dir" || build_platform "$dir"
    echo "$dir/prefix"
}

case "${1:-prefix}" in
    prefix) platform_prefix ;;
    check)
        if [ -z "${UBRA_PLATFORM_FROM_SOURCE:-}" ] && installed_platform; then exit 0; fi
        platform_complete "$(cache_dir)"
        ;;
    env)
        prefix=$(platform_prefix)
        [ "$prefix" = / ] || platform_env "$prefix"
        ;;
    *) die "usage: tools/platform.sh [prefix|env|check]" ;;
esac
