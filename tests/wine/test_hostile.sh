#!/usr/bin/env bash
# The x86_64 module (build/bin/ostrel64.sfx) against what others control
# around an installer, under Wine, driven through build/bin/sfxdriver64.exe:
#
#   planting  a riched20.dll and a Crypt32.dll of our own making (planted64.dll,
#             which writes a marker file beside itself when it is loaded)
#             beside the installer, with Wine told to prefer native libraries
#             (WINEDLLOVERRIDES): a load by bare name from that folder does
#             pick them up (loadbare64.exe, so the test can fail), the
#             installer never loads them (marker absent, files extracted)
#   tempdir   a temp-mode installer started with its current directory in a
#             folder named like a temporary folder (ZopSFX7): a declined
#             license leaves that folder and its files alone; an accepted one
#             extracts into a new temporary folder, which is removed after the
#             setup program, while ZopSFX7 stays
#   relaunch  a destination the access check reports as denied: the elevated
#             copy runs the setup program (SetupCode, exit code 7), and the
#             first instance ends with the copy's code, 1007 (read by the
#             test driver: Wine passes only 8 bits to Linux)
#   rtl       the module variant whose resources hold a dialog named "RTL"
#             (ostrel64-rtl.sfx) lays its start window out right to left;
#             the plain module does not (screenshot build/artifacts/hostile-rtl.png)
#
# OSTREL_TEST_MODULE replaces build/bin/ostrel64.sfx as the module under test.
# Ends with "N passed, M failed"; non-zero when a check failed.
set -u
cd "$(dirname "$0")"
while [[ ! -f tests/wine/bench.sh && $PWD != / ]]; do cd ..; done
source tests/wine/bench.sh

ROOT=$PWD
MODULE=${OSTREL_TEST_MODULE:-$BENCH_BIN/ostrel64.sfx}
RTL_MODULE=$BENCH_BIN/ostrel64-rtl.sfx
ZOP=$ROOT/build/bin/zop
ART=$ROOT/build/artifacts
[[ -f $MODULE ]] || bench_fail "$MODULE is missing (run ./build.sh)"
bench_need_built ostrel64-rtl.sfx zop sfxdriver64.exe envchild64.exe loadbare64.exe planted64.dll wininfo64.exe
bench_init

W=$BENCH_TMP/hostile
rm -rf "$W"
mkdir -p "$W" "$ART"
# The start window waits up to 10 s per text for the browser control, which
# the bench does not have: waits for it are long.
SLOW=90000

# installer OUT DIR [zop options...] -- FILES...: an installer of FILES (names
# relative to DIR) made with the module under test (MOD overrides it).
installer() { bench_installer "${MOD:-$MODULE}" "$@"; }

fresh() { rm -rf "$1"; mkdir -p "$1"; }
drive() { OUT=$(wine_run_driver "$@"); }
exists() { [[ -e $1 ]] && echo yes || echo no; }
content() { if [[ -f $1 ]]; then tr -d '\r' <"$1"; else echo "<missing>"; fi; }
# A field of a wininfo line.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }

# ============================================================================
# Planted libraries
# ============================================================================

