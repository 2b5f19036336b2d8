#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./ubra checks every argument (and the settings it reads) before any work: a bad one gives exit
# status 2 and one line on standard error that names it, and nothing is installed, configured,
# built or run. ./ubra runs from a copy of the scripts in a temporary folder, with the programs it
# would do work with (dpkg-query, apt-get, sudo, cmake, ctest, cpack) replaced by stubs that
# record a call; the usage names every command and option.
#   tst_ubra.sh
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$top/tests/shared/checks.sh" args

tree=$tmp/tree
mkdir -p "$tree/tools" "$tree/bench" "$tmp/stubs"
cp "$top/ubra" "$tree/"
cp "$top"/tools/*.sh "$top/tools/nymea-ns" "$tree/tools/"
: > "$tree/bench/CMakeLists.txt"
for program in dpkg-query apt-get sudo cmake ctest cpack; do
    printf '#!/bin/sh\necho %s >>"%s/called"\nexit 1\n' "$program" "$tmp" > "$tmp/stubs/$program"
    chmod +x "$tmp/stubs/$program"
done

# run ENV... -- ARGS...: ./ubra in the copy with only the given settings of its own.
run() {
    local env=()
    while [ "$1" != -- ]; do env+=("$1"); shift; done
    shift
    rm -f "$tmp/called"
    status=0
    env -u UBRA_API_TOKEN -u UBRA_API_TOKEN_FILE -u UBRA_GROUP_SECRET -u UBRA_JOBS -u UBRA_PACKAGE_MAINTAINER \
        -u DEBFULLNAME -u DEBEMAIL PATH="$tmp/stubs:$PATH" ${env[@]+"${env[@]}"} \
        "$tree/ubra" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
}

token=0f8e4c1a-5b6d-4e7f-8a9b-0c1d2e3f4a5b
# settings | arguments | the one line on standard error (an extended regular expression)
cases=(
    "|tset|^ubra: unknown command \"tset\" \(demo, shell, test, build, bench, fuzz, soak, package; \./ubra help\)$"
    "|build fast|^ubra: build takes debug, asan or release, not \"fast\"$"
    "|build debug asan|^ubra: build takes one kind .*not \"debug asan\"$"
    "|test --valgrnd|^ubra: test takes --valgrind, -R REGEX and -E REGEX, not \"--valgrnd\"$"
    "|test --valgrind -R|^ubra: test -R needs a regular expression of test names$"
    "|soak abc|^ubra: soak takes a whole number of minutes, not \"abc\"$"
    "|soak 5 6|^ubra: soak takes one number of minutes, not \"5 6\"$"
    "|fuzz 0|^ubra: fuzz takes a whole number of seconds, not \"0\"$"
    "|demo --wallboxes 40|^demo: --wallboxes takes 1 to 32, not \"40\"$"
    "|demo --colour|^demo: unknown option \"--colour\" \(\./ubra demo --help\)$"
    "|demo --drive|^demo: --drive goes with --url"
    "|demo --url http://127.0.0.1:9 --group g --wallboxes 3|^demo: --wallboxes is for the simulated backend"
    "|demo --url http://user:pw@127.0.0.1:9 --group g|^demo: --url takes http://HOST"
    "UBRA_API_TOKEN=${token:0:35}|demo --url http://127.0.0.1:9 --group g|^demo: UBRA_API_TOKEN does not hold a backend API token: it has 35 characters, not 36; a token is 36 characters in lower-case UUID form"
    "UBRA_API_TOKEN=${token^^}|demo --url http://127.0.0.1:9 --group g|^demo: UBRA_API_TOKEN does not hold a backend API token: it has upper-case letters"
    "UBRA_API_TOKEN_FILE=$tmp/bad-token|demo --url http://127.0.0.1:9 --group g|^demo: the file $tmp/bad-token named by UBRA_API_TOKEN_FILE does not hold a backend API token: it is not in UUID form"
    "UBRA_API_TOKEN_FILE=$tmp/no-such-file|demo --url http://127.0.0.1:9 --group g|^demo: cannot read the file $tmp/no-such-file named by UBRA_API_TOKEN_FILE$"
    "|shell --wallboxes 0|^shell: --wallboxes takes 1 to 32, not \"0\"$"
    "|bench --window 2|^bench: --window takes a number of seconds, 5 or more$"
    "|bench --pairs|^bench: --pairs needs a number$"
    "|package now|^ubra: package takes no arguments, not \"now\"$"
    "|package|^ubra: package needs its maintainer: set DEBFULLNAME and DEBEMAIL"
    "UBRA_PACKAGE_MAINTAINER=nobody|package|^ubra: the package maintainer must read \"Name <address>\", not \"nobody\"$"
    "DEBFULLNAME=A DEBEMAIL=a|package|^ubra: the package maintainer must read \"Name <address>\", not \"A <a>\"$"
    "UBRA_JOBS=many|build|^ubra: UBRA_JOBS takes a number of jobs, not \"many\"$"
)
printf 'x%s\n' "${token:1}" > "$tmp/bad-token"

for entry in "${cases[@]}"; do
    IFS='|' read -r settings arguments pattern <<<"$entry"
    # shellcheck disable=SC2086 # settings and arguments are words
    run $settings -- $arguments
    lines=$(wc -l <"$tmp/err")
    what="./ubra $arguments${settings:+ with $settings}"
    if [ "$status" = 2 ] && [ "$lines" = 1 ] && grep -qE "$pattern" "$tmp/err" && [ ! -s "$tmp/out" ] \
            && [ ! -e "$tmp/called" ] && [ ! -e "$tree/build" ]; then
        pass "$what: $(cat "$tmp/err")"
    else
        fail "$what: status $status, $lines lines on standard error: $(cat "$tmp/err"); standard output: $(head -c 300 "$tmp/out"); called: $(tr '\n' ' ' <"$tmp/called" 2>/dev/null); build folder: $(ls -d "$tree/build" 2>/dev/null)"
    fi
done

# No command: the usage, as a failure.
run -- 
if [ "$status" = 2 ] && grep -q '^usage: \[UBRA_PLATFORM=1.8.4|1.15.2\] ./ubra <command>' "$tmp/err" && [ ! -e "$tmp/called" ]; then
    pass "./ubra without a command prints the usage and fails"
else
    fail "./ubra without a command: status $status: $(head -n 3 "$tmp/err")"
fi

# The usage names every command and option; each command's help comes without any work.
run -- help
missing=()
for word in 'demo \[--wallboxes N\]' 'demo --url URL --group ID \[--drive\]' 'shell \[--wallboxes N\]' \
            'test \[-R REGEX\] \[-E REGEX\]' 'test --valgrind' 'build \[debug\|asan\|release\]' 'bench \[--window S\]' \
            'fuzz \[SECONDS\]' 'soak \[MINUTES\]' 'package ' 'DEBFULLNAME and DEBEMAIL' 'UBRA_JOBS' 'UBRA_PLATFORM'; do
    grep -qE "$word" "$tmp/out" || missing+=("$word")
done
if [ "$status" = 0 ] && [ ${#missing[@]} -eq 0 ] && [ ! -e "$tmp/called" ]; then
    pass "./ubra help names every command and option"
else
    fail "./ubra help: status $status, missing: ${missing[*]}"
fi
for command in demo shell bench; do
    run -- "$command" --help
    if [ "$status" = 0 ] && grep -q "^usage: ./ubra $command" "$tmp/out" && [ ! -e "$tmp/called" ] && [ ! -e "$tree/build" ]; then
        pass "./ubra $command --help prints its usage and does nothing else"
    else
        fail "./ubra $command --help: status $status, $(head -n 2 "$tmp/out") $(cat "$tmp/err"); called: $(cat "$tmp/called" 2>/dev/null)"
    fi
done

# Good arguments do get to work: the first stub called is dpkg-query, for the packages.
run -- build asan
if [ "$(head -n 1 "$tmp/called" 2>/dev/null)" = dpkg-query ]; then
    pass "./ubra build asan goes to work"
else
    fail "./ubra build asan did not get to work: status $status, $(cat "$tmp/err")"
fi

finish
