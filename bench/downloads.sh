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
# shellcheck source=bench/nginx.sh
source "$root/bench/nginx.sh"
start_nginx "$work" "$work/files" 2 f1.bin
echo "three files of $mb MB from nginx on 127.0.0.1 (tmpfs to tmpfs)"
echo
"$build/bench/zumelo_downloads_bench" "http://127.0.0.1:$nginxport/f1.bin" "http://127.0.0.1:$nginxport/f2.bin" \
  "http://127.0.0.1:$nginxport/f3.bin" 2>"${ZUMELO_BENCH_ERR:-/dev/null}"
