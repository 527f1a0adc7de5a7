#!/usr/bin/env bash
# zop extract, list and test as a product: no success when nothing was
# processed, a test that writes nothing, archives that are not files
# refused, and member selection with shell patterns and exclusions.
# Ends with "N passed, M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
cd "$T"

names_of() { "$ZOP" list --json "$@" | python3 -c 'import json,sys; print(" ".join(e["name"] for e in json.load(sys.stdin)["entries"]))'; }
files_in() { (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | sort | xargs); }

# ============================================================================
# Nothing processed is no success
# ============================================================================

mkdir -p enc/d
printf 'secret\n' >enc/a.txt
printf 'secret too\n' >enc/d/b.txt
printf 'pw\n' >pw.txt
(cd enc && zop_create --password-file ../pw.txt ../one.zop a.txt >/dev/null)
(cd enc && zop_create --password-file ../pw.txt ../tree.zop d >/dev/null)
# command | archive | exit code: without a password and without a terminal
nopass_cases=(
  "test|one.zop|10"
  "extract|one.zop|10"
  "test|tree.zop|1" # the folder was processed, the file was not
  "extract|tree.zop|1"
)
for c in "${nopass_cases[@]}"; do
  IFS='|' read -r cmd archive code <<<"$c"
  rm -rf out && mkdir out
  status=0
  out=$(cd out && env -u ZOP_PASSWORD "$ZOP" $cmd ../$archive </dev/null 2>&1) || status=$?
  check "no password, $cmd $archive: exit code" "$code" "$status"
  check "no password, $cmd $archive: never OK" 0 "$(grep -c 'OK' <<<"$out")"
  check_line "no password, $cmd $archive: says why" "no terminal to ask for it" "$out"
  check "no password, $cmd $archive: no file written" "" "$(find out -type f)"
done
# End of input at the password prompt of a terminal.
status=0
out=$(env -u ZOP_PASSWORD "$ROOT/tests/zop/pty_run.py" --eof-after "Password for" "$ZOP" test one.zop) || status=$?
check_line "end of input at the prompt: the prompt was shown" "Password for" "$out"
check "end of input at the prompt: nothing tested" 10 "$status"
check "end of input at the prompt: never OK" 0 "$(grep -c 'All files are OK' <<<"$out")"
check_status "with the password the test passes" 0 "$ZOP" test --password-file pw.txt one.zop

# ============================================================================
# zop test writes nothing
# ============================================================================

mkdir -p big
head -c 5000000 /dev/urandom >big/random.bin
yes 'text that compresses' | head -c 5000000 >big/text.txt
(cd big && "$ZOP" create --level 2 ../big.zop . </dev/null >/dev/null)
mkdir -p tmp-watch
before=$(files_in tmp-watch; files_in .)
status=0
# No file can grow by a single byte, and TMPDIR leads nowhere: a test that
# wrote its files anywhere would fail.
out=$( (ulimit -f 0 && TMPDIR=$T/tmp-watch/none "$ZOP" test big.zop </dev/null) 2>&1) || status=$?
check "test under a zero file-size limit: exit code" 0 "$status"
check_line "test: the summary" "All files are OK (2 files tested)" "$out"
check "test: nothing was created" "$before" "$(files_in tmp-watch; files_in .)"
# Damage is still found: one byte of the compressed text flipped.
cp big.zop bad.zop
size=$(stat -c %s bad.zop)
python3 - bad.zop $((size - 2000)) <<'PY'
import sys
with open(sys.argv[1], 'r+b') as f:
    f.seek(int(sys.argv[2])); b = f.read(1); f.seek(int(sys.argv[2])); f.write(bytes([b[0] ^ 0x55]))
PY
status=0
out=$( (ulimit -f 0 && "$ZOP" test bad.zop </dev/null) 2>&1) || status=$?
check "test of a damaged archive: exit code" 3 "$status"
check "test of a damaged archive: never OK" 0 "$(grep -c 'All files are OK' <<<"$out")"

# ============================================================================
# Archives that are not files
# ============================================================================

mkdir -p plain/sub && printf 'p\n' >plain/p.txt && printf 'q\n' >plain/sub/q.txt
(cd plain && zop_create ../plain.zop p.txt sub >/dev/null)
mkdir -p adir
for cmd in extract list test; do
  status=0
  out=$("$ZOP" $cmd - <plain.zop 2>&1) || status=$?
  check "$cmd -: refused" 2 "$status"
  check_line "$cmd -: says why" "cannot be read from standard input" "$out"
  status=0
  out=$(cat plain.zop | "$ZOP" $cmd /dev/stdin 2>&1) || status=$?
  check "$cmd from a pipe: refused" 2 "$status"
  check_line "$cmd from a pipe: says why" "not a regular file" "$out"
  status=0
  out=$("$ZOP" $cmd adir 2>&1) || status=$?
  check "$cmd of a folder: refused" 2 "$status"
  check_line "$cmd of a folder: says why" "adir is a folder" "$out"
done

# ============================================================================
# Member selection and exclusions
# ============================================================================

