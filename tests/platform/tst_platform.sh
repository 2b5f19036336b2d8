#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tools/platform.sh with sources that are missing, incomplete, wrong or do not build: each run
# fails with a message that names what is missing or failed, stops there (no later component is
# tried), and leaves no file outside its cache folder: not in the folder it was started from,
# not in HOME, and not at the root of the file system (where a failed step once put /prefix,
# /logs and /work). The sources are made up in a temporary folder; nothing is really built.
#   tst_platform.sh
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$top/tests/shared/checks.sh" platform

# The 1.8.4 archives by name, as tools/platform.sh builds them, in order.
archives=(nymea-gpio-1.8.4 nymea-mqtt-1.8.4 nymea-zigbee-1.8.4 libnymea-networkmanager-1.8.4
          nymea-remoteproxy-1.8.4 nymea-1.8.4 nymea-experience-plugin-energy-1.8.4)

# make_sources FOLDER: archives with a top folder each and a qmake project that does not build.
make_sources() {
    local folder=$1 name
    mkdir -p "$folder"
    for name in "${archives[@]}"; do
        mkdir -p "$tmp/content/$name"
        printf 'error(this project does not build)\n' >"$tmp/content/$name/${name%-*}.pro"
        tar -czf "$folder/$name.tar.gz" -C "$tmp/content" "$name"
    done
    (cd "$folder" && sha256sum ./*.tar.gz | sed 's| \./| |') >"$folder/SHA256SUMS"
}

# The root folders a run must not create (only those that are not there already).
root_entries() { ls -A / | sort; }

# run_case NAME EXPECTED-MESSAGE SETUP: SETUP prepares $case/sources; then `platform.sh env`
# runs from $case/cwd with its cache in $case/cache and HOME in $case/home.
run_case() {
    local name=$1 expected=$2 setup=$3
    local case=$tmp/case-$((passed + failed))
    mkdir -p "$case/cwd" "$case/home"
    eval "$setup"
    local before status=0
    before=$(root_entries)
    (cd "$case/cwd" && env -u UBRA_PLATFORM HOME="$case/home" UBRA_PLATFORM_FROM_SOURCE=1 \
        UBRA_PLATFORM_SOURCES="$case/sources" UBRA_PLATFORM_CACHE="$case/cache" UBRA_JOBS=2 ${platform_env:-} \
        "$top/tools/platform.sh" env) >"$case/out" 2>"$case/err" || status=$?
    local problems=()
    [ "$status" -ne 0 ] || problems+=("exit status 0")
    [ ! -s "$case/out" ] || problems+=("printed settings: $(head -c 200 "$case/out")")
    grep -qF -- "$expected" "$case/err" || problems+=("no \"$expected\" in: $(tr '\n' ' ' <"$case/err")")
    [ -z "$(find "$case/cwd" "$case/home" -mindepth 1)" ] || problems+=("wrote into its folder or HOME: $(find "$case/cwd" "$case/home" -mindepth 1 | tr "\n" " ")")
    [ "$(root_entries)" = "$before" ] || problems+=("the root folder changed: $(diff <(echo "$before") <(root_entries) | tr "\n" " " || true)")
    eval "${check:-true}" || problems+=("$check")
    if [ ${#problems[@]} -eq 0 ]; then
        pass "$name: $(head -n 1 "$case/err" | cut -c1-150)"
    else
        fail "$name: ${problems[*]}"
    fi
    unset check platform_env
}

# Nothing written at all before the sources are verified: not even the cache folder.
nothing_cached='[ ! -e "$case/cache" ]'

check=$nothing_cached
run_case "no sources folder" "sources for nymea 1.8.4: $tmp/case-0/sources does not exist" ':'

check=$nothing_cached
run_case "no SHA256SUMS" "has no SHA256SUMS" 'mkdir -p "$case/sources"'

check=$nothing_cached
run_case "an archive missing" "missing in $tmp/case-2/sources: nymea-zigbee-1.8.4.tar.gz" \
    'make_sources "$case/sources"; rm "$case/sources/nymea-zigbee-1.8.4.tar.gz"'

check=$nothing_cached
run_case "an archive not in SHA256SUMS" "does not list nymea-1.8.4.tar.gz" \
    'make_sources "$case/sources"; sed -i "/ nymea-1.8.4.tar.gz/d" "$case/sources/SHA256SUMS"'

check=$nothing_cached
run_case "an archive that does not match its sum" "do not match their SHA256SUMS: nymea-mqtt-1.8.4.tar.gz" \
    'make_sources "$case/sources"; printf x >>"$case/sources/nymea-mqtt-1.8.4.tar.gz"'

check=$nothing_cached platform_env=UBRA_PLATFORM=1.9
run_case "a series the plugin is not built for" 'UBRA_PLATFORM is "1.9"' ':'

# Verified sources whose first component fails: the run stops there, with the component and its
# log named, and everything it wrote is in the cache folder.
check='[ -n "$(find "$case/cache" -name nymea-gpio.log)" ] && [ -z "$(find "$case/cache" -name "done-*" -o -name nymea-mqtt.log)" ]'
run_case "the first component fails to build" "nymea-gpio failed after" 'make_sources "$case/sources"'

# An installed platform is taken only for its own series, told by the API version that its
# compiler writes into the header it generates (a stand-in compiler here, beside a nymead and a
# nymea.pc that only need to be there).
installed=$tmp/installed
mkdir -p "$installed/bin" "$installed/pkgconfig"
printf 'Name: libnymea\nDescription: stand-in\nVersion: 1.0.0\n' >"$installed/pkgconfig/nymea.pc"
printf '#!/bin/sh\nexit 0\n' >"$installed/bin/nymead"
cat >"$installed/bin/nymea-plugininfocompiler" <<'COMPILER'
#!/bin/sh
# nymea-plugininfocompiler JSON --output HEADER --extern HEADER, as the platform's validates
grep -q '"displayName"' "$1" || { echo "$1: error: Plugin metadata has missing fields: displayName" >&2; exit 2; }
printf 'extern "C" const char *libnymea_api_version() { return "%s"; }\n' "$STANDIN_API" >"$3"
COMPILER
chmod +x "$installed/bin/nymead" "$installed/bin/nymea-plugininfocompiler"
for row in "1.8.4 7.4.0 taken" "1.15.2 9.1.0 taken" "1.8.4 9.1.0 passed-over" "1.15.2 7.4.0 passed-over"; do
    read -r series api expected <<<"$row"
    out=$(env PATH="$installed/bin:$PATH" PKG_CONFIG_PATH="$installed/pkgconfig" STANDIN_API=$api UBRA_PLATFORM=$series \
          UBRA_PLATFORM_SOURCES="$tmp/no-sources" UBRA_PLATFORM_CACHE="$tmp/installed-cache" \
          "$top/tools/platform.sh" prefix 2>"$tmp/installed.err") || true
    if { [ "$expected" = taken ] && [ "$out" = / ]; } \
            || { [ "$expected" = passed-over ] && [ -z "$out" ] && grep -q 'no platform sources' "$tmp/installed.err"; }; then
        pass "an installed platform with API $api is $expected for $series"
    else
        fail "installed API $api for $series: printed '$out', $(tr '\n' ' ' <"$tmp/installed.err")"
    fi
done

finish
