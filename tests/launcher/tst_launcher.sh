#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tools/nymea-ns, the one way nymead is started here: it refuses a network namespace with any
# interface but lo and starts nothing there, refuses the machine's own folders, says "only
# loopback" in a clean namespace, covers the machine's /etc/nymea, /var/lib/nymea and
# /var/cache/nymea with folders of the run and hides its system bus, ends what a nested run
# started, and the nymead it starts writes a nymead.conf with 127.0.0.1 listeners only, keeps
# everything in its data folder and does not outlive the run. nymead gets an empty plugin folder:
# this is about the launcher, not the plugin. It runs the nymead of UBRA_PLATFORM (ctest runs it
# for each platform series): 1.8 follows SNAP, 1.15 ignores it and goes to the covered folders.
#   tst_launcher.sh
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
launcher=$top/tools/nymea-ns
. "$top/tests/shared/checks.sh" launcher
# A namespace of its own even when this runs inside one already (UBRA_NETNS=1 would share it).
fresh_run() { env -u UBRA_NETNS "$launcher" run "$@"; }

# --- a clean namespace has only loopback
if out=$(fresh_run "$launcher" check 2>&1) && [ "$out" = "only loopback" ]; then
    pass "check passes in a clean namespace"
else
    fail "check in a clean namespace: $out"
fi

# --- the machine's platform folders: covered inside, untouched outside
machine_folders=(/etc/nymea /var/lib/nymea /var/cache/nymea)
# What the folders given hold, each file with its modification time, or that a folder is absent.
folder_state() {
    local folder
    for folder in "$@"; do
        if [ -e "$folder" ]; then find "$folder" -printf '%p %T@\n' 2>/dev/null; else echo "$folder absent"; fi
    done
}
machine_state() { folder_state "${machine_folders[@]}"; }
machine_before=$(machine_state)
# shellcheck disable=SC2016 # expanded by the inner shell
fresh_run bash -c '
    for folder in /etc/nymea /var/lib/nymea /var/cache/nymea; do
        mountpoint -q "$folder" || { echo "$folder is not covered"; continue; }
        [ -z "$(ls -A "$folder")" ] || echo "$folder shows something: $(ls -A "$folder" | tr "\n" " ")"
        mkdir -p "$folder/written-by-the-test" && echo data >"$folder/written-by-the-test/file" || echo "$folder is not writable"
    done' >"$tmp/covers.out" 2>&1 || echo "status $?" >>"$tmp/covers.out"
if [ ! -s "$tmp/covers.out" ] && [ "$(machine_state)" = "$machine_before" ]; then
    pass "the machine's ${machine_folders[*]} are empty writable covers inside, and untouched outside"
else
    fail "covers: $(cat "$tmp/covers.out"); the machine's folders before: $machine_before; after: $(machine_state)"
fi

# --- the machine's system bus: a socket where the system bus listens, reachable outside only
bus_socket=/run/dbus/system_bus_socket
own_bus=""
if [ ! -S "$bus_socket" ] && mkdir -p /run/dbus 2>/dev/null; then
    # No system bus on this machine: one that listens where it would, for this test only.
    socat UNIX-LISTEN:"$bus_socket",fork SYSTEM:'echo system-bus' 2>"$tmp/bus.err" &
    own_bus=$!
    for _ in $(seq 1 50); do [ -S "$bus_socket" ] && break; sleep 0.1; done
