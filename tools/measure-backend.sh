#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a broken or hostile backend costs nymead with the plugin loaded, and what the 2 s poll
# costs over https. Everything runs in one launcher namespace with only loopback
# (tools/nymea-ns run), since nymead broadcasts; the temporary folder goes when the run ends.
#
#   tools/measure-backend.sh hostile [--plugins DIR] [--window S] [--resets N] [--scenarios LIST]
#   tools/measure-backend.sh https [--plugins DIR] [--window S] [--actions]
#
# hostile: ubra-hostile (bench/) with 4 wallboxes is the gateway's backend. For each scenario
#   (normal, chunked, drip, header-lines, many-headers, one-byte-chunks, gzip-bomb, reset; see
#   bench/hostilebackend.cpp) nymead first polls it normally for 4 s; then its values requests
#   are answered the hostile way for --window seconds (default 60), for reset until --resets
#   connections (default 1000) were reset; then normally again until the poll has recovered (the
#   gateway reads connected and two values requests were answered normally since) or 40 s have
#   passed. Over that episode: nymead's peak resident memory (VmHWM, reset through clear_refs
#   before it), its CPU seconds (utime + stime of all threads), the longest JSON-RPC round trip
#   (ubra-rpcprobe sends JSONRPC.Hello every 20 ms over one connection: a stall of nymead's
#   event loop shows as one long call), what the backend wrote, how many requests ended only at
#   the deadline (from the plugin's warnings), and whether and when the poll recovered.
# https: ubra-sim over TLS (a self-signed certificate that UBRA_CA_FILE names) with 32 wallboxes
#   and keep-alive 30 s; after the setup and 10 s, for --window seconds (default 60): nymead's
#   CPU per values request that the simulator logged, and the connections that the simulator
#   accepted (each one TLS handshake) per request: the namespace's TCP PassiveOpens
#   (/proc/net/snmp), as nothing else connects to a listener in it meanwhile. With --actions an
#   action every 2 s (maxChargingCurrent of the next wallbox, through ubractl) puts a limits
#   request beside each values request; ubractl's own connections to nymead are taken off.
#
# The programs come from UBRA_MEASURE_BUILD (default build/release: ubra-hostile, ubra-rpcprobe,
# ubra-sim, ubractl); --plugins names the plugin file's folder (default the build's), so that one
# set of programs measures two plugin builds. Release builds for figures worth keeping; CPU
# seconds are the process's own and stand a busy machine, round trips do not. The run's folder,
# nymead's data with it, is in /dev/shm where that is writable (UBRA_MEASURE_TMPDIR names
# another).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${UBRA_MEASURE_BUILD:-$top/build/release}
bin=$build/bin
plugins=$build/plugins
window=60
resets=1000
actions=0
scenarios="normal chunked drip header-lines many-headers one-byte-chunks gzip-bomb reset"

say() { printf 'measure: %s\n' "$*" >&2; }
die() { printf 'measure: %s\n' "$*" >&2; exit 2; }

usage() {
    cat <<USAGE
usage: tools/measure-backend.sh hostile|https [--plugins DIR] [--window S] [--resets N] [--scenarios LIST] [--actions]
  --plugins DIR     the folder of the plugin file to measure (default $plugins)
  --window S        seconds of each hostile scenario, or of the https window (default 60)
  --resets N        connections the reset scenario resets (default 1000)
  --scenarios LIST  hostile scenarios, space-separated (default: $scenarios)
  --actions         https: an action every 2 s, so that each poll sends limits too
USAGE
}

[ $# -ge 1 ] || { usage >&2; exit 2; }
args=("$@")
part=$1; shift
case "$part" in hostile|https) ;; -h|--help) usage; exit 0 ;; *) usage >&2; exit 2 ;; esac
while [ $# -gt 0 ]; do
    case "$1" in
        --plugins) [ $# -ge 2 ] || die "--plugins needs a folder"; plugins=$(cd "$2" && pwd) || die "no folder $2"; shift 2 ;;
        --window) [ $# -ge 2 ] || die "--window needs a number"; window=$2; shift 2 ;;
        --resets) [ $# -ge 2 ] || die "--resets needs a number"; resets=$2; shift 2 ;;
        --scenarios) [ $# -ge 2 ] || die "--scenarios needs a list"; scenarios=$2; shift 2 ;;
        --actions) actions=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done
