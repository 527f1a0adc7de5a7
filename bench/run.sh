#!/usr/bin/env bash
# Compression benchmark: zop at every level against gzip -9, bzip2 -9, xz -9
# and zstd -19 on the shared corpus (pe32: Windows PE images; text: C
# headers). For each set and tool, from one run: the packed size as a share
# of the input, compression and extraction speed in MB/s (whole process,
# extraction to disk; zop: "zop create --solid" and "zop extract") and the
# peak memory of each (from /usr/bin/time -v).
#
# The other tools compress one tar stream of the set (made once, untimed);
# zop archives the folder itself. Timings are wall-clock times of single
# runs: run it on an otherwise idle machine.
#
#   bench/run.sh [SET...]        sets: pe32 text (default both)
# Environment: BENCH_CACHE (default ~/.cache/ostrel-bench) holds the corpus
# and the work files; ZOP (default build/bin/zop, built when missing);
# ZOP_LEVELS (default "1 2 3 4 5").
set -euo pipefail

ROOT=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
CORPUS_SCRIPT=$ROOT/../shared/bench/corpus.sh
CACHE=${BENCH_CACHE:-$HOME/.cache/ostrel-bench}
ZOP=${ZOP:-$ROOT/build/bin/zop}
LEVELS=${ZOP_LEVELS:-1 2 3 4 5}
SETS=("$@")
[[ ${#SETS[@]} -gt 0 ]] || SETS=(pe32 text)

# ---- tools -------------------------------------------------------------------
need=()
for pair in gzip:gzip bzip2:bzip2 xz:xz-utils zstd:zstd /usr/bin/time:time tar:tar; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || need+=("${pair#*:}")
done
if [[ ${#need[@]} -gt 0 ]]; then
  echo "installing ${need[*]}" >&2
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [[ ! -x $ZOP ]]; then
  cmake -S "$ROOT" -B "$ROOT/build/native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$ROOT/build/native" --target zop >/dev/null
fi

# ---- corpus ------------------------------------------------------------------
mkdir -p "$CACHE"
if [[ ! -d $CACHE/corpus/pe32 || ! -d $CACHE/corpus/text ]]; then
  bash "$CORPUS_SCRIPT" "$CACHE/corpus" >&2
fi
WORK=$CACHE/work
rm -rf "$WORK"
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT

# run OUT_STATS command...: runs the command under /usr/bin/time; leaves
# "seconds kilobytes" in OUT_STATS.
run() {
  local stats=$1
  shift
  /usr/bin/time -f "%e %M" -o "$stats" "$@"
}

mbps() { # bytes seconds
  python3 -c 'import sys; b, s = float(sys.argv[1]), float(sys.argv[2]); print("%.1f" % (b / 1e6 / max(s, 0.01)))' "$1" "$2"
}

echo "| Set | Tool | Ratio | Compress MB/s | Extract MB/s | Peak memory compress / extract (MiB) |"
echo "|---|---|---|---|---|---|"
for set in "${SETS[@]}"; do
  src=$CACHE/corpus/$set
  [[ -d $src ]] || { echo "no set $set in $CACHE/corpus" >&2; exit 1; }
  bytes=$(find "$src" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
  tar -C "$CACHE/corpus" -cf "$WORK/$set.tar" "$set"

  row() { # tool packed-bytes c-seconds c-kb x-seconds x-kb
    printf '| %s | %s | %.4f | %s | %s | %d / %d |\n' "$set" "$1" \
      "$(python3 -c "print($2 / $bytes)")" "$(mbps "$bytes" "$3")" "$(mbps "$bytes" "$5")" \
      $(($4 / 1024)) $(($6 / 1024))
  }

  for level in $LEVELS; do
    rm -rf "$WORK/out" "$WORK/a.zop"
    run "$WORK/c" bash -c "cd '$CACHE/corpus' && exec '$ZOP' create --level $level --solid '$WORK/a.zop' '$set' >/dev/null"
    run "$WORK/x" "$ZOP" extract -C "$WORK/out" "$WORK/a.zop" >/dev/null
    diff -rq "$src" "$WORK/out/$set" >/dev/null || { echo "zop level $level: extracted files differ" >&2; exit 1; }
    read -r cs ck <"$WORK/c"
    read -r xs xk <"$WORK/x"
    row "zop $level solid" "$(stat -c %s "$WORK/a.zop")" "$cs" "$ck" "$xs" "$xk"
  done

  for tool in "gzip -9" "bzip2 -9" "xz -9" "zstd -19"; do
    prog=${tool%% *}
    rm -f "$WORK/t.packed" "$WORK/t.out"
    run "$WORK/c" bash -c "$tool -c '$WORK/$set.tar' >'$WORK/t.packed' 2>/dev/null"
    run "$WORK/x" bash -c "$prog -d -c '$WORK/t.packed' >'$WORK/t.out' 2>/dev/null"
    cmp -s "$WORK/$set.tar" "$WORK/t.out" || { echo "$tool: round trip failed" >&2; exit 1; }
    read -r cs ck <"$WORK/c"
    read -r xs xk <"$WORK/x"
    row "$tool" "$(stat -c %s "$WORK/t.packed")" "$cs" "$ck" "$xs" "$xk"
  done
  rm -f "$WORK/$set.tar"
done
