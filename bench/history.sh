#!/usr/bin/env bash
# A long download history: COUNT finished downloads (default 100 000) in a
# scratch home on a tmpfs, then, in alternating rounds,
# - the window (offscreen): from the start until the main window and its
#   下载列表 are up and the list is scrolled to its end, and its peak memory;
# - `zumelo-cli download` of a 3 MB file from the demo sites on 127.0.0.1
#   (each round adds one record), its wall time and peak memory;
# - `zumelo-cli list > /dev/null`, its wall time and peak memory.
# With OTHER_BUILD_DIR, the same runs of that build alternate with these.
#   bench/history.sh [BUILD_DIR] [COUNT] [ROUNDS] [OTHER_BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
count=${2:-100000}
rounds=${3:-5}
other=${4:-}
work=$(mktemp -d /dev/shm/zumelo-history.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

builds=("$build")
[[ -n "$other" ]] && builds+=("$other")
# Each build gets its own home, filled by its own filler: the history's
# schema may differ between the two.
homes=()
for b in "${builds[@]}"; do
  h="$work/home${#homes[@]}"
  mkdir -p "$h/.local/share/zumelo" "$h/save" "$h/runtime"
  chmod 700 "$h/runtime"
  "$b/bench/zumelo_history_fill" "$h/.local/share/zumelo/downloads.db" "$count"
  homes+=("$h")
done
fifo="$work/port"
mkfifo "$fifo"
"$build/fakesites/zumelo-demo-sites" --lifetime 900 --file clip.bin:3000000 >"$fifo" 2>/dev/null &
pids+=($!)
read -r _ port <"$fifo"

# The environment of one build's runs: its home and runtime folder.
use_home() {
  run_env=(env -i PATH="$PATH" HOME="$1" XDG_RUNTIME_DIR="$1/runtime" LANG=C.UTF-8
    ZUMELO_CONNECT_TO="::127.0.0.1:$port" QT_QPA_PLATFORM=offscreen)
}
# "SECONDS PEAK_KB" of one command, its output dropped.
measure() { /usr/bin/time -f '%e %M' "${run_env[@]}" "$@" 2>&1 >/dev/null | tail -1; }

echo "history of $count finished downloads (tmpfs); $rounds rounds"
for ((i = 1; i <= rounds; i++)); do
  for k in "${!builds[@]}"; do
    b=${builds[$k]}
    use_home "${homes[$k]}"
    save="${homes[$k]}/save"
    read -r ms peak rows < <("${run_env[@]}" "$b/bench/zumelo_history_bench" 2>/dev/null)
    before=$(ls "$save" | wc -l)
    read -r dl dlpeak < <(measure "$b/src/cli/zumelo-cli" download --to "$save" "http://127.0.0.1:$port/files/clip.bin?round=$i-$k")
    [[ $(ls "$save" | wc -l) -gt $before ]] || { echo "history: the download of $(basename "$b") did not arrive" >&2; exit 1; }
    read -r ls lspeak < <(measure "$b/src/cli/zumelo-cli" list)
    printf '%s round %d: window %s ms, %s MB (%s rows) | download %s s, %s MB | list %s s, %s MB\n' \
      "$(basename "$(dirname "$b")")/$(basename "$b")" "$i" "$ms" "$peak" "$rows" "$dl" "$(awk "BEGIN { printf \"%.1f\", $dlpeak / 1024 }")" \
      "$ls" "$(awk "BEGIN { printf \"%.1f\", $lspeak / 1024 }")"
  done
done
