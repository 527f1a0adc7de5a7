#!/usr/bin/env bash
# Compressed archives through zop: create at every level (solid and not,
# filters on and off), then test, extract and compare; the method byte and
# unpack version of the entries; a solid archive whose later files repeat
# earlier ones; many short files in one solid stream; compressed entries
# split over volumes; the default level; the same bytes for any number of
# threads.
# Run from anywhere; ends with "N passed, M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
cd "$T"

# ============================================================================
# Input: text, executables, random bytes, runs, records, empty files
# ============================================================================
mkdir -p src/code src/data src/empty
head -c 200000 /bin/ls >src/code/ls
pe=$(find /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/x86_64-linux-gnu/wine/x86_64-windows \
  -name 'zlib1.dll' 2>/dev/null | LC_ALL=C sort | head -1)
[[ -n $pe ]] && cp "$pe" src/code/zlib1.dll
head -c 60000 /dev/urandom >src/data/random.bin
python3 - <<'EOF'
import glob, struct, math
with open("src/data/headers.txt", "wb") as f:
    f.write(b"".join(open(p, "rb").read() for p in sorted(glob.glob("/usr/include/*.h")))[:300000])
with open("src/data/runs.bin", "wb") as f:
    for i in range(400):
        f.write(bytes([i % 251]) * (1 + (i * 7919) % 700))
with open("src/data/records.bin", "wb") as f:
    for i in range(15000):
        f.write(struct.pack("<IhH", 100000 + 3 * i, int(3000 * math.sin(i / 50)), i % 17))
EOF
: >src/empty/zero.bin
printf 'x' >src/empty/one.txt
total=$(du -sb src | cut -f1)

packed_total() { # archive: the sum of the packed sizes
  "$ZOP" list --json "$1" | python3 -c 'import json,sys; print(json.load(sys.stdin)["totalPacked"])'
}
entry_field() { # archive entry-name field: one field of the named entry
  "$ZOP" list --json "$1" |
    python3 -c 'import json,sys; print([e for e in json.load(sys.stdin)["entries"] if e["name"] == sys.argv[1]][0][sys.argv[2]])' "$2" "$3"
}

# ============================================================================
# Every level, solid or not, filters on or off
# ============================================================================
for level in 0 1 2 3 4 5; do
  for mode in plain solid nofilters; do
    [[ $mode == nofilters && $level != 3 ]] && continue
    opts=(--level "$level")
    [[ $mode == solid ]] && opts+=(--solid)
    [[ $mode == nofilters ]] && opts+=(--no-filters)
    name="level $level $mode"
    check_status "$name: create" 0 "$ZOP" create "${opts[@]}" "a$level$mode.zop" src
    check_status "$name: test" 0 "$ZOP" test "a$level$mode.zop"
    rm -rf out
    check_status "$name: extract" 0 zop_extract -C out "a$level$mode.zop"
    check_same_tree "$name: the same files" src out/src
    if [[ $level != 0 ]]; then
      packed=$(packed_total "a$level$mode.zop")
      check "$name: smaller than the input" yes "$([[ $packed -lt $((total * 6 / 10)) ]] && echo yes || echo "no ($packed of $total)")"
    fi
  done
done

check "method byte of level 4" "m4" "$(entry_field a4plain.zop src/data/headers.txt method)"
check "unpack version of compressed entries" "29" "$(entry_field a4plain.zop src/data/headers.txt unpackVersion)"
check "a folder stays stored" "stored" "$(entry_field a4plain.zop src/data method)"
check "level 0 stores" "stored" "$(entry_field a0plain.zop src/data/headers.txt method)"

# Sizes fall with the level; filters make the executables smaller.
p1=$(packed_total a1plain.zop)
p5=$(packed_total a5plain.zop)
check "level 5 packs smaller than level 1" yes "$([[ $p5 -lt $p1 ]] && echo yes || echo "no ($p5, $p1)")"
pf=$(packed_total a3plain.zop)
pn=$(packed_total a3nofilters.zop)
check "filters make level 3 smaller" yes "$([[ $pf -lt $pn ]] && echo yes || echo "no ($pf, $pn)")"

# ============================================================================
# Solid: later copies cost almost nothing
# ============================================================================
mkdir -p copies
cp src/data/headers.txt copies/a.txt
cp src/data/headers.txt copies/b.txt
cp src/code/ls copies/c.bin
cp src/code/ls copies/d.bin
for level in 1 3 5; do
  check_status "solid copies level $level: create" 0 "$ZOP" create --level "$level" --solid "c$level.zop" copies
  rm -rf out
  check_status "solid copies level $level: extract" 0 zop_extract -C out "c$level.zop"
  check_same_tree "solid copies level $level: the same files" copies out/copies
  b=$(entry_field "c$level.zop" copies/b.txt packed)
  d=$(entry_field "c$level.zop" copies/d.bin packed)
  check "solid copies level $level: copies are tiny" yes "$([[ $b -lt 3000 && $d -lt 3000 ]] && echo yes || echo "no ($b, $d)")"
done

# ============================================================================
# Many short files in one solid stream
# ============================================================================
mkdir -p many
python3 - <<'EOF'
import glob
for i, p in enumerate(sorted(glob.glob("/usr/include/**/*.h", recursive=True))[:300]):
    with open(p, "rb") as src, open("many/%03d.h" % i, "wb") as dst:
        dst.write(src.read()[:4000])
EOF
for level in 3 5; do
  check_status "many short files level $level: create" 0 "$ZOP" create --level "$level" --solid "m$level.zop" many
  check_status "many short files level $level: test" 0 "$ZOP" test "m$level.zop"
