#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./ubra demo: the plugin in the real nymead against the simulated backend (or a real one), with
# the live table of its wallboxes (ubractl watch --table) and a small scripted energy manager.
# Run through ./ubra, which checks the arguments (tools/demo.sh --check-args ...), installs what
# is missing and builds build/debug first.
#
# nymead broadcasts when it starts, so the demo's body runs inside one launcher namespace with
# only loopback (tools/nymea-ns run): ubra-sim, nymead and ubractl all in it. A real backend is
# reached through a relay: socat outside the namespace connects to the backend, and a socat inside
# listens on the backend's address there (the host name mapped to it in the namespace's own
# /etc/hosts), joined by a Unix socket in a private folder.
#
# Secrets: the API token goes to nymead (and the simulator) in a 0600 file of the demo's own
# temporary folder; the group secret to the simulator in another and to ubractl through a pipe.
# Neither is put on a command line, printed or logged.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${UBRA_DEMO_BUILD:-$top/build/debug}
bin=$build/bin
plugins=$build/plugins

wallboxes=4
url=
group=
drive=0
# Real time: the plugin takes no meter reading that rises faster than a wallbox can deliver,
# and a faster simulated clock would make every one of them such a reading.
speed=1

say() { printf 'demo: %s\n' "$*"; }
die() { printf 'demo: %s\n' "$*" >&2; exit 1; }

usage() {
    cat <<USAGE
usage: ./ubra demo [--wallboxes N]             the simulated backend with N wallboxes (1 to 32, default 4)
       ./ubra demo --url URL --group ID [--drive]
                                               a real backend; the token comes from UBRA_API_TOKEN,
                                               the group secret from UBRA_GROUP_SECRET, or prompts
Against a real backend the demo only watches; --drive lets its scripted energy manager
set currents and switch charging on the real wallboxes. Ctrl-C stops everything.
USAGE
}

