#!/usr/bin/env bash
# Start-up cost of local answers against a bare process, measured in the
# same run. Prints ratios; lower is better (target: --version <= 2x true).
set -euo pipefail
BIN=${1:-"$(dirname "$0")/../build/vorn-rezo"}
N=${N:-300}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/xdg VORN_REZO_NO_TELEMETRY=1

measure() { # command... -> seconds for N runs
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < N; i++)); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

ref=$(measure /bin/true)
printf '%-28s %8.3f ms/run\n' "/bin/true" "$(echo "$ref * 1000 / $N" | bc -l)"
for args in "--version" "--help" "config show" "alias list" "watch -h"; do
  # shellcheck disable=SC2086
  t=$(measure "$BIN" $args)
  printf '%-28s %8.3f ms/run  ratio %.2fx\n' "vorn-rezo $args" "$(echo "$t * 1000 / $N" | bc -l)" "$(echo "$t / $ref" | bc -l)"
done
