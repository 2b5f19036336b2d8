#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./ubra bench: how close the plugin comes to the least work its job needs, as ratios taken in one
# run (the machines are shared and noisy, so no absolute time is a goal). Run through ./ubra,
# which installs what is missing and builds build/bench (RelWithDebInfo, UBRA_BENCH=ON) first.
#
#   1. The whole process: ubra-sim with 32 wallboxes and integration-host daemon with the plugin
#      (no debug lines), for at least 60 s: the daemon's CPU time per poll tick and as a share of
#      one core, its peak resident memory, and the latency from an action's JSON-RPC reply to the
#      simulator receiving the limit, over at least 50 actions.
#   2. ubra-bench (Google Benchmark): reply handling and poll tick beside their JSON floors.
#   3. One table; the exit status is 1 when a goal is missed.
#
# Secrets: the API token goes to both processes in a 0600 file of the run's own temporary folder;
# the group secret only travels through a pipe and the JSON-RPC socket. Neither is put on a
# command line, printed or logged. Everything listens on 127.0.0.1, on ports the system picks.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${UBRA_BENCH_BUILD:-$top/build/bench}
bin=$build/bin
plugins=$build/plugins

wallboxes=32
window=60          # seconds, at least
min_actions=50
repetitions=5      # of each Google Benchmark, the median is taken

# Goals.
goal_reply_ratio=2.0        # reply handling / parse floor, 32 wallboxes
goal_growth=1.25            # cost at 32 wallboxes / linear extrapolation from 1 and 8
goal_cpu_share=0.5          # percent of one core
goal_rss_mb=40
goal_latency_max_ms=2200    # the 2 s tick plus a little

say() { printf 'bench: %s\n' "$*" >&2; }
die() { printf 'bench: %s\n' "$*" >&2; exit 2; }

usage() {
    cat <<USAGE
usage: ./ubra bench [--window SECONDS] [--actions N]
  --window SECONDS   length of the whole-process run (default 60, at least 60 for the record)
  --actions N        actions sent in it (default and minimum for the record: 50)
USAGE
}

