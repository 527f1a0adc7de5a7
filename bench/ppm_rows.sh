#!/usr/bin/env bash
# The PPM size/speed table: zop --method ppm --solid on the text set at
# several order / memory settings, against xz -9 of the name-sorted tar. For
# each setting:
#   - the packed size, its ratio to the input and to xz -9's;
#   - extraction speed to disk in MB/s of the input from processor time
#     (user + system, the best of BENCH_RUNS runs), of "zop extract" and of
#     module_extract (the module's code with the module's flags);
#   - both relative to the first setting given (the reference row).
# Every extraction is compared with the input. This is the table the default
# order of zop's PPM method is chosen from (bench/README.md).
#
#   bench/ppm_rows.sh [ORDER/MEMORY_MIB ...]
#       default: 16/128 6/128 8/128 10/128 12/128 14/128 19/128 22/256 25/256
# Environment: BENCH_CACHE (default ~/.cache/ostrel-bench), BENCH_RUNS
# (default 3), ZOP and MODULE_EXTRACT (default: built as bench/run.sh builds
# them), PPM_SET (default text; pe32 and mixed work as well).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${BENCH_CACHE:-$HOME/.cache/ostrel-bench}
RUNS=${BENCH_RUNS:-3}
SET=${PPM_SET:-text}
SETTINGS=("$@")
[[ ${#SETTINGS[@]} -gt 0 ]] || SETTINGS=(16/128 6/128 8/128 10/128 12/128 14/128 19/128 22/256 25/256)

WORK=$CACHE/ppm-work
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT
source "$ROOT/bench/programs.sh"
bench_programs "$ROOT" "$WORK"

case $SET in
  mixed) parent=$CACHE; [[ -d $CACHE/mixed ]] || bash "$ROOT/../shared/bench/mixed.sh" "$CACHE/mixed" >&2 ;;
  *) parent=$CACHE/corpus; [[ -d $parent/$SET ]] || bash "$ROOT/../shared/bench/corpus.sh" "$parent" >&2 ;;
esac
src=$parent/$SET
bytes=$(find "$src" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
tar --sort=name -C "$parent" -cf "$WORK/in.tar" "$SET"
xz_size=$(xz -9 -T1 -c "$WORK/in.tar" | wc -c)

# best_cpu RESULT PREPARE command...: the least user + system seconds of RUNS runs.
best_cpu() {
  local result=$1 prepare=$2 best="" i
  shift 2
  for ((i = 0; i < RUNS; i++)); do
    bash -c "$prepare"
    /usr/bin/time -f "%U %S" -o "$WORK/time" "$@"
    best=$(awk -v b="$best" '{c = $1 + $2; if (b == "" || c < b) b = c; print b}' "$WORK/time")
  done
  echo "$best" >"$result"
}

echo "| Setting ($SET, $bytes bytes; xz -9: $xz_size) | Packed bytes | Ratio | vs xz -9 | vs first | Extract MB/s (CPU): zop / module | vs first: zop / module |"
echo "|---|---|---|---|---|---|---|"
first_size="" first_x="" first_m=""
for setting in "${SETTINGS[@]}"; do
  order=${setting%/*}
  memory=${setting#*/}
  rm -f "$WORK/a.zop"
  (cd "$parent" && "$ZOP" create --method ppm --ppm-order "$order" --ppm-memory "$memory" --solid \
    "$WORK/a.zop" "$SET" >/dev/null)
  size=$(stat -c %s "$WORK/a.zop")
  best_cpu "$WORK/x" "rm -rf '$WORK/out'" "$ZOP" extract -C "$WORK/out" "$WORK/a.zop" >/dev/null
  diff -r "$src" "$WORK/out/$SET" >/dev/null || { echo "ppm $setting: zop extract differs" >&2; exit 1; }
  best_cpu "$WORK/m" "rm -rf '$WORK/out'; mkdir -p '$WORK/out'" "$MODULE_EXTRACT" "$WORK/a.zop" "$WORK/out"
  diff -r "$src" "$WORK/out/$SET" >/dev/null || { echo "ppm $setting: module_extract differs" >&2; exit 1; }
  x=$(cat "$WORK/x") m=$(cat "$WORK/m")
  [[ -n $first_size ]] || { first_size=$size first_x=$x first_m=$m; }
  python3 - "$order" "$memory" "$size" "$bytes" "$xz_size" "$first_size" "$x" "$m" "$first_x" "$first_m" <<'EOF'
import sys
order, memory = sys.argv[1], sys.argv[2]
size, data, xz, first = (int(v) for v in sys.argv[3:7])
x, m, fx, fm = (max(float(v), 0.01) for v in sys.argv[7:11])
print("| order %s, %s MiB | %d | %.4f | %.3f | %.3f | %.1f / %.1f | %.2f / %.2f |" % (
    order, memory, size, size / data, size / xz, size / first, data / 1e6 / x, data / 1e6 / m, fx / x, fm / m))
EOF
done
