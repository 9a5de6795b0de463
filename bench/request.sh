#!/usr/bin/env bash
# One request against a loopback nginx: `vorn-rezo health` against a
# `curl -s` process making the same request, by interleaved pairs in the
# same run. Prints medians and the median per-pair ratio (target <= 1.1x).
#   bench/request.sh [path/to/vorn-rezo]      N=300 pairs
set -euo pipefail
source "$(dirname "$0")/lib.sh"
BIN=$(realpath "${1:-$BENCH_DIR/../build/vorn-rezo}")
N=${N:-300}
mkdir -p "$BENCH_TMP/www"
echo '{"ok":true}' >"$BENCH_TMP/www/health"
serve "$BENCH_TMP/www"
export HOME=$BENCH_TMP XDG_CONFIG_HOME=$BENCH_TMP/xdg VORN_REZO_NO_TELEMETRY=1 VORN_REZO_REGISTRY=$BASE
"$BIN" health --json | grep -q '"ok": true' || { echo "health did not answer" >&2; exit 1; }

read -r ref t r _ _ cref ct < <(pairs -n "$N" -w 10 -- curl -s "$BASE/health" -- "$BIN" health)
printf '%-18s %8.3f ms  cpu %7.3f ms\n' "curl -s" "$ref" "$cref"
printf '%-18s %8.3f ms  cpu %7.3f ms  ratio %.2fx (target <= 1.10x), cpu %sx\n' "vorn-rezo health" "$t" "$ct" "$r" \
  "$(ratio "$cref" "$ct")"
