#!/usr/bin/env bash
# Archives built byte by byte to trick zop (make_hostile --case) and what
# must come of each:
#   - links placed in the destination beforehand are never followed: nothing
#     outside changes, a link is replaced only where the overwrite mode
#     replaces files, and zop says so;
#   - names that mean the destination (".", "x\..") are refused, the
#     destination keeps its mode;
#   - data areas of folders and volume labels hide no entries: list, test
#     and extract see the same entries;
#   - data that ends before its declared size is a CRC error, not a file;
#   - a main header cut short is reported;
#   - 3,000 entries of one name are renamed a(1).txt ... a(2999).txt;
#   - control characters of names are shown escaped (JSON as JSON escapes
#     them), and the names are created on disk as they are.
# Ends with "N passed, M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
[[ -x $MAKE_HOSTILE ]] || { echo "FATAL: $MAKE_HOSTILE is missing (run ./build.sh)" >&2; exit 1; }
cd "$T"

make_case() { "$MAKE_HOSTILE" --case "$1" "$1.zop" || { echo "FATAL: make_hostile --case $1"; exit 1; }; }
for c in hidden label dotnames short marker-only cut-main controls links same-name; do make_case "$c"; done

# The raw bytes of a text that no terminal should get: ESC, BEL, CR, and a
# line of its own that a name started.
raw_controls() { LC_ALL=C grep -c $'[\x1b\x07\r]\|\xc2\x9b' <<<"$1"; }

# ============================================================================
# Links in the destination
# ============================================================================

for mode in all skip; do
  rm -rf links-$mode && mkdir -p links-$mode/dest links-$mode/outside/dir
  printf 'old\n' >links-$mode/outside/target.txt
  chmod 755 links-$mode/outside/dir
  before=$(stat -c '%a %Y' links-$mode/outside/dir)
  ln -s "$T/links-$mode/outside/dir" links-$mode/dest/dirlink
  ln -s "$T/links-$mode/outside/target.txt" links-$mode/dest/filelink.txt
  ln -s "$T/links-$mode/outside/new.txt" links-$mode/dest/dangling.txt
  status=0
  out=$(zop_extract -C links-$mode/dest --overwrite $mode links.zop 2>&1) || status=$?
  check "links, $mode: exit code (the entry through the folder link is refused)" 9 "$status"
  check "links, $mode: nothing written through the folder link" "" "$(ls links-$mode/outside/dir)"
  check "links, $mode: the file a link led to is unchanged" "old" "$(cat links-$mode/outside/target.txt)"
  check "links, $mode: nothing made where a dangling link led" no "$([[ -e links-$mode/outside/new.txt ]] && echo yes || echo no)"
  check "links, $mode: the outside folder keeps its mode and time" "$before" "$(stat -c '%a %Y' links-$mode/outside/dir)"
  check "links, $mode: good.txt" "good" "$(cat links-$mode/dest/good.txt)"
  check_line "links, $mode: the refused entry is named" 'Cannot create dirlink/evil.txt' "$out"
  if [[ $mode == all ]]; then
    for name in filelink.txt dangling.txt; do
      check "links, all: $name replaced by the entry" "regular file:replaced" \
        "$(stat -c %F links-all/dest/$name):$(cat links-all/dest/$name)"
      check_line "links, all: the user is told about $name" "$name was a link; it was replaced" "$out"
    done
    check "links, all: the folder link replaced by a folder" directory "$(stat -c %F links-all/dest/dirlink)"
  else
    for name in filelink.txt dangling.txt dirlink; do
      check "links, skip: $name kept as a link" "symbolic link" "$(stat -c %F links-skip/dest/$name)"
    done
  fi
done

# ============================================================================
# Names that mean the destination
# ============================================================================

mkdir -p dots/dest && chmod 755 dots/dest
status=0
out=$(zop_extract -C dots/dest --overwrite all dotnames.zop 2>&1) || status=$?
check "dot names: exit code (names refused)" 9 "$status"
check "dot names: the destination keeps its mode" 755 "$(stat -c %a dots/dest)"
check "dot names: the next entry is extracted" "good" "$(cat dots/dest/good.txt 2>/dev/null)"
check "dot names: nothing else in the destination" "good.txt" "$(ls -A dots/dest)"
check_line "dot names: '.' is reported" "Cannot create folder ." "$out"
check_line "dot names: 'x\..' is reported" 'Cannot create folder x/..' "$out"
check_line "dot names: 'a\.\..' is reported" 'Cannot create folder a/./..' "$out"
check_line "dot names: the file 'x\..' is reported" 'Cannot create x/..' "$out"

