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
gateway_class=ea7e1fa9-0b3c-4873-b145-3701a48511c4   # keep in sync with plugin/integrationpluginubra.json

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

umask 077
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ubra-demo.XXXXXX")
pids=()
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    # The terminal or a pipe may be gone already; that must not stop the cleanup half-way.
    trap '' PIPE
    printf '\n' || true
    say "stopping what the demo started" || true
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
    say "removed $tmp" || true
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One JSON-RPC request over the daemon's socket (bash's /dev/tcp, so that params that carry the
# group secret never show on a command line); prints the reply line with our id.
rpc() {
    local method=$1 params=$2 timeout=${3:-40} id=$RANDOM line
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    jq -cn --argjson id "$id" --arg method "$method" --argjson params "$params" \
        '{id: $id, method: $method, params: $params}' >&3
    while IFS= read -r -t "$timeout" line <&3; do
        if jq -e --argjson id "$id" '.id == $id' >/dev/null 2>&1 <<<"$line"; then
            printf '%s\n' "$line"
            break
        fi
    done
    exec 3>&-
}

call() { "$bin/integration-host" call --connect "127.0.0.1:$port" "$@"; }

# Waits until a file holds a line matching a pattern; prints the first match.
wait_for_line() {
    local file=$1 pattern=$2 seconds=$3 i
    for ((i = 0; i < seconds * 10; i++)); do
        grep -m1 -oE "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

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
    coproc SIM { exec "$bin/ubra-sim" --listen 127.0.0.1:0 --token-file "$tmp/token" \
                     --wallboxes "$wallboxes" --speed "$speed" 2>"$tmp/sim.log"; }
    pids+=("$SIM_PID")
    backend= group= secret=
    while IFS= read -r -t 15 line <&"${SIM[0]}"; do
        case "$line" in
            "listening on "*) backend=${line#listening on } ;;
            "group: "*) group=${line#group: } ;;
            "secret: "*) secret=${line#secret: } ;;
            "wallboxes: "*) break ;;
        esac
    done
    [ -n "$backend" ] && [ -n "$secret" ] || die "ubra-sim did not start: $(tail -n 3 "$tmp/sim.log")"
    say "ubra-sim listens on $backend (group $group)"
fi

say "starting integration-host daemon with a fresh data folder in $tmp"
mkdir "$tmp/data"
env -u UBRA_API_TOKEN UBRA_API_TOKEN_FILE="$tmp/token" UBRA_SECRET_KEY_FILE="$tmp/secret.key" \
    "$bin/integration-host" daemon --data "$tmp/data" --plugins "$plugins" --listen 127.0.0.1:0 \
    --debug Ubra 2>"$tmp/daemon.log" &
pids+=("$!")
port=$(wait_for_line "$tmp/daemon.log" 'Listening on 127\.0\.0\.1:[0-9]+' 15 | sed 's/.*://') \
    || die "the daemon did not start: $(tail -n 3 "$tmp/daemon.log")"
say "the daemon answers JSON-RPC on 127.0.0.1:$port"

say "discovering the gateway at $backend (group $group) through Integrations.DiscoverThings"
discovery=$(jq -Rc --arg class "$gateway_class" --arg url "$backend" --arg group "$group" \
    '{thingClassId: $class, discoveryParams: [{name: "backendUrl", value: $url},
      {name: "groupId", value: $group}, {name: "groupSecret", value: .}]}' <<<"$secret")
unset secret
reply=$(rpc Integrations.DiscoverThings "$discovery" 40)
unset discovery
descriptor=$(jq -r '.params.thingDescriptors[0].id // empty' <<<"$reply")
if [ -z "$descriptor" ]; then
    say "discovery failed: $(jq -r '.params.displayMessage // .error // "no answer"' <<<"$reply")"
    say "the plugin's warnings:"
    grep -E 'warning Ubra' "$tmp/daemon.log" | tail -n 5 >&2 || true
    exit 1
fi
say "adding the gateway through Integrations.AddThing"
reply=$(rpc Integrations.AddThing "{\"thingDescriptorId\": \"$descriptor\"}" 40)
[ "$(jq -r '.params.thingErrorCode' <<<"$reply")" = 0 ] || die "adding the gateway failed: $(jq -c '.params' <<<"$reply")"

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
        body='{"car": "arrive"}'
        exec 4<>"/dev/tcp/127.0.0.1/${backend##*:}"
        printf 'POST /sim/wallboxes/%s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
            "$id" "${#body}" "$body" >&4
        cat <&4 >/dev/null
        exec 4>&-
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
