#!/usr/bin/env bash
# PPM rows of the compression benchmark (bench/run.sh does LZ and the other
# tools): on the text set (C headers), zop --method ppm at several order /
# memory settings against bzip2 -9 and xz -9, with
#   - the packed size (zop: the solid archive; others: one tar stream) and
#     its ratio to xz -9's,
#   - extraction speed: processor time (user + system) of "zop extract" to
#     disk against "bzip2 -d" of the tar to disk, as MB/s of the input and
#     as a multiple of bzip2 -d's,
#   - decoding speed alone (bench/ppm_bench.cpp: the decoder over a real
#     packed stream into memory, processor time) for the same setting.
# Processor time rather than wall time keeps the figures comparable when
# the machine is busy; run on an idle machine for wall times that mean
# the same.
#
#   bench/ppm_rows.sh [ORDER/MEMORY_MIB ...]   default: 4/64 6/64 8/128 12/256 16/256 22/256
# Environment: BENCH_CACHE (default ~/.cache/ostrel-bench) holds the corpus
# and the work files; ZOP (default build/bin/zop, built when missing).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CORPUS_SCRIPT=$ROOT/../shared/bench/corpus.sh
CACHE=${BENCH_CACHE:-$HOME/.cache/ostrel-bench}
ZOP=${ZOP:-$ROOT/build/bin/zop}
SETTINGS=("$@")
[[ ${#SETTINGS[@]} -gt 0 ]] || SETTINGS=(4/64 6/64 8/128 12/256 16/256 22/256)

for pair in bzip2:bzip2 xz:xz-utils /usr/bin/time:time tar:tar; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || {
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${pair#*:}" >/dev/null
  }
done
if [[ ! -x $ZOP || ! -f $ROOT/build/native/libostrelwriter.a ]]; then
  cmake -S "$ROOT" -B "$ROOT/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$ROOT/build/native" --target zop ostrelwriter >/dev/null
fi
mkdir -p "$CACHE"
if [[ ! -d $CACHE/corpus/text ]]; then bash "$CORPUS_SCRIPT" "$CACHE/corpus" >&2; fi
WORK=$CACHE/ppm-work
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT
c++ -std=c++17 -O3 -DNDEBUG -I"$ROOT" "$ROOT/bench/ppm_bench.cpp" "$ROOT/tests/fuzz/FuzzHost.cpp" \
  -L"$ROOT/build/native" -lostrelwriter -lostrelcore -o "$WORK/ppm_bench"

src=$CACHE/corpus/text
bytes=$(find "$src" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
tar -C "$CACHE/corpus" -cf "$WORK/text.tar" text

cpu() { # STATS-FILE command...: leaves "user+system seconds" in STATS-FILE
  local stats=$1
  shift
  /usr/bin/time -f "%U %S" -o "$stats.raw" "$@"
  awk '{print $1 + $2}' "$stats.raw" >"$stats"
}
calc() { python3 -c "print($1)"; }

bzip2 -9 -c "$WORK/text.tar" >"$WORK/t.bz2"
xz -9 -c "$WORK/text.tar" >"$WORK/t.xz"
cpu "$WORK/bz" bash -c "bzip2 -d -c '$WORK/t.bz2' >'$WORK/t.out'"
cmp -s "$WORK/text.tar" "$WORK/t.out"
bz_seconds=$(cat "$WORK/bz")
xz_size=$(stat -c %s "$WORK/t.xz")
bz_size=$(stat -c %s "$WORK/t.bz2")
rm -f "$WORK/t.out"

echo "| Tool (text set, $bytes bytes) | Packed bytes | Ratio | vs xz -9 | Extract MB/s (cpu) | vs bzip2 -d | Decode only MB/s (cpu) |"
echo "|---|---|---|---|---|---|---|"
printf '| bzip2 -9 | %d | %.4f | %.3f | %.1f | 1.00 | |\n' "$bz_size" "$(calc "$bz_size / $bytes")" \
  "$(calc "$bz_size / $xz_size")" "$(calc "$bytes / 1e6 / $bz_seconds")"
printf '| xz -9 | %d | %.4f | 1.000 | | | |\n' "$xz_size" "$(calc "$xz_size / $bytes")"
for setting in "${SETTINGS[@]}"; do
  order=${setting%/*}
  memory=${setting#*/}
  rm -rf "$WORK/out" "$WORK/a.zop"
  (cd "$CACHE/corpus" && "$ZOP" create --method ppm --ppm-order "$order" --ppm-memory "$memory" --solid \
    "$WORK/a.zop" text >/dev/null)
  cpu "$WORK/x" "$ZOP" extract -C "$WORK/out" "$WORK/a.zop" >/dev/null
  diff -rq "$src" "$WORK/out/text" >/dev/null || { echo "ppm $setting: extracted files differ" >&2; exit 1; }
  size=$(stat -c %s "$WORK/a.zop")
  xs=$(cat "$WORK/x")
  decode=$("$WORK/ppm_bench" "$WORK/text.tar" "$order" "$memory" | sed -n 's/.*decode \([0-9.]*\) MB.*/\1/p')
  printf '| zop ppm order %s, %s MiB | %d | %.4f | %.3f | %.1f | %.2f | %s |\n' "$order" "$memory" "$size" \
    "$(calc "$size / $bytes")" "$(calc "$size / $xz_size")" "$(calc "$bytes / 1e6 / $xs")" \
    "$(calc "$bz_seconds / $xs")" "$decode"
done
