#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The development shell as README's recipe uses it: the commands that its banner suggests, typed
# into it, reach nymead and the simulator; the admin password is in a 0600 file and signs in from
# elsewhere; leaving the shell ends nymead and ubra-sim and removes the session's folder.
#   tst_shell.sh BUILD_DIR
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
. "$top/tests/shared/checks.sh" shell-test

# What a person types, with markers around each answer; ubractl in a fresh config folder with
# the password from the file shows that the password is nymead's.
cat > "$tmp/typed" <<'TYPED'
echo "== dir $UBRA_SHELL_DIR"
echo "== which $(command -v ubractl)"
echo "== password mode $(stat -c %a "$UBRA_ADMIN_PASSWORD_FILE") secret mode $(stat -c %a "$UBRA_SIM_SECRET_FILE")"
cp "$UBRA_ADMIN_PASSWORD_FILE" "$UBRA_TEST_COPIES/password"; cp "$UBRA_SIM_SECRET_FILE" "$UBRA_TEST_COPIES/secret"
ubractl add-gateway --url "$UBRA_SIM_URL" --group "$UBRA_SIM_GROUP" \
    <"$UBRA_SIM_SECRET_FILE" && echo "== added"
for i in $(seq 1 100); do [ "$(ubractl things | grep -c ' complete ')" -ge 3 ] && break; sleep 0.2; done
ubractl things
echo "== elsewhere $(XDG_CONFIG_HOME=$(mktemp -d) UBRACTL_USER=admin UBRACTL_PASSWORD=$(cat "$UBRA_ADMIN_PASSWORD_FILE") ubractl things | grep -c ' complete ')"
exit
TYPED
status=0
UBRA_TEST_COPIES=$tmp UBRA_SHELL_BUILD=$build "$top/tools/shell.sh" --wallboxes 2 <"$tmp/typed" >"$tmp/out" 2>"$tmp/err" || status=$?

dir=$(sed -n 's/^== dir //p' "$tmp/out")
if [ "$status" = 0 ] && [ -n "$dir" ] && grep -q "^== which $build/bin/ubractl$" "$tmp/out"; then
    pass "the shell starts, with ubractl of the build on PATH and its folder in UBRA_SHELL_DIR"
else
    fail "the shell: status $status; $(tail -n 5 "$tmp/err")"
fi
if grep -q '^== password mode 600 secret mode 600$' "$tmp/out"; then
    pass "the admin password and the group secret are in 0600 files"
else
    fail "file modes: $(grep '^== password' "$tmp/out")"
fi
if grep -q '^== added$' "$tmp/out" && grep -qE '^Hevelstrom UBRA +ubra +complete ' "$tmp/out" \
        && [ "$(grep -cE '^WB-000[12] +wallbox[12] +complete ' "$tmp/out")" = 2 ]; then
    pass "the banner's add-gateway adds the gateway, and its two wallboxes follow"
else
    fail "add-gateway and things: $(grep -v '^==' "$tmp/out" | tail -n 6 | tr '\n' '|') $(grep ubractl "$tmp/err" | tail -n 3)"
fi
if grep -q '^== elsewhere 3$' "$tmp/out"; then
    pass "the password in the file signs in as admin from another config folder"
else
    fail "signing in with the password of the file: $(grep '^== elsewhere' "$tmp/out")"
fi
if grep -q '^shell: ubra-sim with 2 wallboxes' "$tmp/out" && grep -q '^shell: removed ' "$tmp/out" \
        && [ -n "$dir" ] && [ ! -e "$dir" ]; then
    pass "leaving the shell removes its folder"
else
    fail "after the shell: $(tail -n 2 "$tmp/out"); folder $dir $( [ -e "$dir" ] && echo 'still there')"
fi
# Nothing of the session runs on: nymead had the folder in its environment, ubra-sim on its
# command line.
left=""
for process in /proc/[0-9]*; do
    if { tr '\0' '\n' <"$process/environ"; tr '\0' '\n' <"$process/cmdline"; } 2>/dev/null | grep -qF "$dir/"; then
        left+="${process#/proc/} "
    fi
done
if [ -n "$dir" ] && [ -z "$left" ]; then
    pass "nothing of the session is left running"
else
    fail "left running: $left"
fi
if [ -s "$tmp/password" ] && [ -s "$tmp/secret" ] \
        && ! grep -qF -e "$(cat "$tmp/password")" -e "$(cat "$tmp/secret")" "$tmp/out" "$tmp/err"; then
    pass "neither the password nor the group secret is printed"
else
    fail "the password or the group secret was printed, or not copied"
fi

finish
