# SPDX-License-Identifier: GPL-3.0-or-later
# What the demo, the development shell and the benchmark share: a temporary folder that goes with
# everything started in it, the simulator, nymead and its log database on 127.0.0.1, requests
# through ubractl, and adding the gateway.
# Sourced, not run, inside the launcher's namespace (tools/nymea-ns run), which alone may start
# nymead; the sourcing script defines say, die, top (the source tree), bin (ubra-sim, ubractl)
# and plugins.
#
# Secrets: the API token goes to both processes in a 0600 file of the session's folder, the group
# secret to the simulator in another (--secret-file) and to ubractl through a pipe; ubractl keeps
# nymead's token in the session's folder. None is put on a command line, printed or logged.

# session_begin NAME: makes $tmp and arranges for the processes in $pids and $tmp to go at exit.
# Optional hooks: session_stopping (before the processes are stopped), session_stopped (after).
session_begin() {
    umask 077
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/ubra-$1.XXXXXX")
    pids=()
    trap session_cleanup EXIT
    trap 'exit 130' INT TERM
    # A closed terminal or tmux window as well.
    trap 'exit 129' HUP
}

session_cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    # The terminal or a pipe may be gone already; that must not stop the cleanup half-way.
    trap '' PIPE
    if declare -F session_stopping >/dev/null; then session_stopping || true; fi
    stop_started
    rm -rf "$tmp"
    if declare -F session_stopped >/dev/null; then session_stopped || true; fi
    exit "$status"
}

# stop_started: ends what the session started, nymead first, while its log database still takes
# what it writes when it stops.
stop_started() {
    stop_nymead
    local pid
    for pid in ${pids[@]+"${pids[@]}"}; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in ${pids[@]+"${pids[@]}"}; do
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}

