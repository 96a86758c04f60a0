#!/usr/bin/env bash
# A stream against FFmpeg's own HLS reader: 24 s of 640x360 H.264 with AAC,
# cut into 12 fragments of 2 s, served on 127.0.0.1 by a host that paces each
# answer to 300 kB/s (by default) from its first byte (bench/paced_host.cpp:
# nginx's limit_rate lets a second's worth through at once, and a fragment
# is little more), fetched by
# `zumelo-cli download --connections N` (start-up, the playlist, the
# fragments over N connections, the mux, the move into the folder) and by
# `ffmpeg -i URL -c copy` (its HLS reader opens the next fragment while it
# reads one: two connections), and by the same with `-http_multiple 0`
# (one fragment after another). Beside them, the physical limit: the stream's
# bytes over N connections at the limit each. Rounds alternate the two; each
# result's decoded pictures are compared with the source's.
#   bench/streams.sh [BUILD_DIR] [ROUNDS] [CONNECTIONS] [LIMIT_BYTES]
# Needs ffmpeg and time (scripts/figures installs them), and a build with
# the benchmarks (zumelo_paced_host).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
rounds=${2:-3}
connections=${3:-8}
limit=${4:-300000}
# shellcheck source=bench/rounds.sh
source "$root/bench/rounds.sh"
bench_folders 64

# The stream: moving test pictures and a tone, a key frame every 2 s.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=640x360:r=25:d=24" -f lavfi -i "sine=f=440:d=24" \
  -c:v libx264 -preset veryfast -b:v 900k -maxrate 900k -bufsize 1800k -g 50 -keyint_min 50 -sc_threshold 0 \
  -pix_fmt yuv420p -c:a aac -b:a 96k -f hls -hls_time 2 -hls_playlist_type vod \
  -hls_segment_filename "$work/files/f-%02d.ts" "$work/files/index.m3u8"
chmod 644 "$work/files/"*
fragments=$(grep -vc '^#' "$work/files/index.m3u8")
bytes=$(cat "$work/files/"* | wc -c)
# What the stream's pictures decode to, one digest a picture.
pictures() { ffmpeg -nostdin -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#' | awk -F, '{print $NF}'; }
pictures "$work/files/index.m3u8" >"$work/source.md5"

fifo="$work/host-port"
mkfifo "$fifo"
"$build/bench/zumelo_paced_host" "$work/files" "$limit" 900 >"$fifo" &
pids+=($!)
read -r _ port <"$fifo" || true
[[ -n "${port:-}" ]] || { echo "the paced host did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/index.m3u8"

home="$work/out/home"
mkdir -p "$home/runtime" "$work/out/saved"
chmod 700 "$home/runtime"
results="$work/results"
: >"$results"
for round in $(seq "$rounds"); do
  for tool in program ffmpeg ffmpeg-1; do
    out="$work/out/$tool.mp4"
    case $tool in
      program)
        # A new address each round (the query), so that no earlier download
        # of it is found.
        /usr/bin/time -f "$tool %e %U %S %M" -a -o "$results" \
          env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" LANG=C.UTF-8 \
          "$build/src/cli/zumelo-cli" download -q --connections "$connections" --to "$work/out/saved" \
          "$url?round=$round" >/dev/null
        mv "$work/out/saved/index.mp4" "$out"
        ;;
      ffmpeg)
        /usr/bin/time -f "$tool %e %U %S %M" -a -o "$results" ffmpeg -nostdin -v error -y -i "$url" -c copy "$out"
        ;;
      ffmpeg-1)
        /usr/bin/time -f "$tool %e %U %S %M" -a -o "$results" \
          ffmpeg -nostdin -v error -y -http_multiple 0 -i "$url" -c copy "$out"
        ;;
    esac
    pictures "$out" | cmp -s - "$work/source.md5" || { echo "$tool: the pictures differ from the source's" >&2; exit 1; }
    rm -f "$out"
  done
done

physical=$(awk -v b="$bytes" -v n="$connections" -v l="$limit" 'BEGIN { printf "%.2f", b / (n * l) }')
echo "stream: $fragments fragments, $bytes bytes, at $limit bytes/s per answer;" \
  "$connections connections; physical limit $physical s; $rounds rounds"
bench_table "$results" ffmpeg program ffmpeg ffmpeg-1
program=$(awk '$1=="program" {print $2}' "$results" | median)
ffmpeg=$(awk '$1=="ffmpeg" {print $2}' "$results" | median)
ffmpeg1=$(awk '$1=="ffmpeg-1" {print $2}' "$results" | median)
awk -v p="$program" -v f="$ffmpeg" -v f1="$ffmpeg1" -v l="$physical" \
  'BEGIN { printf "program: %.2fx the physical limit (goal: at most 1.5x); %.1fx faster than ffmpeg, %.1fx than ffmpeg one fragment at a time (goal: at least 4x)\n", p / l, f / p, f1 / p }'
