#!/usr/bin/env bash
# Peak memory of verbs given one large JSON reply (60 MB by default) from a
# loopback registry: every route answers the same document, once with 200
# and once (a second server) with 500, so the success and the error endings
# both carry it. Prints each verb's peak resident set size (/usr/bin/time -v)
# next to two references: the reply size and `curl -s` fetching the same
# reply, and the ratio to the reply size. The goal is a peak under 500 MB
# for every verb.
#   bench/large_reply.sh [BIN]        BIN defaults to build-rel/vorn-rezo
#   MB=60 bench/large_reply.sh         reply size in MB
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BIN=${1:-"$here/../build-rel/vorn-rezo"}
MB=${MB:-60}
[ -x "$BIN" ] || { echo "no binary at $BIN (cmake -B build-rel -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF; ninja -C build-rel)" >&2; exit 1; }

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# A registry-like document: an array of page records under "versions" (the
# member `pkg info` lifts out), nested objects, strings and numbers. The
# second replies: the same records as a top-level array, one string of the
# same size, and the document cut short (not JSON).
python3 - "$tmp" "$MB" <<'EOF'
import json, sys
folder, mb = sys.argv[1], int(sys.argv[2])
target = mb * 1000 * 1000
items, i, size = [], 0, 0
while size < target:
    rec = {"id": "p%08d" % i, "version": "1.%d.0" % i, "slug": "page-%d" % i,
           "title": "A page about item number %d, with a longer title" % i,
           "owner": {"handle": "alice", "verified": i % 2 == 0},
           "tags": ["docs", "tool", "t%d" % (i % 97)], "score": i * 0.5, "installs": i}
    text = ("," if i else "") + json.dumps(rec, separators=(",", ":"))
    items.append(text)
    size += len(text)
    i += 1
items = "".join(items)
document = '{"ok":true,"versions":[' + items + ']}'
shapes = {"reply": document, "array": "[" + items + "]", "string": json.dumps("x" * target),
          "invalid": document[:-1]}
for name, text in shapes.items():
    with open("%s/%s.json" % (folder, name), "w") as f:
        f.write(text)
EOF
size=$(stat -c %s "$tmp/reply.json")

cat > "$tmp/server.py" <<'EOF'
import http.server, sys
status, path, second_path, port_file = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
first = open(path, "rb").read()
second = open(second_path, "rb").read()
# The routes a verb asks second, for a part of their reply.
second_routes = ("/breadcrumbs", "/dist-tags")
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self):
        n = int(self.headers.get("Content-Length") or 0)
        if n: self.rfile.read(n)
        route = self.path.split("?")[0]
        body = second if route.endswith(second_routes) else first
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = answer
    def log_message(self, *a): pass
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
open(port_file, "w").write(str(s.server_address[1]))
s.serve_forever()
EOF
start_server() { # status second-shape; the port is written to $tmp/port<status><shape>
  python3 "$tmp/server.py" "$1" "$tmp/reply.json" "$tmp/$2.json" "$tmp/port$1$2" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$tmp/port$1$2" ] && break; sleep 0.05; done
}
start_server 200 reply
start_server 500 reply
ok_port=$(cat "$tmp/port200reply")
err_port=$(cat "$tmp/port500reply")

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/xdg VORN_REZO_NO_TELEMETRY=1 VORN_REZO_TOKEN=bench
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

peak_kb() { # command... -> max RSS in kB (output discarded)
  /usr/bin/time -o "$tmp/time" -v "$@" >/dev/null 2>&1 || true
  awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time"
}
row() { # label kB
  printf '%-44s %7.0f MB  %5.2fx\n' "$1" "$(echo "$2 / 1024" | bc -l)" "$(echo "$2 * 1024 / $size" | bc -l)"
}

printf 'reply: %.1f MB\n' "$(echo "$size / 1000000" | bc -l)"
printf '%-44s %10s  %s\n' "command" "peak RSS" "x reply"
row "curl -s (reference)" "$(peak_kb curl -s "http://127.0.0.1:$ok_port/x")"

verbs=(
  "api /api/x"
  "api -X POST /api/x --body {}"
  "pkg info alice/tool"
  "pkg view alice/tool"
  "page stats alice/tool"
  "page highfive alice/tool"
  "repo log alice/tool"
  "repo status alice/tool"
  "discover search -q q"
  "discover triggers alice/tool --add x --remove y"
  "issue list alice/tool"
  "repo clone alice/tool --dir $tmp/clone"
)
worst=0
[ -n "${ONLY_SECOND:-}" ] && verbs=()
for v in "${verbs[@]}"; do
  # shellcheck disable=SC2086
  for mode in json human; do
    flag=(); [ "$mode" = json ] && flag=(--json)
    kb=$(VORN_REZO_REGISTRY="http://127.0.0.1:$ok_port" peak_kb "$BIN" $v "${flag[@]}")
    row "$v ($mode)" "$kb"; ((kb > worst)) && worst=$kb
  done
  kb=$(VORN_REZO_REGISTRY="http://127.0.0.1:$err_port" peak_kb "$BIN" $v --json)
  row "$v (error reply)" "$kb"; ((kb > worst)) && worst=$kb
done

printf '\nsecond reply (first: the document above)\n'
for shape in reply array string invalid; do
  [ "$shape" = reply ] || start_server 200 "$shape"
  port=$(cat "$tmp/port200$shape")
  for v in "repo status alice/tool" "pkg info alice/tool"; do
    # shellcheck disable=SC2086
    kb=$(VORN_REZO_REGISTRY="http://127.0.0.1:$port" peak_kb "$BIN" $v --json)
    label=$shape; [ "$shape" = reply ] && label="object without the member"
    row "$v ($label)" "$kb"; ((kb > worst)) && worst=$kb
  done
done
printf '%-44s %7.0f MB  (goal: under 500 MB)\n' "worst" "$(echo "$worst / 1024" | bc -l)"