# Whether a process runs (a child that ended is a zombie until it is waited for).
running() {
    local state
    state=$(sed -E 's/^.*\) (.).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# stop_nymead: ends the session's nymead, if it runs. nymead ends its core inside its SIGTERM
# handler, and a signal that lands in the middle of an event can deadlock it (seen: a state
# cache write holding QSettings' lock when the handler wrote the states again), so the signal
# goes while its main thread waits for events, and SIGKILL after 30 s.
stop_nymead() {
    local pid=${nymead_pid:-} i
    [ -n "$pid" ] && running "$pid" || return 0
    for ((i = 0; i < 30; i++)); do
        [[ $(cat "/proc/$pid/wchan" 2>/dev/null) == *poll* ]] && break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 300; i++)); do
        running "$pid" || break
        sleep 0.1
    done
    if running "$pid"; then
        printf 'nymead did not end within 30 s of SIGTERM; killing it\n' >&2
        kill -9 "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

# Waits until a file holds a line matching a pattern; prints the first match.
wait_for_line() {
    local file=$1 pattern=$2 seconds=$3 i
    for ((i = 0; i < seconds * 10; i++)); do
        grep -m1 -oE "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# The session's API token and group secret, generated once.
session_token() {
    [ -f "$tmp/token" ] || cat /proc/sys/kernel/random/uuid > "$tmp/token"
}
session_secret() {
    [ -f "$tmp/secret" ] || { printf 'demo-'; head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n'; printf '\n'; } > "$tmp/secret"
}

# start_sim [OPTION...]: ubra-sim with the session's token and secret files; sets backend,
# sim_port, sim_pid and group from what it prints at start.
start_sim() {
    session_token
    session_secret
    coproc SIM { exec "$bin/ubra-sim" --listen 127.0.0.1:0 --token-file "$tmp/token" --secret-file "$tmp/secret" "$@" 2>"$tmp/sim.log"; }
    sim_pid=$SIM_PID
    pids+=("$sim_pid")
    backend= group=
    local line
    while IFS= read -r -t 15 line <&"${SIM[0]}"; do
        case "$line" in
            "listening on "*) backend=${line#listening on } ;;
            "group: "*) group=${line#group: } ;;
            "wallboxes: "*) break ;;
        esac
    done
    [ -n "$backend" ] && [ -n "$group" ] || die "ubra-sim did not start: $(tail -n 3 "$tmp/sim.log")"
    sim_port=${backend##*:}
}

# start_influxdb: nymead's log database (tools/influxdb) on 127.0.0.1:8086 of the session's
# namespace, its data in $tmp/influxdb; before start_nymead, whose log engine connects to it at
# its start. Sets influxdb_pid; its output goes to $tmp/influxdb.out, its log to
# $tmp/influxdb/influxd.log.
start_influxdb() {
    mkdir -p "$tmp/influxdb"
    "$top/tools/influxdb" "$tmp/influxdb" >"$tmp/influxdb.out" 2>&1 &
    influxdb_pid=$!
    pids+=("$influxdb_pid")
    wait_for_line "$tmp/influxdb.out" '^influxdb: ready' 30 >/dev/null \
        || die "InfluxDB did not start: $(tail -n 3 "$tmp/influxdb.out")"
}

# use_energy_view: the next start_nymead loads the platform's energy experience (built with the
# platform by tools/platform.sh, or installed with it), which shows the wallboxes as consumers in
# the "Energy" JSON-RPC namespace and keeps their power logs. Returns 1 when the platform has none.
use_energy_view() {
    local dir
    dir=$(eval "$("$top/tools/platform.sh" env)"; pkg-config --variable=libdir nymea)/nymea/experiences
    [ -f "$dir/libnymea_experiencepluginenergy.so" ] || return 1
    export NYMEA_EXPERIENCE_PLUGINS_PATH=$dir
}

# start_nymead [NYMEAD-ARG...]: nymead through the launcher with a fresh data folder, the
# session's token, a key file for the plugin and the build's plugin folder; JSON-RPC on
# 127.0.0.1:$port (UBRA_NYMEAD_PORT, default 2222: the namespace is the session's own). Sets port
# and nymead_pid; its output goes to $tmp/nymead.log, without nymead's colour codes.
start_nymead() {
    session_token
    port=${UBRA_NYMEAD_PORT:-2222}
    mkdir -p "$tmp/nymead"
    env -u UBRA_API_TOKEN UBRA_API_TOKEN_FILE="$tmp/token" UBRA_SECRET_KEY_FILE="$tmp/secret.key" \
        "$top/tools/nymea-ns" nymead --data "$tmp/nymead" --port "$port" --plugins "$plugins" -- --no-colors "$@" \
        >"$tmp/nymead.log" 2>&1 &
    nymead_pid=$!
    pids+=("$nymead_pid")
    local i
    for ((i = 0; i < 300; i++)); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
        kill -0 "$nymead_pid" 2>/dev/null || break
        sleep 0.1
    done
    die "nymead did not start: $(tail -n 3 "$tmp/nymead.log")"
}

# ubractl for the session's nymead; its token lives in the session's folder. The first call
# creates nymead's first user with a generated password (start_nymead's nymead has none), not
# with the credentials that the caller may keep in UBRACTL_USER and UBRACTL_PASSWORD.
ctl() {
    env -u UBRACTL_USER -u UBRACTL_PASSWORD XDG_CONFIG_HOME="$tmp/config" "$bin/ubractl" --connect "127.0.0.1:$port" "$@"
}

# call METHOD [JSON]: one JSON-RPC request; prints the reply, fails on an error reply.
call() { ctl call "$@"; }

# sim_http METHOD PATH [BODY]: the simulator's admin API; prints the answer's body. The simulator
# closes every connection after its answer, so reading to the end is reading one answer.
sim_http() {
    local method=$1 path=$2 body=${3:-} fd
    exec {fd}<>"/dev/tcp/127.0.0.1/$sim_port"
    printf '%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
        "$method" "$path" "${#body}" "$body" >&"$fd"
    sed '1,/^\r$/d' <&"$fd"
    exec {fd}>&-
}

# add_gateway: discovers and adds the gateway for $backend and $group, the group secret piped
# from $tmp/secret into ubractl. Sets gateway (its thing id); on failure returns 1 with the
# reason in $failure.
add_gateway() {
    local out
    if out=$(cat "$tmp/secret" | ctl add-gateway --url "$backend" --group "$group" 2>"$tmp/add-gateway.log"); then
        gateway=$out
    else
        failure=$(sed 's/^ubractl: //' "$tmp/add-gateway.log")
        return 1
    fi
}

# add_grid_meter DIR: the simulated site's grid meter, the simulator's nymead plugin in DIR
# (sim/gridmeter, built into <build>/sim-plugins), as a thing that reads the simulator at
# $backend; the energy view takes it as its root meter. nymead must have been started with DIR
# in NYMEA_PLUGINS_EXTRA_PATH. Sets meter (its thing id).
add_grid_meter() {
    local class param reply
    class=$(call Integrations.GetThingClasses | jq -r '.params.thingClasses[] | select(.name == "gridMeter") | .id') || return 1
    [ -n "$class" ] || { failure="nymead has no grid meter class (is $1 on its plugin path?)"; return 1; }
    param=$(call Integrations.GetThingClasses "{\"thingClassIds\": [\"$class\"]}" \
        | jq -r '.params.thingClasses[0].paramTypes[] | select(.name == "simulatorUrl") | .id') || return 1
    reply=$(call Integrations.AddThing "$(jq -cn --arg class "$class" --arg param "$param" --arg url "$backend" \
        '{thingClassId: $class, name: "Grid meter", thingParams: [{paramTypeId: $param, value: $url}]}')") || return 1
    meter=$(jq -r '.params.thingId // empty' <<<"$reply")
    [ -n "$meter" ] || { failure="the grid meter could not be added: $reply"; return 1; }
}

# wallbox_list: one line per wallbox thing, tab-separated: thing id, infrastructure id, the
# maximum current param, and the action type ids of maxChargingCurrent and power.
wallbox_list() {
    # The classes do not change while nymead runs; both replies are too large for an argument.
    [ -s "$tmp/thingclasses.json" ] || call Integrations.GetThingClasses > "$tmp/thingclasses.json" || return 1
    call Integrations.GetThings > "$tmp/things.json" || return 1
    jq -r --slurpfile classes "$tmp/thingclasses.json" '
        ($classes[0].params.thingClasses | map({key: .id, value: .}) | from_entries) as $byId
        | .params.things[]
        | $byId[.thingClassId] as $class
        | select($class.name | test("^wallbox[0-9]+$"))
        | (.params | map({key: .paramTypeId, value: .value}) | from_entries) as $values
        | [.id,
           ($class.paramTypes[] | select(.name == "infraID") | $values[.id]),
           ($class.paramTypes[] | select(.name == "maxAllowedCurrent") | $values[.id]),
           ($class.actionTypes[] | select(.name == "maxChargingCurrent") | .id),
           ($class.actionTypes[] | select(.name == "power") | .id)]
        | @tsv' "$tmp/things.json"
}

# wallbox_action THING ACTION-TYPE VALUE: one action; the action's one param has the action
# type's id, as for every state-writing action of the platform.
wallbox_action() {
    call Integrations.ExecuteAction "$(jq -cn --arg thing "$1" --arg type "$2" --argjson value "$3" \
        '{thingId: $thing, actionTypeId: $type, params: [{paramTypeId: $type, value: $value}]}')"
}

# What the bench and measure-backend read of a process: a time stamp in milliseconds, its utime +
# stime in clock ticks (all threads), and a field of /proc/PID/status in kB (VmRSS, VmHWM).
now_ms() { date +%s%3N; }
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
clock_ticks=$(getconf CLK_TCK)
status_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
