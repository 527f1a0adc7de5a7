#!/usr/bin/env bash
# The zop command line: reproducible archives with SOURCE_DATE_EPOCH, what
# extraction does with files that exist already (--overwrite), the exit
# codes of the commands and the check of message tables. Ends with "N
# passed, M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
cd "$T"

# ============================================================================
# Reproducibility
# ============================================================================

# The same content made in a different order at different times gives the
# same archive: entries are sorted and times later than SOURCE_DATE_EPOCH
# are stored as that time.
make_tree() { # folder, then the order of files
  local dir=$1 name
  shift
  mkdir -p "$dir/src/sub"
  for name in "$@"; do
    printf 'content of %s\n' "$name" >"$dir/src/$name"
    sleep 0.01
  done
  touch "$dir/src/sub" "$dir/src"
}
make_tree one a.txt b.txt sub/c.txt 中文.txt
make_tree two 中文.txt sub/c.txt b.txt a.txt
export SOURCE_DATE_EPOCH=1700000000
(cd one && zop_create --comment ../one/src/a.txt ../r1.zop src >/dev/null)
sleep 1.1
(cd two && zop_create --comment ../two/src/a.txt ../r2.zop src >/dev/null)
check_true "SOURCE_DATE_EPOCH: two creates give identical bytes" cmp r1.zop r2.zop
(cd one && zop_create --sfx "$MODULE" ../i1 src >/dev/null)
(cd two && zop_create --sfx "$MODULE" ../i2 src >/dev/null)
check_true "SOURCE_DATE_EPOCH: identical installers" cmp i1.exe i2.exe
check_line "SOURCE_DATE_EPOCH: later times are stored as that time" "2023-11-14 23:13:20" \
  "$(TZ=UTC "$ZOP" list r1.zop | grep a.txt)"
# An older time is kept.
touch -d '2001-02-03 04:05:06' one/src/b.txt
(cd one && zop_create ../r3.zop src >/dev/null)
check_line "SOURCE_DATE_EPOCH: earlier times are kept" "2001-02-03 04:05:06" "$("$ZOP" list r3.zop | grep b.txt)"
unset SOURCE_DATE_EPOCH
check_status "SOURCE_DATE_EPOCH that is not a number" 2 env SOURCE_DATE_EPOCH=soon "$ZOP" create --level 0 bad.zop one

# ============================================================================
# Files that exist already
# ============================================================================

mkdir -p ow/src
printf 'new\n' >ow/src/a.txt
(cd ow && zop_create ../a.zop src/a.txt >/dev/null)

# mode | exit code | content of a.txt | files afterwards
overwrite_cases=(
  "all|0|new|a.txt"
  "skip|10|old|a.txt"
  "ask|10|old|a.txt" # no terminal to ask: kept
  "rename|0|old|a(1).txt a.txt"
)
for c in "${overwrite_cases[@]}"; do
  IFS='|' read -r mode code content files <<<"$c"
  rm -rf dest
  mkdir -p dest/src
  printf 'old\n' >dest/src/a.txt
  check_status "--overwrite $mode: exit code" "$code" zop_extract -C dest --overwrite "$mode" a.zop
  check "--overwrite $mode: a.txt" "$content" "$(cat dest/src/a.txt)"
  check "--overwrite $mode: files" "$files" "$(ls dest/src | sort | xargs)"
done
check_status "--overwrite rename again" 0 zop_extract -C dest --overwrite rename a.zop
check "--overwrite rename counts up" "a(1).txt a(2).txt a.txt" "$(ls dest/src | sort | xargs)"
check "--overwrite rename: the new names hold the new file" "new new" \
  "$(cat 'dest/src/a(1).txt' 'dest/src/a(2).txt' | xargs)"
check_status "no --overwrite without a terminal keeps files" 10 zop_extract -C dest a.zop
check "no --overwrite: kept" "old" "$(cat dest/src/a.txt)"
# A read-only file is replaced with --overwrite all.
chmod a-w dest/src/a.txt
check_status "--overwrite all replaces a read-only file" 0 zop_extract -C dest --overwrite all a.zop
check "--overwrite all: read-only file replaced" "new" "$(cat dest/src/a.txt)"

# ============================================================================
# Exit codes
# ============================================================================

