#!/usr/bin/env bash
# SHA-256 of a 256 MiB file: the program's streaming file digest against
# sha256sum, both measured in the same run. Prints the ratio (lower is
# better; target <= 1.2x).
#   bench/sha256.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SIZE_MIB=${SIZE_MIB:-256}
RUNS=${RUNS:-5}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# A tiny driver over the library's digest, built against the same archive
# the program links.
cat >"$tmp/digest.cpp" <<'CPP'
#include <cstdio>
#include "core/integrity.hpp"
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::puts(core::integrity::sha256_file(argv[i]).c_str());
}
CPP
g++ -O2 -std=c++20 -I"$ROOT/src" "$tmp/digest.cpp" -o "$tmp/digest" "$BUILD/libvorn.a" -ldl -pthread

head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom >"$tmp/blob"
cat "$tmp/blob" >/dev/null  # warm the page cache for both sides

ours=$("$tmp/digest" "$tmp/blob")
theirs="sha256-$(sha256sum "$tmp/blob" | cut -c1-64)"
[ "$ours" = "$theirs" ] || { echo "digest mismatch: $ours vs $theirs" >&2; exit 1; }

best() { # command... -> best wall time in seconds over RUNS
  local b=999999 s e t
  for ((i = 0; i < RUNS; i++)); do
    s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if (($(echo "$t < $b" | bc -l))); then b=$t; fi
  done
  echo "$b"
}

ref=$(best sha256sum "$tmp/blob")
t=$(best "$tmp/digest" "$tmp/blob")
printf '%-24s %8.3f s  (%.0f MiB/s)\n' "sha256sum" "$ref" "$(echo "$SIZE_MIB / $ref" | bc -l)"
printf '%-24s %8.3f s  (%.0f MiB/s)  ratio %.2fx\n' "integrity::sha256_file" "$t" \
  "$(echo "$SIZE_MIB / $t" | bc -l)" "$(echo "$t / $ref" | bc -l)"