done

# ============================================================================
# Compressed entries split over volumes
# ============================================================================
check_status "volumes: create" 0 "$ZOP" create --level 2 --solid --volume-size 60k vol.zop src
check "volumes: several" yes "$([[ -e vol.part3.zop ]] && echo yes || echo no)"
check_status "volumes: test" 0 "$ZOP" test vol.part1.zop
rm -rf out
check_status "volumes: extract" 0 zop_extract -C out vol.part1.zop
check_same_tree "volumes: the same files" src out/src

# ============================================================================
# The default level
# ============================================================================
check_status "default level: create" 0 "$ZOP" create def.zop src
check "default level: method" "m3" "$(entry_field def.zop src/data/headers.txt method)"
help=$("$ZOP" create --help)
check_line "help names the default level" "default 3" "$help"

# An installer is one solid stream by default (it extracts every file);
# --no-solid keeps its files apart, and stored installers stay unsolid.
if [[ -f $MODULE ]]; then
  for case in "default|true|m3" "--no-solid|false|m3" "--level 0|false|stored" \
    "--level 2|true|m2" "--level 2 --no-solid|false|m2"; do
    IFS='|' read -r opts solid method <<<"$case"
    [[ $opts == default ]] && opts=
    rm -f inst.exe
    check_status "installer $opts: create" 0 "$ZOP" create --sfx "$MODULE" $opts inst src
    json=$("$ZOP" list --json inst.exe)
    check "installer $opts: solid" "$solid" "$(json_get "$json" '["solid"]')"
    check "installer $opts: method" "$method" "$(entry_field inst.exe src/data/headers.txt method)"
    rm -rf out
    check_status "installer $opts: extract" 0 zop_extract -C out inst.exe
    check_same_tree "installer $opts: the same files" src out/src
  done
  check_status "--solid with --no-solid" 2 "$ZOP" create --solid --no-solid both.zop src
fi

# Levels 4 and 5 try the context model on every file by default: text packs
# smaller than with LZ alone, and everything still extracts.
check_status "level 5 default: create" 0 "$ZOP" create --level 5 auto5.zop src
check_status "level 5 lz: create" 0 "$ZOP" create --level 5 --method lz lz5.zop src
auto_text=$(entry_field auto5.zop src/data/headers.txt packed)
lz_text=$(entry_field lz5.zop src/data/headers.txt packed)
check "level 5 default: text smaller than LZ alone ($auto_text < $lz_text)" yes \
  "$([[ $auto_text -lt $lz_text ]] && echo yes || echo no)"
# A solid archive keeps LZ alone unless --method asks for the mix.
check_status "level 5 solid default: create" 0 "$ZOP" create --level 5 --solid solid5.zop src
check_status "level 5 solid lz: create" 0 "$ZOP" create --level 5 --solid --method lz solid5lz.zop src
check "level 5 solid default: the LZ archive" "$(packed_total solid5lz.zop)" "$(packed_total solid5.zop)"
rm -rf out
check_status "level 5 default: extract" 0 zop_extract -C out auto5.zop
check_same_tree "level 5 default: the same files" src out/src

# ============================================================================
# The same bytes for any number of threads, run after run
# ============================================================================
# Each setting is made with one, two and three threads, and with two threads
# again after every file's access time has changed (only modification times
# are stored by default): all the same bytes. "big" (some 20 MB) runs over
# several segments of a stream, which the threads code apart.
mkdir -p big
python3 - <<'EOF2'
import glob
paths = sorted(glob.glob("/usr/include/**/*.h", recursive=True))
with open("big/text.txt", "wb") as f:
    size = 0
    for p in paths:
        data = open(p, "rb").read()[:(13 << 20) - size]
        f.write(data)
        size += len(data)
        if size >= 13 << 20: break
with open("big/code.bin", "wb") as f:
    size = 0
    for p in sorted(glob.glob("/usr/bin/*")):
        try: data = open(p, "rb").read()
        except OSError: continue
        if not data.startswith(b"\x7fELF"): continue
        data = data[:min(len(data), 1 << 20, (7 << 20) - size)]
        f.write(data)
        size += len(data)
        if size >= 7 << 20: break
EOF2
same_cases=("src|--level 1" "src|--level 3" "src|--level 5" "src|--level 3 --solid"
  "src|--level 5 --solid --method auto" "big|--level 1" "big|--level 3 --solid")
[[ -f $MODULE ]] && same_cases+=("src|--sfx $MODULE")
for case in "${same_cases[@]}"; do
  IFS='|' read -r input opts <<<"$case"
  name="same bytes $input ${opts/$MODULE/MODULE}"
  rm -f same-*
  "$ZOP" create -q $opts --threads 1 same-1 "$input" </dev/null >/dev/null 2>&1
  first=$(ls same-1.*)
  for run in 2 3 again; do
    threads=$run
    if [[ $run == again ]]; then
      threads=2
      find "$input" -type f -exec touch -a -d '2001-02-03 04:05:06' {} +
    fi
    "$ZOP" create -q $opts --threads "$threads" "same-$run" "$input" </dev/null >/dev/null 2>&1
    check_true "$name: --threads $threads ($run) = --threads 1" cmp "$first" "$(ls same-$run.*)"
  done
  if [[ $input == big ]]; then
    rm -rf out
    check_status "$name: extract" 0 zop_extract -C out "$first"
    check_same_tree "$name: the same files" big out/big
  fi
done

summary
