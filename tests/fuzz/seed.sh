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

# Files whose headers make the LZ encoder filter them: a PE image and an ELF
# file with code (x86 filter), a WAV sound and a BMP picture (delta filter).
import struct
r = random.Random(29)
def code(size):
    return bytes(r.choice([0xE8, 0x8B, 0x45, 0x89, 0x55, 0xC3, 0x90, 0x00, 0x48, 0xE9]) for _ in range(size))
pe = bytearray(0x40); pe[0:2] = b"MZ"; struct.pack_into("<I", pe, 0x3C, 0x40)
pe += b"PE\0\0" + struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 0, 0x102)
section = bytearray(40); section[0:5] = b".text"
struct.pack_into("<IIII", section, 8, 300, 0x1000, 300, 0)
struct.pack_into("<I", section, 20, 0xA0); struct.pack_into("<I", section, 36, 0x60000020)
pe += section; pe += bytes(0xA0 - len(pe)); pe += code(300)
elf = bytearray(52); elf[0:4] = b"\x7fELF"; elf[4] = 1; elf[5] = 1; elf[6] = 1
struct.pack_into("<HHI", elf, 16, 2, 3, 1); struct.pack_into("<I", elf, 28, 52); struct.pack_into("<HHH", elf, 42, 32, 1, 0)
elf += struct.pack("<IIIIIIII", 1, 84, 0, 0, 300, 300, 5, 4096) + code(300)
samples = b"".join(struct.pack("<hh", 1000 * ((i % 50) - 25), 700 * ((i % 30) - 15)) for i in range(100))
wav = (b"RIFF" + struct.pack("<I", 4 + 8 + 16 + 8 + len(samples)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) +
       struct.pack("<HHIIHH", 1, 2, 8000, 32000, 4, 16) + b"data" + struct.pack("<I", len(samples)) + samples)
pixels = b"".join(bytes(((x * 7 + y * 13) & 255) for x in range(36)) for y in range(10))
bmp = (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
       struct.pack("<IiiHHIIiiII", 40, 12, 10, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)
for name, data in {"pe": bytes(pe), "elf": bytes(elf), "wav": wav, "bmp": bmp}.items():
    for i, head in enumerate([(0x16, 0, 0, 0, 0), (0x7A, 0, 0, 100, 200), (0x12, 0, 0, 0, 0)]):
        with open(os.path.join(out, "filter-%s-%d" % (name, i)), "wb") as f:
            f.write(bytes(head) + data[:507])
PY
