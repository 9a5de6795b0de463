#!/usr/bin/env bash
# `release download` of one large asset with its digest check, against
# `curl -s -o` fetching the same file from the same loopback nginx, by
# interleaved pairs in the same run. Prints medians, the median per-pair
# ratio (target <= 1.05x) and the peak resident memory of both (target
# <= 64 MiB for vorn-rezo).
#   bench/release.sh [build-dir]      SIZE_MIB=256 RUNS=9 pairs
set -euo pipefail
source "$(dirname "$0")/lib.sh"
BUILD=$(cd "${1:-$BENCH_DIR/../build}" && pwd)
BIN=$BUILD/vorn-rezo
SIZE_MIB=${SIZE_MIB:-256}
RUNS=${RUNS:-9}
tmp=$BENCH_TMP

www=$tmp/www
mkdir -p "$www/dl" "$www/api/packages/bench/tool/1.0.0"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom >"$www/dl/blob.bin"
digest=$(sha256sum "$www/dl/blob.bin" | cut -c1-64)
printf '{"assets":[{"filename":"blob.bin","platform":"linux","arch":"x64","download_url":"/dl/blob.bin","sha256":"sha256-%s"}]}' \
  "$digest" >"$www/api/packages/bench/tool/1.0.0/assets"
serve "$www"

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/xdg VORN_REZO_NO_TELEMETRY=1 VORN_REZO_REGISTRY=$BASE
mkdir -p "$HOME" "$tmp/out-curl" "$tmp/out-vorn"

# Each run starts without the file, so neither side pays for dropping the
# previous copy's pages.
read -r ref t r ref_mem t_mem cref ct < <(pairs -n "$RUNS" -w 1 -a "rm -f '$tmp/out-curl/blob.bin'" -b "rm -f '$tmp/out-vorn/blob.bin'" \
  -- curl -s -o "$tmp/out-curl/blob.bin" "$BASE/dl/blob.bin" \
  -- "$BIN" release download bench/tool 1.0.0 --out "$tmp/out-vorn" --json)

cmp -s "$tmp/out-curl/blob.bin" "$tmp/out-vorn/blob.bin" || { echo "downloaded files differ" >&2; exit 1; }
"$BIN" release download bench/tool 1.0.0 --out "$tmp/out-vorn" --json | grep -q '"integrity_ok": true' ||
  { echo "digest check did not pass" >&2; exit 1; }

printf '%-28s %8.3f s  cpu %6.3f s  peak %6.1f MiB\n' "curl -s -o" "$(echo "$ref / 1000" | bc -l)" \
  "$(echo "$cref / 1000" | bc -l)" "$(echo "$ref_mem / 1024" | bc -l)"
printf '%-28s %8.3f s  cpu %6.3f s  peak %6.1f MiB  ratio %.2fx (target <= 1.05x, <= 64 MiB)\n' \
  "vorn-rezo release download" "$(echo "$t / 1000" | bc -l)" "$(echo "$ct / 1000" | bc -l)" \
  "$(echo "$t_mem / 1024" | bc -l)" "$r"
