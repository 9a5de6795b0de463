#!/usr/bin/env bash
# `pkg pack` of a generated 5,000-file tree with 50 ignore rules against
# `git ls-files -co --exclude-standard | tar czf - -T -` over the same file
# list, measured in the same run. Prints the ratio (lower is better).
#   bench/pack.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
BIN="$BUILD/vorn-rezo"
RUNS=${RUNS:-5}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/xdg VORN_REZO_NO_TELEMETRY=1 GIT_CONFIG_NOSYSTEM=1
mkdir -p "$HOME"
pkg=$tmp/pkg
mkdir -p "$pkg"

# 50 rules: 40 name/extension rules that match nothing shipped, and 10 that
# cut whole folders (their content must never be walked).
{
  for i in $(seq 1 40); do echo "*.skip$i"; done
  for i in $(seq 1 10); do echo "gen$i/"; done
} >"$pkg/.gitignore"
cat >"$pkg/package.json" <<'JSON'
{"slug": "bench", "version": "1.0.0", "type": "component",
 "description": "A generated tree for measuring pack", "dependencies": {}}
JSON
# 5,000 shipped files in 50 folders of 100, plus 10 ignored folders of 500.
for d in $(seq 1 50); do
  mkdir -p "$pkg/src/d$d"
  for f in $(seq 1 100); do printf 'file %s/%s\n' "$d" "$f" >"$pkg/src/d$d/f$f.txt"; done
done
for g in $(seq 1 10); do
  mkdir -p "$pkg/gen$g"
  for f in $(seq 1 500); do echo x >"$pkg/gen$g/o$f.bin"; done
done
(cd "$pkg" && git init -q)

ours=$(cd "$pkg" && "$BIN" pkg pack --json --out "$tmp/ours.tgz" 2>/dev/null | sed -n 's/.*"files": \([0-9]*\).*/\1/p' || true)
[ -n "$ours" ] || { (cd "$pkg" && "$BIN" pkg pack --out "$tmp/ours.tgz") || true; echo "pack failed" >&2; exit 1; }
theirs=$(cd "$pkg" && git ls-files -co --exclude-standard | wc -l)
[ "$ours" = "$theirs" ] || { echo "file lists differ: $ours vs $theirs" >&2; exit 1; }

best() { # command string -> best wall time in seconds over RUNS
  local b=999999 s e t
  for ((i = 0; i < RUNS; i++)); do
    s=$(date +%s.%N); (cd "$pkg" && eval "$1") >/dev/null 2>&1; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if (($(echo "$t < $b" | bc -l))); then b=$t; fi
  done
  echo "$b"
}

ref=$(best "git ls-files -co --exclude-standard | tar czf '$tmp/ref.tgz' -T -")
t=$(best "'$BIN' pkg pack --json --out '$tmp/ours.tgz'")
printf '%-44s %8.3f s  (%s files)\n' "git ls-files | tar czf -T -" "$ref" "$theirs"
printf '%-44s %8.3f s  ratio %.2fx\n' "vorn-rezo pkg pack" "$t" "$(echo "$t / $ref" | bc -l)"
