#!/usr/bin/env bash
# An installer with its own identity under Wine, with the x86_64 module
# (build/bin/ostrel64.sfx): zop create --icon, --banner and --version-info
# give the installer a new icon group, start-window bitmap and version
# information. Windows' own resource loader and version library read them
# back (resinfo64.exe), the installer signs and verifies with osslsigncode,
# it still runs and extracts, and its start window shows the new bitmap
# (a screenshot is checked for the bitmap's colour and saved as
# build/artifacts/identity/start-window-identity.png; docs/screenshots has
# the copy the README shows). The module file itself is left unchanged.
#
# The icon and bitmap are made here with ImageMagick.
# Needs build/bin/{sfxdriver64,resinfo64}.exe, build/bin/ostrel64.sfx and
# the native build/bin/zop. Ends with "N passed, M failed".
set -u
source "$(dirname "$0")/bench.sh"

ZOP=${ZOP:-$BENCH_ROOT/build/bin/zop}
MODULE=$BENCH_BIN/ostrel64.sfx
for tool in sfxdriver64.exe resinfo64.exe ostrel64.sfx; do
  [[ -f $BENCH_BIN/$tool ]] || bench_fail "$BENCH_BIN/$tool is missing (run ./build.sh)"
done
[[ -x $ZOP ]] || bench_fail "$ZOP is missing (run ./build.sh)"
command -v convert >/dev/null || bench_fail "ImageMagick convert not found"
bench_init
export WINEDLLOVERRIDES="mscoree,mshtml,ieframe,winemenubuilder.exe="

ARTIFACTS=$BENCH_ROOT/build/artifacts/identity
mkdir -p "$ARTIFACTS"
W=$BENCH_TMP/identity
mkdir -p "$W/src" "$W/dest"

# ---- the pictures: a banner of a colour the module's own bitmap does not
# have (a magenta band over a dark blue gradient), an icon of three sizes ---
BAND='#E6007E'
convert -size 93x302 gradient:'#0B1F5C-#1E6F8F' -fill "$BAND" -draw 'rectangle 0,0 92,110' \
  -fill white -draw 'circle 46,200 46,180' -type TrueColor "BMP3:$W/banner.bmp" ||
  bench_fail "convert could not make the banner"
convert -size 48x48 xc:"$BAND" -fill white -draw 'circle 24,24 24,10' \
  -define icon:auto-resize=48,32,16 "$W/icon.ico" || bench_fail "convert could not make the icon"

printf 'identity payload\r\n' >"$W/src/a.txt"
printf 'Title=Frobnicator 2.5\r\nText=Installs the Frobnicator.\r\n' >"$W/script.txt"
module_sum=$(md5sum <"$MODULE")
(cd "$W/src" && "$ZOP" create --level 0 --sfx "$MODULE" --script "$W/script.txt" --icon "$W/icon.ico" \
  --banner "$W/banner.bmp" --version-info ProductName="Frobnicator 安装" --version-info ProductVersion=2.5 \
  --version-info FileVersion=2.5.17.301 --version-info CompanyName="Example Ltd" \
  --version-info LegalCopyright="© 2026 Example Ltd" "$W/setup.exe" a.txt) >"$W/zop.log" 2>&1 ||
  bench_fail "zop create failed: $(cat "$W/zop.log")"
bench_check "the module file is unchanged" "$module_sum" "$(md5sum <"$MODULE")"
SETUP_W=$(wine_path "$W/setup.exe")

# ============================================================================
# What Windows reads of the resources
# ============================================================================

info=$(wine_run "$BENCH_BIN/resinfo64.exe" "$SETUP_W" | tr -d '\r')
bench_check "resources: the icon group lists three images" "icongroup images=3" "$(grep '^icongroup' <<<"$info")"
bench_check "resources: every image of the group is there" 3 "$(grep -c '^icon id=.* found=1' <<<"$info")"
bench_check "resources: the bitmap is the banner" "bitmap width=93 height=302 bits=24" \
  "$(grep '^bitmap' <<<"$info")"
bench_check "version: numbers" "fixed file=2.5.17.301 product=2.5.0.0" "$(grep '^fixed' <<<"$info")"
for pair in "ProductName=Frobnicator 安装" "ProductVersion=2.5" "FileVersion=2.5.17.301" \
  "CompanyName=Example Ltd" "LegalCopyright=© 2026 Example Ltd"; do
  bench_check_line "version: ${pair%%=*}" "string $pair" "$info"
