#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ./ubra shell: an interactive shell with nymead (the plugin loaded), ubra-sim and ubractl running
# together, for trying things by hand. Run through ./ubra, which checks the arguments
# (tools/shell.sh --check-args ...), installs what is missing and builds build/debug first.
#
# nymead broadcasts when it starts, so all of it runs inside one launcher namespace with only
# loopback (tools/nymea-ns run): the simulator, nymead and the shell, so that ubractl in the shell
# reaches nymead. Leaving the shell stops nymead and ubra-sim and removes the session's folder.
#
# The shell finds ubractl and ubra-sim on PATH, and these variables:
#   UBRA_SHELL_DIR         the session's folder (0700): logs, the files below, nymead's data
#   UBRA_SIM_URL           the simulator's backend URL; UBRA_SIM_GROUP its group id
#   UBRA_SIM_SECRET_FILE   the group secret (0600), for ubractl add-gateway on standard input
#   UBRA_ADMIN_PASSWORD_FILE  the password of nymead's first user "admin" (0600)
# ubractl keeps its nymead token in the session's folder (XDG_CONFIG_HOME points there).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${UBRA_SHELL_BUILD:-$top/build/debug}
bin=$build/bin
plugins=$build/plugins

wallboxes=4

say() { printf 'shell: %s\n' "$*"; }
die() { printf 'shell: %s\n' "$*" >&2; exit 1; }
bad() { printf 'shell: %s\n' "$*" >&2; exit 2; }

usage() {
    cat <<USAGE
usage: ./ubra shell [--wallboxes N]
A shell with nymead (the plugin loaded), ubra-sim with N wallboxes (1 to 32, default 4) and
ubractl, all in one network namespace with only loopback. Leaving it (exit or Ctrl-D) stops
nymead and the simulator and removes their folder.
USAGE
}

parse_args() {
    while [ $# -gt 0 ]; do
        case "$1" in
            --wallboxes) [ $# -ge 2 ] || bad "--wallboxes needs a number"; wallboxes=$2; shift 2 ;;
            -h|--help) usage; exit 0 ;;
            *) bad "unknown option \"$1\" (./ubra shell --help)" ;;
        esac
    done
    [[ $wallboxes =~ ^[0-9]+$ ]] && [ "$wallboxes" -ge 1 ] && [ "$wallboxes" -le 32 ] \
        || bad "--wallboxes takes 1 to 32, not \"$wallboxes\""
}

if [ "${1:-}" = --check-args ]; then
    shift
    parse_args "$@"
    exit 0
fi
parse_args "$@"
[ -x "$bin/ubractl" ] && [ -x "$bin/ubra-sim" ] && [ -f "$plugins/libnymea_integrationpluginubra.so" ] \
    || die "not built; run ./ubra shell"

# ---------------------------------------------------------------------------------------------
# Outside the namespace: the session runs inside it, and this side waits for it.
if [ "${UBRA_NETNS:-}" != 1 ]; then
    # The launcher's unshare would take the whole namespace down at once on a hang-up (a closed
    # terminal), before the session cleans up: a hang-up is ignored here, the session handles it.
    trap '' HUP
    exec "$top/tools/nymea-ns" run "$0" "$@"
fi

# ---------------------------------------------------------------------------------------------
# Inside the namespace.
. "$top/tools/session.sh"
session_begin shell
session_stopping() { say "stopping nymead and ubra-sim"; }
session_stopped() { say "removed $tmp"; }

say "starting ubra-sim with $wallboxes wallboxes, and nymead with the plugin"
start_sim --wallboxes "$wallboxes"
start_nymead -d Ubra

# nymead's first user, with a password of our own that goes into a 0600 file (the session's
# umask) before nymead sees it. nymead wants 8 or more characters with lower and upper case
# letters and a digit.
password_file=$tmp/admin-password
{ printf 'Ubra-'; head -c 15 /dev/urandom | od -An -tx1 | tr -d ' \n'; printf '7\n'; } > "$password_file"
mkdir -p "$tmp/config"
UBRACTL_USER=admin UBRACTL_PASSWORD=$(cat "$password_file") XDG_CONFIG_HOME=$tmp/config \
    "$bin/ubractl" --connect "127.0.0.1:$port" things >/dev/null 2>"$tmp/sign-in.log" \
    || die "ubractl cannot sign in: $(cat "$tmp/sign-in.log")"

cat > "$tmp/bashrc" <<RC
[ ! -f ~/.bashrc ] || . ~/.bashrc
export PATH="$bin:\$PATH"
export XDG_CONFIG_HOME="$tmp/config"
export UBRA_SHELL_DIR="$tmp"
export UBRA_SIM_URL="$backend" UBRA_SIM_GROUP="$group" UBRA_SIM_SECRET_FILE="$tmp/secret"
export UBRA_ADMIN_PASSWORD_FILE="$password_file"
unset UBRACTL_USER UBRACTL_PASSWORD
PS1="(ubra shell) \${PS1:-\\\\$ }"
RC

cat <<BANNER
shell: nymead with the plugin answers on 127.0.0.1:$port
shell: ubra-sim with $wallboxes wallboxes (group $group) at $backend
In this shell:
  UBRA_SHELL_DIR            $tmp (logs: nymead.log, sim.log)
  UBRA_SIM_URL, UBRA_SIM_GROUP  the simulator and its group
  UBRA_SIM_SECRET_FILE      the group secret (0600)
  UBRA_ADMIN_PASSWORD_FILE  the password of nymead's first user "admin" (0600)
ubractl and ubra-sim are on PATH; ubractl is signed in. Try:
  ubractl add-gateway --url "\$UBRA_SIM_URL" --group "\$UBRA_SIM_GROUP" \\
      <"\$UBRA_SIM_SECRET_FILE"
  ubractl things
  ubractl watch --table                   # Ctrl-C ends it
BANNER
if command -v curl >/dev/null; then
    printf '  curl -s "$UBRA_SIM_URL/sim/state"       # the simulator'"'"'s admin API\n'
fi
say "exit (or Ctrl-D) stops nymead and ubra-sim and removes \$UBRA_SHELL_DIR"
status=0
bash --rcfile "$tmp/bashrc" -i || status=$?
exit "$status"
