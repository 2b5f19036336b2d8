#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang into build/fuzz and runs each for SECONDS (default 60),
# inside the loopback-only namespace (tools/nymea-ns run): they run the platform's core.
#   tools/fuzz.sh [SECONDS]
# A crash, a sanitizer report or a hang ends that target's run with a failure; the input is kept
# as build/fuzz/findings/<target>/crash-* and the run exits non-zero. New corpus entries stay in
# build/fuzz/corpus/<target>; the committed seeds in tests/fuzz/corpus are only read.
# A crash input becomes a regression test by copying it to tests/fuzz/regression/<target>/.
#
# Our code is instrumented, the platform's libraries (gcc builds) are not. The sanitizer runtimes
# are shared libraries, preloaded into the fuzz target alone: see tests/fuzz/CMakeLists.txt.
# The fixture's temporary folders live in build/fuzz/fuzz-work and go when a run ends; after a
# crash, which skips that, this script removes them.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
case "$seconds" in ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number" >&2; exit 2 ;; esac
dir=${UBRA_FUZZ_BUILD:-$top/build/fuzz}
targets=(values groupinfo)

say() { printf 'fuzz: %s\n' "$*"; }

eval "$("$top/tools/platform.sh" env)"
runtime_dir=$(clang++ -print-runtime-dir)
asan_runtime=$runtime_dir/libclang_rt.asan-x86_64.so
[ -f "$asan_runtime" ] || { echo "fuzz: no $asan_runtime (libclang-rt-14-dev)" >&2; exit 2; }
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Every binary and the plugin file (linked with -z defs) take the shared runtime.
link_flags="-fsanitize=address,undefined -shared-libsan -Wl,-rpath,$runtime_dir"
# The project is C++ only: no C flags.
CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DUBRA_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$link_flags" -DCMAKE_MODULE_LINKER_FLAGS="$link_flags" >/dev/null
jobs=${UBRA_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -le 8 ] || jobs=8
. "$top/tools/quietbuild.sh"
quiet_build fuzz "$dir" -j "$jobs" --target "${targets[@]/#/fuzz-}"

# Ours come last: the callers (./ubra test) set options for the ordinary tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen

work="$dir/fuzz-work"
trap 'rm -rf "$work"' EXIT

failed=()
summary=()
for target in "${targets[@]}"; do
    corpus="$dir/corpus/$target"
    findings="$dir/findings/$target"
    mkdir -p "$corpus" "$findings"
    log="$dir/fuzz-$target.log"
    say "$target: ${seconds}s"
    status=0
    # Leaks are left to valgrind and the asan tests: the fixture lives as long as the process.
    # libFuzzer's driver links the C++ library first, so the runtime must be preloaded to come
    # first; only into the target, not the namespace's shell.
    "$top/tools/nymea-ns" run env LD_PRELOAD="$asan_runtime" "$dir/bin/fuzz-$target" \
        -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=8192 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$top/tests/fuzz/corpus/$target" \
        >"$log" 2>&1 || status=$?
    rm -rf "$work"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    if [ "$status" -ne 0 ]; then
        failed+=("$target")
        summary+=("$(printf '%-10s FAILED (exit %s) after %s execs, see %s' "$target" "$status" "${execs:-?}" "$log")")
        tail -40 "$log" >&2
    else
        summary+=("$(printf '%-10s ok  %8s execs in %ss, coverage %s' "$target" "${execs:-?}" "$seconds" "${cov:-?}")")
    fi
done

say "summary"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    say "failed: ${failed[*]} (inputs in $dir/findings/)"
    exit 1
fi
