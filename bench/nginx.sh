# Sourced by the benchmark scripts: nginx serving a folder on 127.0.0.1.
#   start_nginx WORK ROOT WORKERS PROBE [SERVER_DIRECTIVES]
# Writes WORK/nginx.conf for ROOT (sendfile, no access log; the directives
# go into its server block), starts nginx
# with WORKERS worker processes, adds its process id to the caller's `pids`
# and waits until it answers for the file PROBE; sets `nginxport`.
start_nginx() {
  local work=$1 root=$2 workers=$3 probe=$4 extra=${5:-}
  nginxport=$((20000 + RANDOM % 20000))
  cat >"$work/nginx.conf" <<CONF
worker_processes $workers;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  server { listen 127.0.0.1:$nginxport; root $root; $extra }
}
CONF
  nginx -c "$work/nginx.conf" -p "$work" 2>"$work/nginx-start.log" &
  pids+=($!)
  for _ in $(seq 100); do curl -fs -o /dev/null -r 0-0 "http://127.0.0.1:$nginxport/$probe" && return 0; sleep 0.05; done
  echo "nginx did not start" >&2
  cat "$work/nginx-error.log" "$work/nginx-start.log" >&2
  return 1
}
