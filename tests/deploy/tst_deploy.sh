#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The plugin as an integrator deploys it: `cmake --install` of the plugin component into a prefix
# (or a package unpacked with dpkg-deb -x, given as the second argument) puts the plugin file into
# lib/<multiarch>/nymea/plugins/ and its translations into translations/ there, and nymead loads
# the plugin from there, lists the plugin "ubra" and finds its German translation.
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
# The first "id" of the metadata is the plugin's.
plugin_id=$(grep -m1 -o '"id": *"[0-9a-f-]*"' "$top/plugin/integrationpluginubra.json" | sed 's/.*"\([0-9a-f-]*\)"$/\1/')
for ts in "$top"/plugin/translations/*.ts; do
    qm=$(basename "$ts" .ts).qm
    [ -f "$plugins/translations/$qm" ] || fail "no translation $qm in $plugins/translations"
done
[ -f "$plugins/translations/$plugin_id-de.qm" ] || fail "no German translation $plugin_id-de.qm in $plugins/translations"

mkdir -p "$tmp/data"
export UBRA_SECRET_KEY_FILE=$tmp/data/secret.key
# A client in de_DE on nymead's interface for automated tests (no authentication, 127.0.0.1
# only): translating the vendor's name makes nymead load the plugin's German translation.
"$top/tools/nymea-ns" run bash -c '
    "$1/tools/nymea-ns" nymead --data "$2/data" --port 2290 --plugins "$3" -- --no-colors -d ThingManager -d Ubra -d Translations \
        -i nymea://127.0.0.1:2291 >"$2/nymead.log" 2>&1 &
    loaded=0
    for _ in $(seq 1 100); do
        grep -q "Initialize UBRA Plugin" "$2/nymead.log" && { loaded=1; break; }
        sleep 0.1
    done
    [ "$loaded" = 1 ] || exit 1
    for _ in $(seq 1 50); do
        exec 3<>/dev/tcp/127.0.0.1/2291 2>/dev/null && break
        sleep 0.1
    done
    printf "%s\n" "{\"id\": 1, \"method\": \"JSONRPC.Hello\", \"params\": {\"locale\": \"de_DE\"}}" \
        "{\"id\": 2, \"method\": \"Integrations.GetVendors\"}" >&3
    for _ in $(seq 1 50); do
        grep -q "Loaded translation.*ubra" "$2/nymead.log" && exit 0
        sleep 0.1
    done
    exit 2' deploy "$top" "$tmp" "$plugins" && status=0 || status=$?
case $status in
    0) ;;
    1) fail "nymead did not load the installed plugin" ;;
    *) fail "nymead did not load the installed plugin's German translation" ;;
esac
grep -q 'Loaded plugin "ubra"' "$tmp/nymead.log" || fail "nymead did not list the plugin ubra"
grep -qF "Loaded translation \"de_DE\" for plugin \"ubra\" from \"$plugins/translations\"" "$tmp/nymead.log" \
    || fail "nymead took the German translation from elsewhere: $(grep 'Loaded translation' "$tmp/nymead.log")"

# Without NYMEA_PLUGINS_PATH nymead searches its default folders: the one the plugin is installed
# into below the prefix /usr must be one of them.
mkdir -p "$tmp/defaults"
"$top/tools/nymea-ns" run bash -c '
    timeout 5 "$1/tools/nymea-ns" nymead --data "$2/defaults" --port 2290 -- --no-colors -d ThingManager >"$2/defaults.log" 2>&1
    exit 0' deploy "$top" "$tmp"
installed=/usr/${plugins#"$tmp/root/usr/"}
grep -qF "Loading plugins from: \"$installed\"" "$tmp/defaults.log" \
    || fail "nymead does not search $installed by default: $(grep 'Loading plugins from' "$tmp/defaults.log" | tr '\n' ' ')"
echo "PASS: nymead loaded the installed plugin and its German translation, and searches $installed by default"
