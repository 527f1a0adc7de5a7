#!/usr/bin/env bash
# The benchmark: one command, one table from one run, every result checked
# against its input.
#
# Sets: pe32 and text of the shared corpus (../shared/bench/corpus.sh: 64 MiB
# of 32-bit PE images in 110 files; 48 MiB of C headers in 4,003 files) and
# the mixed installer-like tree (../shared/bench/mixed.sh: documentation,
# Python sources, shared objects, ~59 MB in ~2,800 files).
#
# Rows: every zop row of ZOP_ROWS below and every tool of TOOL_ROWS (with
# BENCH_EXTRA=1 also EXTRA_ZOP_ROWS). For each
# set and row:
#   - packed size, and its ratio to the input (the sum of the file sizes);
#   - creation: processor time (user + system of the whole process tree) as
#     MB/s of the input, wall seconds, peak memory;
#   - extraction to disk, the whole process: "zop extract", and for zop rows
#     also module_extract, the module's own extraction code compiled with
#     the module's flags (cmake/ModuleFlags.cmake: what the installer runs);
#     for the tools "TOOL -d | tar -x" into a folder. Processor time as MB/s,
#     wall seconds, peak memory.
# zop archives the folder; each tool compresses a name-sorted tar of it
# (tar --sort=name, made once, untimed). Times are the best of BENCH_RUNS
# runs (creation: BENCH_CREATE_RUNS). Every extracted tree is compared with
# its input (diff -r); a failed comparison marks the row and makes the run
# end non-zero.
#
# Processor time keeps the figures meaningful while other jobs share the
# machine; wall times are only as good as the load allows (the run prints the
# load average before and after).
#
#   bench/run.sh [SET...]          sets: pe32 text mixed (default all three)
# Environment:
#   BENCH_CACHE        corpus, mixed tree and work files (default ~/.cache/ostrel-bench)
#   BENCH_RUNS         timed extraction runs per row, the best counts (default 3)
#   BENCH_CREATE_RUNS  timed creation runs per row (default 1)
#   BENCH_JOBS         sets measured at the same time (default 1)
#   BENCH_ROWS         only the rows whose name matches this extended regex
#   BENCH_EXTRA        1: also the rows of EXTRA_ZOP_ROWS (default 0)
#   ZOP, MODULE_EXTRACT  the programs to measure (default: built here with
#                      -DCMAKE_BUILD_TYPE=Release -DOSTREL_MODULE_BENCH=ON in
#                      build/bench and copied aside)
set -euo pipefail

