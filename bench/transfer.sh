#!/usr/bin/env bash
# Transfer throughput and cost: a file served by nginx (sendfile, from a
# tmpfs) and by the fake file host, both on 127.0.0.1, fetched by the
# program's transfer (as the download worker runs it, and without its stop
# check), curl, wget and aria2c with one connection. Rounds alternate the
# tools, so that a slow moment of the machine falls on all of them. Every
# file is written to a tmpfs and compared with the served one.
#   bench/transfer.sh [BUILD_DIR] [SIZE_MB] [ROUNDS]
# Needs nginx-light, wget, aria2 and time (scripts/figures installs them);
# mounting the tmpfs needs root (elsewhere the files go to a plain folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
mb=${2:-1024}
rounds=${3:-5}
# shellcheck source=bench/rounds.sh
source "$root/bench/rounds.sh"
bench_folders "$mb"

# The fake file host serves a fixed pattern; nginx serves the same bytes.
fifo="$work/port"
mkfifo "$fifo"
"$build/fakesites/zumelo-demo-sites" --lifetime 3600 --file "big.bin:$((mb * 1024 * 1024))" >"$fifo" &
pids+=($!)
read -r _ fakeport <"$fifo"
curl -fs -o "$work/files/big.bin" "http://127.0.0.1:$fakeport/files/big.bin"
chmod 644 "$work/files/big.bin"

# shellcheck source=bench/nginx.sh
source "$root/bench/nginx.sh"
start_nginx "$work" "$work/files" 1 big.bin

tools=(program program-plain curl wget aria2c)
run() {  # tool url out
  case $1 in
    program) "$build/bench/zumelo_download_bench" "$2" "$3" >/dev/null ;;
    program-plain) "$build/bench/zumelo_download_bench" "$2" "$3" --plain >/dev/null ;;
    curl) curl -s -o "$3" "$2" ;;
    wget) wget -q -O "$3" "$2" ;;
    aria2c) aria2c -q -x1 -s1 --allow-overwrite=true --file-allocation=none -d "$(dirname "$3")" -o "$(basename "$3")" "$2" ;;
  esac
}

echo "file: $mb MB; output on $(bench_output); $rounds rounds"
for server in nginx fake; do
  if [[ $server == nginx ]]; then url="http://127.0.0.1:$nginxport/big.bin"; else url="http://127.0.0.1:$fakeport/files/big.bin"; fi
  results="$work/results-$server"
  bench_rounds "$results" "$url" "$rounds" "${tools[@]}"
  echo
  echo "== from $server (median of $rounds; CPU = user + system; peak = the largest resident set of the tool)"
  printf '| %-14s | %9s | %9s | %10s | %9s | %9s |\n' tool "wall s" "CPU s" "peak MB" "wall/curl" "CPU/curl"
  printf '|%s|%s|%s|%s|%s|%s|\n' ---------------- ----------- ----------- ------------ ----------- -----------
  curlwall=$(awk '$1=="curl" {print $2}' "$results" | median)
  curlcpu=$(awk '$1=="curl" {print $3+$4}' "$results" | median)
  for tool in "${tools[@]}"; do
    wall=$(awk -v t="$tool" '$1==t {print $2}' "$results" | median)
    cpu=$(awk -v t="$tool" '$1==t {print $3+$4}' "$results" | median)
    peak=$(awk -v t="$tool" '$1==t {print $5}' "$results" | sort -n | tail -1)
    awk -v t="$tool" -v w="$wall" -v c="$cpu" -v p="$peak" -v cw="$curlwall" -v cc="$curlcpu" \
      'BEGIN { printf "| %-14s | %9.2f | %9.2f | %10.1f | %9.2f | %9.2f |\n", t, w, c, p / 1024, w / cw, c / cc }'
  done
done