done
bench_check "version: none of the module's own strings are left" "" \
  "$(grep -E '^string (FileDescription|OriginalFilename|InternalName)=' <<<"$info")"

# ============================================================================
# Signing after the build
# ============================================================================

if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$W/key.pem" -out "$W/cert.pem" -days 2 \
    -subj "/CN=Ostrel Test Signing" -addext "extendedKeyUsage=codeSigning" >"$W/openssl.log" 2>&1 ||
    bench_fail "openssl could not make the test certificate"
  osslsigncode sign -certs "$W/cert.pem" -key "$W/key.pem" -n "Frobnicator" -h sha256 \
    -in "$W/setup.exe" -out "$W/signed.exe" >"$W/sign.log" 2>&1
  bench_check "signing: osslsigncode signs the installer" 0 "$?"
  verify=$(osslsigncode verify -CAfile "$W/cert.pem" -in "$W/signed.exe" 2>&1)
  bench_check "signing: the signature verifies" ok "$(sed -n 's/^Signature verification: //p' <<<"$verify" | head -1)"
  bench_check_status "signing: zop test reads the signed installer" 0 "$ZOP" test "$W/signed.exe"
else
  bench_failed "signing: osslsigncode and openssl are installed"
fi

# ============================================================================
# The start window shows the banner; the installer extracts
# ============================================================================

# Pixels of the band's colour (±8 %) in a picture.
band_pixels() {
  convert "$1" -fuzz 8% -fill black +opaque "$BAND" -fill white -opaque "$BAND" -format '%[fx:mean*w*h]' info: \
    2>/dev/null | cut -d. -f1
}
# The window is drawn when most of the band is on the screen (93 x 111
# pixels at 100 % scale, less the frame of the picture control).
shows_band() { [[ $(band_pixels "$1") -ge 8000 ]]; }

# start_window_shot <name> <installer> <destination> <button> [<check>]:
# runs the installer, takes a screenshot of its start window ($W/<name>.png;
# until the check accepts it, or until it settles), then presses the
# button; STATUS and OUT are the driver's.
start_window_shot() {
  local name=$1 installer=$2 dest=$3 button=$4 check=${5:-}
  mkdir -p "$dest"
  wine_driver_start cwd "$(wine_path "$dest")" \; run "$(wine_path "$installer")" \; find-dialog "#STARTDLG" 60000 \
    \; title \; echo "$name" \; wait-file "$(wine_path "$W/$name.flag")" 120000 \; press "$button" \; wait 60000
  if bench_wait_output "echo=$name" 90; then
    wine_settled_screenshot "$W/$name.png" $check || echo "(the screenshot $name did not settle within its limit)"
  else
    bench_failed "$name: the start window is shown" "$(cat "$BENCH_TMP/driver.out")"
  fi
  touch "$W/$name.flag"
  STATUS=0
  wine_driver_finish || STATUS=$?
  OUT=$(cat "$BENCH_TMP/driver.out")
}

start_window_shot identity "$W/setup.exe" "$W/dest" IDOK shows_band
convert "$W/identity.png" -trim +repage "$ARTIFACTS/start-window-identity.png" 2>/dev/null
shown=$(band_pixels "$W/identity.png")
bench_check "start window: the banner's colour is on the screen (8000 pixels or more)" 1 \
  "$([[ ${shown:-0} -ge 8000 ]] && echo 1 || echo "0 ($shown)")"
bench_check "run: driver status" 0 "$STATUS"
bench_check_line "run: the script's title" "title=Frobnicator 2.5" "$OUT"
bench_check "run: extracts, exit code 0" 0 "$(bench_value exitcode "$OUT")"
bench_check "run: a.txt extracted" "$(md5sum <"$W/src/a.txt")" "$(md5sum <"$W/dest/a.txt" 2>/dev/null)"

# The module's own bitmap has none of the band's colour: the check above
# sees the new bitmap, not any picture.
(cd "$W/src" && "$ZOP" create --level 0 --sfx "$MODULE" "$W/plain.exe" a.txt) >/dev/null 2>&1 ||
  bench_fail "zop create (plain) failed"
start_window_shot plain "$W/plain.exe" "$W/dest2" IDCANCEL
bench_check "plain installer: the module's own bitmap has none of the band's colour" 0 "$(band_pixels "$W/plain.png")"
bench_check "plain installer: cancelled, exit code 255" 255 "$(bench_value exitcode "$OUT")"

bench_summary
