#!/usr/bin/env bash
# `repo clone` of a page with 1,000 small files in 10 folders against one
# `curl -K` process fetching the same 1,000 URLs over one keep-alive
# connection, both from the same loopback nginx (listings as fixed JSON
# files, bodies as static files), by interleaved pairs in the same run.
# Prints medians and the median per-pair ratio (target <= 1.2x).
#   bench/clone.sh [build-dir]      ROUNDS=10 pairs
set -euo pipefail
source "$(dirname "$0")/lib.sh"
BUILD=$(cd "${1:-$BENCH_DIR/../build}" && pwd)
BIN=$BUILD/vorn-rezo
ROUNDS=${ROUNDS:-10}
tmp=$BENCH_TMP

# The routes the client asks for: the root listing without a query, a
# folder's listing with ?path=<folder>, and each file below files/.
www=$tmp/www
files=$www/api/pages/bench/site/files
mkdir -p "$www/listing"
root_list=
for d in $(seq 0 9); do
  mkdir -p "$files/d$d"
  list=
  for f in $(seq 0 99); do
    head -c 512 /dev/zero | tr '\0' x >"$files/d$d/f$f.txt"
    list+="${list:+,}{\"name\":\"f$f.txt\",\"path\":\"d$d/f$f.txt\",\"type\":\"file\"}"
  done
  printf '{"files":[%s]}' "$list" >"$www/listing/_d$d.json"
  root_list+="${root_list:+,}{\"name\":\"d$d\",\"path\":\"d$d\",\"type\":\"dir\"}"
done
printf '{"files":[%s]}' "$root_list" >"$www/listing/_.json"
serve "$www" '    location = /api/pages/bench/site/files { default_type application/json; try_files /listing/_$arg_path.json =404; }'

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/xdg VORN_REZO_NO_TELEMETRY=1 VORN_REZO_REGISTRY=$BASE VORN_REZO_TOKEN=tok
mkdir -p "$HOME"

# The reference: the same 1,000 file URLs in one curl process.
for d in $(seq 0 9); do
  for f in $(seq 0 99); do
    printf 'url = "%s/api/pages/bench/site/files/d%d/f%d.txt"\noutput = "%s/out-curl/d%d/f%d.txt"\n' \
      "$BASE" "$d" "$f" "$tmp" "$d" "$f"
  done
done >"$tmp/urls.cfg"

# Each run starts in a fresh empty folder; emptying is not timed.
read -r ref t r _ _ cref ct < <(pairs -n "$ROUNDS" -w 1 \
  -a "rm -rf '$tmp/out-curl'" -b "rm -rf '$tmp/out-vorn'" \
  -- curl -s --create-dirs -K "$tmp/urls.cfg" \
  -- "$BIN" repo clone bench/site --dir "$tmp/out-vorn" --json)

n=$(find "$tmp/out-vorn" -type f | wc -l)
[ "$n" = 1000 ] || { echo "clone wrote $n files, not 1000" >&2; exit 1; }
diff -r "$tmp/out-curl" "$tmp/out-vorn" >/dev/null || { echo "clone and curl wrote different trees" >&2; exit 1; }

printf 'pairs: %s\n' "$ROUNDS"
printf '%-34s %8.3f s  cpu %6.3f s (median)\n' "curl -K (1000 URLs, one connection)" \
  "$(echo "$ref / 1000" | bc -l)" "$(echo "$cref / 1000" | bc -l)"
printf '%-34s %8.3f s  cpu %6.3f s (median)\n' "vorn-rezo repo clone" \
  "$(echo "$t / 1000" | bc -l)" "$(echo "$ct / 1000" | bc -l)"
printf 'ratio: %.2fx (median of per-pair ratios; target <= 1.20x), cpu %s\n' "$r" "$(ratio "$cref" "$ct")"