while [ $# -gt 0 ]; do
    case "$1" in
        --window) [ $# -ge 2 ] || die "--window needs a number"; window=$2; shift 2 ;;
        --actions) [ $# -ge 2 ] || die "--actions needs a number"; min_actions=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done
[[ $window =~ ^[0-9]+$ ]] && [ "$window" -ge 5 ] || die "--window takes a number of seconds, 5 or more"
[[ $min_actions =~ ^[0-9]+$ ]] && [ "$min_actions" -ge 1 ] || die "--actions takes a positive number"
command -v jq >/dev/null || die "jq is missing; run the benchmarks through ./ubra bench"
for f in "$bin/integration-host" "$bin/ubra-sim" "$bin/ubra-bench" "$plugins/libnymea_integrationpluginubra.so"; do
    [ -e "$f" ] || die "$f is not built; run ./ubra bench"
done

. "$top/tools/session.sh"
session_begin bench

now_ms() { date +%s%3N; }

sim_get() { sim_http GET "$1"; }

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
clock_ticks=$(getconf CLK_TCK)

# ---------------------------------------------------------------------------------------------
# 1. The whole process.

say "starting ubra-sim with $wallboxes wallboxes and integration-host daemon on 127.0.0.1"
start_sim --wallboxes "$wallboxes"
start_daemon
add_gateway || die "$failure"

# infraID <tab> thing id, of every wallbox thing whose setup is complete.
list_wallboxes() {
    call Integrations.GetThings | jq -r '.params.things[] | select(.setupStatus == "complete")
        | select(any(.params[]; .name == "infraID"))
        | [(.params[] | select(.name == "infraID") | .value), .id] | @tsv'
}
for ((i = 0; i < 150; i++)); do
    list_wallboxes > "$tmp/wallboxes.tsv"
    [ "$(wc -l < "$tmp/wallboxes.tsv")" -ge "$wallboxes" ] && break
    sleep 0.2
done
[ "$(wc -l < "$tmp/wallboxes.tsv")" -ge "$wallboxes" ] || die "only $(wc -l < "$tmp/wallboxes.tsv") of $wallboxes wallbox things were set up"
mapfile -t infra_ids < <(cut -f1 "$tmp/wallboxes.tsv")
mapfile -t thing_ids < <(cut -f2 "$tmp/wallboxes.tsv")
# Let the start (setups, first polls, the first things.conf writes) settle before measuring.
sleep 3

# Every limit the simulator receives, seen by polling its state every 100 ms (a wallbox gets at
# most one limit per 2 s tick, so none is missed): "id <tab> count <tab> received <tab> value".
poll_limits() {
    while :; do
        sim_get /sim/state | jq -r '.wallboxes | to_entries[] | select(.value.limit != null)
            | [.key, .value.limits_received, .value.limit.received, .value.limit.value] | @tsv' \
            >> "$tmp/limits.tsv" 2>/dev/null || true
        sleep 0.1
    done
}
poll_limits &
poller_pid=$!
pids+=("$poller_pid")

say "measuring for at least ${window} s with at least $min_actions actions"
values_before=$(sim_get /sim/state | jq '.requests.by_endpoint.get_values.total')
cpu_before=$(cpu_ticks "$daemon_pid")
start_ms=$(now_ms)
declare -A last_value
: > "$tmp/actions.tsv"
actions=0 failed_actions=0
while :; do
    elapsed=$(( $(now_ms) - start_ms ))
    [ "$elapsed" -ge $((window * 1000)) ] && [ "$actions" -ge "$min_actions" ] && break
    [ "$elapsed" -ge $((window * 3000)) ] && break
    # One action every 0.5 to 1.3 s, at a random point of the 2 s tick, on the next wallbox in
    # turn, always to a new current (10 and 12 A fit every wallbox of the simulator).
    pause=$((500 + RANDOM % 800))
    sleep "$((pause / 1000)).$(printf %03d $((pause % 1000)))"
    n=$((actions % wallboxes))
    value=$(( ${last_value[$n]:-0} == 10 ? 12 : 10 ))
    last_value[$n]=$value
    sent_ms=$(now_ms)
    if call Integrations.ExecuteAction "{\"thingId\": \"${thing_ids[$n]}\", \"name\": \"maxChargingCurrent\",
            \"params\": [{\"name\": \"maxChargingCurrent\", \"value\": $value}]}" > "$tmp/action.json" 2>&1; then
        printf '%s\t%s\t%s\t%s\n' "${infra_ids[$n]}" "$value" "$sent_ms" "$(now_ms)" >> "$tmp/actions.tsv"
    else
        failed_actions=$((failed_actions + 1))
        say "an action failed: $(head -c 300 "$tmp/action.json")"
    fi
    actions=$((actions + 1))
done
# The last action's limit goes out with the next tick.
sleep 3
end_ms=$(now_ms)
cpu_after=$(cpu_ticks "$daemon_pid")
values_after=$(sim_get /sim/state | jq '.requests.by_endpoint.get_values.total')
rss_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$daemon_pid/status")
kill "$poller_pid" 2>/dev/null || true
wait "$poller_pid" 2>/dev/null || true
daemon_warnings=$(grep -c 'warning' "$tmp/daemon.log" || true)

# Latency of each action: from its reply to the first receipt of its value for its wallbox that
# came after it was sent. Milliseconds; -1 when none came.
to_ms_jq='def ms: sub("\\.(?<f>[0-9]{3})Z$"; "Z\(.f)") | (.[0:20] | fromdateiso8601) * 1000 + (.[20:23] | tonumber);'
latencies=$(jq -Rn --rawfile actions "$tmp/actions.tsv" "$to_ms_jq"'
    [inputs | split("\t") | {id: .[0], count: .[1], at: (.[2] | ms), value: (.[3] | tonumber)}]
    | unique_by([.id, .count]) as $receipts
    | [$actions | split("\n")[] | select(length > 0) | split("\t")
       | {id: .[0], value: (.[1] | tonumber), sent: (.[2] | tonumber), reply: (.[3] | tonumber)}
       | . as $a
       | ([$receipts[] | select(.id == $a.id and .value == $a.value and .at >= $a.sent - 5) | .at] | min) as $at
       | if $at == null then -1 else ($at - $a.reply) end]' < "$tmp/limits.tsv")
latency_count=$(jq '[.[] | select(. >= 0)] | length' <<<"$latencies")
latency_missing=$(jq '[.[] | select(. < 0)] | length' <<<"$latencies")
latency_median=$(jq '[.[] | select(. >= 0)] | sort | if length == 0 then -1 else .[(length / 2 | floor)] end' <<<"$latencies")
latency_max=$(jq '[.[] | select(. >= 0)] | max // -1' <<<"$latencies")

kill "$daemon_pid" "$sim_pid" 2>/dev/null || true
wait "$daemon_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
pids=()

wall_s=$(awk -v a="$start_ms" -v b="$end_ms" 'BEGIN { printf "%.3f", (b - a) / 1000 }')
ticks=$((values_after - values_before))
cpu_s=$(awk -v t=$((cpu_after - cpu_before)) -v hz="$clock_ticks" 'BEGIN { printf "%.3f", t / hz }')

# ---------------------------------------------------------------------------------------------
# 2. Google Benchmark.

say "running ubra-bench ($repetitions repetitions, medians)"
"$bin/ubra-bench" --benchmark_format=json --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true > "$tmp/bench.json" 2>"$tmp/bench.log" \
    || die "ubra-bench failed: $(tail -n 5 "$tmp/bench.log")"
if jq -e '[.benchmarks[] | select(.error_occurred == true)] | length > 0' "$tmp/bench.json" >/dev/null; then
    die "a benchmark failed: $(jq -r '[.benchmarks[] | select(.error_occurred == true) | "\(.name): \(.error_message)"] | join("; ")' "$tmp/bench.json")"
fi
# Median CPU time of a benchmark in microseconds, e.g. median ReplyHandling/32.
median() {
    jq -r --arg name "$1" '.benchmarks[] | select(.aggregate_name == "median" and .run_name == $name)
        | .cpu_time * ({"ns": 0.001, "us": 1, "ms": 1000, "s": 1000000}[.time_unit])' "$tmp/bench.json"
}

# ---------------------------------------------------------------------------------------------
# 3. The table.

missed=0
rows=()
# row FIGURE VALUE FLOOR-OR-GOAL RATIO HOLDS
row() { rows+=("$(printf '%-40s %14s  %-22s %8s  %s' "$@")"); }
# judge RATIO LIMIT: "yes" when RATIO <= LIMIT, else "NO" (and the run fails).
judge() {
    if awk -v r="$1" -v l="$2" 'BEGIN { exit !(r <= l) }'; then
        printf 'yes'
    else
        printf 'NO'
    fi
}
fmt() { awk -v v="$1" -v d="${2:-1}" 'BEGIN { printf "%.*f", d, v }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }
# Cost at 32 over the linear extrapolation from 1 and 8 (never below the cost at 8).
growth() {
    awk -v a="$1" -v b="$2" -v c="$3" 'BEGIN { p = b + (b - a) * 24 / 7; if (p < b) p = b; printf "%.2f", c / p }'
}

for n in 1 8 32; do
    handling=$(median "ReplyHandling/$n"); parse=$(median "ReplyParseFloor/$n")
    r=$(ratio "$handling" "$parse")
    if [ "$n" = 32 ]; then
        holds=$(judge "$r" "$goal_reply_ratio"); [ "$holds" = yes ] || missed=1
        row "reply handling, $n wallboxes" "$(fmt "$handling") us" "parse $(fmt "$parse") us, <= ${goal_reply_ratio}x" "$r" "$holds"
    else
        row "reply handling, $n wallbox(es)" "$(fmt "$handling") us" "parse $(fmt "$parse") us" "$r" "-"
    fi
done
g=$(growth "$(median ReplyHandling/1)" "$(median ReplyHandling/8)" "$(median ReplyHandling/32)")
holds=$(judge "$g" "$goal_growth"); [ "$holds" = yes ] || missed=1
row "reply handling growth 1 -> 8 -> 32" "$(fmt "$(median ReplyHandling/32)") us" "linear, <= ${goal_growth}x" "$g" "$holds"
for n in 1 8 32; do
    tick=$(median "PollTick/$n/iterations:120"); floor=$(median "PollSerialiseFloor/$n")
    row "poll tick, $n wallbox(es)" "$(fmt "$tick") us" "serialise $(fmt "$floor") us" "$(ratio "$tick" "$floor")" "-"
done
g=$(growth "$(median PollTick/1/iterations:120)" "$(median PollTick/8/iterations:120)" "$(median PollTick/32/iterations:120)")
holds=$(judge "$g" "$goal_growth"); [ "$holds" = yes ] || missed=1
row "poll tick growth 1 -> 8 -> 32" "$(fmt "$(median PollTick/32/iterations:120)") us" "linear, <= ${goal_growth}x" "$g" "$holds"

if [ "$ticks" -gt 0 ]; then
    per_tick_ms=$(awk -v c="$cpu_s" -v t="$ticks" 'BEGIN { printf "%.2f", c * 1000 / t }')
else
    per_tick_ms=inf
fi
share=$(awk -v c="$cpu_s" -v w="$wall_s" 'BEGIN { printf "%.3f", c * 100 / w }')
row "daemon CPU per tick ($ticks ticks)" "$per_tick_ms ms" "tick 2000 ms" "$(ratio "$per_tick_ms" 2000)" "-"
r=$(ratio "$share" "$goal_cpu_share"); holds=$(judge "$r" 0.9999); [ "$holds" = yes ] || missed=1
row "daemon CPU, share of one core" "$share %" "< ${goal_cpu_share} %" "$r" "$holds"
rss_mb=$(awk -v k="$rss_kb" 'BEGIN { printf "%.1f", k / 1024 }')
r=$(ratio "$rss_mb" "$goal_rss_mb"); holds=$(judge "$r" 0.9999); [ "$holds" = yes ] || missed=1
row "daemon peak resident memory (VmHWM)" "$rss_mb MB" "< $goal_rss_mb MB" "$r" "$holds"
row "action -> limit received, median" "$latency_median ms" "tick 2000 ms" "$(ratio "$latency_median" 2000)" "-"
r=$(ratio "$latency_max" "$goal_latency_max_ms"); holds=$(judge "$r" 0.9999)
[ "$latency_max" -ge 0 ] || holds=NO
[ "$holds" = yes ] || missed=1
row "action -> limit received, maximum" "$latency_max ms" "< $goal_latency_max_ms ms" "$r" "$holds"
holds=yes
{ [ "$latency_count" -ge 50 ] && [ "$latency_missing" = 0 ] && [ "$failed_actions" = 0 ]; } || { holds=NO; missed=1; }
row "actions measured (failed, no limit)" "$latency_count" ">= 50 (0, 0)" "($failed_actions, $latency_missing)" "$holds"

printf '\nubra bench, %s, %s, %s CPUs, %s s window\n\n' "$(date -u +%Y-%m-%dT%H:%MZ)" \
    "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)" "$(nproc)" "$wall_s"
printf '%-40s %14s  %-22s %8s  %s\n' "figure" "value" "floor or goal" "ratio" "holds"
printf '%s\n' "${rows[@]}"
[ "$daemon_warnings" = 0 ] || printf '\n(the daemon wrote %s warning lines during the run)\n' "$daemon_warnings"
if [ "$missed" = 1 ]; then
    printf '\nbench: a goal is missed\n'
    exit 1
fi
printf '\nbench: every goal holds\n'
