# Shared by the bench scripts (sourced): a temporary folder, the paired
# timer and a loopback nginx. Every figure is a ratio against a reference
# measured in the same run, by interleaved pairs (see pairs.c).
#   BENCH_TMP   the temporary folder, removed on exit
#   pairs ...   prints "<ref ms> <ours ms> <ratio> <ref KiB> <ours KiB> <ref cpu ms> <ours cpu ms>"
#   serve ROOT [LOCATIONS]
#               starts nginx on a free loopback port serving ROOT, with any
#               extra location blocks; sets BASE (nginx-light is installed
#               when missing)
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BENCH_TMP=$(mktemp -d)
chmod 755 "$BENCH_TMP"  # nginx's worker reads what it serves as another user
bench_server_pid=
trap '[ -n "$bench_server_pid" ] && kill "$bench_server_pid" 2>/dev/null; rm -rf "$BENCH_TMP"' EXIT

cc -O2 -o "$BENCH_TMP/pairs" "$BENCH_DIR/pairs.c"
pairs() { "$BENCH_TMP/pairs" "$@"; }

# Static files over HTTP/1.1 keep-alive with sendfile, as a production
# registry's file server would answer. A POST to a file answers the file
# (the resolve route of the install bench).
serve() { # root [locations]
  PATH=$PATH:/usr/sbin
  if ! command -v nginx >/dev/null; then
    echo "installing nginx-light (the loopback server)" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends nginx-light >&2
  fi
  local root=$1 locations=${2:-} conf=$BENCH_TMP/nginx port
  mkdir -p "$conf"
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 20000))
    cat >"$conf/nginx.conf" <<EOF
worker_processes 1;
daemon off;
error_log $conf/error.log;
pid $conf/nginx.pid;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 100000;
  client_body_temp_path $conf/body;
  proxy_temp_path $conf/proxy;
  fastcgi_temp_path $conf/fastcgi;
  uwsgi_temp_path $conf/uwsgi;
  scgi_temp_path $conf/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $root;
    location /api/ { default_type application/json; error_page 405 =200 \$uri; }
$locations
  }
}
EOF
    nginx -c "$conf/nginx.conf" -p "$conf" 2>/dev/null &
    bench_server_pid=$!
    BASE="http://127.0.0.1:$port"
    for _ in $(seq 50); do
      curl -s -o /dev/null "$BASE/" && return 0
      kill -0 "$bench_server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$bench_server_pid" 2>/dev/null || true
    bench_server_pid=
  done
  echo "could not start nginx" >&2
  exit 1
}

# ratio ref ours -> "x.yz"
ratio() { echo "$2 / $1" | bc -l | xargs printf '%.2f'; }