parse_args() {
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
        [[ $url =~ ^(https?)://(\[[^]]*\]|[^/:@?#]+)(:([0-9]+))?([/?#].*)?$ ]] \
            || die "--url takes http://HOST[:PORT][/PATH] or https://..., without a user or password"
        scheme=${BASH_REMATCH[1]}
        backend_host=${BASH_REMATCH[2]}
        backend_port=${BASH_REMATCH[4]:-}
        [ -n "$backend_port" ] || { [ "$scheme" = https ] && backend_port=443 || backend_port=80; }
        [ "$backend_port" -ge 1 ] && [ "$backend_port" -le 65535 ] || die "--url has a bad port"
        [[ $backend_host != \[* ]] || die "an IPv6 backend address is not supported by the demo; give its host name"
        real=1
    else
        real=0
        drive=1
    fi
}

if [ "${1:-}" = --check-args ]; then
    shift
    parse_args "$@"
    exit 0
fi
parse_args "$@"
command -v jq >/dev/null || die "jq is missing; run the demo through ./ubra demo"
[ -x "$bin/ubractl" ] && [ -x "$bin/ubra-sim" ] && [ -f "$plugins/libnymea_integrationpluginubra.so" ] || die "not built; run ./ubra demo"
if [ "$real" = 1 ]; then
    command -v socat >/dev/null || die "a real backend is reached through socat, which is missing (apt-get install socat)"
fi

# ---------------------------------------------------------------------------------------------
# Outside the namespace: the real backend's side of the relay, then the demo's body inside it.
if [ "${UBRA_NETNS:-}" != 1 ]; then
    relay=
    if [ "$real" = 1 ]; then
        relay=$(mktemp -d "${TMPDIR:-/tmp}/ubra-relay.XXXXXX")
        chmod 700 "$relay"
        socat "UNIX-LISTEN:$relay/backend.sock,fork,mode=600" "TCP:$backend_host:$backend_port" 2>"$relay/socat.log" &
        relay_pid=$!
    fi
    # The body inside handles Ctrl-C and cleans up; this side waits for it, then goes. A handler,
    # not an ignored signal: that would be inherited, and the body could not trap it.
    trap ':' INT TERM
    # The launcher's unshare would take the whole namespace down at once on a hang-up (a closed
    # terminal or tmux window), before the body cleans up: a hang-up is ignored from here on, and
    # the body ends when its writes to the terminal fail.
    trap '' HUP
    status=0
    UBRA_DEMO_RELAY=${relay:+$relay/backend.sock} "$top/tools/nymea-ns" run "$0" "$@" || status=$?
    if [ -n "$relay" ]; then
        kill "$relay_pid" 2>/dev/null || true
        wait "$relay_pid" 2>/dev/null || true
        rm -rf "$relay"
    fi
    exit "$status"
fi

# ---------------------------------------------------------------------------------------------
# Inside the namespace.
. "$top/tools/session.sh"
session_begin demo
session_stopping() { printf '\n'; say "stopping what the demo started"; }
session_stopped() { say "removed $tmp"; }

# The backend's address inside the namespace, forwarded to the relay's socket.
relay_backend() {
    [ -S "${UBRA_DEMO_RELAY:-}" ] || die "the relay to the backend is missing"
    local listen=127.0.0.1
    if [[ $backend_host =~ ^[0-9]+(\.[0-9]+){3}$ ]]; then
        listen=$backend_host
        [[ $backend_host == 127.* ]] || ip addr add "$backend_host/32" dev lo
    else
        { printf '127.0.0.1 %s\n' "$backend_host"; cat /etc/hosts; } > "$tmp/hosts"
        mount --bind "$tmp/hosts" /etc/hosts
    fi
    socat "TCP-LISTEN:$backend_port,bind=$listen,fork,reuseaddr" "UNIX-CONNECT:$UBRA_DEMO_RELAY" 2>"$tmp/relay.log" &
    pids+=("$!")
    local i
    for ((i = 0; i < 50; i++)); do
        (exec 3<>"/dev/tcp/$listen/$backend_port") 2>/dev/null && return 0
        sleep 0.1
    done
    die "the relay to $backend_host:$backend_port did not start: $(tail -n 2 "$tmp/relay.log")"
}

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
    printf '%s\n' "$secret" > "$tmp/secret"
    unset token secret
    backend=$url
    relay_backend
    say "the backend $backend_host:$backend_port is relayed into the demo's network namespace"
else
    say "starting ubra-sim: $wallboxes wallboxes, a generated token and secret, clock ${speed}x"
    start_sim --wallboxes "$wallboxes" --speed "$speed"
    say "ubra-sim listens on $backend (group $group)"
fi

say "starting nymead with a fresh data folder in $tmp, in a network namespace with only loopback"
start_nymead -d Ubra
say "nymead answers JSON-RPC on 127.0.0.1:$port"
ctl things >/dev/null 2>"$tmp/sign-in.log" || die "ubractl cannot sign in: $(cat "$tmp/sign-in.log")"
say "ubractl created nymead's first user with a generated password; its token is in $tmp/config"

say "discovering the gateway at $backend (group $group) and adding it: ubractl add-gateway, the secret through a pipe"
if ! add_gateway; then
    say "$failure"
    say "the plugin's warnings:"
    grep -E ' W \| Ubra:' "$tmp/nymead.log" | tail -n 5 >&2 || true
    exit 1
fi
[ "$real" = 0 ] || rm -f "$tmp/secret"
say "the gateway is thing $gateway"

# The gateway creates its wallbox things one by one after its setup.
expected=$([ "$real" = 0 ] && echo "$wallboxes" || echo 1)
boxes=()
for ((i = 0; i < 100; i++)); do
    mapfile -t boxes < <(wallbox_list || echo "failed")
    [ "${boxes[0]:-}" != failed ] || die "cannot list the wallboxes: $(tail -n 2 "$tmp/things.json")"
    [ "${#boxes[@]}" -ge "$expected" ] && break
    sleep 0.2
done
[ "${#boxes[@]}" -gt 0 ] || die "the gateway created no wallbox things; see $tmp/nymead.log"
mapfile -t boxes < <(printf '%s\n' "${boxes[@]}" | sort -t $'\t' -k2,2)
say "the gateway created ${#boxes[@]} wallbox things"

# With two wallboxes or more, the energy manager leaves the last one alone: nothing limits it,
# so its car charges at the wallbox's maximum whatever happens to the others.
steered=${#boxes[@]}
[ "$steered" -lt 2 ] || steered=$((steered - 1))
untouched=
[ "$steered" = "${#boxes[@]}" ] || untouched=$(cut -f2 <<<"${boxes[-1]}")

if [ "$real" = 0 ]; then
    # Cars on every other wallbox right away, so that there is something to steer, and on the
    # one left alone.
    for ((n = 1; n <= wallboxes; n++)); do
        id=$(printf 'WB-%04d' "$n")
        [ $((n % 2)) = 1 ] || [ "$id" = "$untouched" ] || continue
        sim_http POST "/sim/wallboxes/$id" '{"car": "arrive"}' >/dev/null
    done
    say "cars arrive at every other wallbox${untouched:+ and at $untouched}"
fi

: > "$tmp/manager.log"
if [ "$drive" = 1 ]; then
    # The scripted energy manager: every 4 s one action on the next wallbox it steers, in a
    # cycle of current limits and a switch off and on. Once it has held every one of them at
    # 6 A and the last of those limits has gone out, with the simulator, it asks for nymead to
    # be restarted ($tmp/restart) and waits for that.
    (
        step=0
        restarted=$real
        while sleep 4; do
            [ ! -e "$tmp/restart" ] || continue
            if [ "$restarted" = 0 ] && [ "$step" = $((2 * steered)) ]; then
                restarted=1
                : > "$tmp/restart"
                continue
            fi
            IFS=$'\t' read -r thing infra max current_action power_action <<<"${boxes[step % steered]}"
            case $(((step / steered) % 5)) in
                0) name=maxChargingCurrent action=$current_action value=10 ;;
                1) name=maxChargingCurrent action=$current_action value=6 ;;
                2) name=power action=$power_action value=false ;;
                3) name=power action=$power_action value=true ;;
                4) name=maxChargingCurrent action=$current_action value=$max ;;
            esac
            if wallbox_action "$thing" "$action" "$value" >/dev/null 2>&1; then
                result=ok
            else
                result=failed
            fi
            printf '%s  %s: %s = %s (%s)\n' "$(date +%T)" "$infra" "$name" "$value" "$result" >> "$tmp/manager.log"
            step=$((step + 1))
        done
    ) &
    pids+=("$!")
    manager="scripted energy manager: one action every 4 s${untouched:+; $untouched is left alone and charges at its maximum}"
