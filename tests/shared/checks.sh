# SPDX-License-Identifier: GPL-3.0-or-later
# What the shell tests share, sourced with the test's name:
#   . "$top/tests/shared/checks.sh" NAME
# a temporary folder $tmp (ubra-NAME.*) that goes when the test ends, `pass TEXT` and `fail TEXT`
# lines with their tally, and `finish`, the tally as the test's last line and its exit status.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ubra-$1.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0
pass() { printf 'PASS: %s\n' "$*"; passed=$((passed + 1)); }
fail() { printf 'FAIL: %s\n' "$*"; failed=$((failed + 1)); }
finish() {
    printf '%d passed, %d failed\n' "$passed" "$failed"
    [ "$failed" -eq 0 ]
}
