#!/usr/bin/env bash
# Round trips through zop: create, then extract, test and list (table and
# --json), for names in several scripts and with surrogate pairs, deep
# nesting, empty folders and files, a 100,000-byte file, an entry over 4 GiB,
# times to 100 ns, read-only files, the solid flag and comments.
# Run from anywhere; ends with "N passed, M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
cd "$T"

# ============================================================================
# Names, nesting, empty entries, a 100,000-byte file
# ============================================================================

mkdir -p src/日本語 src/empty/inner-empty src/"with space"
printf '中文内容\n' >src/中文.txt
printf 'emoji\n' >src/😀.txt
printf 'clef\n' >"src/𝄞 music.txt"
printf 'japanese\n' >src/日本語/ファイル.txt
printf 'korean\n' >src/한국어.txt
printf 'mixed\n' >"src/with space/mixed 中 😀 ü é.txt"
: >src/zero.bin
: >src/empty-file.txt
head -c 100000 /dev/urandom >src/random.bin
deep=src/deep
for i in $(seq 1 50); do deep=$deep/d$i; done
mkdir -p "$deep"
printf 'bottom\n' >"$deep/leaf.txt"

check_status "create: names, nesting, empty entries" 0 zop_create names.zop src
check_status "extract" 0 zop_extract -C out names.zop
check_same_tree "extracted tree equals the source" src out/src
check "empty folder kept" yes "$([[ -d out/src/empty/inner-empty ]] && echo yes || echo no)"
check "empty file kept" "0" "$(stat -c %s out/src/zero.bin 2>/dev/null)"
check "100,000-byte file" "100000" "$(stat -c %s out/src/random.bin 2>/dev/null)"
check "50 levels deep" "bottom" "$(cat "out/$deep/leaf.txt" 2>/dev/null)"
check_status "test" 0 "$ZOP" test names.zop

table=$("$ZOP" list names.zop)
for name in "src/中文.txt" "src/😀.txt" "src/𝄞 music.txt" "src/日本語/ファイル.txt" \
  "src/with space/mixed 中 😀 ü é.txt" "$deep/leaf.txt"; do
  check_line "list shows $name" " $name" "$table"
done
check_line "list: size of the 100,000-byte file" "      100000       100000  100%" "$table"

json=$("$ZOP" list --json names.zop)
expected_names=$( (cd . && find src -mindepth 0 | LC_ALL=C sort))
actual_names=$(python3 -c 'import json,sys; print("\n".join(sorted((e["name"] for e in json.load(sys.stdin)["entries"]), key=lambda s: s.encode())))' <<<"$json")
check "list --json: every name once" "$expected_names" "$actual_names"
check "list --json: not solid" "false" "$(json_get "$json" '["solid"]')"
check "list --json: no comment" "null" "$(json_get "$json" '["comment"]')"
check "list --json: folders" "$(find src -type d | wc -l)" \
  "$(python3 -c 'import json,sys; print(sum(e["directory"] for e in json.load(sys.stdin)["entries"]))' <<<"$json")"
check "list --json: random.bin size and CRC" \
  "100000 $(python3 -c 'import sys,zlib; print("%08X" % zlib.crc32(open("src/random.bin","rb").read()))')" \
  "$(python3 -c 'import json,sys; e=[e for e in json.load(sys.stdin)["entries"] if e["name"]=="src/random.bin"][0]; print(e["size"], e["crc"])' <<<"$json")"

# ============================================================================
# Times to 100 ns, on both sides of a DST change, and attributes
# ============================================================================

mkdir -p times
printf 'w\n' >times/winter.txt
printf 's\n' >times/summer.txt
printf 'n\n' >times/nanos.txt
printf 'r\n' >times/readonly.txt
touch -m -d '2021-01-15 08:30:00.1234567' times/winter.txt
touch -a -d '2020-02-29 23:59:59.0000001' times/winter.txt
touch -m -d '2021-07-15 14:45:30.9999999' times/summer.txt
touch -d '1999-12-31 23:59:59.123456789' times/nanos.txt
touch -d '2010-05-05 05:05:05.5' times/readonly.txt
chmod a-w times/readonly.txt
# (reading the files for the archive may update their access times)
winter_access=$(stat -c %x times/winter.txt)
check_status "create: times" 0 zop_create --access-time times.zop times
check_status "extract: times" 0 zop_extract -C tout times.zop
for f in winter summer readonly; do
  check "modification time of $f.txt" "$(stat -c %y times/$f.txt)" "$(stat -c %y tout/times/$f.txt 2>/dev/null)"
