#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the soak for MINUTES (default 10) on the debug build (UBRA_SOAK_BUILD, default build/debug):
# nymead with the plugin and its log database (InfluxDB, the states' logging on) and the simulator
# with 32 wallboxes under a fault schedule, in a loopback-only network namespace (tools/nymea-ns);
# prints the table of checks and exits non-zero when one failed.
#   tools/soak.sh [MINUTES]
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
minutes=${1:-10}
case "$minutes" in ''|*[!0-9]*) echo "soak: MINUTES must be a whole number" >&2; exit 2 ;; esac
dir=${UBRA_SOAK_BUILD:-$top/build/debug}
cmake --build "$dir" --target ubra-soak >/dev/null
export UBRA_BIN_DIR="$dir/bin" UBRA_PLUGIN_DIR="$dir/plugins" UBRA_SOURCE_DIR="$top"
exec "$top/tools/nymea-ns" run "$dir/bin/ubra-soak" "$minutes"
