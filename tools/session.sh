# SPDX-License-Identifier: GPL-3.0-or-later
# What the demo and the benchmark share: a temporary folder that goes with everything started in
# it, the simulator and the daemon on 127.0.0.1 ports the system picks, JSON-RPC over the
# daemon's socket, and adding the gateway. Sourced, not run; the sourcing script defines say, die,
# bin and plugins.
#
# Secrets: the API token goes to both processes in a 0600 file of the session's folder; the group
# secret only travels through a pipe and the JSON-RPC socket, never on a command line.

# session_begin NAME: makes $tmp and arranges for the processes in $pids and $tmp to go at exit.
# Optional hooks: session_stopping (before the processes are stopped), session_stopped (after).
session_begin() {
    umask 077
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/ubra-$1.XXXXXX")
    pids=()
    trap session_cleanup EXIT
    trap 'exit 130' INT TERM
}

session_cleanup() {
    local status=$?
    trap - EXIT INT TERM
    # The terminal or a pipe may be gone already; that must not stop the cleanup half-way.
    trap '' PIPE
    if declare -F session_stopping >/dev/null; then session_stopping || true; fi
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
    if declare -F session_stopped >/dev/null; then session_stopped || true; fi
    exit "$status"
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

# start_sim [OPTION...]: ubra-sim with the session's token; sets backend, sim_port, sim_pid,
# group and secret from what it prints at start.
start_sim() {
    [ -f "$tmp/token" ] || printf '%s\n' "$(cat /proc/sys/kernel/random/uuid)" > "$tmp/token"
    coproc SIM { exec "$bin/ubra-sim" --listen 127.0.0.1:0 --token-file "$tmp/token" "$@" 2>"$tmp/sim.log"; }
    sim_pid=$SIM_PID
    pids+=("$sim_pid")
    backend= group= secret=
    local line
    while IFS= read -r -t 15 line <&"${SIM[0]}"; do
        case "$line" in
            "listening on "*) backend=${line#listening on } ;;
            "group: "*) group=${line#group: } ;;
            "secret: "*) secret=${line#secret: } ;;
            "wallboxes: "*) break ;;
        esac
    done
    [ -n "$backend" ] && [ -n "$secret" ] || die "ubra-sim did not start: $(tail -n 3 "$tmp/sim.log")"
    sim_port=${backend##*:}
}

# start_daemon [OPTION...]: integration-host daemon with a fresh data folder and the session's
# token and key files; sets port and daemon_pid.
start_daemon() {
    [ -f "$tmp/token" ] || printf '%s\n' "$(cat /proc/sys/kernel/random/uuid)" > "$tmp/token"
    mkdir "$tmp/data"
    env -u UBRA_API_TOKEN UBRA_API_TOKEN_FILE="$tmp/token" UBRA_SECRET_KEY_FILE="$tmp/secret.key" \
        "$bin/integration-host" daemon --data "$tmp/data" --plugins "$plugins" --listen 127.0.0.1:0 \
        "$@" 2>"$tmp/daemon.log" &
    daemon_pid=$!
    pids+=("$daemon_pid")
    port=$(wait_for_line "$tmp/daemon.log" 'Listening on 127\.0\.0\.1:[0-9]+' 15 | sed 's/.*://') \
        || die "the daemon did not start: $(tail -n 3 "$tmp/daemon.log")"
}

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

# add_gateway: discovers the gateway for $backend, $group and $secret and adds it. The secret is
# forgotten afterwards. On failure, returns 1 with the reason in $failure.
add_gateway() {
    local gateway_class discovery reply descriptor
    gateway_class=$(rpc Integrations.GetThingClasses '{}' | jq -r '.params.thingClasses[] | select(.name == "ubra") | .id')
    [ -n "$gateway_class" ] || { failure="the daemon did not load the plugin"; return 1; }
    discovery=$(jq -Rc --arg class "$gateway_class" --arg url "$backend" --arg group "$group" \
        '{thingClassId: $class, discoveryParams: [{name: "backendUrl", value: $url},
          {name: "groupId", value: $group}, {name: "groupSecret", value: .}]}' <<<"$secret")
    unset secret
    reply=$(rpc Integrations.DiscoverThings "$discovery" 40)
    descriptor=$(jq -r '.params.thingDescriptors[0].id // empty' <<<"$reply")
    if [ -z "$descriptor" ]; then
        failure="discovery failed: $(jq -r '.params.displayMessage // .error // "no answer"' <<<"$reply")"
        return 1
    fi
    reply=$(rpc Integrations.AddThing "{\"thingDescriptorId\": \"$descriptor\"}" 40)
    if [ "$(jq -r '.params.thingErrorCode' <<<"$reply")" != 0 ]; then
        failure="adding the gateway failed: $(jq -c '.params' <<<"$reply")"
        return 1
    fi
}
