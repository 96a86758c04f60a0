# Sourced by the benchmark scripts that fetch one served file with several
# tools in alternating rounds (transfer.sh, segments.sh).
#   bench_folders MB
#     Makes `work` with files/ and out/ (each a tmpfs of twice MB where root
#     may mount one), sets `mounted` and `pids`, and a trap that stops the
#     processes in `pids` and removes it all on exit.
#   bench_rounds RESULTS URL ROUNDS TOOL...
#     ROUNDS times, each TOOL in turn: the caller's `run TOOL URL OUT` (it
#     may use `build`) under /usr/bin/time, a line "TOOL wall user system
#     peak-KB" added to RESULTS; every file is compared with
#     $work/files/big.bin.
#   median
#     The median of the numbers on standard input.
bench_folders() {
  local mb=$1 d
  work=$(mktemp -d)
  chmod 755 "$work"  # nginx's workers run as another user
  mkdir -p "$work/files" "$work/out"
  mounted=()
  for d in files out; do
    if mount -t tmpfs -o size=$((mb * 2 + 64))m tmpfs "$work/$d" 2>/dev/null; then mounted+=("$work/$d"); fi
  done
  pids=()
  trap bench_cleanup EXIT
}

bench_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.2
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || true; done
  rm -rf "$work"
}

# Where the files went, for the scripts' first line.
bench_output() { [[ ${#mounted[@]} -eq 2 ]] && echo tmpfs || echo 'a plain folder (no root for tmpfs)'; }

bench_rounds() {
  local results=$1 url=$2 rounds=$3 round tool out
  shift 3
  : >"$results"
  for round in $(seq "$rounds"); do
    for tool in "$@"; do
      out="$work/out/$tool.bin"
      /usr/bin/time -f "$tool %e %U %S %M" -a -o "$results" bash -c "$(declare -f run); build='$build'; run $tool '$url' '$out'" ||
        { echo "$tool failed on $url" >&2; exit 1; }
      cmp -s "$out" "$work/files/big.bin" || { echo "$tool: the file differs from the served one" >&2; exit 1; }
      rm -f "$out"
    done
  done
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# A table of RESULTS: each TOOL's median wall time, fastest wall time,
# median CPU time, peak memory, and its median wall time beside BASE's.
#   bench_table RESULTS BASE TOOL...
bench_table() {
  local results=$1 base=$2 tool wall min cpu peak basewall
  shift 2
  basewall=$(awk -v t="$base" '$1==t {print $2}' "$results" | median)
  printf '| %-8s | %9s | %9s | %9s | %10s | %11s |\n' tool "wall s" "min s" "CPU s" "peak MB" "wall/$base"
  printf '|%s|%s|%s|%s|%s|%s|\n' ---------- ----------- ----------- ----------- ------------ -------------
  for tool in "$@"; do
    wall=$(awk -v t="$tool" '$1==t {print $2}' "$results" | median)
    min=$(awk -v t="$tool" '$1==t {print $2}' "$results" | sort -n | head -1)
    cpu=$(awk -v t="$tool" '$1==t {print $3+$4}' "$results" | median)
    peak=$(awk -v t="$tool" '$1==t {print $5}' "$results" | sort -n | tail -1)
    awk -v t="$tool" -v w="$wall" -v m="$min" -v c="$cpu" -v p="$peak" -v b="$basewall" \
      'BEGIN { printf "| %-8s | %9.2f | %9.2f | %9.2f | %10.1f | %11.2f |\n", t, w, m, c, p / 1024, w / b }'
  done
}