# ============================================================================
# Data areas that hide entries
# ============================================================================

for c in hidden label; do
  listed=$("$ZOP" list --json $c.zop | python3 -c 'import json,sys; print(" ".join(e["name"] for e in json.load(sys.stdin)["entries"]))')
  holder=$([[ $c == label ]] && echo LABEL || echo d)
  check "$c: list shows the holder and good.txt" "$holder good.txt" "$listed"
  mkdir -p $c-dest
  status=0
  zop_extract -C $c-dest $c.zop >$c.out 2>&1 || status=$?
  check "$c: extract ends well" 0 "$status"
  check "$c: no hidden entry extracted" "" "$(find $c-dest -mindepth 1 -name 'hidden*')"
  tested=$("$ZOP" test -v $c.zop 2>/dev/null </dev/null | sed -n 's/^Testing //p' | xargs)
  check "$c: test sees what list sees" "$([[ $c == label ]] && echo good.txt || echo "d good.txt")" "$tested"
done

# ============================================================================
# A declared size beyond the data
# ============================================================================

mkdir -p short-dest
status=0
out=$(zop_extract -C short-dest short.zop 2>&1) || status=$?
check "short data: exit code 3" 3 "$status"
check "short data: no file of the declared size left" no "$([[ -e short-dest/short.bin ]] && echo yes || echo no)"
check_line "short data: reported as a CRC failure" "CRC failed in short.bin" "$out"
check "short data: the next entry is extracted" good "$(cat short-dest/good.txt)"
status=0
"$ZOP" test short.zop >/dev/null 2>&1 </dev/null || status=$?
check "short data: test fails with 3" 3 "$status"

# ============================================================================
# A main header cut short
# ============================================================================

for c in marker-only cut-main; do
  mkdir -p $c-dest
  status=0
  out=$(zop_extract -C $c-dest $c.zop 2>&1) || status=$?
  check "$c: exit code 10 (nothing extracted)" 10 "$status"
  check_line "$c: the damaged header is reported" "The archive header is damaged." "$out"
done

# ============================================================================
# 3,000 entries of one name, renamed
# ============================================================================

mkdir -p same-dest
status=0
zop_extract -C same-dest --overwrite rename same-name.zop >/dev/null 2>&1 || status=$?
check "same name: exit code" 0 "$status"
check "same name: 3,000 files" 3000 "$(find same-dest -type f | wc -l)"
check "same name: the first keeps its name" "copy 1" "$(cat same-dest/a.txt)"
check "same name: the second is a(1).txt" "copy 2" "$(cat 'same-dest/a(1).txt')"
check "same name: the last is a(2999).txt" "copy 3000" "$(cat 'same-dest/a(2999).txt')"

# ============================================================================
# Control characters in names
# ============================================================================

listing=$("$ZOP" list controls.zop 2>&1)
check "controls: the listing holds no raw control character" 0 "$(raw_controls "$listing")"
check "controls: one listing line per entry" 6 "$(grep -c '^ .* stored ' <<<"$listing")"
check_line "controls: an escape sequence is shown escaped" '\x1b[31mred\x1b[0m.txt' "$listing"
check_line "controls: a line break is shown escaped" 'two\nExtracting evil.txt' "$listing"
check_line "controls: a C1 control is shown escaped" 'c1\u009b31m.txt' "$listing"
json=$("$ZOP" list --json controls.zop)
check "controls: the JSON holds no raw control character" 0 "$(raw_controls "$json")"
names=$(python3 -c 'import json,sys; print(repr([e["name"] for e in json.load(sys.stdin)["entries"]]))' <<<"$json")
check "controls: JSON gives the names back exactly" \
  "['\x1b[31mred\x1b[0m.txt', 'bell\x07.txt', 'two\nExtracting evil.txt', 'back\rspace.txt', 'c1\x9b31m.txt', 'good.txt']" \
  "$names"
mkdir -p controls-dest
status=0
out=$(zop_extract -v -C controls-dest controls.zop 2>&1) || status=$?
check "controls: extract ends well" 0 "$status"
check "controls: extract's output holds no raw control character" 0 "$(raw_controls "$out")"
check "controls: no line starts with a name's text" 0 "$(grep -c '^Extracting evil.txt' <<<"$out")"
created=$(cd controls-dest && python3 -c 'import os; print(repr(sorted(os.listdir("."))))')
check "controls: the names are created as they are" \
  "['\x1b[31mred\x1b[0m.txt', 'back\rspace.txt', 'bell\x07.txt', 'c1\x9b31m.txt', 'good.txt', 'two\nExtracting evil.txt']" \
  "$created"

summary