test_planting() {
  local dir=$W/downloads src=$W/plant-src dest=$W/plant-dest
  fresh "$dir"
  fresh "$src"
  printf 'payload\n' >"$src/a.txt"
  installer "$dir/setup.exe" "$src" -- a.txt
  cp "$BENCH_BIN/planted64.dll" "$dir/riched20.dll"
  cp "$BENCH_BIN/planted64.dll" "$dir/Crypt32.dll"
  cp "$BENCH_BIN/loadbare64.exe" "$dir/"
  local overrides="mscoree,mshtml=;riched20,crypt32=n,b"

  # The test can fail: in this folder, with native libraries preferred, a
  # load by bare name takes the planted library.
  local name out lower
  lower() { tr '[:upper:]' '[:lower:]' <<<"$1"; }
  for name in riched20.dll Crypt32.dll; do
    rm -f "$dir/$name.loaded"
    out=$(WINEDLLOVERRIDES=$overrides wine_run "$dir/loadbare64.exe" "$name" | tr -d '\r')
    bench_check "planting: a bare-name load of $name takes the planted one" \
      "$(lower "loaded=$(wine_path "$dir/$name")")" "$(lower "$out")"
    bench_check "planting: ... and its marker appears" yes "$(exists "$dir/$name.loaded")"
    rm -f "$dir/$name.loaded"
  done

  # The installer, started there the same way (its password makes it load
  # Crypt32 for the protected password, its windows load the rich-edit
  # libraries): neither planted library is loaded.
  fresh "$dest"
  OUT=$(WINEDLLOVERRIDES=$overrides wine_run_driver cwd "$(wine_path "$dir")" ';' \
    run "$(wine_path "$dir/setup.exe")" -s "-d$(wine_path "$dest")" -pnot-needed ';' wait 120000)
  bench_check "planting: the installer's exit code" 0 "$(bench_value exitcode "$OUT")"
  bench_check "planting: the installer extracted" payload "$(content "$dest/a.txt")"
  for name in riched20.dll Crypt32.dll; do
    bench_check "planting: the installer never loaded the planted $name" no "$(exists "$dir/$name.loaded")"
  done
  # With its start window shown, too.
  fresh "$dest"
  OUT=$(WINEDLLOVERRIDES=$overrides wine_run_driver cwd "$(wine_path "$dir")" ';' \
    run "$(wine_path "$dir/setup.exe")" "-d$(wine_path "$dest")" ';' find-dialog '#STARTDLG' $SLOW ';' \
    press 1 ';' wait $SLOW)
  bench_check "planting: the start window's run extracted" payload "$(content "$dest/a.txt")"
  bench_check "planting: ... without the planted riched20.dll" no "$(exists "$dir/riched20.dll.loaded")"
}

# ============================================================================
# The temporary folder
# ============================================================================

