#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./ubra bench: how close the plugin comes to the least work its job needs, and what the platform
# around it costs. Run through ./ubra, which installs what is missing and builds build/bench
# (RelWithDebInfo, UBRA_BENCH=ON) first. Everything runs in one launcher namespace with only
# loopback (tools/nymea-ns run), since nymead and the in-process core broadcast.
#
#   1. As a site runs it, nymead with its log database (tools/influxdb): nymead alone, with the
#      plugin loaded and no thing, for a short while: the platform's idle cost. Then ubra-sim
#      with 32 wallboxes and the gateway added: for at least 60 s and 50 actions, nymead's CPU
#      share of one core (utime + stime of /proc/<pid>/stat), its peak resident memory (VmHWM)
#      and how much it grew, InfluxDB's own CPU share and memory, and the latency from an
#      action's JSON-RPC reply to the simulator's /sim/state showing the limit.
#   2. The same on a fresh nymead without a database (its log engine then keeps what it cannot
#      write), then that window again with the logging of every logged state switched off
#      through Integrations.SetStateLogging: the differences are what the database and nymead's
#      log engine cost.
#   3. ubra-bench (Google Benchmark): the plugin's reply handling and poll tick beside their
#      floors, in alternating pairs; the ratios' medians and spread. Then ubra-bench under
#      callgrind: the instructions of the same mapping and tick per size, for their growth with
#      the wallbox count.
#   4. One table; the exit status is 1 when a goal is missed.
#
# Secrets: the API token goes to nymead and the simulator in a 0600 file of the run's own
# temporary folder, the group secret to the simulator in another and to ubractl through a pipe;
# none is put on a command line, printed or logged. The folder goes when the run ends, also the
# in-process core's (TMPDIR points into it).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${UBRA_BENCH_BUILD:-$top/build/bench}
bin=$build/bin
plugins=$build/plugins

wallboxes=32
window=60          # seconds of each whole-process window, at least
min_actions=50     # in each window
idle_window=10     # seconds of nymead without things
pairs=30           # of each ubra-bench floor and figure
pair_time=0.2      # seconds
instruction_count=20   # replies and ticks per size whose instructions callgrind counts

# Goals.
goal_own_ratio=1.5          # the plugin's mapping / (parse floor + the same state writes through libnymea), 32 wallboxes
goal_growth=1.25            # cost at 32 wallboxes / linear extrapolation from 1 and 8
goal_plugin_share=0.5       # percent of one core: the plugin's own work per 2 s poll
goal_latency_max_ms=2200    # the 2 s tick plus a little

say() { printf 'bench: %s\n' "$*" >&2; }
die() { printf 'bench: %s\n' "$*" >&2; exit 2; }

usage() {
    cat <<USAGE
usage: ./ubra bench [--window SECONDS] [--actions N] [--pairs N]
  --window SECONDS   length of each whole-process window (default 60, at least 60 for the record)
  --actions N        actions sent in each window (default and minimum for the record: 50)
  --pairs N          floor and figure pairs of each in-process benchmark (default 30)
USAGE
}

# ./ubra checks the arguments with --check-args before it builds anything.
check_only=0
if [ "${1:-}" = --check-args ]; then
    check_only=1
    shift
