#!/usr/bin/env bash
# Concurrent `release download`s of one asset into one shared folder:
# ROUNDS rounds of 6 runs at once, as scripts and CI jobs sharing a folder
# start them. Prints how many runs failed (target: 0) with the first
# failure's stderr, and whether the file left is the asset's bytes. A
# count, not a time.
#   bench/concurrent_download.sh [build-dir]      ROUNDS=300
set -euo pipefail
source "$(dirname "$0")/lib.sh"
BUILD=$(cd "${1:-$BENCH_DIR/../build}" && pwd)
BIN=$BUILD/vorn-rezo
ROUNDS=${ROUNDS:-300}
AT_ONCE=6
tmp=$BENCH_TMP

www=$tmp/www
mkdir -p "$www/dl" "$www/api/packages/bench/tool/1.0.0"
head -c $((64 * 1024)) /dev/urandom >"$www/dl/blob.bin"
digest=$(sha256sum "$www/dl/blob.bin" | cut -c1-64)
printf '{"assets":[{"filename":"blob.bin","platform":"linux","arch":"x64","download_url":"/dl/blob.bin","sha256":"sha256-%s"}]}' \
  "$digest" >"$www/api/packages/bench/tool/1.0.0/assets"
serve "$www"

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/xdg VORN_REZO_NO_TELEMETRY=1 VORN_REZO_REGISTRY=$BASE
out=$tmp/out errs=$tmp/errs
mkdir -p "$HOME" "$out" "$errs"

failed=0
first=
for _ in $(seq "$ROUNDS"); do
  pids=()
  for i in $(seq "$AT_ONCE"); do
    "$BIN" release download bench/tool 1.0.0 --out "$out" --json >/dev/null 2>"$errs/$i" &
    pids+=($!)
  done
  for i in $(seq "$AT_ONCE"); do
    if ! wait "${pids[$((i - 1))]}"; then
      failed=$((failed + 1))
      [ -n "$first" ] || first=$(cat "$errs/$i")
    fi
  done
done

printf 'failed runs: %d of %d (target 0)\n' "$failed" $((ROUNDS * AT_ONCE))
[ -z "$first" ] || printf 'first failure: %s\n' "$first"
if cmp -s "$www/dl/blob.bin" "$out/blob.bin"; then
  echo "final file: byte-identical to the asset"
else
  echo "final file: differs from the asset" >&2
  exit 1
fi