# ---- rows ----------------------------------------------------------------------
# One line per row. zop rows: "NAME | options of zop create". Levels 4 and 5
# would otherwise choose the method per file, hence --method lz on the level
# rows. "zop default" is what users get without options (level 3, not solid:
# every file coded alone, the many-file case).
# "zop 3 solid" is also what an installer gets without options. The
# "1 thread" rows give the speed-up of all cores (every other row uses them)
# and show the bytes do not depend on the count. "zop 5 mixed" lets each
# block be LZ or PPM, whichever is smaller.
ZOP_ROWS=(
  "zop 1 solid          | --level 1 --method lz --solid"
  "zop 2 solid          | --level 2 --method lz --solid"
  "zop 3 solid          | --level 3 --method lz --solid"
  "zop 3 solid 1 thread | --level 3 --method lz --solid --threads 1"
  "zop 4 solid          | --level 4 --method lz --solid"
  "zop 5 solid          | --level 5 --method lz --solid"
  "zop 5 solid 1 thread | --level 5 --method lz --solid --threads 1"
  "zop 5 mixed solid    | --level 5 --method auto --solid"
  "zop ppm solid        | --method ppm --solid"
  "zop default          | "
)
# Measured only with BENCH_EXTRA=1 (slow, and no goal reads them): PPM at the
# setting that packs the text set best (bench/ppm_rows.sh).
EXTRA_ZOP_ROWS=(
  "zop ppm 25/256 solid | --method ppm --ppm-order 25 --ppm-memory 256 --solid"
)
# Tool rows: "NAME | compress stdin to stdout | decompress stdin to stdout".
TOOL_ROWS=(
  "gzip -9              | gzip -9 -c             | gzip -d -c"
  "bzip2 -9             | bzip2 -9 -c            | bzip2 -d -c"
  "xz -9                | xz -9 -T1 -c           | xz -d -c"
  "xz -6                | xz -6 -T1 -c           | xz -d -c"
  "zstd -19             | zstd -19 -T1 -q -c     | zstd -d -q -c"
  "zstd -3              | zstd -3 -T1 -q -c      | zstd -d -q -c"
)

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SHARED=$ROOT/../shared/bench
CACHE=${BENCH_CACHE:-$HOME/.cache/ostrel-bench}
RUNS=${BENCH_RUNS:-3}
CREATE_RUNS=${BENCH_CREATE_RUNS:-1}
JOBS=${BENCH_JOBS:-1}
ROW_FILTER=${BENCH_ROWS:-.}
[[ ${BENCH_EXTRA:-0} == 0 ]] || ZOP_ROWS+=("${EXTRA_ZOP_ROWS[@]}")
SETS=("$@")
[[ ${#SETS[@]} -gt 0 ]] || SETS=(pe32 text mixed)

trim() { sed 's/^[[:space:]]*//; s/[[:space:]]*$//' <<<"$1"; }

# ---- tools -------------------------------------------------------------------
need=()
for pair in gzip:gzip bzip2:bzip2 xz:xz-utils zstd:zstd /usr/bin/time:time tar:tar python3:python3 \
  diff:diffutils; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || need+=("${pair#*:}")
done
if [[ ${#need[@]} -gt 0 ]]; then
  echo "installing ${need[*]}" >&2
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

WORK=$CACHE/work
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT

source "$ROOT/bench/programs.sh"
bench_programs "$ROOT" "$WORK"

# ---- sets ----------------------------------------------------------------------
# set_parent SET: the folder that holds the set's folder (named SET).
set_parent() {
  case $1 in
    mixed) echo "$CACHE" ;;
    *) echo "$CACHE/corpus" ;;
  esac
}
for set in "${SETS[@]}"; do
  case $set in
    pe32 | text) [[ -d $CACHE/corpus/$set ]] || bash "$SHARED/corpus.sh" "$CACHE/corpus" >&2 ;;
    mixed) [[ -d $CACHE/mixed ]] || bash "$SHARED/mixed.sh" "$CACHE/mixed" >&2 ;;
    *) echo "unknown set $set (pe32, text, mixed)" >&2; exit 2 ;;
  esac
done

# ---- measuring ---------------------------------------------------------------
# measure OUT RUNS PREPARE command...: runs PREPARE (untimed, through bash)
# and then the command under /usr/bin/time, RUNS times; leaves "best-cpu
# best-wall peak-kilobytes status" in OUT (status: the last run's exit code).
measure() {
  local out=$1 runs=$2 prepare=$3
  shift 3
  local i e u s m status=0
  : >"$out.all"
  for ((i = 0; i < runs; i++)); do
    bash -c "$prepare"
    status=0
    /usr/bin/time -f "%e %U %S %M" -o "$out.raw" "$@" || status=$?
    read -r e u s m < <(tail -1 "$out.raw")
    echo "$e $u $s $m" >>"$out.all"
    echo "$u $s" >>"$WORK/cpu.log"
  done
  awk -v status=$status '{c = $2 + $3; if (NR == 1 || c < bc) bc = c; if (NR == 1 || $1 < bw) bw = $1;
    if ($4 > pk) pk = $4} END {printf "%.2f %.2f %d %d\n", bc, bw, pk, status}' "$out.all" >"$out"
}

# check SRC DIR NAME WHAT: "ok" when DIR holds exactly the files of SRC.
check() {
  if diff -r "$1" "$2" >/dev/null 2>&1; then echo ok; else
    echo "$4 of $3: extracted files differ from the input" >&2
    echo FAILED
  fi
}

