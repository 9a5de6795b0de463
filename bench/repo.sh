#!/usr/bin/env bash
# `repo push` of 1,000 files plus one large one: one request, and its peak
# memory above a bodyless command's (target <= 16 MiB above the largest
# file), with `curl -F` sending the same form for comparison. (`repo clone`
# is measured against curl by bench/clone.sh, from nginx: this server is
# too slow to show the client's own cost.)
#   bench/repo.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
BIN=$BUILD/vorn-rezo
RUNS=${RUNS:-5}
LARGE_MIB=${LARGE_MIB:-64}
tmp=$(mktemp -d)
srv=
trap '[ -n "$srv" ] && kill "$srv" 2>/dev/null; rm -rf "$tmp"' EXIT

# A keep-alive HTTP/1.1 server: file bodies (for the bodyless command) and
# a POST sink that counts the requests it got.
cat >"$tmp/server.py" <<'PY'
import http.server, json, sys, urllib.parse
BODY = b"x" * 512
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # One write per reply, sent at once: no Nagle / delayed-ACK stalls.
    disable_nagle_algorithm = True
    wbufsize = 1 << 16
    def log_message(self, *a): pass
    def setup(self):
        super().setup()
        with open(sys.argv[3], "a") as f: f.write("conn\n")
    def reply(self, code, body, ctype="application/json"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
    def do_GET(self):
        u = urllib.parse.urlsplit(self.path)
        base = "/api/pages/bench/site/files"
        if u.path == base:
            q = urllib.parse.parse_qs(u.query)
            if "path" in q:
                d = q["path"][0]
                files = [{"name": "f%d.txt" % i, "path": "%s/f%d.txt" % (d, i), "type": "file"} for i in range(100)]
            else:
                files = [{"name": "d%d" % i, "path": "d%d" % i, "type": "dir"} for i in range(10)]
            self.reply(200, json.dumps({"files": files}).encode())
        elif u.path.startswith(base + "/"):
            self.reply(200, BODY, "application/octet-stream")
        else:
            self.reply(404, b'{"error":"no"}')
    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        while n > 0:
            chunk = self.rfile.read(min(n, 1 << 20))
            if not chunk: break
            n -= len(chunk)
        with open(sys.argv[2], "a") as f: f.write("POST\n")
        self.reply(200, b'{"ok":true}')
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
PY

port=$((20000 + RANDOM % 20000))
python3 "$tmp/server.py" "$port" "$tmp/posts" "$tmp/conns" & srv=$!
base="http://127.0.0.1:$port"
for _ in $(seq 100); do curl -sf "$base/api/pages/bench/site/files" >/dev/null && break; sleep 0.1; done

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/xdg VORN_REZO_NO_TELEMETRY=1 VORN_REZO_REGISTRY=$base VORN_REZO_TOKEN=tok
mkdir -p "$HOME"

# Best wall time (seconds) and the peak RSS (KiB) of that run, over RUNS.
# Each run starts in a fresh empty folder.
best() {
  local b=999999 mem=0 s e t
  for ((i = 0; i < RUNS; i++)); do
    rm -rf "$tmp/run" && mkdir -p "$tmp/run"
    s=$(date +%s.%N)
    (cd "$tmp/run" && /usr/bin/time -f %M -o "$tmp/mem" "$@" >/dev/null 2>"$tmp/err") || { cat "$tmp/err" >&2; exit 1; }
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if (($(echo "$t < $b" | bc -l))); then b=$t; mem=$(tail -1 "$tmp/mem"); fi
  done
  echo "$b $mem"
}

# Push: 1,000 small files and one large file, in one request.
src=$tmp/src
for d in $(seq 0 9); do
  mkdir -p "$src/d$d"
  for f in $(seq 0 99); do head -c 512 /dev/urandom >"$src/d$d/f$f.txt"; done
done
head -c $((LARGE_MIB * 1024 * 1024)) /dev/urandom >"$src/large.bin"
: >"$tmp/posts"
form=()
while IFS= read -r f; do form+=(-F "files=@$src/$f;filename=$f") ; done < <(cd "$src" && find . -type f | sed 's|^\./||')
read -r ref ref_mem < <(best curl -s -F "message=bench" "${form[@]}" "$base/api/pages/bench/site/files")
read -r idle idle_mem < <(best "$BIN" repo show bench/site d0/f0.txt)
: >"$tmp/posts"
read -r t t_mem < <(best sh -c "cd '$src' && exec '$BIN' repo push bench/site --files . -m bench --json")
posts=$(wc -l <"$tmp/posts")
[ "$posts" = "$RUNS" ] || { echo "push made $posts requests in $RUNS runs" >&2; exit 1; }
above=$(echo "($t_mem - $idle_mem) / 1024" | bc -l)
printf '%-34s %8.3f s  peak %6.1f MiB\n' "curl -F (same form)" "$ref" "$(echo "$ref_mem / 1024" | bc -l)"
printf '%-34s %8.3f s  peak %6.1f MiB  ratio %.2fx; one request per push\n' "vorn-rezo repo push" "$t" \
  "$(echo "$t_mem / 1024" | bc -l)" "$(echo "$t / $ref" | bc -l)"
printf 'push peak above a bodyless command: %.1f MiB (target <= %d MiB = largest file %d + 16)\n' "$above" \
  $((LARGE_MIB + 16)) "$LARGE_MIB"
