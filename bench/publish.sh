#!/usr/bin/env bash
# `pkg publish` of a 100 MB package to a loopback server against the plain
# tools doing the same bytes, measured side by side in the same run:
#   - `curl -F` uploading the tarball publish builds (manifest + tarball parts);
#   - `tar czf` + `curl -F` (packing and uploading, as publish does);
#   - the upload stage alone: publish minus `pkg pack` of the same package,
#     against curl alone.
# Prints best-of-RUNS wall times and ratios (lower is better).
#   bench/publish.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
BIN="$BUILD/vorn-rezo"
RUNS=${RUNS:-3}
MB=${MB:-100}
tmp=$(mktemp -d); trap 'kill $srv 2>/dev/null || true; rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/xdg VORN_REZO_NO_TELEMETRY=1 TMPDIR=$tmp/t
mkdir -p "$HOME" "$TMPDIR"

# A loopback registry that answers the version probe with 404 and swallows uploads.
cat >"$tmp/server.py" <<'PY'
import http.server, socketserver, sys
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def reply(self, code, body):
        b = body.encode()
        self.send_response(code); self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(b))); self.end_headers(); self.wfile.write(b)
    def do_GET(self): self.reply(404, '{"error":"none"}')
    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        while n > 0:
            chunk = self.rfile.read(min(n, 1 << 20))
            if not chunk: break
            n -= len(chunk)
        self.reply(201, '{"owner":"bench","url":"/bench/bench"}')
class S(socketserver.ThreadingMixIn, http.server.HTTPServer): daemon_threads = True
S(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
PY
port=$((20000 + RANDOM % 20000))
python3 "$tmp/server.py" "$port" & srv=$!
for _ in $(seq 50); do curl -s "http://127.0.0.1:$port/" >/dev/null && break; sleep 0.1; done
export VORN_REZO_REGISTRY="http://127.0.0.1:$port" VORN_REZO_TOKEN=bench

pkg=$tmp/pkg
mkdir -p "$pkg"
cat >"$pkg/package.json" <<'JSON'
{"slug": "bench", "version": "1.0.0", "type": "component",
 "description": "A generated package for measuring publish", "dependencies": {}}
JSON
echo "# bench" >"$pkg/README.md"
head -c $((MB * 1024 * 1024)) /dev/urandom >"$pkg/payload.bin"
(cd "$pkg" && "$BIN" pkg pack --out "$tmp/bench.tgz" >/dev/null 2>&1)
manifest=$(tr -d '\n' <"$pkg/package.json")
url="http://127.0.0.1:$port/api/packages/bench/publish"

best() { # command string -> best wall time in seconds over RUNS
  local b=999999 s e t
  for ((i = 0; i < RUNS; i++)); do
    s=$(date +%s.%N); (cd "$pkg" && eval "$1") >/dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if (($(echo "$t < $b" | bc -l))); then b=$t; fi
  done
  echo "$b"
}
curl_up="curl -sf -H 'Expect:' -H 'Authorization: Bearer bench' -F 'manifest=$manifest' -F 'tarball=@$tmp/bench.tgz;type=application/gzip' '$url'"
t_curl=$(best "$curl_up")
t_tar_curl=$(best "tar czf $tmp/plain.tgz -C $pkg . && curl -sf -H 'Expect:' -H 'Authorization: Bearer bench' -F 'manifest=$manifest' -F 'tarball=@$tmp/plain.tgz;type=application/gzip' '$url'")
t_pack=$(best "'$BIN' pkg pack --out '$tmp/p.tgz'")
t_pub=$(best "'$BIN' pkg publish --skip-lint --json")
[ -z "$(ls -A "$TMPDIR")" ] || { echo "publish left files in TMPDIR" >&2; exit 1; }

printf 'package: %s MB of incompressible data, best of %s\n' "$MB" "$RUNS"
printf 'curl -F (tarball only)      %8.3f s\n' "$t_curl"
printf 'tar czf + curl -F           %8.3f s\n' "$t_tar_curl"
printf 'pkg pack                    %8.3f s\n' "$t_pack"
printf 'pkg publish                 %8.3f s\n' "$t_pub"
printf 'publish / (tar + curl)      %8.2fx\n' "$(echo "$t_pub / $t_tar_curl" | bc -l)"
printf 'publish / curl              %8.2fx   (includes packing)\n' "$(echo "$t_pub / $t_curl" | bc -l)"
printf 'upload stage / curl         %8.2fx   ((publish - pack) / curl)\n' "$(echo "($t_pub - $t_pack) / $t_curl" | bc -l)"
