#!/usr/bin/env bash
# One request against a loopback server: `vorn-rezo health` versus a
# `curl -s` process making the same request, measured in the same run.
# Prints the ratio (target <= 0.7x is aspirational for a full client; the
# client must at least not be slower than curl by much).
set -euo pipefail
BIN=${1:-"$(dirname "$0")/../build/vorn-rezo"}
N=${N:-200}
tmp=$(mktemp -d); trap 'kill $srv 2>/dev/null; rm -rf "$tmp"' EXIT
echo '{"ok":true}' > "$tmp/health"
port=$((20000 + RANDOM % 20000))
(cd "$tmp" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) & srv=$!
for _ in $(seq 50); do curl -s "http://127.0.0.1:$port/health" >/dev/null && break; sleep 0.1; done
export HOME=$tmp XDG_CONFIG_HOME=$tmp/xdg VORN_REZO_NO_TELEMETRY=1 VORN_REZO_REGISTRY="http://127.0.0.1:$port"

measure() {
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < N; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
ref=$(measure curl -s "http://127.0.0.1:$port/health")
t=$(measure "$BIN" health)
printf 'curl -s          %8.3f ms/run\n' "$(echo "$ref * 1000 / $N" | bc -l)"
printf 'vorn-rezo health %8.3f ms/run  ratio %.2fx\n' "$(echo "$t * 1000 / $N" | bc -l)" "$(echo "$t / $ref" | bc -l)"