fi
args=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
        --window) [ $# -ge 2 ] || die "--window needs a number"; window=$2; shift 2 ;;
        --actions) [ $# -ge 2 ] || die "--actions needs a number"; min_actions=$2; shift 2 ;;
        --pairs) [ $# -ge 2 ] || die "--pairs needs a number"; pairs=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) die "unknown option \"$1\" (./ubra bench --help)" ;;
    esac
done
[[ $window =~ ^[0-9]+$ ]] && [ "$window" -ge 5 ] || die "--window takes a number of seconds, 5 or more"
[[ $min_actions =~ ^[0-9]+$ ]] && [ "$min_actions" -ge 1 ] || die "--actions takes a positive number"
[[ $pairs =~ ^[0-9]+$ ]] && [ "$pairs" -ge 3 ] || die "--pairs takes a number, 3 or more"
[ "$check_only" = 0 ] || exit 0
command -v jq >/dev/null || die "jq is missing; run the benchmarks through ./ubra bench"
command -v valgrind >/dev/null || die "valgrind is missing; run the benchmarks through ./ubra bench"
for f in "$bin/ubractl" "$bin/ubra-sim" "$bin/ubra-bench" "$plugins/libnymea_integrationpluginubra.so"; do
    [ -e "$f" ] || die "$f is not built; run ./ubra bench"
done

if [ "${UBRA_NETNS:-}" != 1 ]; then
    exec "$top/tools/nymea-ns" run "$0" ${args[@]+"${args[@]}"}
fi

# ---------------------------------------------------------------------------------------------
# Inside the namespace.
eval "$("$top/tools/platform.sh" env)"
. "$top/tools/session.sh"
session_begin bench

# Percent of one core from clock ticks over milliseconds.
share_of() { awk -v t="$1" -v hz="$clock_ticks" -v ms="$2" 'BEGIN { printf "%.3f", t * 100000 / hz / ms }'; }

# start_site LABEL: nymead (no debug lines) with a fresh data folder, its cost without things for
# idle_window s (R[LABEL.idle_share], R[LABEL.idle_rss_kb]), then ubra-sim with $wallboxes
# wallboxes, the gateway and a car at every wallbox.
start_site() {
    local label=$1
    say "$label: starting nymead (no debug lines) with the plugin file of $plugins"
    start_nymead
    [ "$(cat "/proc/$nymead_pid/comm")" = nymead ] || die "process $nymead_pid is not nymead"
    ctl things >/dev/null 2>"$tmp/sign-in.log" || die "ubractl cannot sign in: $(cat "$tmp/sign-in.log")"

    say "$label: nymead without things for ${idle_window} s"
    sleep 2
    local idle_cpu idle_start
    idle_cpu=$(cpu_ticks "$nymead_pid"); idle_start=$(now_ms)
    sleep "$idle_window"
    R[$label.idle_share]=$(share_of $(( $(cpu_ticks "$nymead_pid") - idle_cpu )) $(( $(now_ms) - idle_start )))
    R[$label.idle_rss_kb]=$(status_kb "$nymead_pid" VmRSS)

    # A fresh nymead starts every wallbox at its maximum current: the actions start again at 10 A.
    last_value=()
    say "$label: starting ubra-sim with $wallboxes wallboxes and adding the gateway"
    start_sim --wallboxes "$wallboxes"
    add_gateway || die "$failure"
    boxes=()
    for ((i = 0; i < 150; i++)); do
        mapfile -t boxes < <(wallbox_list || true)
        [ "${#boxes[@]}" -ge "$wallboxes" ] && break
        sleep 0.2
    done
    [ "${#boxes[@]}" -ge "$wallboxes" ] || die "only ${#boxes[@]} of $wallboxes wallbox things were set up"
    # Cars at every wallbox, so that every poll moves the meters, currents and power, as the
    # in-process benchmarks do.
    for ((n = 1; n <= wallboxes; n++)); do
        sim_http POST "/sim/wallboxes/$(printf 'WB-%04d' "$n")" '{"car": "arrive"}' >/dev/null
    done
    # Let the start (setups, first polls, things.conf) settle before measuring.
    sleep 5
}

# stop_site LABEL: ends what start_site (and start_influxdb) started; nymead's warnings go to
# R[LABEL.warnings] and, the most frequent ones without their varying details (ids, values), to
# $tmp/warnings-LABEL.txt. The next start_site begins with nothing of it.
stop_site() {
    local label=$1
    R[$label.warnings]=$(grep -c ' W | ' "$tmp/nymead.log" || true)
    grep ' W | ' "$tmp/nymead.log" | sed -E 's/\x1b\[[0-9;]*m//g; s/^.* W \| //; s/[0-9a-f]{8}-[0-9a-f-]{27}/<id>/g; s/[0-9]+(\.[0-9]+)?/<n>/g' \
        | sort | uniq -c | sort -rn | head -n 3 > "$tmp/warnings-$label.txt" || true
    stop_started
    nymead_pid= influxd_pid=
    rm -rf "$tmp/nymead" "$tmp/config" "$tmp/thingclasses.json" "$tmp/influxdb"
}

declare -A R
influxd_pid=

# Every limit the simulator receives, seen by polling its state every 100 ms (a wallbox gets at
# most one limit per 2 s tick, so none is missed): "id <tab> count <tab> received <tab> value".
poll_limits() {
    while :; do
        sim_http GET /sim/state | jq -r '.wallboxes | to_entries[] | select(.value.limit != null)
            | [.key, .value.limits_received, .value.limit.received, .value.limit.value] | @tsv' \
            >> "$1" 2>/dev/null || true
        sleep 0.1
    done
}

to_ms_jq='def ms: sub("\\.(?<f>[0-9]{3})Z$"; "Z\(.f)") | (.[0:20] | fromdateiso8601) * 1000 + (.[20:23] | tonumber);'

declare -A last_value

# measure LABEL: one whole-process window; its figures go to R[LABEL.*].
measure() {
    local label=$1 limits="$tmp/limits-$1.tsv" actions="$tmp/actions-$1.tsv"
    : > "$limits"; : > "$actions"
    poll_limits "$limits" &
    local poller=$!
    pids+=("$poller")
    say "$label: measuring for at least ${window} s with at least $min_actions actions"
    local values_before cpu_before rss_before start elapsed count=0 failed=0 pause n value sent
    values_before=$(sim_http GET /sim/state | jq '.requests.by_endpoint.get_values.total')
    cpu_before=$(cpu_ticks "$nymead_pid")
    rss_before=$(status_kb "$nymead_pid" VmRSS)
    local db_cpu_before=0
    [ -z "$influxd_pid" ] || db_cpu_before=$(cpu_ticks "$influxd_pid")
    start=$(now_ms)
    while :; do
        elapsed=$(( $(now_ms) - start ))
        [ "$elapsed" -ge $((window * 1000)) ] && [ "$count" -ge "$min_actions" ] && break
        [ "$elapsed" -ge $((window * 3000)) ] && break
        # One action every 0.5 to 1.3 s, at a random point of the 2 s tick, on the next wallbox
        # in turn, always to a new current (10 and 12 A fit every wallbox of the simulator).
        pause=$((500 + RANDOM % 800))
        sleep "$((pause / 1000)).$(printf %03d $((pause % 1000)))"
        n=$((count % wallboxes))
        IFS=$'\t' read -r thing infra _ current_action _ <<<"${boxes[$n]}"
        value=$(( ${last_value[$n]:-0} == 10 ? 12 : 10 ))
        last_value[$n]=$value
        sent=$(now_ms)
        if wallbox_action "$thing" "$current_action" "$value" > "$tmp/action.json" 2>&1; then
            printf '%s\t%s\t%s\t%s\n' "$infra" "$value" "$sent" "$(now_ms)" >> "$actions"
        else
            failed=$((failed + 1))
            say "an action failed: $(head -c 300 "$tmp/action.json")"
        fi
        count=$((count + 1))
    done
    # The last action's limit goes out with the next tick.
    sleep 3
    local end cpu_after values_after
    end=$(now_ms)
    cpu_after=$(cpu_ticks "$nymead_pid")
    values_after=$(sim_http GET /sim/state | jq '.requests.by_endpoint.get_values.total')
    kill "$poller" 2>/dev/null || true
    wait "$poller" 2>/dev/null || true

    # Latency of each action: from its reply to the first receipt of its value for its wallbox
    # that came after it was sent. Milliseconds; 0 for a limit that the simulator had before the
    # reply reached the benchmark (ubractl takes about 0.1 s to start, sign in and return, while
    # a tick may send the limit at once), -1 when none came.
    local latencies
    jq -Rn --rawfile actions "$actions" "$to_ms_jq"'
        [inputs | split("\t") | {id: .[0], count: .[1], at: (.[2] | ms), value: (.[3] | tonumber)}]
        | unique_by([.id, .count]) as $receipts
        | [$actions | split("\n")[] | select(length > 0) | split("\t")
           | {id: .[0], value: (.[1] | tonumber), sent: (.[2] | tonumber), reply: (.[3] | tonumber)}
           | . as $a
           | ([$receipts[] | select(.id == $a.id and .value == $a.value and .at >= $a.sent - 5) | .at] | min) as $at
           | . + {latency: (if $at == null then -1 else ([$at - $a.reply, 0] | max) end)}]' < "$limits" > "$tmp/latencies-$label.json"
    latencies=$(jq '[.[].latency]' "$tmp/latencies-$label.json")
    # An action whose limit never showed is named, with when it was sent (UTC).
    R[$label.missing_names]=$(jq -r '.[] | select(.latency < 0)
        | "\(.id) maxChargingCurrent = \(.value), sent \(.sent / 1000 | strftime("%H:%M:%S")).\(.sent % 1000 | tostring | "00\(.)" | .[-3:])Z, answered after \(.reply - .sent) ms"' \
        "$tmp/latencies-$label.json")
    R[$label.wall_ms]=$((end - start))
    R[$label.ticks]=$((values_after - values_before))
    R[$label.cpu_ticks]=$((cpu_after - cpu_before))
    R[$label.share]=$(share_of $((cpu_after - cpu_before)) $((end - start)))
    R[$label.rss_growth_kb]=$(( $(status_kb "$nymead_pid" VmRSS) - rss_before ))
    R[$label.hwm_kb]=$(status_kb "$nymead_pid" VmHWM)
    R[$label.actions]=$count
    R[$label.failed]=$failed
    R[$label.measured]=$(jq '[.[] | select(. >= 0)] | length' <<<"$latencies")
    R[$label.missing]=$(jq '[.[] | select(. < 0)] | length' <<<"$latencies")
    R[$label.latency_median]=$(jq '[.[] | select(. >= 0)] | sort | if length == 0 then -1 else .[(length / 2 | floor)] end' <<<"$latencies")
    R[$label.latency_max]=$(jq '[.[] | select(. >= 0)] | max // -1' <<<"$latencies")
    if [ -n "$influxd_pid" ]; then
        R[$label.db_share]=$(share_of $(( $(cpu_ticks "$influxd_pid") - db_cpu_before )) $((end - start)))
        R[$label.db_rss_kb]=$(status_kb "$influxd_pid" VmRSS)
    fi
}

# ---------------------------------------------------------------------------------------------
# 1. As a site runs it: nymead with its log database.
start_influxdb
influxd_pid=$(pgrep -P "$influxdb_pid" -x influxd) || die "no influxd under tools/influxdb"
start_site database
measure database
stop_site database

# ---------------------------------------------------------------------------------------------
# 2. Without the database, as is and with the states' logging off.
start_site logged
measure logged
call Integrations.GetThings > "$tmp/things.json"
mapfile -t logged < <(jq -r '.params.things[] | .id as $thing | (.loggedStateTypeIds // [])[] | [$thing, .] | @tsv' "$tmp/things.json")
say "switching off the logging of ${#logged[@]} states (Integrations.SetStateLogging)"
for entry in "${logged[@]}"; do
    IFS=$'\t' read -r thing state <<<"$entry"
    reply=$(call Integrations.SetStateLogging "{\"thingId\": \"$thing\", \"stateTypeId\": \"$state\", \"enabled\": false}") \
        || die "Integrations.SetStateLogging failed: $reply"
    [ "$(jq -r '.params.thingError' <<<"$reply")" = ThingErrorNoError ] || die "Integrations.SetStateLogging: $reply"
done
sleep 3
measure unlogged
stop_site logged

# ---------------------------------------------------------------------------------------------
# 3. Google Benchmark.
say "running ubra-bench ($pairs pairs of ${pair_time} s of each floor and figure)"
TMPDIR=$tmp "$bin/ubra-bench" --pairs="$pairs" --pair_time="$pair_time" --benchmark_format=json \
    > "$tmp/bench.json" 2>"$tmp/bench.log" || die "ubra-bench failed: $(tail -n 5 "$tmp/bench.log")"
if jq -e '[.benchmarks[] | select(.error_occurred == true)] | length > 0' "$tmp/bench.json" >/dev/null; then
    die "a benchmark failed: $(jq -r '[.benchmarks[] | select(.error_occurred == true) | "\(.name): \(.error_message)"] | join("; ")' "$tmp/bench.json")"
fi
# The instructions of the mapping and the tick per size, under callgrind: one dump per
# benchmark and size, "desc: Trigger: Client Request: ReplyMapping/8" and "summary: <count>".
say "counting the instructions of $instruction_count replies and ticks per size under callgrind"
TMPDIR=$tmp valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no --callgrind-out-file="$tmp/callgrind.out" \
    "$bin/ubra-bench" --instructions="$instruction_count" > "$tmp/instructions.log" 2>&1 \
    || die "ubra-bench --instructions failed: $(tail -n 5 "$tmp/instructions.log")"
declare -A I
for dump in "$tmp"/callgrind.out.*; do
    name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
    [ -z "$name" ] || I[$name]=$(awk -v n="$instruction_count" '/^summary: / { printf "%.0f", $2 / n }' "$dump")
done
for name in ReplyMapping/1 ReplyMapping/8 ReplyMapping/32 PollTick/1 PollTick/8 PollTick/32; do
    [ -n "${I[$name]:-}" ] || die "callgrind counted no instructions for $name: $(tail -n 5 "$tmp/instructions.log")"
done

# Every measured benchmark beside the floor run right before it (and ReplyMapping beside the
# StateWrites run right after it), then per benchmark and size: the figure's median and the
# pair ratios' median, quartiles, minimum and maximum, as
# "kind n median floor ratio q1 q3 min max own own_q1 own_q3 writes", microseconds.
jq -r '
    def us: .cpu_time * ({"ns": 0.001, "us": 1, "ms": 1000, "s": 1000000}[.time_unit]);
    def q($p): sort | ((length - 1) * $p) as $k | ($k | floor) as $f
        | .[$f] + (.[[$f + 1, length - 1] | min] - .[$f]) * ($k - $f);
    [.benchmarks[] | {kind: (.run_name | split("/")[0]), n: (.run_name | split("/")[1] | tonumber), t: us}] as $b
    | [range(0; $b | length) as $i | $b[$i] as $x
       | select(($x.kind | test("Floor$") | not) and $x.kind != "StateWrites")
       | {kind: $x.kind, n: $x.n, t: $x.t, floor: $b[$i - 1].t,
          writes: (if $x.kind == "ReplyMapping" then $b[$i + 1].t else 0 end)}
       | .ratio = .t / .floor | .own = .t / (.floor + .writes)]
    | group_by([.kind, .n])[]
    | [.[0].kind, .[0].n, (map(.t) | q(0.5)), (map(.floor) | q(0.5)),
       (map(.ratio) | q(0.5)), (map(.ratio) | q(0.25)), (map(.ratio) | q(0.75)),
       (map(.ratio) | min), (map(.ratio) | max),
       (map(.own) | q(0.5)), (map(.own) | q(0.25)), (map(.own) | q(0.75)), (map(.writes) | q(0.5))]
    | @tsv' "$tmp/bench.json" > "$tmp/ratios.tsv"
# The growth with the wallbox count: the cost at 32 over the linear extrapolation from 1 and 8
# (t8 + (t8 - t1) * 24 / 7, never below t8), from each size's median over all pairs. ubra-bench
# runs the sizes in rounds, 1, 8, 32 and then 32, 8, 1; the same figure from the rounds of each
# order alone tells how much the machine moved it. Per benchmark "kind rounds 1-8-32 32-8-1".
jq -r '
    def us: .cpu_time * ({"ns": 0.001, "us": 1, "ms": 1000, "s": 1000000}[.time_unit]);
    def q($p): sort | ((length - 1) * $p) as $k | ($k | floor) as $f
        | .[$f] + (.[[$f + 1, length - 1] | min] - .[$f]) * ($k - $f);
    def growth: (group_by(.n) | map({key: (.[0].n | tostring), value: (map(.t) | q(0.5))}) | from_entries) as $t
        | if $t["1"] == null or $t["8"] == null or $t["32"] == null then "-"
          else $t["32"] / ([$t["8"] + ($t["8"] - $t["1"]) * 24 / 7, $t["8"]] | max) end;
    [.benchmarks[] | (.run_name | split("/")) as $name
     | select($name[0] == "ReplyMapping" or $name[0] == "PollTick")
     | {kind: $name[0], n: ($name[1] | tonumber), round: ($name[2] | ltrimstr("round:") | tonumber), t: us}]
    | group_by(.kind)[]
    | [.[0].kind, (map(.round) | unique | length), (map(select(.round % 2 == 0)) | growth), (map(select(.round % 2 == 1)) | growth)]
    | @tsv' "$tmp/bench.json" > "$tmp/growth.tsv"
declare -A G
while IFS=$'\t' read -r kind rounds ascending descending; do
    for key in rounds ascending descending; do
        G[$kind.$key]=${!key}
    done
done < "$tmp/growth.tsv"

declare -A B
while IFS=$'\t' read -r kind n median floor ratio q1 q3 rmin rmax own own_q1 own_q3 writes; do
    for key in median floor ratio q1 q3 rmin rmax own own_q1 own_q3 writes; do
        B[$kind.$n.$key]=${!key}
    done
done < "$tmp/ratios.tsv"
[ -n "${B[ReplyMapping.32.median]:-}" ] || die "ubra-bench gave no ReplyMapping/32 figure"

# ---------------------------------------------------------------------------------------------
# 4. The table.
missed=0
rows=()
# row FIGURE VALUE FLOOR-OR-GOAL RATIO HOLDS
row() { rows+=("$(printf '%-44s %12s  %-30s %-22s %s' "$@")"); }
# judge VALUE LIMIT: "yes" when VALUE <= LIMIT, else "NO" (and the run fails).
judge() {
    if awk -v r="$1" -v l="$2" 'BEGIN { exit !(r <= l) }'; then
        printf 'yes'
    else
        printf 'NO'
    fi
}
fmt() { awk -v v="$1" -v d="${2:-1}" 'BEGIN { printf "%.*f", d, v }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }
# A pair ratio's median with its interquartile range and extremes: "2.10 (2.0-2.2; 1.9-2.6)".
spread() { printf '%s (%s-%s; %s-%s)' "$(fmt "$1" 2)" "$(fmt "$2" 2)" "$(fmt "$3" 2)" "$(fmt "$4" 2)" "$(fmt "$5" 2)"; }
# The same with the interquartile range only: "1.20 (1.10-1.30)".
iqr() { printf '%s (%s-%s)' "$(fmt "$1" 2)" "$(fmt "$2" 2)" "$(fmt "$3" 2)"; }
# Cost at 32 over the linear extrapolation from 1 and 8 (never below the cost at 8).
growth() {
    awk -v a="$1" -v b="$2" -v c="$3" 'BEGIN { p = b + (b - a) * 24 / 7; if (p < b) p = b; printf "%.2f", c / p }'
}
fmt_or_dash() { if [ "$1" = - ]; then printf -- -; else fmt "$1" 2; fi; }
# Two growth rows: judged on the instruction counts, and for information the same from the CPU
# time's medians over all rounds, beside it from the rounds of each order alone:
# "1.07 (1.05, 1.09)".
growth_rows() {
    local kind=$1 label=$2 g holds halves
    g=$(growth "${I[$kind/1]}" "${I[$kind/8]}" "${I[$kind/32]}")
    holds=$(judge "$g" "$goal_growth"); [ "$holds" = yes ] || missed=1
    row "$label" "$(fmt "$(awk -v i="${I[$kind/32]}" 'BEGIN { print i / 1000 }')" 0) k" \
        "instructions, linear, <= ${goal_growth}x" "$g" "$holds"
    g=$(growth "${B[$kind.1.median]}" "${B[$kind.8.median]}" "${B[$kind.32.median]}")
    halves="$(fmt_or_dash "${G[$kind.ascending]:--}"), $(fmt_or_dash "${G[$kind.descending]:--}")"
    row "  the same in CPU time" "$(fmt "${B[$kind.32.median]}") us" "${G[$kind.rounds]:-0} rounds; 1-8-32, 32-8-1" "$g ($halves)" "-"
}

for n in 1 8 32; do
    holds=-
    if [ "$n" = 32 ]; then
        holds=$(judge "${B[ReplyMapping.$n.own]}" "$goal_own_ratio"); [ "$holds" = yes ] || missed=1
        holds="$holds (<= ${goal_own_ratio}x)"
    fi
    row "plugin's mapping, $n wallbox(es)" "$(fmt "${B[ReplyMapping.$n.median]}") us" \
        "parse $(fmt "${B[ReplyMapping.$n.floor]}") + writes $(fmt "${B[ReplyMapping.$n.writes]}") us" \
        "$(iqr "${B[ReplyMapping.$n.own]}" "${B[ReplyMapping.$n.own_q1]}" "${B[ReplyMapping.$n.own_q3]}")" "$holds"
done
row "plugin's mapping / parse only, 32" "" "parse $(fmt "${B[ReplyMapping.32.floor]}") us" \
    "$(spread "${B[ReplyMapping.32.ratio]}" "${B[ReplyMapping.32.q1]}" "${B[ReplyMapping.32.q3]}" "${B[ReplyMapping.32.rmin]}" "${B[ReplyMapping.32.rmax]}")" "-"
growth_rows ReplyMapping "plugin's mapping growth 1 -> 8 -> 32"
for kind in ReplyHandling ReplyUnlogged; do
    label=$([ "$kind" = ReplyHandling ] && echo "reply in the core (cache, log)" || echo "reply in the core, logging off")
    for n in 8 32; do
        row "$label, $n" "$(fmt "${B[$kind.$n.median]}" 0) us" "parse $(fmt "${B[$kind.$n.floor]}") us" \
            "$(spread "${B[$kind.$n.ratio]}" "${B[$kind.$n.q1]}" "${B[$kind.$n.q3]}" "${B[$kind.$n.rmin]}" "${B[$kind.$n.rmax]}")" "-"
    done
done
for n in 1 8 32; do
    row "poll tick, $n wallbox(es)" "$(fmt "${B[PollTick.$n.median]}") us" "serialise $(fmt "${B[PollTick.$n.floor]}") us" \
        "$(spread "${B[PollTick.$n.ratio]}" "${B[PollTick.$n.q1]}" "${B[PollTick.$n.q3]}" "${B[PollTick.$n.rmin]}" "${B[PollTick.$n.rmax]}")" "-"
done
growth_rows PollTick "poll tick growth 1 -> 8 -> 32"

# The plugin's own work per 2 s poll at 32 wallboxes, from the in-process figures.
plugin_share=$(awk -v m="${B[ReplyMapping.32.median]}" -v t="${B[PollTick.32.median]}" 'BEGIN { printf "%.3f", (m + t) / 20000 }')
holds=$(judge "$plugin_share" "$goal_plugin_share"); [ "$holds" = yes ] || missed=1
row "plugin's work per poll, share of one core" "$plugin_share %" "mapping + tick per 2 s" "<= ${goal_plugin_share} %" "$holds"
mb() { fmt "$(awk -v k="$1" 'BEGIN { print k / 1024 }')"; }
row "nymead without things, share of one core" "${R[logged.idle_share]} %" "${idle_window} s, no database" "-" "-"
row "  with its database" "${R[database.idle_share]} %" "${idle_window} s" "-" "-"
for label in database logged unlogged; do
    case $label in
        database) name="with its database"; site=database ;;
        logged) name="without database"; site=logged ;;
        unlogged) name="without, logging off"; site=logged ;;
    esac
    ticks=${R[$label.ticks]}
    per_tick=$( [ "$ticks" -gt 0 ] && awk -v c="${R[$label.cpu_ticks]}" -v hz="$clock_ticks" -v t="$ticks" 'BEGIN { printf "%.1f", c * 1000 / hz / t }' || echo inf)
    row "nymead, 32 wallboxes, $name" "${R[$label.share]} %" "$ticks polls, $per_tick ms CPU each" \
        "plugin $(ratio "$(awk -v p="$plugin_share" 'BEGIN { print p * 100 }')" "${R[$label.share]}") %" "-"
    row "  peak resident memory (VmHWM), growth" "$(mb "${R[$label.hwm_kb]}") MB" "idle $(mb "${R[$site.idle_rss_kb]}") MB" \
        "$(awk -v k="${R[$label.rss_growth_kb]}" -v ms="${R[$label.wall_ms]}" 'BEGIN { printf "%+.2f", k / 1024 * 60000 / ms }') MB/min" "-"
    if [ -n "${R[$label.db_share]:-}" ]; then
        row "  InfluxDB itself (influxd), share, memory" "${R[$label.db_share]} %" "resident $(mb "${R[$label.db_rss_kb]}") MB" "-" "-"
    fi
    row "  action -> limit received, median" "${R[$label.latency_median]} ms" "tick 2000 ms" "$(ratio "${R[$label.latency_median]}" 2000)" "-"
    holds=$(judge "${R[$label.latency_max]}" "$goal_latency_max_ms")
    [ "${R[$label.latency_max]}" -ge 0 ] || holds=NO
    [ "$holds" = yes ] || missed=1
    row "  action -> limit received, maximum" "${R[$label.latency_max]} ms" "< $goal_latency_max_ms ms" "$(ratio "${R[$label.latency_max]}" "$goal_latency_max_ms")" "$holds"
    holds=yes
    { [ "${R[$label.measured]}" -ge "$min_actions" ] && [ "${R[$label.missing]}" = 0 ] && [ "${R[$label.failed]}" = 0 ]; } || { holds=NO; missed=1; }
    row "  actions measured (failed, no limit)" "${R[$label.measured]}" ">= $min_actions (0, 0)" "(${R[$label.failed]}, ${R[$label.missing]})" "$holds"