mkdir -p empty okdir
printf 'x\n' >okdir/x.txt
zop_create ok.zop okdir >/dev/null
(cd empty && zop_create ../none.zop . >/dev/null 2>&1)
printf 'this is no archive\n' >text.txt
cp ok.zop damaged.zop
# flip a byte of x.txt's data: the last bytes before the end block
offset=$(grep -obaF 'x' damaged.zop | tail -1 | cut -d: -f1)
printf 'y' | dd of=damaged.zop bs=1 seek="$offset" conv=notrunc status=none
printf 'blocker\n' >blocker
printf 'MZ' >tiny.sfx

# expected code | description | command (words split on spaces)
exit_cases=(
  "2|no command|"
  "2|unknown command|frobnicate"
  "0|--help|--help"
  "0|create --help|create --help"
  "0|extract --help|extract --help"
  "0|list --help|list --help"
  "0|test --help|test --help"
  "2|unknown option|create --frobnicate x.zop okdir"
  "2|ambiguous option|create --s x.zop okdir"
  "2|missing archive name|create"
  "2|nothing to add|create x.zop"
  "2|bad level|create --level 9 x.zop okdir"
  "2|bad volume size|create --volume-size 12q x.zop okdir"
  "6|missing input|create x.zop no-such-folder"
  "6|missing comment file|create --comment no-such-file x.zop okdir"
  "6|missing module|create --sfx no-such-module x.zop okdir"
  "2|a module that is too small|create --sfx tiny.sfx x.zop okdir"
  "9|archive cannot be created|create blocker/x.zop okdir"
  "10|extract: a NAME that selects nothing|extract ok.zop no-such-name"
  "2|extract: bad overwrite mode|extract --overwrite maybe ok.zop"
  "6|extract: missing archive|extract no-such.zop"
  "2|extract: not an archive|extract text.txt"
  "9|extract: destination cannot be created|extract -C blocker/sub ok.zop"
  "10|extract: no entries|extract -C out-none none.zop"
  "3|extract: CRC error|extract -C out-damaged damaged.zop"
  "0|extract: good archive|extract -C out-ok ok.zop"
  "6|list: missing archive|list no-such.zop"
  "2|list: not an archive|list text.txt"
  "0|list: good archive|list ok.zop"
  "6|test: missing archive|test no-such.zop"
  "2|test: not an archive|test text.txt"
  "10|test: no entries|test none.zop"
  "3|test: CRC error|test damaged.zop"
  "0|test: good archive|test ok.zop"
)
for c in "${exit_cases[@]}"; do
  IFS='|' read -r code what words <<<"$c"
  read -r -a argv <<<"$words"
  check_status "exit code: $what" "$code" "$ZOP" "${argv[@]}"
done
check "CRC error: the damaged file is not left behind" "no" "$([[ -e out-damaged/okdir/x.txt ]] && echo yes || echo no)"
check "failed create leaves no archive" "no" "$([[ -e x.zop ]] && echo yes || echo no)"

# ============================================================================
# Message tables
# ============================================================================

# The module uses the translations of its string table as formats: a table
# whose translation reads other arguments than the original is refused, with
# the line named; one that keeps them (in any wording) is taken.
en=$ROOT/resources/lang/en.txt
line=$(grep -n '^e64192fb="Extracting %s"' "$en" | cut -d: -f1)
sed 's/^e64192fb="Extracting %s"/e64192fb="Extracting %s from %s (%d)"/' "$en" >bad-lang.txt
sed 's/^e64192fb="Extracting %s"/e64192fb="%s: 100%% extracted"/' "$en" >good-lang.txt
check_status "language: the shipped English table is taken" 0 "$ZOP" create --sfx "$MODULE" --language "$en" l0.exe okdir
check_status "language: a translation with other directives is refused" 2 \
  "$ZOP" create --sfx "$MODULE" --language bad-lang.txt l1.exe okdir
check_line "language: the refusal names the line" "line $line:" "$(cat "$T/.out")"
check_line "language: the refusal names the string" "of string 101" "$(cat "$T/.out")"
check "language: nothing is written after a refusal" "no" "$([[ -e l1.exe ]] && echo yes || echo no)"
check_status "language: the same directives in other words are taken" 0 \
  "$ZOP" create --sfx "$MODULE" --language good-lang.txt l2.exe okdir

summary
