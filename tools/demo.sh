#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./ubra demo: the plugin in the real daemon against the simulated backend (or a real one), with
# the live table of its wallboxes and a small scripted energy manager. Run through ./ubra, which
# installs what is missing and builds build/debug first.
#
# Secrets: the API token goes to the daemon (and the simulator) in a 0600 file of the demo's own
# temporary folder; the group secret only ever travels through a pipe and the JSON-RPC socket.
# Neither is put on a command line, printed or logged.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$top/build/debug/bin
plugins=$top/build/debug/plugins

wallboxes=4
url=
group=
drive=0
speed=20

say() { printf 'demo: %s\n' "$*"; }
die() { printf 'demo: %s\n' "$*" >&2; exit 1; }

usage() {
    cat <<USAGE
usage: ./ubra demo [--wallboxes N]             the simulated backend with N wallboxes (default 4)
       ./ubra demo --url URL --group ID [--drive]
                                               a real backend; the token comes from UBRA_API_TOKEN,
                                               the group secret from UBRA_GROUP_SECRET, or prompts
Against a real backend the demo only watches; --drive lets its scripted energy manager
set currents and switch charging on the real wallboxes.
USAGE
}

while [ $# -gt 0 ]; do
    case "$1" in
        --wallboxes) [ $# -ge 2 ] || die "--wallboxes needs a number"; wallboxes=$2; shift 2 ;;
        --url) [ $# -ge 2 ] || die "--url needs a value"; url=$2; shift 2 ;;
        --group) [ $# -ge 2 ] || die "--group needs a value"; group=$2; shift 2 ;;
        --drive) drive=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done
[[ $wallboxes =~ ^[0-9]+$ ]] && [ "$wallboxes" -ge 1 ] && [ "$wallboxes" -le 32 ] || die "--wallboxes takes 1 to 32"
if [ -n "$url$group" ]; then
    [ -n "$url" ] && [ -n "$group" ] || die "--url and --group go together"
    [[ $url =~ ^https?:// ]] || die "--url must start with http:// or https://"
    real=1
else
    real=0
    drive=1
fi
command -v jq >/dev/null || die "jq is missing; run the demo through ./ubra demo"
[ -x "$bin/integration-host" ] && [ -f "$plugins/libnymea_integrationpluginubra.so" ] || die "not built; run ./ubra demo"

. "$top/tools/session.sh"
session_begin demo
session_stopping() { printf '\n'; say "stopping what the demo started"; }
session_stopped() { say "removed $tmp"; }

printf '%s\n' "$(cat /proc/sys/kernel/random/uuid)" > "$tmp/token"
if [ "$real" = 1 ]; then
    token=${UBRA_API_TOKEN:-}
    if [ -z "$token" ]; then
        [ -t 0 ] || die "set UBRA_API_TOKEN (no terminal to ask for it)"
        read -rs -p "API token (input hidden): " token; printf '\n'
    fi
    secret=${UBRA_GROUP_SECRET:-}
    if [ -z "$secret" ]; then
        [ -t 0 ] || die "set UBRA_GROUP_SECRET (no terminal to ask for it)"
        read -rs -p "Group secret (input hidden): " secret; printf '\n'
    fi
    printf '%s\n' "$token" > "$tmp/token"
    unset token
    backend=$url
else
    say "starting ubra-sim: $wallboxes wallboxes, a generated token and secret, clock ${speed}x"
    start_sim --wallboxes "$wallboxes" --speed "$speed"
    say "ubra-sim listens on $backend (group $group)"
fi

say "starting integration-host daemon with a fresh data folder in $tmp"
start_daemon --debug Ubra
say "the daemon answers JSON-RPC on 127.0.0.1:$port"

say "discovering the gateway at $backend (group $group) and adding it through Integrations.DiscoverThings and AddThing"
if ! add_gateway; then
    say "$failure"
    say "the plugin's warnings:"
    grep -E 'warning Ubra' "$tmp/daemon.log" | tail -n 5 >&2 || true
    exit 1
fi

list_wallboxes() {
    call Integrations.GetThings | jq -r '.params.things[]
        | select(any(.params[]; .name == "infraID"))
        | [.id, (.params[] | select(.name == "infraID") | .value),
           (.params[] | select(.name == "maxAllowedCurrent") | .value)] | @tsv'
}
for ((i = 0; i < 100; i++)); do
    count=$(list_wallboxes | wc -l)
    [ "$count" -gt 0 ] && break
    sleep 0.1
done
say "the gateway created $count wallbox things"

if [ "$real" = 0 ]; then
    # Cars on every other wallbox right away, so that there is something to steer.
    for ((n = 1; n <= wallboxes; n += 2)); do
        id=$(printf 'WB-%04d' "$n")
        sim_http POST "/sim/wallboxes/$id" '{"car": "arrive"}' >/dev/null
    done
    say "cars arrive at every other wallbox"
fi

: > "$tmp/manager.log"
if [ "$drive" = 1 ]; then
    # The scripted energy manager: every 4 s one action on the next wallbox, in a cycle of
    # current limits and a switch off and on.
    (
        mapfile -t boxes < <(list_wallboxes)
        step=0
        while sleep 4; do
            IFS=$'\t' read -r thing infra max <<<"${boxes[step % ${#boxes[@]}]}"
            case $(((step / ${#boxes[@]}) % 5)) in
                0) name=maxChargingCurrent value=10 ;;
                1) name=maxChargingCurrent value=6 ;;
                2) name=power value=false ;;
                3) name=power value=true ;;
                4) name=maxChargingCurrent value=$max ;;
            esac
            params=$(jq -cn --arg thing "$thing" --arg name "$name" --argjson value "$value" \
                '{thingId: $thing, name: $name, params: [{name: $name, value: $value}]}')
            if call Integrations.ExecuteAction "$params" >/dev/null 2>&1; then
                result=ok
            else
                result=failed
            fi
            printf '%s  %s: %s = %s (%s)\n' "$(date +%T)" "$infra" "$name" "$value" "$result" >> "$tmp/manager.log"
            step=$((step + 1))
        done
    ) &
    pids+=("$!")
    manager="scripted energy manager: one action every 4 s"
else
    manager="no energy manager against a real backend (--drive lets the demo steer the real wallboxes)"
fi

# Keeps the table readable: after each redraw of the watch table, the energy manager's last
# actions and where things are go below it.
footer() {
    printf '\n%s\n' "$manager"
    tail -n 5 "$tmp/manager.log"
    if [ "$real" = 0 ]; then
        printf 'ubra-sim %s (clock %sx)  daemon 127.0.0.1:%s  logs %s  Ctrl-C stops everything\n' \
            "$backend" "$speed" "$port" "$tmp"
    else
        printf 'backend %s  daemon 127.0.0.1:%s  logs %s  Ctrl-C stops everything\n' "$backend" "$port" "$tmp"
    fi
}
show() {
    local line dirty=0 status
    while :; do
        if IFS= read -r -t 0.3 line; then
            printf '%s\n' "$line"
            dirty=1
        else
            status=$?
            [ "$status" -gt 128 ] || break
            [ -z "$line" ] || printf '%s' "$line"
            if [ "$dirty" = 1 ]; then
                footer
                dirty=0
            fi
        fi
    done
}

say "live table: integration-host watch --table"
sleep 1
"$bin/integration-host" watch --connect "127.0.0.1:$port" --table | show
