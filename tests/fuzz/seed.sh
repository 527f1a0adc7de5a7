#!/bin/sh
# Writes the seed inputs of the fuzzers:
#   tests/fuzz/corpus/lz       valid LZ streams made by the test writers
#                              (see tests/fuzz/LzSeeds.cpp)
#   tests/fuzz/corpus/archive  small archives: made by zop (names in several
#                              scripts, folders, an empty file, solid, a
#                              comment, a volume, an installer-like prefix),
#                              by make_hostile (hostile names) and by
#                              archive_seeds (LZ-packed, solid and encrypted
#                              entries, see tests/fuzz/ArchiveSeeds.cpp)
#   tests/fuzz/corpus/{script,msgtable,htmltext,cmdline,filtervm}
#                              scripts, message-table files, panel texts,
#                              command lines and shared blocks, filter
#                              programs (see tests/fuzz/ParserSeeds.cpp)
# The committed corpora are these seeds after fuzzing and minimising.
set -e
cd "$(dirname "$0")/../.."
mkdir -p build/fuzz tests/fuzz/corpus/lz tests/fuzz/corpus/archive
c++ -std=c++17 -O1 -I. tests/fuzz/LzSeeds.cpp -o build/fuzz/lz_seeds
build/fuzz/lz_seeds tests/fuzz/corpus/lz
for target in script msgtable htmltext cmdline filtervm; do mkdir -p "tests/fuzz/corpus/$target"; done
c++ -std=c++17 -O1 -I. tests/fuzz/ParserSeeds.cpp -o build/fuzz/parser_seeds
build/fuzz/parser_seeds . tests/fuzz/corpus

cmake --build build/native --target zop make_hostile archive_seeds >/dev/null
out=$PWD/tests/fuzz/corpus/archive
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(
  cd "$tmp"
  export TZ=UTC SOURCE_DATE_EPOCH=1700000000
  zop=$OLDPWD/build/bin/zop
  mkdir -p src/sub/deeper src/empty
  printf 'hello\n' >src/a.txt
  printf '世界\n' >src/sub/中文.txt
  printf 'x' >src/😀.txt
  : >src/zero
  head -c 300 /dev/zero | tr '\0' 'z' >src/sub/deeper/z.bin
  printf 'Title=seed\nText\n{\n<b>hi</b>\n}\n' >comment.txt
  "$zop" create plain.zop src >/dev/null
  "$zop" create --solid solid.zop src >/dev/null
  "$zop" create --comment comment.txt comment.zop src/a.txt >/dev/null
  "$zop" create --volume-size 400 vol src >/dev/null
  "$zop" create --volume-size 400 --old-volume-names oldvol src >/dev/null
  cp plain.zop vol.part1.zop vol.part2.zop oldvol.zop comment.zop solid.zop "$out"/
  { printf 'MZ'; head -c 1000 /dev/zero; cat comment.zop; } >"$out"/installer.exe
  "$OLDPWD"/build/bin/make_hostile "$out"/hostile.zop
  "$OLDPWD"/build/bin/archive_seeds "$out"
)
