#!/usr/bin/env bash
# Compression benchmark, one complete table from one run: zop at every level
# (solid, filters on, --method lz: levels 4 and 5 would otherwise choose the
# method from the first file), zop --method ppm (the default order and memory, and
# the best setting found, PPM_BEST) against gzip -9, bzip2 -9, xz -9 and
# zstd -19 on both sets of the shared corpus (pe32: 32-bit Windows PE
# images; text: C headers). For each set and tool:
#   - the packed size as a share of the input (the sum of the file sizes),
#   - compression and extraction speed in MB/s of the input, computed from
#     processor time (user + system of the child), the best of BENCH_RUNS
#     runs; the best wall-clock times are listed beside them,
#   - the peak memory of compression and of extraction (/usr/bin/time -v's
#     maximum resident set size, the largest over the runs).
# Extraction goes to disk: "zop extract" writes the files of the set, the
# other tools decompress their single tar stream to a file. zop archives the
# folder itself; the other tools compress a tar of it (made once, untimed).
# Every result is checked against the input; a failed check marks the row.
# After the table come the goal checks, computed from the same figures.
#
# Processor time rather than wall time keeps the figures meaningful while
# other jobs share the machine. The two sets run side by side (BENCH_JOBS=2,
# one per core); use BENCH_JOBS=1 for one after the other.
#
#   bench/run.sh [SET...]        sets: pe32 text (default both)
# Environment:
#   BENCH_CACHE  corpus and work files (default ~/.cache/ostrel-bench)
#   BENCH_RUNS   timed runs per command, the best counts (default 3)
#   BENCH_JOBS   sets measured at the same time (default 2)
#   ZOP          the zop to measure (default: built here with
#                -DCMAKE_BUILD_TYPE=Release in build/bench and copied aside)
#   ZOP_LEVELS   default "1 2 3 4 5"
#   PPM_BEST     ORDER/MEMORY_MIB of the second PPM row (default 25/256:
#                the smallest text archive among orders 8 to 64)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CORPUS_SCRIPT=$ROOT/../shared/bench/corpus.sh
CACHE=${BENCH_CACHE:-$HOME/.cache/ostrel-bench}
RUNS=${BENCH_RUNS:-3}
JOBS=${BENCH_JOBS:-2}
LEVELS=${ZOP_LEVELS:-1 2 3 4 5}
PPM_BEST=${PPM_BEST:-25/256}
SETS=("$@")
[[ ${#SETS[@]} -gt 0 ]] || SETS=(pe32 text)

# ---- tools -------------------------------------------------------------------
need=()
for pair in gzip:gzip bzip2:bzip2 xz:xz-utils zstd:zstd /usr/bin/time:time tar:tar python3:python3; do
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

# The project puts every executable into build/bin whatever the build
# folder; the measured zop is copied aside right after its build so that
# other builds replacing build/bin/zop during the run do not matter.
if [[ -z ${ZOP:-} ]]; then
  echo "building zop (Release, build/bench)" >&2
  cmake -S "$ROOT" -B "$ROOT/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$ROOT/build/bench" --target zop >/dev/null
  cp "$ROOT/build/bin/zop" "$WORK/zop"
  ZOP=$WORK/zop
fi

# ---- corpus ------------------------------------------------------------------
if [[ ! -d $CACHE/corpus/pe32 || ! -d $CACHE/corpus/text ]]; then
  bash "$CORPUS_SCRIPT" "$CACHE/corpus" >&2
fi

# ---- measuring ---------------------------------------------------------------
# measure OUT PREPARE command...: runs PREPARE (untimed, through bash) and
# then the command under /usr/bin/time, RUNS times; leaves "best-cpu-seconds
# best-wall-seconds peak-kilobytes" in OUT.
measure() {
  local out=$1 prepare=$2
  shift 2
  local best_cpu="" best_wall="" peak=0 i e u s m
  for ((i = 0; i < RUNS; i++)); do
    bash -c "$prepare"
    /usr/bin/time -f "%e %U %S %M" -o "$out.raw" "$@" || true # a failure shows in the check
    read -r e u s m < <(tail -1 "$out.raw")
    echo "$u $s" >>"$WORK/cpu.log"
    read -r best_cpu best_wall peak < <(python3 -c '
import sys
e, u, s, m = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
c = u + s
bc = c if sys.argv[5] == "" else min(c, float(sys.argv[5]))
bw = e if sys.argv[6] == "" else min(e, float(sys.argv[6]))
print("%.2f %.2f %d" % (bc, bw, max(m, int(sys.argv[7]))))' "$e" "$u" "$s" "$m" "$best_cpu" "$best_wall" "$peak")
  done
  echo "$best_cpu $best_wall $peak" >"$out"
}

# bench_set SET: measures every tool on SET; appends one tab-separated line
# per tool to $WORK/SET.rows: set tool packed input c-cpu c-wall c-kb x-cpu
# x-wall x-kb check ("ok", or "FAILED" when the result differs from the
# input: the row stays in the table, marked, and the run ends non-zero).
bench_set() {
  local set=$1
  local src=$CACHE/corpus/$set dir=$WORK/$set
  mkdir -p "$dir"
  local bytes
  bytes=$(find "$src" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
  : >"$WORK/$set.rows"

  # zop_row NAME OPTIONS: one zop configuration.
  zop_row() {
    local name=$1 options=$2
    echo "[$set] $name" >&2
    measure "$dir/c" "rm -f '$dir/a.zop'" \
      bash -c "cd '$CACHE/corpus' && exec '$ZOP' create $options --solid '$dir/a.zop' '$set' >/dev/null"
    measure "$dir/x" "rm -rf '$dir/out'" "$ZOP" extract -C "$dir/out" "$dir/a.zop" >/dev/null
    local check=ok
    diff -rq "$src" "$dir/out/$set" >/dev/null || { echo "$name on $set: extracted files differ" >&2; check=FAILED; }
    rm -rf "$dir/out"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$name" "$(stat -c %s "$dir/a.zop")" "$bytes" \
      "$(tr ' ' '\t' <"$dir/c")" "$(tr ' ' '\t' <"$dir/x")" "$check" >>"$WORK/$set.rows"
  }

  for level in $LEVELS; do zop_row "zop $level" "--level $level --method lz"; done
  zop_row "zop ppm" "--method ppm"
  zop_row "zop ppm ${PPM_BEST%/*}/${PPM_BEST#*/}" \
    "--method ppm --ppm-order ${PPM_BEST%/*} --ppm-memory ${PPM_BEST#*/}"

  tar -C "$CACHE/corpus" -cf "$dir/in.tar" "$set"
  local tool prog
  for tool in "gzip -9" "bzip2 -9" "xz -9" "zstd -19"; do
    prog=${tool%% *}
    echo "[$set] $tool" >&2
    measure "$dir/c" "rm -f '$dir/t.packed'" bash -c "exec $tool -q -c '$dir/in.tar' >'$dir/t.packed'"
    measure "$dir/x" "rm -f '$dir/t.out'" bash -c "exec $prog -d -q -c '$dir/t.packed' >'$dir/t.out'"
    local check=ok
    cmp -s "$dir/in.tar" "$dir/t.out" || { echo "$tool on $set: round trip failed" >&2; check=FAILED; }
    rm -f "$dir/t.out"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$tool" "$(stat -c %s "$dir/t.packed")" "$bytes" \
      "$(tr ' ' '\t' <"$dir/c")" "$(tr ' ' '\t' <"$dir/x")" "$check" >>"$WORK/$set.rows"
  done
  rm -rf "$dir"
}

start=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
pids=()
for set in "${SETS[@]}"; do
  [[ -d $CACHE/corpus/$set ]] || { echo "no set $set in $CACHE/corpus" >&2; exit 1; }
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
  "Runs per command: $RUNS (best counts). Sets in parallel: $JOBS." \
  "Load average before / after: $load_before / $load_after. Wall time of the run: $(($(date +%s) - start)) s;" \
  "processor time of all timed runs: $(awk '{s += $1 + $2} END {printf "%.0f", s}' "$WORK/cpu.log") s."
echo
for set in "${SETS[@]}"; do cat "$WORK/$set.rows"; done >"$WORK/all.rows"
cp "$WORK/all.rows" "$CACHE/last-run.tsv"
python3 - "$WORK/all.rows" "${PPM_BEST%/*}/${PPM_BEST#*/}" <<'EOF'
import sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
ppm_best = "zop ppm " + sys.argv[2]
data = {}
print("| Set | Tool | Packed bytes | Ratio | Compress MB/s (CPU) | Extract MB/s (CPU) "
      "| Compress / extract wall s | Peak memory compress / extract MiB |")
print("|---|---|---|---|---|---|---|---|")
failed = [s + " " + tool for s, tool, *rest in rows if rest[-1] != "ok"]
for s, tool, packed, size, ccpu, cwall, ckb, xcpu, xwall, xkb, check in rows:
    packed, size = int(packed), int(size)
    ccpu, cwall, xcpu, xwall = (max(float(v), 0.01) for v in (ccpu, cwall, xcpu, xwall))
    r = dict(packed=packed, size=size, c=size / 1e6 / ccpu, x=size / 1e6 / xcpu)
    data[(s, tool)] = r
    label = tool + (" solid" if tool.startswith("zop") else "") + ("" if check == "ok" else " **(output differs)**")
    print("| %s | %s | %d | %.4f | %.1f | %.1f | %.2f / %.2f | %d / %d |" % (
        s, label, packed, packed / size, r["c"], r["x"], cwall, xwall, int(ckb) // 1024,
        int(xkb) // 1024))

def verdict(ok):
    return "**met**" if ok else "**not met**"

print()
print("Goals (speeds from processor time):")
print()
g = data.get
if g(("pe32", "zop 3")) and g(("pe32", "gzip -9")):
    gz = g(("pe32", "gzip -9"))["x"]
    levels = [(t, g(("pe32", t))) for t in ("zop 1", "zop 2", "zop 3", "zop 4", "zop 5") if g(("pe32", t))]
    f = g(("pe32", "zop 3"))["x"] / gz
    spread = ", ".join("%s %.2f" % (t.split()[1], r["x"] / gz) for t, r in levels)
    print("- `zop extract` >= 1.5 x `gzip -d` throughput on pe32: %s: level 3 (default) %.2f x "
          "(%.1f against %.1f MB/s); by level: %s" % (verdict(f >= 1.5), f,
                                                       g(("pe32", "zop 3"))["x"], gz, spread))
lz = [(t, r) for (s, t), r in data.items() if s == "pe32" and t.split()[-1].isdigit() and "ppm" not in t]
if lz and g(("pe32", "zstd -19")) and g(("pe32", "xz -9")):
    t, r = min(lz, key=lambda item: item[1]["packed"])
    zs, xz = g(("pe32", "zstd -19"))["packed"], g(("pe32", "xz -9"))["packed"]
    print("- best level, solid, filters on: pe32 size <= zstd -19's: %s: %s %d bytes = %.3f x zstd -19's %d"
          % (verdict(r["packed"] <= zs), t, r["packed"], r["packed"] / zs, zs))
    print("- best level, solid, filters on: pe32 size <= 1.10 x xz -9's: %s: %.3f x xz -9's %d"
          % (verdict(r["packed"] <= 1.10 * xz), r["packed"] / xz, xz))
if g(("text", "bzip2 -9")):
    bz = g(("text", "bzip2 -9"))["x"]
    for t in ("zop ppm", ppm_best):
        if g(("text", t)):
            f = g(("text", t))["x"] / bz
            print("- PPM extraction >= 1.0 x `bzip2 -d` throughput on text (%s): %s: %.2f x (%.1f against %.1f MB/s)"
                  % (t, verdict(f >= 1.0), f, g(("text", t))["x"], bz))
if g(("text", "xz -9")):
    xz = g(("text", "xz -9"))["packed"]
    ppm = [(t, r) for (s, t), r in data.items() if s == "text" and "ppm" in t]
    if ppm:
        t, r = min(ppm, key=lambda item: item[1]["packed"])
        print("- best PPM setting: text size <= 0.95 x xz -9's: %s: %s %d bytes = %.3f x xz -9's %d"
              % (verdict(r["packed"] <= 0.95 * xz), t, r["packed"], r["packed"] / xz, xz))
if failed:
    print()
    print("Round trips that FAILED: " + ", ".join(failed))
    sys.exit(1)
EOF
