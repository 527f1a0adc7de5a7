#!/usr/bin/env bash
# Compressed installers on the x86_64 module under Wine, extracted silently
# ("-s", "-d<folder>") and compared byte for byte with their sources:
#   - LZ at levels 1, 3 and 5 (the others are covered natively), solid,
#     over a program (x86 filters),
#     24-bit pixels and 16-bit samples (delta filters) and text;
#   - the same not solid, at the default level;
#   - PPM, solid and not, and "auto" (PPM or LZ per file) over text, records
#     and the program;
#   - LZ data larger than the 4 MiB window, whose matches cross the ring's
#     wrap.
# Needs build/bin/{ostrel64.sfx,sfxdriver64.exe,zop}.
# Ends with "N passed, M failed"; non-zero when a check failed.
set -u
source "$(dirname "$0")/bench.sh"

MODULE=$BENCH_BIN/ostrel64.sfx
ZOP=$BENCH_BIN/zop
bench_need_built ostrel64.sfx zop sfxdriver64.exe
bench_init

W=$BENCH_TMP/compressed
rm -rf "$W"
mkdir -p "$W/src/data"
ROOT=$(cd "$(dirname "$0")/../.." && pwd)

# ============================================================================
# The payload
# ============================================================================

cp "$BENCH_BIN/sfxdriver64.exe" "$W/src/app.exe"
python3 - "$W/src" <<'PY'
import math, random, struct, sys
d = sys.argv[1]
with open(d + "/data/picture.rgb", "wb") as f:
    for y in range(300):
        f.write(bytes(v for x in range(400) for v in ((x + y) & 255, (x * 2 + y // 3) & 255, (y * 3 + x) & 255)))
with open(d + "/data/sound.pcm", "wb") as f:
    for i in range(150000):
        f.write(struct.pack("<hh", int(9000 * math.sin(i / 23.0)), int(7000 * math.cos(i / 31.0))))
random.seed(7)
with open(d + "/data/records.csv", "w") as f:
    for i in range(20000):
        f.write("%d;%s;%d.%02d\r\n" % (i, random.choice(["alpha", "beta", "gamma", "delta"]), i % 97, i % 100))
PY
cat "$ROOT"/unpack/*.cpp "$ROOT"/unpack/*.h >"$W/src/sources.txt"
head -c 100000 /dev/urandom >"$W/src/random.bin"
: >"$W/src/empty.txt"
# 6 MiB: a random block repeated with small changes, so that matches reach
# back across the 4 MiB ring.
head -c 2500000 /dev/urandom >"$W/block"
{ cat "$W/block"; printf 'changed'; cat "$W/block"; head -c 1000000 "$W/block"; } >"$W/big.bin"

# check <name> <zop options...>: an installer of src/ made with the options
# extracts to a tree identical to src/, exit code 0.
check() {
  local name=$1 dest=$W/dest-$1
  shift
  rm -rf "$dest" "$W/$name.exe"
  if ! (cd "$W/src" && "$ZOP" create "$@" --sfx "$MODULE" "$W/$name.exe" . >"$W/$name.log" 2>&1 </dev/null); then
    bench_failed "$name: zop create $*" "$(tail -3 "$W/$name.log")"
    return
  fi
  local out
  out=$(wine_run_driver run "$(wine_path "$W/$name.exe")" -s "-d$(wine_path "$dest")" \; wait 240000)
  bench_check "$name: exit code" 0 "$(bench_value exitcode "$out")"
  if diff -r "$W/src" "$dest" >"$W/$name.diff" 2>&1; then
    bench_pass "$name: every file byte for byte"
  else
    bench_failed "$name: every file byte for byte" "$(head -5 "$W/$name.diff")"
  fi
}

for level in 1 3 5; do check "lz-level$level-solid" --level "$level" --solid; done
check lz-files --level 3 --no-solid
check ppm-solid --method ppm --solid
check ppm-files --method ppm --ppm-order 6 --ppm-memory 8 --no-solid
check auto-solid --method auto --solid
check auto-files --method auto --no-solid

# The ring's wrap: one file larger than the window.
mkdir -p "$W/src-big" && mv "$W/big.bin" "$W/src-big/"
rm -rf "$W/src-small" && mv "$W/src" "$W/src-small" && mv "$W/src-big" "$W/src"
check lz-beyond-window --level 3
mv "$W/src" "$W/src-big" && mv "$W/src-small" "$W/src"

bench_summary
