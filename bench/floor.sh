#!/usr/bin/env bash
# One connection against its floor: a file served by nginx (sendfile, from
# a tmpfs) on 127.0.0.1, fetched by the program's transfer (as the download
# worker runs it) and by the bare loop (bench/bare_get.cpp: one GET on a
# plain socket, read() into 1 MiB, write() to the file), each written to a
# tmpfs and compared with the served one. Rounds alternate the tools; with
# OTHER_BUILD_DIR that build's transfer runs in the same rounds.
#   bench/floor.sh [BUILD_DIR] [SIZE_MB] [ROUNDS] [OTHER_BUILD_DIR]
# Needs nginx-light and time (scripts/figures installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
mb=${2:-1024}
rounds=${3:-9}
other=${4:-}
# shellcheck source=bench/rounds.sh
source "$root/bench/rounds.sh"
bench_folders "$mb"
head -c $((mb * 1024 * 1024)) /dev/urandom >"$work/files/big.bin"
chmod 644 "$work/files/big.bin"
# shellcheck source=bench/nginx.sh
source "$root/bench/nginx.sh"
start_nginx "$work" "$work/files" 1 big.bin

tools=(floor program)
[[ -n "$other" ]] && tools+=(other)
# The bare loop takes the port and the path apart.
run() {  # tool url out
  local rest=${2#http://127.0.0.1:}
  case $1 in
    floor) "$build/bench/zumelo_bare_get" "${rest%%/*}" "/${rest#*/}" "$3" ;;
    program) "$build/bench/zumelo_download_bench" "$2" "$3" >/dev/null ;;
    other) "$other/bench/zumelo_download_bench" "$2" "$3" >/dev/null ;;
  esac
}
export other

echo "file: $mb MB from nginx; output on $(bench_output); $rounds rounds"
results="$work/results"
bench_rounds "$results" "http://127.0.0.1:$nginxport/big.bin" "$rounds" "${tools[@]}"
bench_table "$results" floor "${tools[@]}"
