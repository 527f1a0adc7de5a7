#!/bin/bash
# Builds, on the host, what the VM cases need: the installers (with
# build/bin/zop and the i686 module build/bin/ostrel.sfx), copies of the
# helper programs, the expected trees' manifests and the case list.
#
#   tests/vm/prepare-inputs.sh [folder]     (default build/vm-inputs)
#
# Environment: OSTREL_VM_CASES="name ..." keeps only those cases.
#
# The folder then holds:
#   cases.txt             the selected lines of tests/vm/cases.txt
#   bin/<program>         every program a case runs
#   bin/<program>.missing instead of the program when it could not be made
#                         (the reason inside; the VM reports the case FAIL)
#   trees/<tree>.manifest the expected output trees (see manifest.sh)
# The folder is made anew on each call.
set -euo pipefail
VM_DIR=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$VM_DIR/../.." && pwd)
source "$VM_DIR/manifest.sh"
BIN=$ROOT/build/bin
ZOP=$BIN/zop
MODULE=$BIN/ostrel.sfx
OUT=$(realpath -m "${1:-$ROOT/build/vm-inputs}")

# The archives are made in UTC so the same tree gives the same installer.
export TZ=UTC LC_ALL=C.UTF-8

rm -rf "$OUT"
mkdir -p "$OUT/bin" "$OUT/trees"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-vm-inputs.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# ============================================================================
# Trees: tree_<name> <folder> fills the (new, empty) folder
# ============================================================================

# Text with CR LF line ends, an empty file, every byte value, a file larger
# than one read buffer, a name with a blank, nested and empty folders.
tree_basic() {
  printf 'Ostrel test tree\r\nline two\r\n' >"$1/readme.txt"
  : >"$1/empty.bin"
  local i
  for ((i = 0; i < 256; i++)); do printf "\\$(printf %03o "$i")"; done >"$WORK/bytes"
  for ((i = 0; i < 64; i++)); do cat "$WORK/bytes"; done >"$1/all bytes.bin"
  mkdir -p "$1/sub/deeper" "$1/sub/empty folder"
  head -c 300000 /dev/urandom >"$1/sub/deeper/random.bin"
  printf 'nested\n' >"$1/sub/nested.txt"
}

# Names outside the 8-bit code pages: Chinese, Japanese, accented Latin.
tree_unicode() {
  mkdir -p "$1/数据/子目录"
  printf '说明文字\r\n' >"$1/数据/说明.txt"
  printf 'Ünïcödé\n' >"$1/Ünïcödé.txt"
  head -c 5000 /dev/urandom >"$1/数据/子目录/日本語 ファイル.bin"
}

