#!/usr/bin/env bash
# `release download` of one large asset with its digest check, against
# `curl -s -o` fetching the same file from the same loopback server, side by
# side in the same run. Prints the time ratio (target <= 1.05x) and the peak
# resident memory of both (target <= 64 MiB for vorn-rezo).
#   bench/release.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
BIN=$BUILD/vorn-rezo
SIZE_MIB=${SIZE_MIB:-256}
RUNS=${RUNS:-5}
tmp=$(mktemp -d)
srv=
trap '[ -n "$srv" ] && kill "$srv" 2>/dev/null; rm -rf "$tmp"' EXIT

www=$tmp/www
mkdir -p "$www/dl" "$www/api/packages/bench/tool/1.0.0"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom >"$www/dl/blob.bin"
digest=$(sha256sum "$www/dl/blob.bin" | cut -c1-64)
printf '{"assets":[{"filename":"blob.bin","platform":"linux","arch":"x64","download_url":"/dl/blob.bin","sha256":"sha256-%s"}]}' \
  "$digest" >"$www/api/packages/bench/tool/1.0.0/assets"

port=$((20000 + RANDOM % 20000))
(cd "$www" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) & srv=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/dl/" >/dev/null && break; sleep 0.1; done

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/xdg VORN_REZO_NO_TELEMETRY=1 VORN_REZO_REGISTRY="http://127.0.0.1:$port"
mkdir -p "$HOME" "$tmp/out-curl" "$tmp/out-vorn"

# Best wall time (seconds) and the peak RSS (KiB) of that run, over RUNS.
best() {
  local b=999999 mem=0 s e t
  for ((i = 0; i < RUNS; i++)); do
    s=$(date +%s.%N)
    /usr/bin/time -f %M -o "$tmp/mem" "$@" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if (($(echo "$t < $b" | bc -l))); then b=$t; mem=$(tail -1 "$tmp/mem"); fi
  done
  echo "$b $mem"
}

read -r ref ref_mem < <(best curl -s -o "$tmp/out-curl/blob.bin" "http://127.0.0.1:$port/dl/blob.bin")
read -r t t_mem < <(best "$BIN" release download bench/tool 1.0.0 --out "$tmp/out-vorn" --json)

cmp -s "$tmp/out-curl/blob.bin" "$tmp/out-vorn/blob.bin" || { echo "downloaded files differ" >&2; exit 1; }
"$BIN" release download bench/tool 1.0.0 --out "$tmp/out-vorn" --json | grep -q '"integrity_ok": true' ||
  { echo "digest check did not pass" >&2; exit 1; }

printf '%-28s %8.3f s  peak %6.1f MiB\n' "curl -s -o" "$ref" "$(echo "$ref_mem / 1024" | bc -l)"
printf '%-28s %8.3f s  peak %6.1f MiB  ratio %.2fx\n' "vorn-rezo release download" "$t" \
  "$(echo "$t_mem / 1024" | bc -l)" "$(echo "$t / $ref" | bc -l)"