fi
reach_bus() { socat -T 2 - UNIX-CONNECT:"$1" </dev/null >/dev/null 2>&1; }
if reach_bus "$bus_socket"; then
    # shellcheck disable=SC2016 # expanded by the inner shell
    fresh_run bash -c '
        socat -T 2 - UNIX-CONNECT:"$1" </dev/null >/dev/null 2>&1 && echo "reached $1"
        address=${DBUS_SYSTEM_BUS_ADDRESS#unix:path=}
        [ -n "$DBUS_SYSTEM_BUS_ADDRESS" ] && [ "$address" != "$1" ] || echo "DBUS_SYSTEM_BUS_ADDRESS is \"$DBUS_SYSTEM_BUS_ADDRESS\""
        [ ! -e "$address" ] || echo "DBUS_SYSTEM_BUS_ADDRESS names something: $address"
        exit 0' bus-test "$bus_socket" >"$tmp/bus.out" 2>&1
    if [ ! -s "$tmp/bus.out" ]; then
        pass "a process inside cannot reach the system bus socket $bus_socket that answers outside"
    else
        fail "system bus: $(cat "$tmp/bus.out")"
    fi
else
    fail "no system bus socket to try at $bus_socket: $(cat "$tmp/bus.err" 2>/dev/null)"
fi
if [ -n "$own_bus" ]; then
    kill "$own_bus" 2>/dev/null || true
    wait "$own_bus" 2>/dev/null || true
    rm -f "$bus_socket"
fi

# --- a nested run ends what it started when its command returns
marker=$((RANDOM % 1000 + 7000))
# shellcheck disable=SC2016 # expanded by the inner shell
fresh_run bash -c '
    "$1" run bash -c "sleep $2 & exit 0" || echo "the nested run failed"
    for cmdline in /proc/[0-9]*/cmdline; do
        [ "$(tr "\0" " " <"$cmdline" 2>/dev/null)" = "sleep $2 " ] && echo "left running: ${cmdline%/cmdline}"
    done
    exit 0' nested-test "$launcher" "$marker" >"$tmp/nested.out" 2>&1
if [ ! -s "$tmp/nested.out" ]; then
    pass "a nested run ends the processes it started"
else
    fail "nested run: $(cat "$tmp/nested.out")"
fi

# --- a namespace with a veth pair: check fails, nymead is refused and nothing starts
mkdir "$tmp/refused"
# shellcheck disable=SC2016 # expanded by the inner shell
fresh_run bash -c '
    launcher=$1 data=$2
    ip link add v0 type veth peer name v1 || { echo "cannot create a veth pair" >"$data/../veth.err"; exit 3; }
    "$launcher" check >"$data/../check.out" 2>&1; echo $? >"$data/../check.status"
    "$launcher" nymead --data "$data" --port 2299 --plugins "$data/../no-plugins" >"$data/../nymead.out" 2>&1
    echo $? >"$data/../nymead.status"
    # Anything named nymead in this namespace would have been started by the refused call.
    for comm in /proc/[0-9]*/comm; do
        [ "$(cat "$comm" 2>/dev/null)" = nymead ] && echo "${comm%/comm}" >>"$data/../processes"
    done
    # The machine'\''s own folders are refused before anything else is looked at.
    "$launcher" nymead --data / --port 2299 >"$data/../root.out" 2>&1; echo $? >"$data/../root.status"
    exit 0' launcher-test "$launcher" "$tmp/refused" || fail "the veth namespace could not be set up: $(cat "$tmp/veth.err" 2>/dev/null)"
if [ "$(cat "$tmp/check.status" 2>/dev/null)" = 1 ] && grep -q 'other interfaces than lo: .*v[01]' "$tmp/check.out"; then
    pass "check fails with a veth pair and names it"
else
    fail "check with a veth pair: status $(cat "$tmp/check.status" 2>/dev/null), $(cat "$tmp/check.out" 2>/dev/null)"
fi
if [ "$(cat "$tmp/nymead.status" 2>/dev/null)" != 0 ] && [ -s "$tmp/nymead.status" ] \
        && grep -q 'refusing to start nymead: this network namespace has other interfaces than lo' "$tmp/nymead.out"; then
    pass "nymead is refused with a veth pair (status $(cat "$tmp/nymead.status"))"
else
    fail "nymead with a veth pair: status $(cat "$tmp/nymead.status" 2>/dev/null), $(cat "$tmp/nymead.out" 2>/dev/null)"
fi
if [ -z "$(ls -A "$tmp/refused")" ] && [ ! -s "$tmp/processes" ]; then
    pass "the refused start wrote nothing into its data folder and started no nymead"
else
    fail "the refused start left: $(ls -A "$tmp/refused") $(cat "$tmp/processes" 2>/dev/null)"
fi
if [ "$(cat "$tmp/root.status" 2>/dev/null)" = 1 ] && grep -q "refusing the machine's own folder /" "$tmp/root.out"; then
    pass "the root folder is refused as a data folder"
else
    fail "--data /: status $(cat "$tmp/root.status" 2>/dev/null), $(cat "$tmp/root.out" 2>/dev/null)"
fi

# --- nymead in a clean namespace: loopback only, nothing outside its folder, nothing left behind
data=$tmp/data
mkdir -p "$data" "$tmp/no-plugins"
# The folders nymead would use if it ignored its data folder: as root, as another user (the real
# HOME), and Qt's runtime folder.
default_folders=(/etc/nymea /var/lib/nymea /var/cache/nymea "$HOME/.config/nymea" "$HOME/.local/share/nymea"
                 "$HOME/.cache/nymea" "/tmp/runtime-$(id -un)")
fingerprint() { folder_state "${default_folders[@]}"; }
before=$(fingerprint)
port=2298
# shellcheck disable=SC2016 # expanded by the inner shell
fresh_run bash -c '
    launcher=$1 data=$2 plugins=$3 port=$4
    out=$data/..
    # What the caller (ctest) left open is not nymead'\''s to write: close it before the start.
    for fd in /proc/$$/fd/*; do
        case "${fd##*/}" in 0|1|2) ;; *) eval "exec ${fd##*/}>&-" 2>/dev/null || true ;; esac
    done
    # No plugin here, so no sanitizer runtime either.
    env -u UBRA_NYMEAD_PRELOAD "$launcher" nymead --data "$data" --port "$port" --plugins "$plugins" >"$out/run.log" 2>&1 &
    for _ in $(seq 1 300); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo up >"$out/up"
            break
        fi
        sleep 0.1
    done
    # The files nymead holds open for writing (flags with O_WRONLY or O_RDWR).
    for comm in /proc/[0-9]*/comm; do
        [ "$(cat "$comm" 2>/dev/null)" = nymead ] || continue
        pid=${comm#/proc/}; pid=${pid%/comm}
        echo "$pid" >>"$out/nymead.pids"
        for fd in /proc/"$pid"/fd/*; do
            # Standard output and error are the caller'\''s.
            case "${fd##*/}" in 1|2) continue ;; esac
            target=$(readlink "$fd") || continue
            flags=$(sed -n "s/^flags:[[:space:]]*//p" /proc/"$pid"/fdinfo/"${fd##*/}" 2>/dev/null)
            case "$target" in /*) ;; *) continue ;; esac
            [ $(( 8#${flags:-0} & 3 )) -ne 0 ] && echo "$target" >>"$out/written"
        done
    done
    # The run ends with nymead still running: the namespace takes it along.
    exit 0' launcher-test "$launcher" "$data" "$tmp/no-plugins" "$port" || true
if [ -f "$tmp/up" ]; then
    pass "nymead started by the launcher listened on 127.0.0.1:$port"
else
    fail "nymead did not listen on 127.0.0.1:$port: $(tail -n 5 "$tmp/run.log" 2>/dev/null)"
fi

# Every address in its nymead.conf is 127.0.0.1, and every other server is off.
conf=$data/nymead.conf
addresses=$(sed -n 's/^[^=]*address=//p' "$conf" 2>/dev/null | sort -u | tr '\n' ' ')
if [ "$addresses" = "127.0.0.1 " ] && grep -qx 'local\\port='"$port" "$conf" \
        && [ "$(sed -n '/^\[WebSocketServer\]/,/^\[/p; /^\[WebServer\]/,/^\[/p; /^\[MqttServer\]/,/^\[/p' "$conf" | grep -c '^disabled=true')" = 3 ] \
        && sed -n '/^\[BluetoothServer\]/,/^\[/p' "$conf" | grep -qx 'enabled=false'; then
    pass "nymead.conf has only 127.0.0.1 listeners, every other server off"
else
    fail "nymead.conf: addresses '$addresses'; $(tr '\n' ' ' <"$conf" 2>/dev/null)"
fi

# No process of that run is left; nymead's command line is the same for every nymead, its
# environment names its data folder.
left=""
for environ in /proc/[0-9]*/environ; do
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "SNAP_DATA=$data"; then
        left+="${environ%/environ} "
    fi
done
if [ -s "$tmp/nymead.pids" ] && [ -z "$left" ]; then
    pass "nothing of the run is left running"
else
    fail "processes of the run: in the namespace $(cat "$tmp/nymead.pids" 2>/dev/null), left $left"
fi

# Nothing of nymead's outside its data folder: what it held open for writing is in there (or a
# device), and the folders it would otherwise use are as they were.
outside=$(grep -v -e "^$data/" -e '^/dev/' "$tmp/written" 2>/dev/null | sort -u | tr '\n' ' ' || true)
after=$(fingerprint)
if [ -s "$tmp/written" ] && [ -z "$outside" ] && [ "$before" = "$after" ]; then
    pass "nymead wrote nothing outside its data folder ($(sort -u "$tmp/written" | wc -l) files open for writing, all in it)"
else
    fail "outside the data folder: open for writing '$outside'; default folders before: $before; after: $after"
fi

finish
