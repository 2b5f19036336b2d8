#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./ubra demo: the plugin in the real nymead against the simulated backend (or a real one), with
# the live table of its wallboxes (ubractl watch --table) and a small scripted energy manager.
# Run through ./ubra, which checks the arguments (tools/demo.sh --check-args ...), installs what
# is missing and builds build/debug first.
#
# nymead broadcasts when it starts, so the demo's body runs inside one launcher namespace with
# only loopback (tools/nymea-ns run): ubra-sim, nymead with its log database (InfluxDB) and the
# platform's energy experience, and ubractl all in it. A real backend is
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
# Real time: the plugin takes no meter step larger than a wallbox can deliver since its meter
# last moved, and a faster simulated clock would make every one of them such a step. The chargers
# report their meters once a minute, as real ones often do, so the meters move in steps.
speed=1
meter_interval=60

say() { printf 'demo: %s\n' "$*"; }
die() { printf 'demo: %s\n' "$*" >&2; exit 1; }
# A bad command line or setting: one line naming it, exit status 2.
bad() { printf 'demo: %s\n' "$*" >&2; exit 2; }

usage() {
    cat <<USAGE
usage: ./ubra demo [--wallboxes N]             the simulated backend with N wallboxes (1 to 32, default 4)
       ./ubra demo --url URL --group ID [--drive]
                                               a real backend; the API token comes from UBRA_API_TOKEN,
                                               the file named by UBRA_API_TOKEN_FILE, or a prompt, the
                                               group secret from UBRA_GROUP_SECRET or a prompt
Against a real backend the demo only watches; --drive lets its scripted energy manager
set currents and switch charging on the real wallboxes. Ctrl-C stops everything.
USAGE
}

