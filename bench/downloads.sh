#!/usr/bin/env bash
# The download list against nginx: three files of SIZE_MB served from a
# tmpfs on 127.0.0.1, fetched by the real main window's queue at once and
# one after another (bench/downloads_bench.cpp, offscreen).
#   bench/downloads.sh [BUILD_DIR] [SIZE_MB]
# Needs nginx-light (scripts/figures installs it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
mb=${2:-1024}
work=$(mktemp -d /dev/shm/zumelo-nginx.XXXXXX)
chmod 755 "$work"  # nginx's workers run as another user
mkdir -p "$work/files"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for i in 1 2 3; do head -c $((mb * 1024 * 1024)) /dev/urandom >"$work/files/f$i.bin"; done
chmod 644 "$work"/files/*
port=$((20000 + RANDOM % 20000))
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  server { listen 127.0.0.1:$port; root $work/files; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" 2>"$work/nginx-start.log" &
pids+=($!)
for _ in $(seq 100); do curl -fs -o /dev/null -r 0-0 "http://127.0.0.1:$port/f1.bin" && break; sleep 0.05; done
echo "three files of $mb MB from nginx on 127.0.0.1 (tmpfs to tmpfs)"
echo
"$build/bench/zumelo_downloads_bench" "http://127.0.0.1:$port/f1.bin" "http://127.0.0.1:$port/f2.bin" \
  "http://127.0.0.1:$port/f3.bin" 2>"${ZUMELO_BENCH_ERR:-/dev/null}"
