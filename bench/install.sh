#!/usr/bin/env bash
# pkg install of N small signed packages from a loopback nginx into an
# empty prefix, against `npm install --offline --ignore-scripts` of the same
# N tarballs as local file: dependencies, by interleaved pairs in the same
# run. Prints medians and the median per-pair ratio (target: <= 0.08).
#   bench/install.sh [path/to/vorn-rezo]     N=200 ROUNDS=5 pairs by default
set -euo pipefail
source "$(dirname "$0")/lib.sh"
BIN=$(realpath "${1:-$BENCH_DIR/../build/vorn-rezo}")
N=${N:-200}
ROUNDS=${ROUNDS:-5}
command -v npm >/dev/null || { echo "npm is needed as the reference (apt-get install npm)" >&2; exit 1; }
work=$BENCH_TMP

# The registry's signing key and N signed packages.
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
pub=$(openssl pkey -in "$work/key.pem" -pubout -outform DER | tail -c 32 | base64 -w0)
mkdir -p "$work/tgz"
entries="$work/entries.jsonl"
: > "$entries"
for i in $(seq 1 "$N"); do
  d="$work/src/p$i/package"
  mkdir -p "$d/lib"
  printf '{"name": "p%s", "version": "1.0.0", "main": "lib/index.js"}\n' "$i" > "$d/package.json"
  printf 'module.exports = %s;\n' "$i" > "$d/lib/index.js"
  printf '# p%s\n\nA small benchmark package.\n' "$i" > "$d/README.md"
  tar czf "$work/tgz/p$i.tgz" -C "$work/src/p$i" package
  integrity="sha256-$(sha256sum "$work/tgz/p$i.tgz" | cut -d' ' -f1)"
  printf 'radarav-sig-v1\nbench/p%s@1.0.0\n%s' "$i" "$integrity" > "$work/msg"
  sig=$(openssl pkeyutl -sign -inkey "$work/key.pem" -rawin -in "$work/msg" | base64 -w0)
  printf '{"name": "bench/p%s", "owner": "bench", "slug": "p%s", "version": "1.0.0", "type": "app", "tarball": "/t/p%s.tgz", "integrity": "%s", "signature": "%s", "signing_key_id": "bench-key"}\n' \
    "$i" "$i" "$i" "$integrity" "$sig" >> "$entries"
done

# The registry's routes as static files on a loopback nginx: the resolve
# answer (a POST answers the file), the signing key and the tarballs.
mkdir -p "$work/www/api/packages" "$work/www/t"
cp "$work"/tgz/*.tgz "$work/www/t/"
python3 - "$work" "$pub" <<'PY'
import json, os, sys
work, pub = sys.argv[1], sys.argv[2]
resolved = [json.loads(l) for l in open(os.path.join(work, "entries.jsonl"))]
open(os.path.join(work, "www/api/packages/resolve"), "w").write(json.dumps({"resolved": resolved}))
open(os.path.join(work, "www/api/signing-key"), "w").write(json.dumps({"key_id": "bench-key", "public_key": pub}))
PY
serve "$work/www"

refs=()
deps=""
for i in $(seq 1 "$N"); do
  refs+=("bench/p$i")
  deps+="${deps:+, }\"p$i\": \"file:$work/tgz/p$i.tgz\""
done
mkdir -p "$work/npmproj"
printf '{"name": "bench", "version": "1.0.0", "private": true, "dependencies": {%s}}\n' "$deps" > "$work/npmproj/package.json.in"

# Each run starts from an empty node_modules and cache (npm) or an empty
# prefix (ours); emptying is not timed.
read -r n o r _ _ ncpu ocpu < <(pairs -n "$ROUNDS" -w 1 \
  -a "rm -rf '$work/npmproj/node_modules' '$work/npmproj/package-lock.json' '$work/npmcache' && cp '$work/npmproj/package.json.in' '$work/npmproj/package.json'" \
  -b "rm -rf '$work/prefix' '$work/home' && mkdir -p '$work/home'" \
  -- sh -c "cd '$work/npmproj' && exec npm install --offline --ignore-scripts --no-audit --no-fund --loglevel=error --cache '$work/npmcache'" \
  -- env HOME="$work/home" RADARAV_PREFIX="$work/prefix" VORN_REZO_REGISTRY="$BASE" VORN_REZO_TOKEN=tok \
     VORN_REZO_NO_TELEMETRY=1 "$BIN" pkg install "${refs[@]}" --json)
count=$(find "$work/prefix/bench" -mindepth 1 -maxdepth 1 -type d | wc -l)
[ "$count" = "$N" ] || { echo "expected $N packages installed, got $count" >&2; exit 1; }

printf 'packages: %s  pairs: %s\n' "$N" "$ROUNDS"
printf 'npm install --offline: %.3f s (median)  cpu %.3f s\n' "$(echo "$n / 1000" | bc -l)" "$(echo "$ncpu / 1000" | bc -l)"
printf 'vorn-rezo pkg install: %.3f s (median)  cpu %.3f s\n' "$(echo "$o / 1000" | bc -l)" "$(echo "$ocpu / 1000" | bc -l)"
printf 'ratio: %.3f (median of per-pair ratios; target <= 0.08), cpu %s\n' "$r" "$(ratio "$ncpu" "$ocpu")"