test_tempdir() {
  local src=$W/temp-src start=$W/ZopSFX7
  fresh "$src"
  cp "$BENCH_BIN/envchild64.exe" "$src/"
  printf 'payload\n' >"$src/a.txt"
  local report=$W/temp-report.txt
  printf 'TempMode\r\nSetupCode\r\nSetup=envchild64.exe "%s" 0\r\nLicense=Terms\r\n{\r\nThe terms.\r\n}\r\n' \
    "$(wine_path "$report")" >"$W/temp-script.txt"
  installer "$W/temp.exe" "$src" --script "$W/temp-script.txt" -- a.txt envchild64.exe
  # The folder the installer is started in: named like a temporary folder,
  # as when an installer is the setup program of another temp-mode one.
  fresh "$start"
  printf 'not yours\n' >"$start/keep.txt"

  drive cwd "$(wine_path "$start")" ';' run "$(wine_path "$W/temp.exe")" ';' \
    find-dialog '#LICENSEDLG' $SLOW ';' press 2 ';' wait $SLOW
  bench_check "temp mode, license declined: exit code" 255 "$(bench_value exitcode "$OUT")"
  bench_check "temp mode, license declined: the starting folder survives" "not yours" "$(content "$start/keep.txt")"

  rm -f "$report"
  drive cwd "$(wine_path "$start")" ';' run "$(wine_path "$W/temp.exe")" ';' \
    find-dialog '#LICENSEDLG' $SLOW ';' press 1 ';' wait $SLOW
  bench_check "temp mode, extracted: exit code (setup program's 0 + 1000)" 1000 "$(bench_value exitcode "$OUT")"
  local made
  made=$(bench_value @cwd "$(tr -d '\r' <"$report" 2>/dev/null)")
  made=${made//\\\\/\\} # (envchild doubles backslashes)
  if [[ $made == C:\\*\\ZopSFX* && $made != *ZopSFX7 ]]; then
    bench_pass "temp mode, extracted: the setup program ran in a new temporary folder"
  else
    bench_failed "temp mode, extracted: the setup program ran in a new temporary folder" "@cwd=$made"
  fi
  local relative=${made#C:\\}
  local linux=$WINEPREFIX/drive_c/${relative//\\//}
  bench_check "temp mode, extracted: the folder it made is removed" no "$(exists "$linux")"
  bench_check "temp mode, extracted: the starting folder survives" "not yours" "$(content "$start/keep.txt")"
}

# ============================================================================
# The elevated copy's exit code
# ============================================================================

test_relaunch() {
  # The destination refuses new files (immutable) but its folder "sub"
  # takes them: the first instance's probe file fails with access denied,
  # while the elevated copy (which makes no probe) extracts into "sub".
  local dest=$W/relaunch-dest src=$W/relaunch-src
  chattr -i "$dest" 2>/dev/null
  fresh "$dest/sub"
  fresh "$src/sub"
  cp "$BENCH_BIN/envchild64.exe" "$src/sub/"
  printf 'SetupCode\r\nSetup=sub\\envchild64.exe\r\n' >"$W/relaunch-script.txt"
  installer "$W/relaunch.exe" "$src" --script "$W/relaunch-script.txt" -- sub/envchild64.exe
  if ! chattr +i "$dest" 2>/dev/null; then
    bench_failed "relaunch: cannot make $dest immutable (chattr +i needs root on ext4)"
    return
  fi
  local exe report=$W/relaunch-report.txt
  exe=$(wine_path "$W/relaunch.exe")
  rm -f "$report"
  local line="\"$exe\" \"-d$(wine_path "$dest")\" \"-sp\"\"$(wine_path "$report")\"\" 7\""
  drive start "$exe" "$line" ';' find-dialog '#STARTDLG' $SLOW ';' press 1 ';' wait 120000
  chattr -i "$dest"
  bench_check "relaunch: the elevated copy's setup program ran" yes "$(exists "$report")"
  bench_check "relaunch: the first instance ends with the copy's code (7 + 1000)" 1007 \
    "$(bench_value exitcode "$OUT")"
}

# ============================================================================
# Right to left from the program's resources
# ============================================================================

test_rtl() {
  local src=$W/rtl-src
  fresh "$src"
  printf 'payload\n' >"$src/a.txt"
  printf 'Text=欢迎 This installs one file.<br><br>Version 1.0\r\n' >"$W/rtl-script.txt"
  MOD=$RTL_MODULE installer "$W/rtl.exe" "$src" --script "$W/rtl-script.txt" -- a.txt
  installer "$W/ltr.exe" "$src" --script "$W/rtl-script.txt" -- a.txt
  local name info
  for name in rtl ltr; do
    rm -f "$W/shot.flag"
    # (no browser control: the text shows in the dialog's own control)
    WINEDLLOVERRIDES="mscoree,mshtml,ieframe=" wine_driver_start run "$(wine_path "$W/$name.exe")" ';' \
      find-dialog '#STARTDLG' $SLOW ';' text 104 ';' echo shown ';' wait-file "$(wine_path "$W/shot.flag")" 60000 ';' press 2 ';' wait $SLOW
    if bench_wait_output "echo=shown" 120; then
      info=$(wine_run "$BENCH_BIN/wininfo64.exe" "Ostrel" | tr -d '\r' | grep -m1 '^dialog ')
      if [[ $name == rtl ]]; then
        sleep 0.3
        wine_screenshot "$W/rtl-full.png"
        convert "$W/rtl-full.png" -trim +repage "$ART/hostile-rtl.png" 2>/dev/null
      fi
    else
      info=""
    fi
    touch "$W/shot.flag"
    wine_driver_finish
    local expected=0
    [[ $name == rtl ]] && expected=1
    bench_check "$name: the start window's layout is right to left: $expected" $expected "$(field rtl "$info")"
    bench_check "$name: the start window shows the script's text" 1 \
      "$(grep -c '^text.104=欢迎 This installs one file' "$BENCH_TMP/driver.out")"
  done
}

# ============================================================================

selected=${1:-planting tempdir relaunch rtl}
for t in $selected; do
  echo "--- $t"
  "test_$t"
done
bench_summary