done
# The log engine's share: the difference of two windows.
difference() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.3f", a - b }'; }
row "nymead with its database - without" "$(difference "${R[database.share]}" "${R[logged.share]}") %" "of one core" "-" "-"
row "nymead's log engine, without (- logging off)" "$(difference "${R[logged.share]}" "${R[unlogged.share]}") %" "of one core" "-" "-"

printf '\nubra bench on nymead %s, %s, %s, %s CPUs, windows of %s, %s and %s s, %s pairs of %s s\n\n' "${UBRA_PLATFORM:-1.8.4}" \
    "$(date -u +%Y-%m-%dT%H:%MZ)" "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)" "$(nproc)" \
    "$(awk -v ms="${R[database.wall_ms]}" 'BEGIN { printf "%.1f", ms / 1000 }')" \
    "$(awk -v ms="${R[logged.wall_ms]}" 'BEGIN { printf "%.1f", ms / 1000 }')" \
    "$(awk -v ms="${R[unlogged.wall_ms]}" 'BEGIN { printf "%.1f", ms / 1000 }')" "$pairs" "$pair_time"
printf '%-44s %12s  %-30s %-22s %s\n' "figure" "value" "floor or basis" "ratio (IQR; min-max)" "holds"
printf '%s\n' "${rows[@]}"
for label in database logged unlogged; do
    if [ -n "${R[$label.missing_names]}" ]; then
        printf '\nno limit was seen at the simulator for these actions (window "%s"):\n%s\n' "$label" "${R[$label.missing_names]}"
    fi
done
for site in database logged; do
    [ "${R[$site.warnings]}" != 0 ] || continue
    printf '\nnymead %s wrote %s warning lines, most often:\n' \
        "$([ "$site" = database ] && echo "with its database" || echo "without a database")" "${R[$site.warnings]}"
    cut -c1-150 "$tmp/warnings-$site.txt"
done
if [ "$missed" = 1 ]; then
    printf '\nbench: a goal is missed\n'
    exit 1
fi
printf '\nbench: every goal holds\n'
