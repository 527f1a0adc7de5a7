#!/usr/bin/env bash
# Building installers: only our modules are taken as --sfx; --icon, --banner
# and --version-info change the installer's copy of the module (never the
# module file) and refuse what they cannot use; the script is checked
# against the payload (warnings with line numbers, --strict fails before
# anything is written); a UTF-16 script with its byte-order mark gives the
# same installer as the UTF-8 one. Ends with "N passed, M failed".
set -u
source "$(dirname "$0")/lib.sh"
cd "$T"
MODULE32=${MODULE32:-$ROOT/build/bin/ostrel.sfx}
OTHER_PE=$ROOT/build/bin/sfxdriver64.exe
[[ -f $MODULE32 && -f $OTHER_PE ]] || { echo "FATAL: build/bin is incomplete (run ./build.sh)" >&2; exit 1; }

mkdir -p src/docs
printf 'program\n' >src/setup.exe
printf 'read me\n' >src/docs/readme.txt

# ============================================================================
# The module check
# ============================================================================

printf 'just text, long enough to pass the size check\n' >text.sfx
check_status "a text file as the module: exit 2" 2 zop_create --sfx text.sfx x src
check_line "a text file as the module: the reason" "is not a Windows program" "$(cat "$T/.out")"
check_status "another Windows program as the module: exit 2" 2 zop_create --sfx "$OTHER_PE" x src
check_line "another Windows program: the reason" "not an Ostrel self-extractor module" "$(cat "$T/.out")"
head -c 4000 "$MODULE" >cut.sfx
check_status "a cut module: exit 2" 2 zop_create --sfx cut.sfx x src
check_true "the i686 module is taken" zop_create --sfx "$MODULE32" i686 src
check_true "the x86_64 module is taken" zop_create --sfx "$MODULE" x64 src
check_true "no file of a refused create" test ! -e x.exe

# ============================================================================
# Icon, bitmap and version information
# ============================================================================