mkdir -p sel/src sel/docs
for f in src/main.c src/util.c src/main.o docs/a.txt docs/b.md README; do printf '%s\n' "$f" >"sel/$f"; done
(cd sel && zop_create ../sel.zop . >/dev/null)
# arguments | selected names (list), extracted files
member_cases=(
  "src|src src/main.c src/main.o src/util.c|src src/main.c src/main.o src/util.c"
  "*.c|src/main.c src/util.c|src src/main.c src/util.c"
  "src/main.? README|README src/main.c src/main.o|README src src/main.c src/main.o"
  "docs --exclude *.md|docs docs/a.txt|docs docs/a.txt"
  "--exclude src --exclude *.txt|README docs docs/b.md|README docs docs/b.md"
)
for c in "${member_cases[@]}"; do
  IFS='|' read -r args listed extracted <<<"$c"
  set -f
  check "list $args" "$listed" "$(names_of sel.zop $args)"
  rm -rf out && mkdir out
  status=0
  (cd out && "$ZOP" extract ../sel.zop $args </dev/null >/dev/null 2>&1) || status=$?
  check "extract $args: exit code" 0 "$status"
  check "extract $args: files" "$extracted" "$(files_in out)"
  status=0
  out=$("$ZOP" test -v sel.zop $args </dev/null 2>&1) || status=$?
  check "test $args: exit code" 0 "$status"
  set +f
done
check "test with a pattern tests only what it selects" "src/main.c src/util.c" \
  "$("$ZOP" test -v sel.zop '*.c' </dev/null 2>/dev/null | sed -n 's/^Testing //p' | xargs)"
# A pattern that selects nothing is reported.
rm -rf out && mkdir out
status=0
out=$(cd out && "$ZOP" extract ../sel.zop nothing.txt </dev/null 2>&1) || status=$?
check "extract of a name not in the archive: nothing extracted" 10 "$status"
check_line "extract of a name not in the archive: named" "nothing.txt: no entry of the archive matches" "$out"
status=0
out=$(cd out && "$ZOP" extract ../sel.zop README nothing.txt </dev/null 2>&1) || status=$?
check "extract with one pattern that selects nothing: warning" 1 "$status"
check "extract with one pattern that selects nothing: the rest is extracted" "README" "$(files_in out)"
status=0
"$ZOP" list sel.zop nothing.txt >/dev/null 2>&1 || status=$?
check "list of a name not in the archive: warning" 1 "$status"

# ============================================================================
# What extraction leaves: folder times, holes, the system's reasons
# ============================================================================

mkdir -p ft/top/mid/low
printf 'f\n' >ft/top/mid/low/f.txt
printf 'g\n' >ft/top/g.txt
touch -d '2001-01-01 01:01:01' ft/top/mid/low
touch -d '2002-02-02 02:02:02' ft/top/mid
touch -d '2003-03-03 03:03:03' ft/top
(cd ft && zop_create ../ft.zop top >/dev/null)
rm -rf out && mkdir out
check_status "folder times: extract" 0 zop_extract -C out ft.zop
for d in top top/mid top/mid/low; do
  check "folder times: $d keeps its time after its contents" "$(stat -c %y ft/$d)" "$(stat -c %y out/$d)"
done
rm -rf out && mkdir out
check_status "folder times: extract of one member" 0 zop_extract -C out ft.zop top/mid
check "folder times: the selected folder keeps its time" "$(stat -c %y ft/top/mid)" "$(stat -c %y out/top/mid)"

# Runs of zeros become holes where the file system has them.
truncate -s 16M holes-probe
if [[ $(stat -c %b holes-probe) -eq 0 ]]; then
  mkdir -p sparse
  { printf 'head'; head -c 8000000 /dev/zero; printf 'middle'; head -c 8000000 /dev/zero; printf 'tail'; } >sparse/z.bin
  (cd sparse && zop_create ../sparse.zop z.bin >/dev/null)
  (cd sparse && "$ZOP" create --level 3 ../sparse3.zop z.bin </dev/null >/dev/null)
  for a in sparse sparse3; do
    rm -rf out && mkdir out
    check_status "holes ($a): extract" 0 zop_extract -C out $a.zop
    check_true "holes ($a): the same bytes" cmp sparse/z.bin out/z.bin
    check "holes ($a): the zeros take no blocks" 1 "$(( $(stat -c '%b * %B' out/z.bin) < 1000000 ))"
  done
else
  echo "note: this file system keeps no holes; the hole checks are left out"
fi
rm -f holes-probe

# A failed file operation says what the system said (as an ordinary user in
# a folder that user may not write to).
chmod 755 "$T"
mkdir -p locked && chmod 555 locked
status=0
out=$(cd locked && setpriv --reuid=65534 --regid=65534 --clear-groups "$ZOP" extract ../plain.zop </dev/null 2>&1) ||
  status=$?
check "unwritable destination: cannot create" 9 "$status"
check_line "unwritable destination: the system's reason for a file" "Cannot create p.txt: Permission denied" "$out"
check_line "unwritable destination: the system's reason for a folder" \
  "Cannot create folder sub: Permission denied" "$out"
check_line "unwritable destination: / between components" "Cannot create sub/q.txt: " "$out"

summary