# bench_set SET: every row on SET; one tab-separated line per row in
# $WORK/SET.rows: set row packed input files  c-cpu c-wall c-kb  x-cpu x-wall
# x-kb  m-cpu m-wall m-kb  check (m-* are "-" for the tools).
bench_set() {
  local set=$1
  local parent dir=$WORK/$set
  parent=$(set_parent "$set")
  local src=$parent/$set
  mkdir -p "$dir"
  local bytes files
  bytes=$(find "$src" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
  files=$(find "$src" -type f | wc -l)
  : >"$WORK/$set.rows"

  local line name options c x m ok
  for line in "${ZOP_ROWS[@]}"; do
    name=$(trim "${line%%|*}")
    options=$(trim "${line#*|}")
    [[ $name =~ $ROW_FILTER ]] || continue
    echo "[$set] $name" >&2
    measure "$dir/c" "$CREATE_RUNS" "rm -f '$dir/a.zop'" \
      bash -c "cd '$parent' && exec '$ZOP' create $options '$dir/a.zop' '$set' >/dev/null"
    measure "$dir/x" "$RUNS" "rm -rf '$dir/out'" "$ZOP" extract -C "$dir/out" "$dir/a.zop" >/dev/null
    ok=$(check "$src" "$dir/out/$set" "$set" "$name (zop extract)")
    measure "$dir/m" "$RUNS" "rm -rf '$dir/out'; mkdir -p '$dir/out'" "$MODULE_EXTRACT" "$dir/a.zop" "$dir/out"
    [[ $(check "$src" "$dir/out/$set" "$set" "$name (module_extract)") == ok ]] || ok=FAILED
    rm -rf "$dir/out"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$name" "$(stat -c %s "$dir/a.zop")" "$bytes" "$files" \
      "$(cut -d' ' -f1-3 "$dir/c" | tr ' ' '\t')" "$(cut -d' ' -f1-3 "$dir/x" | tr ' ' '\t')" \
      "$(cut -d' ' -f1-3 "$dir/m" | tr ' ' '\t')" "$ok" >>"$WORK/$set.rows"
  done

  tar --sort=name -C "$parent" -cf "$dir/in.tar" "$set"
  local compress decompress
  for line in "${TOOL_ROWS[@]}"; do
    name=$(trim "${line%%|*}")
    compress=$(trim "$(cut -d'|' -f2 <<<"$line")")
    decompress=$(trim "$(cut -d'|' -f3 <<<"$line")")
    [[ $name =~ $ROW_FILTER ]] || continue
    echo "[$set] $name" >&2
    measure "$dir/c" "$CREATE_RUNS" "rm -f '$dir/t.packed'" bash -c "$compress <'$dir/in.tar' >'$dir/t.packed'"
    measure "$dir/x" "$RUNS" "rm -rf '$dir/out'; mkdir -p '$dir/out'" \
      bash -c "set -o pipefail; $decompress <'$dir/t.packed' | tar -x -C '$dir/out'"
    ok=$(check "$src" "$dir/out/$set" "$set" "$name")
    rm -rf "$dir/out"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t-\t-\t-\t%s\n' "$set" "$name" "$(stat -c %s "$dir/t.packed")" "$bytes" "$files" \
      "$(cut -d' ' -f1-3 "$dir/c" | tr ' ' '\t')" "$(cut -d' ' -f1-3 "$dir/x" | tr ' ' '\t')" "$ok" >>"$WORK/$set.rows"
  done
  rm -rf "$dir"
}

start=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
pids=()
for set in "${SETS[@]}"; do
  (bench_set "$set") &
  pids+=($!)
  if [[ ${#pids[@]} -ge $JOBS ]]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- table and goals -----------------------------------------------------------
echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'). Machine: $(nproc) cores," \
  "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
  "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo) memory." \
  "Runs per row: extraction $RUNS, creation $CREATE_RUNS (best counts). Sets in parallel: $JOBS." \
  "Load average before / after: $load_before / $load_after. Wall time of the run: $(($(date +%s) - start)) s;" \
  "processor time of all timed runs: $(awk '{s += $1 + $2} END {printf "%.0f", s}' "$WORK/cpu.log") s."
echo
for set in "${SETS[@]}"; do cat "$WORK/$set.rows"; done >"$WORK/all.rows"
cp "$WORK/all.rows" "$CACHE/last-run.tsv"
python3 "$ROOT/bench/table.py" "$WORK/all.rows"
