#!/usr/bin/env bash
# Segmented downloads against a server that limits each connection: a file
# served by nginx (sendfile, from a tmpfs) on 127.0.0.1, once with
# `limit_rate` per connection and once without, fetched by the program's
# transfer with 1, 4 and 16 connections, by curl and by aria2c with 4 and
# with 16 connections. Rounds alternate the tools, so that a slow moment of the
# machine falls on all of them. Every file is compared with the served one.
#   bench/segments.sh [BUILD_DIR] [SIZE_MB] [ROUNDS] [LIMIT]
# LIMIT is nginx's limit_rate (default 20m: 20 MB/s per connection).
# Needs nginx-light, aria2 and time (scripts/figures installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
mb=${2:-200}
rounds=${3:-3}
limit=${4:-20m}
# shellcheck source=bench/rounds.sh
source "$root/bench/rounds.sh"
bench_folders "$mb"

head -c $((mb * 1024 * 1024)) /dev/urandom >"$work/files/big.bin"
chmod 644 "$work/files/big.bin"

# shellcheck source=bench/nginx.sh
source "$root/bench/nginx.sh"
start_nginx "$work" "$work/files" 2 big.bin "location /limited/ { alias $work/files/; limit_rate $limit; }"

tools=(program-1 program-4 program-16 curl aria2c-4 aria2c-16)
run() {  # tool url out
  case $1 in
    program-1) "$build/bench/zumelo_download_bench" "$2" "$3" --connections 1 >/dev/null ;;
    program-4) "$build/bench/zumelo_download_bench" "$2" "$3" --connections 4 >/dev/null ;;
    program-16) "$build/bench/zumelo_download_bench" "$2" "$3" --connections 16 >/dev/null ;;
    curl) curl -s -o "$3" "$2" ;;
    aria2c-4) aria2c -q -x4 -s4 --allow-overwrite=true --file-allocation=none -d "$(dirname "$3")" -o "$(basename "$3")" "$2" ;;
    aria2c-16) aria2c -q -x16 -s16 -k1M --allow-overwrite=true --file-allocation=none -d "$(dirname "$3")" -o "$(basename "$3")" "$2" ;;
  esac
}

echo "file: $mb MB; output on $(bench_output); $rounds rounds"
for server in limited unlimited; do
  if [[ $server == limited ]]; then url="http://127.0.0.1:$nginxport/limited/big.bin"; else url="http://127.0.0.1:$nginxport/big.bin"; fi
  results="$work/results-$server"
  bench_rounds "$results" "$url" "$rounds" "${tools[@]}"
  echo
  if [[ $server == limited ]]; then echo "== limit_rate $limit per connection (median of $rounds)"; else echo "== no limit (median of $rounds)"; fi
  printf '| %-10s | %8s | %8s | %14s | %9s |\n' tool "wall s" "CPU s" "wall/program-1" "wall/curl"
  printf '|%s|%s|%s|%s|%s|\n' ------------ ---------- ---------- ---------------- -----------
  onewall=$(awk '$1=="program-1" {print $2}' "$results" | median)
  curlwall=$(awk '$1=="curl" {print $2}' "$results" | median)
  for tool in "${tools[@]}"; do
    wall=$(awk -v t="$tool" '$1==t {print $2}' "$results" | median)
    cpu=$(awk -v t="$tool" '$1==t {print $3+$4}' "$results" | median)
    awk -v t="$tool" -v w="$wall" -v c="$cpu" -v o="$onewall" -v cw="$curlwall" \
      'BEGIN { printf "| %-10s | %8.2f | %8.2f | %14.2f | %9.2f |\n", t, w, c, w / o, w / cw }'
  done
done