# What the compressor's filters and the two methods meet in installers: an
# i686 program (x86 call filter), 24-bit pixels and 16-bit stereo samples
# (delta filters), text; sources and records for the context model.
tree_programs() {
  cp "$BIN/sfxdriver32.exe" "$1/app.exe"
  python3 - "$1" <<'PY'
import math, struct, sys
d = sys.argv[1]
with open(d + "/picture.rgb", "wb") as f:
    for y in range(256):
        f.write(bytes(v for x in range(320) for v in ((x + y) & 255, (x * 2) & 255, (y * 3 + x) & 255)))
with open(d + "/sound.pcm", "wb") as f:
    for i in range(60000):
        f.write(struct.pack("<hh", int(9000 * math.sin(i / 23.0)), int(7000 * math.cos(i / 31.0))))
PY
  printf 'Read me first.\r\nThis installer carries a program and its data.\r\n' >"$1/readme.txt"
}
tree_texts() {
  mkdir -p "$1/src" "$1/data"
  cat "$ROOT"/unpack/*.h >"$1/src/headers.txt"
  cat "$ROOT"/archive/*.cpp >"$1/src/archive.txt"
  local i
  for ((i = 0; i < 4000; i++)); do
    printf '%d;item %d;%d.%02d;%s\r\n' "$i" "$((i * 7919 % 10007))" "$((i % 97))" "$((i % 100))" \
      "$([[ $((i % 3)) -eq 0 ]] && echo in stock || echo on order)"
  done >"$1/data/records.csv"
}

# make_tree <name>: the tree in $WORK/trees/<name>, made once per run.
make_tree() {
  local dir=$WORK/trees/$1
  if [[ ! -d $dir ]]; then
    mkdir -p "$dir"
    "tree_$1" "$dir"
  fi
  echo "$dir"
}

# ============================================================================
# Recipes: recipe_<name> <installer path> makes bin/<name>.exe
# ============================================================================

need_module() {
  [[ -x $ZOP ]] || { echo "$ZOP is missing (run ./build.sh)"; return 1; }
  [[ -f $MODULE ]] || { echo "$MODULE is missing (run ./build.sh)"; return 1; }
}

# zop_installer <installer> <tree folder> [zop options...]: an installer of
# the tree's contents (names relative to the tree).
zop_installer() {
  local installer=$1 tree=$2
  shift 2
  need_module || return 1
  (cd "$tree" && "$ZOP" create "$@" --sfx "$MODULE" "$installer" *) >"$WORK/zop.log" 2>&1 || {
    cat "$WORK/zop.log"
    return 1
  }
  [[ -f $installer ]] || { echo "zop made no $installer"; return 1; }
}

recipe_stored() { zop_installer "$1" "$(make_tree basic)" --level 0; }
recipe_unicode() { zop_installer "$1" "$(make_tree unicode)" --level 0; }

# One byte of a stored file's data changed: the file's CRC-32 no longer
# matches (the headers stay intact).
recipe_damaged() {
  local tree=$WORK/damaged
  mkdir -p "$tree"
  printf 'good file\n' >"$tree/a-good.txt"
  { printf 'OSTREL-DAMAGE-TARGET'; head -c 4000 /dev/urandom; } >"$tree/b-damaged.bin"
  zop_installer "$1" "$tree" --level 0 || return 1
  local offsets offset
  offsets=$(grep -obaF 'OSTREL-DAMAGE-TARGET' "$1" | cut -d: -f1)
  [[ $(wc -l <<<"$offsets") -eq 1 && -n $offsets ]] ||
    { echo "the stored data of b-damaged.bin is not found once in $1"; return 1; }
  offset=$((offsets + 7))
  printf 'x' | dd of="$1" bs=1 seek="$offset" conv=notrunc status=none
}

# Compressed installers: LZ at the best level with filters, solid; the
# context model (PPM), solid.
recipe_lzsolid() { zop_installer "$1" "$(make_tree programs)" --level 5 --solid; }
recipe_ppm() { zop_installer "$1" "$(make_tree texts)" --method ppm --solid; }

# Encrypted entries and headers (the password reaches the installer as
# "-p" in the case's arguments).
recipe_crypt() {
  printf 'Ostrel-Test-7\n' >"$WORK/password.txt"
  zop_installer "$1" "$(make_tree basic)" --level 3 --password-file "$WORK/password.txt" --encrypt-headers
}

# Two volumes: vol.part1.exe (the installer) and vol.part2.zop beside it,
# split in the middle of a file.
recipe_vol.part1() {
  need_module || return 1
  local tree set=$WORK/volumes size
  tree=$(make_tree basic)
  mkdir -p "$set"
  size=$(($(stat -c %s "$MODULE") + 200000))
  (cd "$tree" && "$ZOP" create --level 0 --volume-size "$size" --sfx "$MODULE" "$set/vol" *) \
    >"$WORK/zop.log" 2>&1 || { cat "$WORK/zop.log"; return 1; }
  [[ -f $set/vol.part1.exe && -f $set/vol.part2.zop && ! -e $set/vol.part3.zop ]] ||
    { echo "expected exactly two volumes: $(ls "$set")"; return 1; }
  cp "$set/vol.part1.exe" "$1"
  cp "$set/vol.part2.zop" "$(dirname "$1")/"
}

# The installer's own icon, start-window bitmap and version information
# (zop create --icon, --banner, --version-info): pictures made here with
# ImageMagick, the banner a magenta band over a blue gradient.
recipe_identity() {
  command -v convert >/dev/null || { echo "ImageMagick convert is missing"; return 1; }
  convert -size 93x302 gradient:'#0B1F5C-#1E6F8F' -fill '#E6007E' -draw 'rectangle 0,0 92,110' \
    -type TrueColor "BMP3:$WORK/banner.bmp" || return 1
  convert -size 32x32 xc:'#E6007E' -define icon:auto-resize=32,16 "$WORK/icon.ico" || return 1
  zop_installer "$1" "$(make_tree basic)" --level 3 --icon "$WORK/icon.ico" --banner "$WORK/banner.bmp" \
    --version-info ProductName=Frobnicator --version-info FileVersion=2.5.17.301
}

# The module alone: no archive after it.
recipe_noarchive() {
  need_module || return 1
  cp "$MODULE" "$1"
}

# ============================================================================
# The cases
# ============================================================================

selected() { # <case name>
  [[ -z ${OSTREL_VM_CASES:-} ]] && return 0
  [[ " $OSTREL_VM_CASES " == *" $1 "* ]]
}

made=0
declare -A done_programs=() done_trees=()
while read -r name program code tree args; do
  [[ -z $name || $name == \#* ]] && continue
  selected "$name" || continue
  echo "$name $program $code $tree $args" >>"$OUT/cases.txt"
  made=$((made + 1))

  if [[ -z ${done_programs[$program]:-} ]]; then
    done_programs[$program]=1
    target=$OUT/bin/$program
    recipe=recipe_${program%.exe}
    if declare -F "$recipe" >/dev/null; then
      reason=$("$recipe" "$target" 2>&1) || {
        rm -f "$target"
        echo "${reason:-$recipe failed}" >"$target.missing"
        echo "prepare-inputs: $program not made: $reason" >&2
      }
    elif [[ -f $BIN/$program ]]; then
      cp "$BIN/$program" "$target"
    else
      echo "no recipe and no $BIN/$program" >"$target.missing"
      echo "prepare-inputs: $program: no recipe and no $BIN/$program" >&2
    fi
  fi

  if [[ $tree != - && -z ${done_trees[$tree]:-} ]]; then
    done_trees[$tree]=1
    tree_manifest "$(make_tree "$tree")" >"$OUT/trees/$tree.manifest"
  fi
done <"$VM_DIR/cases.txt"

[[ $made -gt 0 ]] || { echo "prepare-inputs: no case selected" >&2; exit 1; }
# The driver that reads the full exit codes inside Wine.
if [[ -f $BIN/sfxdriver32.exe ]]; then
  cp "$BIN/sfxdriver32.exe" "$OUT/bin/"
else
  echo "prepare-inputs: $BIN/sfxdriver32.exe is missing (run ./build.sh)" >&2
  exit 1
fi
echo "prepare-inputs: $made case(s) in $OUT" >&2
