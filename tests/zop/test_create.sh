#!/usr/bin/env bash
# zop create as a product: an interrupted or failed create never loses the
# archive that was there, nor leaves a temporary file; the archive name must
# name a file; the same files give the same bytes; files that do not shrink
# are stored; -C, --exclude and --exclude-from; symbolic links in the input.
# Ends with "N passed, M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
cd "$T"

# wait_for <limit in seconds> <command...>: polls until the command succeeds.
wait_for() {
  local limit=$1 i
  shift
  for ((i = 0; i < limit * 20; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}
temporaries() { find "$1" -maxdepth 1 -name '*.incomplete-*' | wc -l; }

# ============================================================================
# Interrupted and failed creates
# ============================================================================

mkdir -p keep && cd keep
printf 'the archive that was there\n' >old.txt
zop_create old.zop old.txt >/dev/null
cp old.zop old.orig
# An input that takes far longer to pack than any test waits: a terabyte of
# holes (no disk space), compressed.
truncate -s 1T big.bin

# signal | exit code
for sig in INT TERM HUP; do
  "$ZOP" create --level 1 old.zop big.bin </dev/null >out.txt 2>&1 &
  pid=$!
  if wait_for 60 compgen -G 'old.zop.incomplete-*'; then
    kill -s $sig $pid
    status=0
    wait $pid || status=$?
    check "SIG$sig: exit code 255" 255 "$status"
    check_true "SIG$sig: the previous archive is untouched" cmp old.zop old.orig
    check "SIG$sig: no temporary file is left" 0 "$(temporaries .)"
    check_line "SIG$sig: says so" "interrupted; the archive was not created" "$(cat out.txt)"
  else
    kill -9 $pid
    fail "SIG$sig: the temporary file never appeared"
  fi
done

# SIGKILL cannot be caught: the previous archive stays, the partial file
# keeps its temporary name.
"$ZOP" create --level 1 old.zop big.bin </dev/null >/dev/null 2>&1 &
pid=$!
if wait_for 60 compgen -G 'old.zop.incomplete-*'; then
  kill -9 $pid
  wait $pid 2>/dev/null
  check_true "SIGKILL: the previous archive is untouched" cmp old.zop old.orig
  check "SIGKILL: the partial file has its temporary name" 1 "$(temporaries .)"
  rm -f old.zop.incomplete-*
else
  kill -9 $pid
  fail "SIGKILL: the temporary file never appeared"
fi

# A file-size limit: the write fails (exit code 5), nothing is lost or left.
head -c 3000000 /dev/urandom >random.bin
status=0
out=$( (ulimit -f 1024 && "$ZOP" create --level 0 old.zop random.bin </dev/null) 2>&1) || status=$?
check "file-size limit: write error" 5 "$status"
check_line "file-size limit: the system's reason" "File too large" "$out"
check_true "file-size limit: the previous archive is untouched" cmp old.zop old.orig
check "file-size limit: no temporary file is left" 0 "$(temporaries .)"

# A folder zop may not write to (as an ordinary user: root writes anywhere).
chmod 755 "$T"
mkdir -p locked
cp old.zop locked/old.zop
chmod 555 locked
chmod 644 random.bin
status=0
out=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$ZOP" create --level 0 locked/old.zop random.bin \
  </dev/null 2>&1) || status=$?
check "unwritable folder: cannot create" 9 "$status"
check_line "unwritable folder: the system's reason" "Permission denied" "$out"
check_true "unwritable folder: the previous archive is untouched" cmp locked/old.zop old.orig
chmod 755 locked
check "unwritable folder: no temporary file" 0 "$(temporaries locked)"

# A failed create over a set of volumes leaves every volume as it was.
zop_create --volume-size 1M vols.zop random.bin >/dev/null
md5sum vols.part*.zop >vols.md5
status=0
(ulimit -f 1300 && "$ZOP" create --level 0 --volume-size 1400k vols.zop random.bin </dev/null) >/dev/null 2>&1 ||
  status=$?
check "volumes: a failed create fails" 5 "$status"
check_true "volumes: every previous volume is untouched" md5sum -c --quiet vols.md5
check "volumes: no temporary file is left" 0 "$(temporaries .)"

# A successful create replaces the archive whole, and the previous archive
# in the input is not stored into its successor.
rm -f big.bin
status=0
out=$(zop_create old.zop . 2>&1) || status=$?
check "replace: made, with the previous archive skipped" 1 "$status"
check_line "replace: the skip is named" "skipping ./old.zop: it is the archive being written" "$out"
names=$("$ZOP" list --json old.zop | python3 -c 'import json,sys; print(" ".join(e["name"] for e in json.load(sys.stdin)["entries"]))')
check "replace: the previous archive is not stored in the new one" 0 "$(tr ' ' '\n' <<<"$names" | grep -cx 'old\.zop')"
check "replace: the new archive holds the files" 1 "$(tr ' ' '\n' <<<"$names" | grep -cx 'random\.bin')"
cd ..

# ============================================================================
# What the archive name may be
# ============================================================================

mkdir -p names/dir && printf 'x\n' >names/x.txt
mkfifo names/fifo
# name | message
name_cases=(
  "-|cannot be written to standard output"
  "names/dir/|names a folder"
  "names/dir|is a folder"
  "names/fifo|not a regular file"
)
for c in "${name_cases[@]}"; do
  IFS='|' read -r name message <<<"$c"
  status=0
  out=$("$ZOP" create "$name" names/x.txt </dev/null 2>&1) || status=$?
  check "create $name: refused" 2 "$status"
  check_line "create $name: says why" "$message" "$out"
done
check "create: nothing was written for the refused names" "dir fifo x.txt" "$(ls names | xargs)"
check "create: no -.zop" "no" "$([[ -e -.zop ]] && echo yes || echo no)"

# ============================================================================
# Reproducible by default
# ============================================================================

mkdir -p repro/src/sub
printf 'one\n' >repro/src/a.txt
printf 'two\n' >repro/src/sub/b.txt
(cd repro && zop_create ../r1.zop src >/dev/null && "$ZOP" create --level 3 ../c1.zop src </dev/null >/dev/null)
# Reading the files moves their access times (forced here: relatime may not).
touch -a -d '2030-01-01 00:00:00' repro/src/a.txt repro/src/sub/b.txt repro/src/sub repro/src
(cd repro && zop_create ../r2.zop src >/dev/null && "$ZOP" create --level 3 ../c2.zop src </dev/null >/dev/null)
check_true "two creates of the same files give the same bytes (stored)" cmp r1.zop r2.zop
check_true "two creates of the same files give the same bytes (compressed)" cmp c1.zop c2.zop
json=$("$ZOP" list --json r1.zop)
check "no access time unless asked" "null" "$(json_get "$json" '["entries"][1]["accessed"]')"
check "no creation time unless asked" "null" "$(json_get "$json" '["entries"][1]["created"]')"
(cd repro && zop_create --access-time ../ra.zop src >/dev/null)
check_line "--access-time stores it" '"2030-01-01T' "$("$ZOP" list --json ra.zop)"

# ============================================================================
# Files that do not shrink
# ============================================================================

mkdir -p shrink
head -c 100000 /dev/urandom >shrink/random.bin
printf 'x' >shrink/one.txt
yes 'a line that repeats' | head -c 100000 >shrink/text.txt
(cd shrink && "$ZOP" create --level 5 ../s.zop random.bin one.txt text.txt </dev/null >/dev/null)
json=$("$ZOP" list --json s.zop)
check "a 1-byte file takes 1 byte" '"stored" 1' \
  "$(json_get "$json" '["entries"][0]["method"]') $(json_get "$json" '["entries"][0]["packed"]')"
check "random data is stored, not grown" '"stored" 100000' \
  "$(json_get "$json" '["entries"][1]["method"]') $(json_get "$json" '["entries"][1]["packed"]')"
check "text is compressed" '"m5"' "$(json_get "$json" '["entries"][2]["method"]')"
mkdir -p shrink-out
check_status "the stored files extract" 0 zop_extract -C shrink-out s.zop
check_same_tree "the stored files come back" shrink shrink-out

# ============================================================================
# -C, --exclude, --exclude-from
# ============================================================================

mkdir -p sel/proj/src sel/proj/build sel/proj/docs
for f in src/main.c src/main.o src/util.c build/out.bin docs/a.txt docs/b.tmp README; do
  printf '%s\n' "$f" >"sel/proj/$f"
done
printf '*.tmp\n\nbuild\n' >sel/ignore.txt
names_of() { "$ZOP" list --json "$1" | python3 -c 'import json,sys; print(" ".join(e["name"] for e in json.load(sys.stdin)["entries"]))'; }
# options | paths | stored names
select_cases=(
  "-C sel/proj|.|README build build/out.bin docs docs/a.txt docs/b.tmp src src/main.c src/main.o src/util.c"
  "-C sel|proj/src|proj/src proj/src/main.c proj/src/main.o proj/src/util.c"
  "-C sel/proj --exclude *.o --exclude build|.|README docs docs/a.txt docs/b.tmp src src/main.c src/util.c"
  "-C sel/proj --exclude src/*.c --exclude docs|.|README build build/out.bin src src/main.o"
  "-C sel/proj --exclude-from sel/ignore.txt|.|README docs docs/a.txt src src/main.c src/main.o src/util.c"
)
for c in "${select_cases[@]}"; do
  IFS='|' read -r opts paths expected <<<"$c"
  rm -f sel.zop
  set -f
  status=0
  zop_create $opts sel.zop $paths >/dev/null 2>&1 || status=$?
  set +f
  check "create $opts: exit code" 0 "$status"
  check "create $opts: names" "$expected" "$(names_of sel.zop)"
done
check_status "--exclude-from a missing file" 6 zop_create --exclude-from sel/none.txt x.zop sel
check_status "-C a missing folder" 6 zop_create -C sel/none x.zop a
check_status "-C: a path missing below it" 6 zop_create -C sel x.zop missing

# ============================================================================
# Symbolic links in the input
# ============================================================================

mkdir -p links/tree/real/deep
printf 'data\n' >links/tree/real/deep/f.txt
ln -s real links/tree/alias          # a second name for a stored folder
ln -s .. links/tree/real/up          # a loop
ln -s nowhere links/tree/dangling    # leads nowhere
ln -s real/deep/f.txt links/tree/file-link
status=0
out=$(zop_create links.zop links/tree 2>&1) || status=$?
check "links: made with warnings" 1 "$status"
check "links: the linked folder is stored once, a linked file with its content" \
  "links/tree links/tree/file-link links/tree/real links/tree/real/deep links/tree/real/deep/f.txt" \
  "$(names_of links.zop)"
check_line "links: the second name is named" "the linked folder links/tree/alias is stored already" "$out"
check_line "links: the dangling link is named as such" "dangling symbolic link links/tree/dangling (to nowhere" "$out"
check_line "links: the loop is named" "links/tree/real/up" "$out"
# A link to a folder outside the tree is stored with its contents.
mkdir -p links/outside && printf 'o\n' >links/outside/o.txt
mkdir -p links/t2 && ln -s ../outside links/t2/ext
zop_create links2.zop links/t2 >/dev/null 2>&1
check "links: a folder outside is stored through its link" "links/t2 links/t2/ext links/t2/ext/o.txt" "$(names_of links2.zop)"

summary