else
    manager="no energy manager against a real backend (--drive lets the demo steer the real wallboxes)"
fi

# Keeps the table readable: after each redraw of the watch table, the energy manager's last
# actions and where things are go below it.
footer() {
    printf '\n%s\n' "$manager"
    tail -n 5 "$tmp/manager.log"
    if [ "$real" = 0 ]; then
        printf 'ubra-sim %s (clock %sx)  nymead 127.0.0.1:%s\nlogs %s  Ctrl-C stops everything\n' \
            "$backend" "$speed" "$port" "$tmp"
    else
        printf 'backend %s  nymead 127.0.0.1:%s\nlogs %s  Ctrl-C stops everything\n' "$backend" "$port" "$tmp"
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

# The table until the energy manager asks for a restart of nymead: the limits it set (max, sw)
# must come back as they were, and the next refresh must not lift them.
restart_nymead() {
    ctl watch --table | show &
    local table=$!
    pids+=("$table")
    while [ ! -e "$tmp/restart" ]; do sleep 0.5; done
    printf 'restarting nymead: the limits the energy manager set hold\n' >> "$tmp/manager.log"
    stop_process "$nymead_pid"
    wait "$table" 2>/dev/null || true
    mv "$tmp/nymead.log" "$tmp/nymead-before-restart.log"
    say "restarting nymead with the same data folder: the limits the energy manager set hold"
    start_nymead -d Ubra
    rm -f "$tmp/restart"
}

say "live table: ubractl watch --table"
sleep 1
[ "$real" = 1 ] || [ "$drive" = 0 ] || restart_nymead
ctl watch --table | show