done
check "access time to 100 ns" "$winter_access" "$(stat -c %x tout/times/winter.txt 2>/dev/null)"
# Nine digits of nanoseconds keep the first seven.
check "time cut to 100 ns" "1999-12-31 23:59:59.123456700" "$(stat -c %y tout/times/nanos.txt 2>/dev/null | cut -c1-29)"
check "read-only file stays read-only" "r--r--r--" "$(stat -c %A tout/times/readonly.txt 2>/dev/null | cut -c2-10)"
check "writable file stays writable" "yes" "$([[ -w tout/times/winter.txt ]] && echo yes || echo no)"
check_line "list shows the read-only attribute" ".R..A" "$("$ZOP" list times.zop | grep readonly)"
# The table shows local times.
check_line "list shows the local modification time" "2021-07-15 14:45:30" "$("$ZOP" list times.zop | grep summer)"

# ============================================================================
# Solid archives
# ============================================================================

check_status "create --solid" 0 zop_create --solid solid.zop src
json=$("$ZOP" list --json solid.zop)
check "list --json: solid archive" "true" "$(json_get "$json" '["solid"]')"
check "list --json: only the first entry starts a solid group" "False True" \
  "$(python3 -c 'import json,sys; s=[e["solid"] for e in json.load(sys.stdin)["entries"]]; print(s[0], all(s[1:]))' <<<"$json")"
check_status "solid: extract" 0 zop_extract -C sout solid.zop
check_same_tree "solid: tree equals the source" src sout/src
check_status "solid: test" 0 "$ZOP" test solid.zop

# ============================================================================
# Comments
# ============================================================================

printf '\xef\xbb\xbfTitle=安装 Demo\nText\n{\n<b>你好</b> 😀\n}\n' >comment.txt
check_status "create --comment" 0 zop_create --comment comment.txt commented.zop times/winter.txt
table=$("$ZOP" list commented.zop)
for line in "Title=安装 Demo" "<b>你好</b> 😀" "{"; do
  check_line "list shows the comment line $line" "$line" "$table"
done
json=$("$ZOP" list --json commented.zop)
check "list --json: the comment, without the byte-order mark" \
  '"Title=安装 Demo\r\nText\r\n{\r\n<b>你好</b> 😀\r\n}\r\n"' "$(json_get "$json" '["comment"]')"
check_status "comment: extract" 0 zop_extract -C cout commented.zop
check "comment: the file" "w" "$(cat cout/times/winter.txt 2>/dev/null)"
printf 'bad \xff byte\n' >bad-comment.txt
check_status "a comment that is not UTF-8 is refused" 2 zop_create --comment bad-comment.txt bad.zop times

# ============================================================================
# An entry over 4 GiB (a sparse input file; one case only, it takes a while)
# ============================================================================

# The archive is not sparse: put it where memory is plentiful when possible.
big=$T/big
avail=$(df -k --output=avail /dev/shm 2>/dev/null | tail -1)
if [[ -n $avail && $avail -gt $((10 * 1024 * 1024)) ]]; then
  big=$(mktemp -d /dev/shm/ostrel-zop-big.XXXXXX)
  trap 'rm -rf "$big"; chmod -R u+rwX "$T" 2>/dev/null; rm -rf "$T"' EXIT
fi
mkdir -p "$big/in"
truncate -s 4G "$big/in/huge.bin"
printf 'end' >>"$big/in/huge.bin"
started=$SECONDS
check_status "create: a 4 GiB + 3 byte entry" 0 zop_create "$big/huge.zop" "$big/in"
json=$("$ZOP" list --json "$big/huge.zop")
check "list --json: size over 4 GiB" "4294967299 4294967299" \
  "$(python3 -c 'import json,sys; e=[e for e in json.load(sys.stdin)["entries"] if not e["directory"]][0]; print(e["size"], e["packed"])' <<<"$json")"
check_line "list: size over 4 GiB" "  4294967299   4294967299 " "$("$ZOP" list "$big/huge.zop")"
check_status "test: the 4 GiB entry decodes with the right CRC" 0 "$ZOP" test "$big/huge.zop"
echo "(the 4 GiB case took $((SECONDS - started)) s)"
rm -rf "$big"

summary
