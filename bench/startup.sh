#!/usr/bin/env bash
# Start-up cost of local answers against a bare process (/bin/true),
# measured by interleaved pairs in the same run. Prints medians and the
# median per-pair ratio (target: --version <= 2.0x), and the CPU time of
# both sides (user + system; steadier than wall time on a loaded machine).
#   bench/startup.sh [path/to/vorn-rezo]      N=400 pairs per command
set -euo pipefail
source "$(dirname "$0")/lib.sh"
BIN=$(realpath "${1:-$BENCH_DIR/../build/vorn-rezo}")
N=${N:-400}
export HOME=$BENCH_TMP XDG_CONFIG_HOME=$BENCH_TMP/xdg VORN_REZO_NO_TELEMETRY=1

printf '%-22s %9s %9s %7s %9s %9s %7s\n' "" "true ms" "ours ms" ratio "true cpu" "ours cpu" "cpu"
for args in "--version" "--help" "config show" "alias list" "watch -h"; do
  # shellcheck disable=SC2086
  read -r ref t r _ _ cref ct < <(pairs -n "$N" -w 20 -- /bin/true -- "$BIN" $args)
  printf '%-22s %9.3f %9.3f %6.2fx %9.3f %9.3f %6.2fx\n' "$args" "$ref" "$t" "$r" "$cref" "$ct" "$(ratio "$cref" "$ct")"
done
echo "target: --version <= 2.00x"
