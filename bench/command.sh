#!/usr/bin/env bash
# The whole download command against aria2c: a file served by nginx
# (sendfile, from a tmpfs, `limit_rate` per connection) on 127.0.0.1,
# fetched by `zumelo-cli download --connections N` (start-up, the history,
# the transfer, the move into the folder, the end) into a folder on the
# cache's file system, and by `aria2c -xN -sN -k1M`. Rounds alternate the
# two; every file is compared with the served one.
#   bench/command.sh [BUILD_DIR] [SIZE_MB] [ROUNDS] [CONNECTIONS] [LIMIT]
# Needs nginx-light, aria2 and time (scripts/figures installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
mb=${2:-200}
rounds=${3:-5}
connections=${4:-16}
limit=${5:-20m}
# shellcheck source=bench/rounds.sh
source "$root/bench/rounds.sh"
bench_folders "$mb"
head -c $((mb * 1024 * 1024)) /dev/urandom >"$work/files/big.bin"
chmod 644 "$work/files/big.bin"
# shellcheck source=bench/nginx.sh
source "$root/bench/nginx.sh"
start_nginx "$work" "$work/files" 2 big.bin "location /limited/ { alias $work/files/; limit_rate $limit; }"

# The program's home: its history and cache on the output's file system.
home="$work/out/home"
mkdir -p "$home/runtime" "$work/out/saved"
chmod 700 "$home/runtime"
export home connections work
run() {  # tool url out
  case $1 in
    program)
      # A new address each round (the query), so that no earlier download
      # of it is found; the file then takes the round's name.
      env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" LANG=C.UTF-8 \
        "$build/src/cli/zumelo-cli" download -q --connections "$connections" --to "$work/out/saved" \
        "$2?round=$RANDOM$RANDOM" >/dev/null
      mv "$work/out/saved/big.bin" "$3"
      ;;
    aria2c) aria2c -q -x"$connections" -s"$connections" -k1M --allow-overwrite=true --file-allocation=none \
      -d "$(dirname "$3")" -o "$(basename "$3")" "$2" ;;
  esac
}

echo "file: $mb MB from nginx at $limit per connection, $connections connections; output on $(bench_output); $rounds rounds"
results="$work/results"
bench_rounds "$results" "http://127.0.0.1:$nginxport/limited/big.bin" "$rounds" program aria2c
bench_table "$results" aria2c program aria2c
