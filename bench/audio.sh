#!/usr/bin/env bash
# The audio of a large video: an MP4 (H.264 + AAC) of each size in SIZES
# (megabytes, default "50 200"), made once with ffmpeg on a tmpfs; then, in
# alternating rounds, the program's extraction (zumelo_audio_extract, the
# code 下载音频 runs) against `ffmpeg -i IN -vn -c:a copy OUT`, each with its
# wall time and peak memory.
#   bench/audio.sh [BUILD_DIR] [ROUNDS] [SIZES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
rounds=${2:-5}
sizes=${3:-"50 200"}
command -v ffmpeg >/dev/null || { echo "bench/audio.sh: needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }
work=$(mktemp -d /dev/shm/zumelo-audio.XXXXXX)
trap 'rm -rf "$work"' EXIT

# "SECONDS PEAK_KB" of one command, its output dropped.
measure() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1; }

for size in $sizes; do
  # 8 Mbit/s of picture and 128 kbit/s of sound: SIZE MiB lasts this long.
  seconds=$(( size * 1048576 * 8 / (8000000 + 128000) ))
  in="$work/in-$size.mp4"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1280x720:r=25" -f lavfi -i "sine=f=440:r=44100" \
    -t "$seconds" -c:v libx264 -preset ultrafast -b:v 8M -maxrate 8M -bufsize 16M -c:a aac -b:a 128k "$in"
  echo "input: $(du -m "$in" | cut -f1) MB, $seconds s"
  for round in $(seq "$rounds"); do
    rm -f "$work"/out*
    ours=$(measure "$build/bench/zumelo_audio_extract" "$in" "$work/out-ours")
    theirs=$(measure ffmpeg -nostdin -v error -y -i "$in" -vn -c:a copy "$work/out-ffmpeg.m4a")
    # (The files differ in their tags alone: ffmpeg copies the input's.)
    echo "  round $round: zumelo ${ours% *} s ${ours#* } KB, $(stat -c %s "$work/out-ours.m4a") bytes |" \
      "ffmpeg ${theirs% *} s ${theirs#* } KB, $(stat -c %s "$work/out-ffmpeg.m4a") bytes"
  done
  rm -f "$in"
done
