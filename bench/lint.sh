#!/usr/bin/env bash
# `pkg lint` over a generated tree (default 20,000 files, about 500 MB)
# against `grep -rE` of the same secret patterns over the same files,
# measured side by side in the same run. Prints the time ratio (lower is
# better), the time per byte at a quarter and at the full size (linear:
# close to 1.0) and the peak memory at both sizes (flat: close to 1.0).
#   bench/lint.sh [build-dir]      FILES=20000 SIZE=26214 RUNS=3
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
BIN="$BUILD/vorn-rezo"
FILES=${FILES:-20000}
SIZE=${SIZE:-26214}
RUNS=${RUNS:-3}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/xdg VORN_REZO_NO_TELEMETRY=1
mkdir -p "$HOME"

# The content detectors of the secret scan, in grep's dialect.
PATTERNS=(
  '\b(ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{36,}\b'
  '\bAKIA[A-Z0-9]{16}\b'
  '\bsk_live_[A-Za-z0-9]{24,}\b'
  '\bsk-ant-[A-Za-z0-9_-]{32,}\b'
  '\bsk-[A-Za-z0-9]{32,}\b'
  '\bglpat-[A-Za-z0-9_-]{20,}\b'
  'hooks\.slack\.com/services/[A-Za-z0-9/_-]+'
  '-----BEGIN ((RSA|EC|OPENSSH|DSA|PGP) )?PRIVATE KEY( BLOCK)?-----'
)
grep_args=()
for p in "${PATTERNS[@]}"; do grep_args+=(-e "$p"); done

# A package of `n` text files of SIZE bytes in folders of 200. No slug: the
# lint asks nothing of the registry.
make_tree() { # dir n
  python3 - "$1" "$2" "$SIZE" <<'PY'
import base64, os, random, sys
root, n, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
pool = base64.b64encode(random.randbytes(size * 4)).decode()
lines = [pool[i:i + 76] for i in range(0, len(pool), 76)]
os.makedirs(root, exist_ok=True)
with open(os.path.join(root, "package.json"), "w") as f:
    f.write('{"version": "1.0.0", "type": "bootstrap", "dependencies": {}}')
for i in range(n):
    d = os.path.join(root, "src", "d%03d" % (i // 200))
    os.makedirs(d, exist_ok=True)
    start = random.randrange(len(lines) - size // 77 - 1)
    body = "\n".join(lines[start:start + size // 77 + 1])[:size]
    if i % 1000 == 0:
        body = body[:-40] + "\nAKIA" + "Q" * 16 + "\n"
    with open(os.path.join(d, "f%05d.txt" % i), "w") as f:
        f.write(body)
PY
}

best() { # dir command... -> "seconds maxrss_kb" of the fastest run
  local dir=$1; shift
  local b=999999 r=0 s e t
  for ((i = 0; i < RUNS; i++)); do
    s=$(date +%s.%N)
    (cd "$dir" && /usr/bin/time -f '%M' -o "$tmp/rss" "$@" >/dev/null 2>&1) || true
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if (($(echo "$t < $b" | bc -l))); then b=$t; r=$(tail -1 "$tmp/rss"); fi
  done
  echo "$b $r"
}

measure() { # n -> sets lint_t lint_rss grep_t bytes
  local n=$1 dir=$tmp/pkg$1
  make_tree "$dir" "$n"
  sync
  bytes=$(du -sb "$dir/src" | cut -f1)
  # Warm the page cache for both sides alike.
  cat "$dir"/src/*/* >/dev/null
  local found
  found=$(cd "$dir" && "$BIN" pkg lint --json 2>&1 | grep -c 'AWS access key id pattern detected' || true)
  [ "$found" -gt 0 ] || { echo "lint found no planted key" >&2; exit 1; }
  read -r grep_t _ < <(best "$dir" grep -rlE "${grep_args[@]}" src)
  read -r lint_t lint_rss < <(best "$dir" "$BIN" pkg lint --json)
  rm -rf "$dir"
}

quarter=$((FILES / 4))
measure "$quarter"; q_bytes=$bytes q_lint=$lint_t q_rss=$lint_rss q_grep=$grep_t
measure "$FILES"; f_bytes=$bytes f_lint=$lint_t f_rss=$lint_rss f_grep=$grep_t

printf '%-34s %8s %10s %10s %10s\n' "" files MB "grep -rE s" "lint s"
printf '%-34s %8d %10.1f %10.3f %10.3f\n' "quarter tree" "$quarter" "$(echo "$q_bytes/1000000" | bc -l)" "$q_grep" "$q_lint"
printf '%-34s %8d %10.1f %10.3f %10.3f\n' "full tree" "$FILES" "$(echo "$f_bytes/1000000" | bc -l)" "$f_grep" "$f_lint"
printf '%-34s %.2fx  (target <= 2)\n' "lint / grep, full tree" "$(echo "$f_lint / $f_grep" | bc -l)"
printf '%-34s %.2f   (linear: about 1)\n' "time per byte, full / quarter" \
  "$(echo "($f_lint / $f_bytes) / ($q_lint / $q_bytes)" | bc -l)"
printf '%-34s %.2f   (flat: about 1; %d KB vs %d KB)\n' "peak memory, full / quarter" \
  "$(echo "$f_rss / $q_rss" | bc -l)" "$f_rss" "$q_rss"