# An icon of one 16 x 16 image and a 20 x 30 bitmap, written here byte by byte.
python3 - <<'PY'
import struct
w = h = 16
image = struct.pack('<IiiHHIIiiII', 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0) + b'\x00\x80\xff\xff' * (w * h) + b'\0' * (4 * h)
open('icon.ico', 'wb').write(struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', w, h, 0, 0, 1, 32, len(image), 22) + image)
bw, bh = 20, 30
row = b'\x7e\x00\xe6' * bw + b'\0' * ((4 - 3 * bw % 4) % 4)
dib = struct.pack('<IiiHHIIiiII', 40, bw, bh, 1, 24, 0, 0, 0, 0, 0, 0) + row * bh
open('banner.bmp', 'wb').write(b'BM' + struct.pack('<IHHI', 14 + len(dib), 0, 0, 54) + dib)
PY
before=$(md5sum <"$MODULE")
check_status "identity: create" 0 zop_create --sfx "$MODULE" --icon icon.ico --banner banner.bmp \
  --version-info ProductName=Frobnicator --version-info FileVersion=1.2.3.4 ident src
check "identity: the module file is unchanged" "$before" "$(md5sum <"$MODULE")"
check_status "identity: zop test reads the installer" 0 "$ZOP" test ident.exe
check_line "identity: the bitmap is in the installer" "$(od -An -tx1 -w60 -j54 -N60 banner.bmp | tr -d ' \n')" \
  "$(od -An -tx1 -v ident.exe | tr -d ' \n')"
check_true "identity: the installer's image differs from the module" bash -c "! cmp -s -n 1024 '$MODULE' ident.exe"
# What the linker checks of an image: objdump reads the edited headers.
check_true "identity: objdump reads the edited image" objdump -h ident.exe
check_line "identity: the resource section is there" ".rsrc" "$(objdump -h ident.exe 2>&1)"

cases=(
  "2|--icon without --sfx|create --icon icon.ico y src"
  "2|--strict without --sfx|create --strict y src"
  "2|an icon that is no icon|create --sfx $MODULE --icon banner.bmp y src"
  "2|a bitmap that is no bitmap|create --sfx $MODULE --banner icon.ico y src"
  "6|a missing icon file|create --sfx $MODULE --icon missing.ico y src"
  "2|--version-info without =|create --sfx $MODULE --version-info ProductName y src"
  "2|--version-info with an empty key|create --sfx $MODULE --version-info =x y src"
)
for c in "${cases[@]}"; do
  IFS='|' read -r code name command <<<"$c"
  # shellcheck disable=SC2086
  check_status "refused: $name" "$code" "$ZOP" $command
done
check_true "refused: no file written" test ! -e y.exe

# ============================================================================
# The script check
# ============================================================================

# The payload's names are relative to src (setup.exe, docs/readme.txt).
cd "$T/src"
printf 'Title=Test\nSeup=setup.exe\nSetup=install.cmd\nShortcut=D, docs\\readme.txt\nPath = C:\\x\n' >../script.txt
check_status "script: warnings only, exit 0" 0 zop_create --sfx "$MODULE" --script ../script.txt ../warned setup.exe docs
out=$(cat "$T/.out")
check_line "script: unknown command with the nearest name" \
  '../script.txt:2: unknown command "Seup" (did you mean "Setup"?)' "$out"
check_line "script: Setup target not in the payload" '../script.txt:3: Setup program "install.cmd" is not in the payload' "$out"
check_line "script: spaces around a name" '../script.txt:5: spaces around the command name "Path"' "$out"
check "script: the payload's files pass (line 4 names one)" "" "$(grep ':4:' <<<"$out")"
check_true "script: the installer was written" test -s ../warned.exe

cp ../warned.exe ../strict.exe
check_status "--strict: the findings fail the create" 2 \
  zop_create --strict --sfx "$MODULE" --script ../script.txt ../strict setup.exe docs
check_line "--strict: says so" "(--strict); nothing was written" "$(cat "$T/.out")"
check_true "--strict: the earlier file of that name is untouched" cmp ../warned.exe ../strict.exe
printf 'Title=Test\nSetup=setup.exe\n' >../good.txt
check_status "--strict: a clean script passes" 0 zop_create --strict --sfx "$MODULE" --script ../good.txt ../clean setup.exe docs
check_status "--strict: the same script with the program outside the payload fails" 2 \
  zop_create --strict --sfx "$MODULE" --script ../good.txt ../clean2 docs

# UTF-16 (both byte orders) with the byte-order mark, against UTF-8.
cd "$T"
printf 'Title=安装程序\nSetup=setup.exe\n' >utf8.txt
python3 -c 'import sys; t=open("utf8.txt",encoding="utf-8").read(); open("utf16le.txt","wb").write(b"\xff\xfe"+t.encode("utf-16-le")); open("utf16be.txt","wb").write(b"\xfe\xff"+t.encode("utf-16-be"))'
touch -d '2024-01-02 03:04:05' utf8.txt utf16le.txt utf16be.txt
export SOURCE_DATE_EPOCH=1700000000
for form in utf8 utf16le utf16be; do
  check_status "script in $form: create" 0 bash -c "cd src && '$ZOP' create --level 0 --strict --sfx '$MODULE' --script ../$form.txt ../s-$form setup.exe docs"
done
unset SOURCE_DATE_EPOCH
check_true "UTF-16 LE script: the same installer as UTF-8" cmp s-utf8.exe s-utf16le.exe
check_true "UTF-16 BE script: the same installer as UTF-8" cmp s-utf8.exe s-utf16be.exe
printf '\xff\xfeT\x00\x00\xd8' >bad16.txt
check_status "UTF-16 script with an unpaired surrogate: exit 2" 2 zop_create --sfx "$MODULE" --script bad16.txt b src

summary
