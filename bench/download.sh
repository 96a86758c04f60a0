#!/usr/bin/env bash
# Download throughput and memory: a file from the fake file host on loopback,
# fetched by the program's download routine and by `curl -o`, timed by
# hyperfine; the program's peak memory as its own report gives it.
#   bench/download.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
mb=${2:-200}
bytes=$((mb * 1024 * 1024))
work=$(mktemp -d)
fifo="$work/port"
mkfifo "$fifo"
"$build/fakesites/zumelo-demo-sites" --lifetime 600 --file "big.bin:$bytes" >"$fifo" &
sites=$!
trap 'kill $sites 2>/dev/null || true; rm -rf "$work"' EXIT
read -r _ port <"$fifo"
url="http://127.0.0.1:$port/files/big.bin"

echo "== peak memory of the program's download ($mb MB)"
"$build/bench/zumelo_download_bench" "$url" "$work/program.bin"
echo "== throughput: program vs curl -o ($mb MB)"
hyperfine --warmup 1 --runs 5 --style basic \
  -n program "$build/bench/zumelo_download_bench $url $work/program.bin" \
  -n "curl -o" "curl -s -o $work/curl.bin $url"
cmp "$work/program.bin" "$work/curl.bin" && echo "== both files are identical"
