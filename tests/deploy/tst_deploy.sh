#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The plugin as an integrator deploys it: `cmake --install` of the plugin component into a prefix
# (or a package unpacked with dpkg-deb -x, given as the second argument) puts the plugin file into
# lib/<multiarch>/nymea/plugins/, and nymead loads it from there and lists the plugin "ubra".
#   tst_deploy.sh BUILD_DIR [DEB]
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
deb=${2:-}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ubra-deploy.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() { printf 'FAIL: %s\n' "$*"; [ -f "$tmp/nymead.log" ] && tail -n 30 "$tmp/nymead.log"; exit 1; }

if [ -n "$deb" ]; then
    dpkg-deb -x "$deb" "$tmp/root"
    plugins=$(find "$tmp/root" -type d -path '*/nymea/plugins')
else
    cmake --install "$build" --prefix "$tmp/root/usr" --component plugin >/dev/null
    plugins=$(find "$tmp/root" -type d -path '*/nymea/plugins')
fi
[ -f "$plugins/libnymea_integrationpluginubra.so" ] || fail "no plugin file below $tmp/root"
case "$plugins" in */lib/*-linux-gnu*/nymea/plugins) ;; *) fail "plugin folder $plugins is not lib/<multiarch>/nymea/plugins" ;; esac
needed=$(readelf -d "$plugins/libnymea_integrationpluginubra.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
case " $needed " in *" libnymea.so.1 "*) ;; *) fail "the plugin file does not link libnymea.so.1: $needed" ;; esac
case " $needed " in *" libcurl.so.4 "*) ;; *) fail "the plugin file does not link libcurl.so.4: $needed" ;; esac
case " $needed " in *ubra*) fail "the plugin file links a library of ours: $needed" ;; esac

mkdir -p "$tmp/data"
export UBRA_SECRET_KEY_FILE=$tmp/data/secret.key
"$top/tools/nymea-ns" run bash -c '
    "$1/tools/nymea-ns" nymead --data "$2/data" --port 2290 --plugins "$3" -- -d ThingManager -d Ubra >"$2/nymead.log" 2>&1 &
    for _ in $(seq 1 100); do
        grep -q "Initialize UBRA Plugin" "$2/nymead.log" && exit 0
        sleep 0.1
    done
    exit 1' deploy "$top" "$tmp" "$plugins" || fail "nymead did not load the installed plugin"
grep -q 'Loaded plugin "ubra"' "$tmp/nymead.log" || fail "nymead did not list the plugin ubra"

# Without NYMEA_PLUGINS_PATH nymead searches its default folders: the one the plugin is installed
# into below the prefix /usr must be one of them.
mkdir -p "$tmp/defaults"
"$top/tools/nymea-ns" run bash -c '
    timeout 5 "$1/tools/nymea-ns" nymead --data "$2/defaults" --port 2290 -- -d ThingManager >"$2/defaults.log" 2>&1
    exit 0' deploy "$top" "$tmp"
installed=/usr/${plugins#"$tmp/root/usr/"}
grep -qF "Loading plugins from: \"$installed\"" "$tmp/defaults.log" \
    || fail "nymead does not search $installed by default: $(grep 'Loading plugins from' "$tmp/defaults.log" | tr '\n' ' ')"
echo "PASS: nymead loaded the installed plugin, and searches $installed by default"
