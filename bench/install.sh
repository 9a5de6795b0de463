#!/usr/bin/env bash
# pkg install of N small signed packages from a loopback registry into an
# empty prefix, against `npm install --offline --ignore-scripts` of the same
# N tarballs as local file: dependencies, side by side. Prints medians and
# the ratio (target: <= 0.25).
#   bench/install.sh [path/to/vorn-rezo]     N=200 ROUNDS=3 by default
set -euo pipefail

BIN=$(realpath "${1:-build-install/vorn-rezo}")
N=${N:-200}
ROUNDS=${ROUNDS:-3}
command -v npm >/dev/null || { echo "npm is needed as the reference (apt-get install npm)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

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

cat > "$work/server.py" <<'PY'
import json, os, sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
work, pub = sys.argv[1], sys.argv[2]
resolved = [json.loads(l) for l in open(os.path.join(work, "entries.jsonl"))]
resolve_body = json.dumps({"resolved": resolved}).encode()
key_body = json.dumps({"key_id": "bench-key", "public_key": pub}).encode()
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body are two writes
    def log_message(self, *a): pass
    def reply(self, body, ctype):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.reply(resolve_body, "application/json")
    def do_GET(self):
        if self.path == "/api/signing-key":
            return self.reply(key_body, "application/json")
        with open(os.path.join(work, "tgz", os.path.basename(self.path)), "rb") as f:
            self.reply(f.read(), "application/octet-stream")
s = ThreadingHTTPServer(("127.0.0.1", 0), H)
open(os.path.join(work, "port"), "w").write(str(s.server_address[1]))
s.serve_forever()
PY
python3 "$work/server.py" "$work" "$pub" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

refs=()
deps=""
for i in $(seq 1 "$N"); do
  refs+=("bench/p$i")
  deps+="${deps:+, }\"p$i\": \"file:$work/tgz/p$i.tgz\""
done
mkdir -p "$work/npmproj"
printf '{"name": "bench", "version": "1.0.0", "private": true, "dependencies": {%s}}\n' "$deps" > "$work/npmproj/package.json.in"

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

ours=()
theirs=()
for r in $(seq 1 "$ROUNDS"); do
  rm -rf "$work/prefix" "$work/home"
  mkdir -p "$work/home"
  t0=$(now)
  HOME="$work/home" RADARAV_PREFIX="$work/prefix" VORN_REZO_REGISTRY="http://127.0.0.1:$port" \
    VORN_REZO_TOKEN=tok VORN_REZO_NO_TELEMETRY=1 "$BIN" pkg install "${refs[@]}" --json > "$work/out.json"
  t1=$(now)
  ours+=("$(echo "$t1 - $t0" | bc -l)")
  count=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["data"]["count"])' "$work/out.json")
  [ "$count" = "$N" ] || { echo "expected $N packages installed, got $count" >&2; exit 1; }

  rm -rf "$work/npmproj/node_modules" "$work/npmproj/package-lock.json" "$work/npmcache"
  cp "$work/npmproj/package.json.in" "$work/npmproj/package.json"
  t0=$(now)
  (cd "$work/npmproj" && npm install --offline --ignore-scripts --no-audit --no-fund --loglevel=error \
     --cache "$work/npmcache" > /dev/null)
  t1=$(now)
  theirs+=("$(echo "$t1 - $t0" | bc -l)")
done

o=$(printf '%s\n' "${ours[@]}" | median)
n=$(printf '%s\n' "${theirs[@]}" | median)
printf 'packages: %s  rounds: %s\n' "$N" "$ROUNDS"
printf 'vorn-rezo pkg install: %.3f s (median)\n' "$o"
printf 'npm install --offline: %.3f s (median)\n' "$n"
printf 'ratio: %.3f (target <= 0.25)\n' "$(echo "$o / $n" | bc -l)"
