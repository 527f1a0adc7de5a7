#!/usr/bin/env bash
# Instructions executed by extraction, counted under callgrind: the same
# figure on a busy machine as on an idle one, so decoder changes can be
# compared while others share the cores (time figures: bench/run.sh).
#
# Cases, each extracted to disk by "zop extract" and by module_extract (the
# module's code compiled with the module's flags):
#   pe32 level 3 solid   the pe32 set, LZ with filters (110 files)
#   text default         the text set as zop makes it without options (4,003
#                        files, each coded alone)
#   text 10 MB ppm       the first 10,000,000 bytes of the text set in name
#                        order (whole files), PPM at the default setting
# Both extractions are compared with the input.
#
#   bench/instructions.sh
# Environment: BENCH_CACHE (default ~/.cache/ostrel-bench); ZOP and
# MODULE_EXTRACT (default: built as bench/run.sh builds them); BASE_ZOP and
# BASE_MODULE_EXTRACT: a second pair (say, built from the branch point) counted
# on the same archives, with its ratio to the first.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${BENCH_CACHE:-$HOME/.cache/ostrel-bench}
command -v valgrind >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind >/dev/null
}
WORK=$CACHE/instructions-work
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT
source "$ROOT/bench/programs.sh"
bench_programs "$ROOT" "$WORK"
[[ -d $CACHE/corpus/pe32 && -d $CACHE/corpus/text ]] || bash "$ROOT/../shared/bench/corpus.sh" "$CACHE/corpus" >&2

# The 10 MB slice of the text set.
slice=$WORK/slice
total=0
while IFS= read -r f; do
  size=$(stat -c %s "$CACHE/corpus/$f")
  ((total + size > 10000000)) && break
  mkdir -p "$slice/$(dirname "$f")"
  cp "$CACHE/corpus/$f" "$slice/$f"
  total=$((total + size))
done < <(cd "$CACHE/corpus" && find text -type f | LC_ALL=C sort)

(cd "$CACHE/corpus" && "$ZOP" create --level 3 --method lz --solid "$WORK/pe32.zop" pe32 >/dev/null)
(cd "$CACHE/corpus" && "$ZOP" create "$WORK/text.zop" text >/dev/null)
(cd "$slice" && "$ZOP" create --method ppm --solid "$WORK/slice.zop" text >/dev/null)

# count PROGRAM-KIND PROGRAM ARCHIVE SOURCE-FOLDER: instructions of one
# extraction (kind zop or module), after checking its output.
count() {
  local kind=$1 program=$2 archive=$3 src=$4 n
  rm -rf "$WORK/out"
  mkdir -p "$WORK/out"
  if [[ $kind == zop ]]; then
    valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.out" "$program" extract -C "$WORK/out" "$archive" \
      >/dev/null 2>"$WORK/cg.log"
  else
    valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.out" "$program" "$archive" "$WORK/out" \
      >/dev/null 2>"$WORK/cg.log"
  fi
  diff -r "$src" "$WORK/out/$(basename "$src")" >/dev/null 2>&1 || {
    echo "$program on $archive: output differs from the input" >&2
    exit 1
  }
  n=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$WORK/cg.log")
  echo "$n"
}

echo "Instructions in millions; per byte of output."
echo
header="| Case | Bytes out | zop extract | module_extract"
rule="|---|---|---|---"
if [[ -n ${BASE_ZOP:-} ]]; then
  header+=" | base zop extract | base module_extract"
  rule+="|---|---"
fi
echo "$header |"
echo "$rule|"
for item in "pe32 level 3 solid:pe32.zop:$CACHE/corpus/pe32" "text default:text.zop:$CACHE/corpus/text" \
  "text 10 MB ppm:slice.zop:$slice/text"; do
  name=${item%%:*}
  rest=${item#*:}
  archive=$WORK/${rest%%:*}
  src=${rest#*:}
  bytes=$(find "$src" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
  z=$(count zop "$ZOP" "$archive" "$src")
  m=$(count module "$MODULE_EXTRACT" "$archive" "$src")
  cells=$(awk -v z="$z" -v m="$m" -v b="$bytes" 'BEGIN {printf "%.1f M; %.1f | %.1f M; %.1f", z / 1e6, z / b, m / 1e6, m / b}')
  if [[ -n ${BASE_ZOP:-} ]]; then
    bz=$(count zop "$BASE_ZOP" "$archive" "$src")
    bm=$(count module "$BASE_MODULE_EXTRACT" "$archive" "$src")
    cells+=$(awk -v z="$z" -v m="$m" -v bz="$bz" -v bm="$bm" -v b="$bytes" \
      'BEGIN {printf " | %.1f M; %.1f (now %.2f x) | %.1f M; %.1f (now %.2f x)", bz / 1e6, bz / b, z / bz, bm / 1e6, bm / b, m / bm}')
  fi
  echo "| $name | $bytes | $cells |"
done