[[ $window =~ ^[0-9]+$ ]] && [ "$window" -ge 5 ] || die "--window takes a number of seconds, 5 or more"
[[ $resets =~ ^[0-9]+$ ]] && [ "$resets" -ge 1 ] || die "--resets takes a positive number"
for s in $scenarios; do
    case " normal chunked drip header-lines many-headers one-byte-chunks gzip-bomb reset " in
        *" $s "*) ;;
        *) die "unknown scenario $s" ;;
    esac
done
command -v jq >/dev/null || die "jq is missing (apt-get install jq)"
for f in "$bin/ubra-hostile" "$bin/ubra-rpcprobe" "$bin/ubra-sim" "$bin/ubractl" "$plugins/libnymea_integrationpluginubra.so"; do
    [ -e "$f" ] || die "$f is not built (cmake --build $build)"
done

if [ "${UBRA_NETNS:-}" != 1 ]; then
    exec "$top/tools/nymea-ns" run "$0" "${args[@]}"
fi

# ---------------------------------------------------------------------------------------------
# Inside the namespace. nymead's folder goes to memory where it can: it writes its state cache
# with fdatasync in its event loop, and a shared disk's delays would read as stalls of the plugin.
if [ -z "${UBRA_MEASURE_TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
elif [ -n "${UBRA_MEASURE_TMPDIR:-}" ]; then
    export TMPDIR=$UBRA_MEASURE_TMPDIR
fi
eval "$("$top/tools/platform.sh" env)"
. "$top/tools/session.sh"
session_begin measure

seconds_of() { awk -v t="$1" -v hz="$clock_ticks" 'BEGIN { printf "%.2f", t / hz }'; }
mb_of() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# The gateway's "connected" state, true or false.
gateway_connected() {
    [ -s "$tmp/thingclasses.json" ] || call Integrations.GetThingClasses > "$tmp/thingclasses.json" || return 1
    call Integrations.GetThings > "$tmp/things.json" || return 1
    jq -r --arg gateway "$gateway" --slurpfile classes "$tmp/thingclasses.json" '
        ($classes[0].params.thingClasses[] | select(.name == "ubra") | .stateTypes[] | select(.name == "connected") | .id) as $id
        | .params.things[] | select(.id == $gateway) | .states[] | select(.stateTypeId == $id) | .value' "$tmp/things.json"
}

wait_for_wallboxes() {
    local count=$1 i boxes=()
    for ((i = 0; i < 150; i++)); do
        mapfile -t boxes < <(wallbox_list || true)
        [ "${#boxes[@]}" -ge "$count" ] && return 0
        sleep 0.2
    done
    die "only ${#boxes[@]} of $count wallbox things were set up"
}

printf '\nmeasure %s, %s, plugin file %s (%s), %s, %s CPUs, load %s\n\n' "$part" "$(date -u +%Y-%m-%dT%H:%MZ)" \
    "$plugins/libnymea_integrationpluginubra.so" "$(sha256sum "$plugins/libnymea_integrationpluginubra.so" | cut -c1-12)" \
    "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"

# ---------------------------------------------------------------------------------------------
if [ "$part" = hostile ]; then
    # A gzip body that inflates to 200 MB of spaces: about 200 KB on the wire.
    head -c 200000000 /dev/zero | tr '\0' ' ' | gzip -9 > "$tmp/bomb.gz"
    coproc HOSTILE { exec "$bin/ubra-hostile" --listen 127.0.0.1:0 --wallboxes 4 --gzip-bomb "$tmp/bomb.gz" 2>"$tmp/hostile.log"; }
    hostile_pid=$HOSTILE_PID
    pids+=("$hostile_pid")
    read -r -t 10 line <&"${HOSTILE[0]}" || die "ubra-hostile did not start: $(cat "$tmp/hostile.log")"
    backend=${line#listening on }
    read -r -t 10 line <&"${HOSTILE[0]}" || die "ubra-hostile did not start: $(cat "$tmp/hostile.log")"
    # sim_http speaks to the control port.
    sim_port=${line##*:}
    group=group-1
    session_secret

    say "starting nymead with the plugin file of $plugins"
    start_nymead
    ctl things >/dev/null 2>"$tmp/sign-in.log" || die "ubractl cannot sign in: $(cat "$tmp/sign-in.log")"
    add_gateway || die "$failure"
    wait_for_wallboxes 4
    hostile_stat() { sim_http GET /hostile/stats | jq -r ".$1"; }

    printf '%-16s %8s %8s %9s %16s %11s %12s %9s  %s\n' scenario seconds "CPU s" "peak MB" "stall ms (p99)" "answers" "written MB" deadline recovered
    for scenario in $scenarios; do
        sim_http POST /hostile/mode/normal >/dev/null
        sleep 4
        echo 5 > "/proc/$nymead_pid/clear_refs"
        cpu_before=$(cpu_ticks "$nymead_pid")
        hostile_before=$(hostile_stat hostile); bytes_before=$(hostile_stat bytes); resets_before=$(hostile_stat resets)
        log_before=$(wc -l < "$tmp/nymead.log")
        "$bin/ubra-rpcprobe" --port "$port" --seconds 100000 > "$tmp/probe.txt" 2>&1 &
        probe_pid=$!
        start=$(now_ms)
        say "$scenario"
        sim_http POST "/hostile/mode/$scenario" >/dev/null
        if [ "$scenario" = reset ]; then
            # One values request every 2 s, each reset: the time it takes, with room.
            limit=$(( $(now_ms) + (resets * 2200 + 60000) ))
            while [ $(( $(hostile_stat resets) - resets_before )) -lt "$resets" ] && [ "$(now_ms)" -lt "$limit" ]; do
                sleep 5
            done
        else
            sleep "$window"
        fi
        bytes_after=$(hostile_stat bytes)
        hostile_after=$(hostile_stat hostile)
        resets_after=$(hostile_stat resets)
        sim_http POST /hostile/mode/normal >/dev/null
        switched=$(now_ms)
        normal_before=$(hostile_stat normal)
        recovered=no
        while [ $(( $(now_ms) - switched )) -lt 40000 ]; do
            if [ $(( $(hostile_stat normal) - normal_before )) -ge 2 ] && [ "$(gateway_connected)" = true ]; then
                recovered="yes, $(awk -v ms=$(( $(now_ms) - switched )) 'BEGIN { printf "%.1f", ms / 1000 }') s"
                break
            fi
            sleep 0.5
        done
        kill -TERM "$probe_pid" 2>/dev/null || true
        wait "$probe_pid" 2>/dev/null || true
        cpu_after=$(cpu_ticks "$nymead_pid")
        answers=$((hostile_after - hostile_before))
        [ "$scenario" = reset ] && answers="$answers ($((resets_after - resets_before)) resets)"
        [ "$scenario" = normal ] && answers=-
        deadline=$(tail -n +$((log_before + 1)) "$tmp/nymead.log" | grep -c 'within the deadline' || true)
        printf '%-16s %8s %8s %9s %16s %11s %12s %9s  %s\n' "$scenario" \
            "$(awk -v ms=$(( $(now_ms) - start )) 'BEGIN { printf "%.0f", ms / 1000 }')" \
            "$(seconds_of $((cpu_after - cpu_before)))" "$(mb_of "$(status_kb "$nymead_pid" VmHWM)")" \
            "$(awk '{ printf "%s (%s)", $8, $6 }' "$tmp/probe.txt")" "$answers" \
            "$(awk -v b=$((bytes_after - bytes_before)) 'BEGIN { printf "%.1f", b / 1000000 }')" "$deadline" "$recovered"
    done
    printf '\nnymead wrote %s warning lines; resident memory now %s MB\n' "$(grep -c ' W | ' "$tmp/nymead.log" || true)" \
        "$(mb_of "$(status_kb "$nymead_pid" VmRSS)")"
    exit 0
fi

# ---------------------------------------------------------------------------------------------
# https
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/key.pem" -out "$tmp/cert.pem" -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1 || die "openssl could not make a certificate"
start_sim --wallboxes 32 --tls-cert "$tmp/cert.pem" --tls-key "$tmp/key.pem" --keep-alive 30
export UBRA_CA_FILE=$tmp/cert.pem
say "starting nymead with the plugin file of $plugins; backend $backend"
start_nymead
ctl things >/dev/null 2>"$tmp/sign-in.log" || die "ubractl cannot sign in: $(cat "$tmp/sign-in.log")"
add_gateway || die "$failure"
wait_for_wallboxes 32
sleep 10

# Connections accepted by a listener of this namespace so far.
passive_opens() { awk '$1 == "Tcp:" && $2 ~ /^[0-9]+$/ { print $7 }' /proc/net/snmp; }
[ "$(awk '$1 == "Tcp:" { print $7; exit }' /proc/net/snmp)" = PassiveOpens ] || die "/proc/net/snmp has no PassiveOpens where expected"
if [ "$actions" = 1 ]; then
    mapfile -t boxes < <(wallbox_list)
    # The connections that one ubractl call makes to nymead, to be taken off below.
    opens=$(passive_opens)
    IFS=$'\t' read -r thing _ _ current_action _ <<<"${boxes[0]}"
    wallbox_action "$thing" "$current_action" 10 >/dev/null
    per_call=$(( $(passive_opens) - opens ))
fi
calls=0
opens_before=$(passive_opens)
values_before=$(grep -c '/ubra/get_values/' "$tmp/sim.log" || true)
limits_before=$(grep -c '/ubra/set_limits/' "$tmp/sim.log" || true)
cpu_before=$(cpu_ticks "$nymead_pid")
start=$(now_ms)
while [ $(( $(now_ms) - start )) -lt $((window * 1000)) ]; do
    if [ "$actions" = 1 ]; then
        IFS=$'\t' read -r thing _ _ current_action _ <<<"${boxes[$((calls % ${#boxes[@]}))]}"
        wallbox_action "$thing" "$current_action" $(( calls % 2 ? 10 : 12 )) >/dev/null || die "an action failed"
        calls=$((calls + 1))
    fi
    sleep 2
done
cpu_after=$(cpu_ticks "$nymead_pid")
opens_after=$(passive_opens)
elapsed=$(( $(now_ms) - start ))
values_after=$(grep -c '/ubra/get_values/' "$tmp/sim.log" || true)
limits_after=$(grep -c '/ubra/set_limits/' "$tmp/sim.log" || true)
polls=$((values_after - values_before))
connections=$((opens_after - opens_before - calls * ${per_call:-0}))
[ "$polls" -gt 0 ] || die "no values request in the window"
printf '%-40s %s\n' "window" "$(awk -v ms="$elapsed" 'BEGIN { printf "%.1f s", ms / 1000 }')"
printf '%-40s %s\n' "values requests (polls)" "$polls"
printf '%-40s %s\n' "limits requests (actions)" "$((limits_after - limits_before)) ($calls)"
printf '%-40s %s\n' "nymead CPU" "$(seconds_of $((cpu_after - cpu_before))) s"
printf '%-40s %s\n' "nymead CPU per poll" "$(awk -v t=$((cpu_after - cpu_before)) -v hz="$clock_ticks" -v n="$polls" 'BEGIN { printf "%.1f ms", t * 1000 / hz / n }')"
printf '%-40s %s\n' "new connections (TLS handshakes)" "$connections"
printf '%-40s %s\n' "handshakes per poll" "$(awk -v c="$connections" -v n="$polls" 'BEGIN { printf "%.2f", c / n }')"
printf '%-40s %s\n' "nymead peak resident memory (VmHWM)" "$(mb_of "$(status_kb "$nymead_pid" VmHWM)") MB"
