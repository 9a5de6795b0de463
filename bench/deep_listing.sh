#!/usr/bin/env bash
# `repo clone` of listings that name very deep paths, against `curl -s`
# fetching the same listing, from the same loopback nginx, by interleaved
# pairs. Two shapes, each followed by ten ordinary files:
#   long   one entry of 12,000 pieces (24 KB of text, longer than any path
#          the system takes: skipped)
#   deep   ten entries of 2,000 pieces each (each within the path limit:
#          written)
# Prints the peak resident memory of each (target < 64 MiB) and the time.
#   bench/deep_listing.sh [build-dir]      ROUNDS=3 pairs
set -euo pipefail
source "$(dirname "$0")/lib.sh"
BUILD=$(cd "${1:-$BENCH_DIR/../build}" && pwd)
BIN=$BUILD/vorn-rezo
ROUNDS=${ROUNDS:-3}
tmp=$BENCH_TMP

deep() { # first-piece pieces
  local text=$1 k
  text+=$(for ((k = 1; k < $2; k++)); do printf '/a'; done)
  printf '%s/f.txt' "$text"
}
entry() { printf '{"name":"f.txt","path":"%s","type":"file"}' "$1"; }
plain() { for f in $(seq 0 9); do printf ',%s' "$(entry "p$f.txt")"; done; }

www=$tmp/www
mkdir -p "$www/listing"
printf '{"files":[%s%s]}' "$(entry "$(deep long 12000)")" "$(plain)" >"$www/listing/_long.json"
list=
for d in $(seq 0 9); do list+="${list:+,}$(entry "$(deep "d$d" 2000)")"; done
printf '{"files":[%s%s]}' "$list" "$(plain)" >"$www/listing/_deep.json"
# Every file below files/ answers the same body; the listing is chosen by the page.
serve "$www" '    location ~ ^/api/pages/bench/(long|deep)/files$ { default_type application/json; try_files /listing/_$1.json =404; }
    location /api/pages/bench/ { return 200 "body\n"; }'

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/xdg VORN_REZO_NO_TELEMETRY=1 VORN_REZO_REGISTRY=$BASE VORN_REZO_TOKEN=tok
mkdir -p "$HOME"

for shape in long deep; do
  out=$tmp/out-$shape
  read -r ref t r ref_mem t_mem _ _ < <(pairs -n "$ROUNDS" -w 0 -b "rm -rf '$out'" \
    -- curl -s -o /dev/null "$BASE/api/pages/bench/$shape/files" \
    -- "$BIN" repo clone "bench/$shape" --dir "$out" --json)
  n=$(find "$out" -type f | wc -l)
  want=10
  [ "$shape" = deep ] && want=20
  [ "$n" = "$want" ] || { echo "$shape: clone wrote $n files, not $want" >&2; exit 1; }
  printf '%-5s curl %7.3f s peak %6.1f MiB | vorn-rezo %7.3f s peak %6.1f MiB (target < 64 MiB)\n' "$shape" \
    "$(echo "$ref / 1000" | bc -l)" "$(echo "$ref_mem / 1024" | bc -l)" \
    "$(echo "$t / 1000" | bc -l)" "$(echo "$t_mem / 1024" | bc -l)"
done
