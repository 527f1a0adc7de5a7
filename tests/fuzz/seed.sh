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
#   tests/fuzz/corpus/roundtrip  text, x86-like code, records, noise and
#                              zeros, each under several settings bytes of
#                              roundtrip_fuzz (LZ levels, filters, solid,
#                              PPM orders and memory)
# The committed corpora are these seeds after fuzzing and minimising.
set -e
cd "$(dirname "$0")/../.."
mkdir -p build/fuzz tests/fuzz/corpus/lz tests/fuzz/corpus/archive
c++ -std=c++17 -O1 -I. tests/fuzz/LzSeeds.cpp -o build/fuzz/lz_seeds
build/fuzz/lz_seeds tests/fuzz/corpus/lz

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

# roundtrip_fuzz: settings bytes (see tests/fuzz/roundtrip_fuzz.cpp), then data.
mkdir -p tests/fuzz/corpus/roundtrip
python3 - tests/fuzz/corpus/roundtrip <<'PY'
import os, random, sys
out = sys.argv[1]
r = random.Random(13)
text = b"".join(b"line %d of the seed text, with some repeats: alpha beta gamma\n" % (i * 7919 % 300) for i in range(40))
code = bytes(r.choice([0xE8, 0x8B, 0x45, 0x89, 0x55, 0xC3, 0x90, 0x00, 0x48]) for _ in range(1500))
records = b"".join(bytes([i & 255, (i * 3) & 255, (i * 7) & 255, 0]) for i in range(400))
noise = bytes(r.getrandbits(8) for _ in range(700))
datas = {"text": text, "code": code, "records": records, "random": noise, "zeros": bytes(900)}
heads = [(0x02, 0, 0, 0, 0), (0x18, 0, 0, 0, 0), (0x64, 0, 0, 90, 180), (0x01, 6, 3, 0, 0),
         (0xA1, 14, 5, 60, 200), (0x01, 23, 1, 0, 0), (0x5A, 0, 0, 128, 128)]
n = 0
for name, data in datas.items():
    for head in heads:
        n += 1
        with open(os.path.join(out, "%s-%02d" % (name, n)), "wb") as f:
            f.write(bytes(head) + data[:3000])
PY
