# SPDX-License-Identifier: GPL-3.0-or-later
# quiet_build NAME DIR [CMAKE-BUILD-ARG...]: cmake --build DIR with the whole output in
# DIR/build.log, so that a test or demo run shows what it does, not every compile step. On a
# terminal one line shows how far the build is; afterwards one line says how long it took and how
# many compiler warnings the log holds; a failed build shows the log's last lines. NAME prefixes
# the lines ("ubra", "fuzz"). Sourced by ./ubra and tools/fuzz.sh.
quiet_build() {
    local name=$1 dir=$2; shift 2
    local log=$dir/build.log started=$SECONDS status=0
    mkdir -p "$dir"
    # Ninja's status line, which it prints as a line of its own when its output is not a terminal.
    NINJA_STATUS='[%f/%t] ' cmake --build "$dir" "$@" 2>&1 | tee "$log" | quiet_build_progress "$name" "$dir" \
        || status=$?
    if [ "$status" -ne 0 ]; then
        grep -v '^\[[0-9]*/[0-9]*\] ' "$log" | tail -n 40 >&2
        printf '%s: the build of %s failed after %d s; the whole log is %s\n' "$name" "$dir" "$((SECONDS - started))" "$log" >&2
        return "$status"
    fi
    local warnings
    warnings=$(grep -c ': warning: ' "$log" || true)
    if [ "$warnings" -gt 0 ]; then
        printf '%s: built %s in %d s, with %d compiler warnings (see %s)\n' "$name" "$dir" "$((SECONDS - started))" "$warnings" "$log"
    else
        printf '%s: built %s in %d s\n' "$name" "$dir" "$((SECONDS - started))"
    fi
}

# Reads the build's output; on a terminal shows its step count in one line, redrawn in place.
quiet_build_progress() {
    local name=$1 dir=$2 line shown=0
    [ -t 1 ] || { cat >/dev/null; return 0; }
    while IFS= read -r line; do
        if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
            printf '\r%s: building %s: step %s of %s\033[K' "$name" "$dir" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
            shown=1
        fi
    done
    [ "$shown" = 0 ] || printf '\r\033[K'
}