# What is wrong with a backend API token, in words; nothing for a good one. The plugin takes
# exactly 36 characters in lower-case UUID form and drops white space around them.
token_form='^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
token_problem() {
    local token=$1
    token=${token#"${token%%[![:space:]]*}"}
    token=${token%"${token##*[![:space:]]}"}
    if [ -z "$token" ]; then
        echo "it is empty"
    elif [ "${#token}" -ne 36 ]; then
        echo "it has ${#token} characters, not 36"
    elif [[ ! $token =~ $token_form && ${token,,} =~ $token_form ]]; then
        echo "it has upper-case letters"
    elif [[ ! $token =~ $token_form ]]; then
        echo "it is not in UUID form"
    fi
}
token_rule="a token is 36 characters in lower-case UUID form (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)"

# The API token for a real backend from what the user set, checked: UBRA_API_TOKEN, else the
# file named by UBRA_API_TOKEN_FILE. Sets token (empty when neither is set: the demo asks);
# a bad one is refused with the name of what the user set and what is wrong with it.
token_from_environment() {
    token= token_source=
    if [ -n "${UBRA_API_TOKEN:-}" ]; then
        token=$UBRA_API_TOKEN token_source=UBRA_API_TOKEN
    elif [ -n "${UBRA_API_TOKEN_FILE:-}" ]; then
        [ -r "$UBRA_API_TOKEN_FILE" ] && [ -f "$UBRA_API_TOKEN_FILE" ] \
            || bad "cannot read the file $UBRA_API_TOKEN_FILE named by UBRA_API_TOKEN_FILE"
        IFS= read -r token <"$UBRA_API_TOKEN_FILE" || [ -n "$token" ] || token=
        token_source="the file $UBRA_API_TOKEN_FILE named by UBRA_API_TOKEN_FILE"
    else
        return 0
    fi
    local problem
    problem=$(token_problem "$token")
    [ -z "$problem" ] || bad "$token_source does not hold a backend API token: $problem; $token_rule"
}

parse_args() {
    local count_given=0 drive_given=0
    while [ $# -gt 0 ]; do
        case "$1" in
            --wallboxes) [ $# -ge 2 ] || bad "--wallboxes needs a number"; wallboxes=$2; count_given=1; shift 2 ;;
            --url) [ $# -ge 2 ] || bad "--url needs a value"; url=$2; shift 2 ;;
            --group) [ $# -ge 2 ] || bad "--group needs a value"; group=$2; shift 2 ;;
            --drive) drive=1; drive_given=1; shift ;;
            -h|--help) usage; exit 0 ;;
            *) bad "unknown option \"$1\" (./ubra demo --help)" ;;
        esac
    done
    [[ $wallboxes =~ ^[0-9]+$ ]] && [ "$wallboxes" -ge 1 ] && [ "$wallboxes" -le 32 ] || bad "--wallboxes takes 1 to 32, not \"$wallboxes\""
    if [ -n "$url$group" ]; then
        [ -n "$url" ] && [ -n "$group" ] || bad "--url and --group go together"
        [ "$count_given" = 0 ] || bad "--wallboxes is for the simulated backend; a real backend has the wallboxes of its group"
        [[ $url =~ ^(https?)://(\[[^]]*\]|[^/:@?#]+)(:([0-9]+))?([/?#].*)?$ ]] \
            || bad "--url takes http://HOST[:PORT][/PATH] or https://..., without a user or password"
        scheme=${BASH_REMATCH[1]}
        backend_host=${BASH_REMATCH[2]}
        backend_port=${BASH_REMATCH[4]:-}
        [ -n "$backend_port" ] || { [ "$scheme" = https ] && backend_port=443 || backend_port=80; }
        [ "$backend_port" -ge 1 ] && [ "$backend_port" -le 65535 ] || bad "--url has a bad port"
        [[ $backend_host != \[* ]] || bad "an IPv6 backend address is not supported by the demo; give its host name"
        token_from_environment
        real=1
    else
        [ "$drive_given" = 0 ] || bad "--drive goes with --url: the simulated backend is always driven"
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
session_stopping() {
    # Ctrl-C may stop the table half-way through a redraw: the lines below go below the footer,
    # from the cursor position saved before it.
    if [ -f "$tmp/footer-shown" ]; then
        printf '\e8\e[%dB' "$((footer_lines - 1))"
    fi
    printf '\n'
    say "stopping what the demo started"
}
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
    if [ -z "$token" ]; then
        [ -t 0 ] || die "set UBRA_API_TOKEN or UBRA_API_TOKEN_FILE (no terminal to ask for the token)"
        read -rs -p "API token (input hidden): " token; printf '\n'
        problem=$(token_problem "$token")
        [ -z "$problem" ] || die "what you typed is not a backend API token: $problem; $token_rule"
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
    start_sim --wallboxes "$wallboxes" --speed "$speed" --meter-interval "$meter_interval"
    say "ubra-sim listens on $backend (group $group)"
fi

say "starting InfluxDB, nymead's log database, on 127.0.0.1:8086 with its data in $tmp/influxdb"
start_influxdb
energy_view=0
if use_energy_view; then
    energy_view=1
    say "nymead loads the platform's energy experience: the wallboxes are consumers of its energy view"
    # The simulated site's grid meter, the energy view's root meter.
    [ "$real" = 1 ] || export NYMEA_PLUGINS_EXTRA_PATH=$build/sim-plugins
else
    say "the platform has no energy experience here; the demo runs without the energy view"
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

if [ "$real" = 0 ] && [ "$energy_view" = 1 ]; then
    if add_grid_meter "$build/sim-plugins"; then
        say "the site's grid meter (the simulator's, reading what its wallboxes draw) is thing $meter, the energy view's root meter"
    else
        say "no grid meter for the energy view: $failure"
    fi
fi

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

# The lines below the table: the energy manager's last actions and where things are. They are
# drawn after each frame of the table, which is kept short enough that both fit the terminal, so
# neither scrolls the other away; the last line has no line break, which would scroll.
footer_lines=7
footer() {
    local text
    # $(...) drops the last line break.
    text=$({
        printf '\n%s\n' "$manager"
        tail -n 3 "$tmp/manager.log"
        for ((i = $(wc -l <"$tmp/manager.log"); i < 3; i++)); do printf '\n'; done
        if [ "$real" = 0 ]; then
            printf 'ubra-sim %s (clock %sx)  nymead 127.0.0.1:%s\n' "$backend" "$speed" "$port"
        else
            printf 'backend %s  nymead 127.0.0.1:%s\n' "$backend" "$port"
        fi
        printf 'logs %s  Ctrl-C stops everything\n' "$tmp"
    } | cut -c "1-$width")
    printf '%s' "$text"
}

# Copies the table's frames to the terminal, each followed by the footer. A frame ends with the
# clear-to-the-end sequence (ESC [J), so the output is read in pieces up to each ESC. Between
# frames the footer is redrawn every second from the cursor position saved before it (ESC 7/8).
show() {
    local piece status escape=0 between=0
    while :; do
        status=0
        IFS= read -r -d $'\e' -t 1 piece || status=$?
        if [ "$status" = 1 ]; then
            [ "$escape" = 0 ] || printf '\e'
            printf '%s' "$piece"
            break
        fi
        if [ "$status" -gt 128 ] && [ -z "$piece" ]; then
            if [ "$between" = 1 ]; then
                printf '\e8\e[J'
                footer
            fi
            continue
        fi
        [ "$escape" = 0 ] || printf '\e'
        printf '%s' "$piece"
        # A whole piece ends at an ESC, which goes out with the next one; a partial piece (the
        # read timed out) had its ESC sent already.
        [ "$status" = 0 ] && escape=1 || escape=0
        between=0
        if [[ $piece == '[J'* ]]; then
            printf '\e7'
            footer
            between=1
            [ -f "$tmp/footer-shown" ] || : > "$tmp/footer-shown"
        fi
    done
}

# The table and the footer share the terminal; without one the table has no height limit. The
# size goes to ubractl alone: bash keeps its own LINES and COLUMNS at the terminal's size.
table_lines=
width=80
if size=$(stty size </dev/tty 2>/dev/null) && read -r rows width <<<"$size" && [ "$rows" -gt "$footer_lines" ]; then
    table_lines=$((rows - footer_lines + 1))
fi
table() {
    if [ -n "$table_lines" ]; then
        LINES=$table_lines COLUMNS=$width ctl watch --table | show
    else
        ctl watch --table | show
    fi
}

# The table until the energy manager asks for a restart of nymead: the limits it set (max, sw)
# must come back as they were, and the next refresh must not lift them.
restart_nymead() {
    table &
    local table=$!
    pids+=("$table")
    while [ ! -e "$tmp/restart" ]; do sleep 0.5; done
    printf 'restarting nymead: the limits the energy manager set hold\n' >> "$tmp/manager.log"
    stop_nymead
    wait "$table" 2>/dev/null || true
    mv "$tmp/nymead.log" "$tmp/nymead-before-restart.log"
    say "restarting nymead with the same data folder: the limits the energy manager set hold"
    start_nymead -d Ubra
    rm -f "$tmp/restart"
}

say "live table: ubractl watch --table"
sleep 1
[ "$real" = 1 ] || [ "$drive" = 0 ] || restart_nymead
table
