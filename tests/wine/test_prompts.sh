#!/usr/bin/env bash
# The prompt dialogs, the message table and the elevated relaunch under Wine,
# driven through build/bin/sfxdriver64.exe:
#
#   replace   "REPLACEFILEDLG" with each answer (Yes, All, No, Never, Rename
#             with "RENAMEDLG", Rename then Cancel, Cancel), its size and
#             time lines
#   password  "GETPASSWORD1" asked once for two encrypted files, never with
#             "-p", an empty password, Cancel
#   volume    "ASKNEXTVOL" for a missing volume: Cancel (message 119), a
#             volume given under another name, typed or chosen with Browse
#   license   "LICENSEDLG": accept, decline (255), no License (never shown)
#   language  zop --language en: the English table in the installer, applied
#             to dialogs and to a message box; a "STARTDLG" scale entry
#             (150*120) and a right-to-left entry from a table
#   relaunch  a destination the access check reports as denied: the elevated
#             copy gets destination, password, setup parameters, command line
#             and folders through the private channel (no "-p" on its command
#             line), and the first instance waits for it; "-el" without a
#             channel runs without the block
#   acl       "ACL" sub-blocks: a valid descriptor is applied, a damaged one
#             makes the exit code 1
#
# Screenshots of the dialogs go to build/artifacts/prompts-*.png.
# OSTREL_TEST_MODULE replaces build/bin/ostrel64.sfx as the module under test.
# Encrypted archives and security sub-blocks come from tests/wine/make_archives.cpp
# (zop writes neither), built here with the unit tests' raw archive builder.
set -u
# The repository root: the nearest folder above this script with the bench.
cd "$(dirname "$0")"
while [[ ! -f tests/wine/bench.sh && $PWD != / ]]; do cd ..; done
source tests/wine/bench.sh
bench_init

ROOT=$PWD
export TZ=UTC # the expected time lines are in UTC, as the bench's system time
MODULE=${OSTREL_TEST_MODULE:-$BENCH_BIN/ostrel64.sfx}
ZOP=$ROOT/build/bin/zop
ART=$ROOT/build/artifacts
WORK=$BENCH_TMP/prompts
mkdir -p "$ART" "$WORK"
[[ -f $MODULE ]] || bench_fail "$MODULE is missing (run ./build.sh)"
[[ -x $ZOP ]] || bench_fail "$ZOP is missing (run ./build.sh)"
[[ -f $BENCH_BIN/wininfo64.exe && -f $BENCH_BIN/envchild64.exe ]] || bench_fail "wininfo64.exe/envchild64.exe missing (run ./build.sh)"
# The start window waits up to 10 s per text for the browser control, which
# the bench does not have: waits for it are long.
SLOW=90000

GEN=$WORK/make_archives
g++ -std=c++17 -O1 -I"$ROOT" "$ROOT/tests/wine/make_archives.cpp" "$ROOT/tests/unit/RawArchive.cpp" \
  "$ROOT/tests/unit/TestHost.cpp" "$ROOT/build/native/libostrelwriter.a" "$ROOT/build/native/libostrelcore.a" \
  -lgtest -lcrypto -lpthread -o "$GEN" 2>"$WORK/gen.log" || bench_fail "make_archives does not build: $(head -5 "$WORK/gen.log")"

# ============================================================================
# Helpers
# ============================================================================

# installer OUT DIR [zop options...] -- FILES...: an installer of FILES (names
# relative to DIR) made with the module under test.
installer() { bench_installer "$MODULE" "$@"; }

# The module with a bare archive appended.
raw_installer() { cat "$MODULE" "$2" >"$1"; }

# A fresh folder.
fresh() { rm -rf "$1"; mkdir -p "$1"; }

# drive STEPS...: runs the driver; the output is in $OUT.
drive() { OUT=$(wine_run_driver "$@"); }

# drive_shots NAME[,NAME...] STEPS...: as drive, but at each step
# "echo shot:NAME ; wait-file FLAG" the screen is saved as
# build/artifacts/prompts-NAME.png (and the function at_shot_NAME, when
# defined, runs while the dialog is shown). Use shot NAME to make those steps.
shot() { SHOTS+=(echo "shot:$1" ';' wait-file "$(wine_path "$WORK/shot-$1.flag")" 60000 ';'); }
drive_shots() {
  local names=$1 name
  shift
  rm -f "$WORK"/shot-*.flag
  wine_driver_start "$@"
  for name in ${names//,/ }; do
    if bench_wait_output "echo=shot:$name" 120; then
      wine_screenshot "$ART/prompts-$name.png"
      if declare -F "at_shot_$name" >/dev/null; then "at_shot_$name"; fi
    fi
    touch "$WORK/shot-$name.flag"
  done
  wine_driver_finish
  OUT=$(cat "$BENCH_TMP/driver.out")
}

count_lines() { grep -cxF -- "$1" <<<"$OUT"; }
content() { if [[ -f $1 ]]; then tr -d '\r' <"$1"; else echo "<missing>"; fi; }

# ============================================================================
# Replace
# ============================================================================

# Steps answering the replace question once per answer: Y A N L C press that
# button; R:NAME renames to NAME (in the destination); RC cancels the rename.
replace_answers() {
  local a
  for a in "$@"; do
    STEPS+=(find-dialog '#REPLACEFILEDLG' 30000 ';' text 101 ';' "${FIRST_EXTRA[@]}")
    FIRST_EXTRA=()
    case $a in
      Y) STEPS+=(press 108 ';' wait-gone ';') ;;
      A) STEPS+=(press 111 ';' wait-gone ';') ;;
      N) STEPS+=(press 109 ';' wait-gone ';') ;;
      L) STEPS+=(press 112 ';' wait-gone ';') ;;
      C) STEPS+=(press 113 ';' wait-gone ';') ;;
      RC) STEPS+=(press 110 ';' wait-gone ';' find-dialog '#RENAMEDLG' 30000 ';' press 2 ';' wait-gone ';') ;;
      R:*)
        STEPS+=(press 110 ';' wait-gone ';' find-dialog '#RENAMEDLG' 30000 ';' text 101 ';' text 102 ';'
          set-text 102 "$(wine_path "$DEST/${a#R:}")" ';' press 1 ';' wait-gone ';')
        ;;
    esac
  done
}

test_replace() {
  local src=$WORK/replace-src
  fresh "$src"
  head -c 1234567 /dev/zero | tr '\0' 'n' >"$src/a.txt"
  printf 'new-b\n' >"$src/b.txt"
  touch -d '2021-05-06 07:08:00 UTC' "$src/a.txt" "$src/b.txt"
  installer "$WORK/replace.exe" "$src" -- a.txt b.txt

  # name | answers | a.txt after | b.txt after | renamed file | exit code | questions
  # (nothing extracted at all gives exit code 10)
  local cases=(
    "yes-then-no|Y N|new|old-b||0|2"
    "all|A|new|new-b||0|1"
    "no|N N|old-a|old-b||10|2"
    "never|L|old-a|old-b||10|1"
    "rename|R:a-renamed.txt N|old-a|old-b|a-renamed.txt|0|2"
    "rename-cancelled|RC Y N|new|old-b||0|3"
    "cancel|C|old-a|old-b||255|1"
  )
  local c name answers a b renamed code asked
  for c in "${cases[@]}"; do
    IFS='|' read -r name answers a b renamed code asked <<<"$c"
    DEST=$WORK/replace-$name
    fresh "$DEST"
    printf 'old-a\n' >"$DEST/a.txt"
    printf 'old-b\n' >"$DEST/b.txt"
    touch -d '2020-01-02 03:04:00 UTC' "$DEST/a.txt" "$DEST/b.txt"
    STEPS=(run "$(wine_path "$WORK/replace.exe")" -s1 "-d$(wine_path "$DEST")" ';')
    SHOTS=()
    FIRST_EXTRA=()
    if [[ $name == yes-then-no ]]; then
      # The size and time lines of the first question, and a screenshot.
      shot replace
      FIRST_EXTRA=(text 104 ';' text 105 ';' text 106 ';' text 107 ';' "${SHOTS[@]}")
    fi
    replace_answers $answers
    STEPS+=(wait 60000)
    if [[ $name == yes-then-no ]]; then drive_shots replace "${STEPS[@]}"; else drive "${STEPS[@]}"; fi
    bench_check "replace $name: exit code" "$code" "$(bench_value exitcode "$OUT")"
    bench_check "replace $name: questions" "$asked" "$(count_lines 'found=#REPLACEFILEDLG')"
    local got_a
    got_a=$(content "$DEST/a.txt")
    [[ $got_a == nnnn* ]] && got_a=new
    bench_check "replace $name: a.txt" "$a" "$got_a"
    bench_check "replace $name: b.txt" "$b" "$(content "$DEST/b.txt")"
    if [[ -n $renamed ]]; then
      bench_check "replace $name: the new name holds the archive's file" 1234567 "$(stat -c %s "$DEST/$renamed" 2>/dev/null)"
      bench_check_line "replace $name: RENAMEDLG shows the path" "text.102=a.txt" "$OUT"
    fi
    if [[ $name == rename-cancelled ]]; then
      bench_check "replace $name: asked again for the same file" "a.txt a.txt b.txt" \
        "$(grep '^text.101=' <<<"$OUT" | cut -d= -f2 | tr '\n' ' ' | sed 's/ $//')"
    fi
    if [[ $name == yes-then-no ]]; then
      bench_check_line "replace: size of the existing file" "text.104=6 字节" "$OUT"
      bench_check_line "replace: size from the archive, grouped" "text.105=1,234,567 字节" "$OUT"
      bench_check_line "replace: time of the existing file" "text.106=修改于 1/2/2020 3:04 AM" "$OUT"
      bench_check_line "replace: time from the archive" "text.107=修改于 5/6/2021 7:08 AM" "$OUT"
    fi
  done
}

# ============================================================================
# Password
# ============================================================================

test_password() {
  "$GEN" encrypted "$WORK/enc.zop" "pass word" || bench_fail "make_archives encrypted failed"
  raw_installer "$WORK/enc.exe" "$WORK/enc.zop"
  local first="the first encrypted file" second="the second encrypted file, a little longer"
  local exe
  exe=$(wine_path "$WORK/enc.exe")

  DEST=$WORK/pw-dialog
  fresh "$DEST"
  SHOTS=()
  shot password
  drive_shots password run "$exe" -s1 "-d$(wine_path "$DEST")" ';' find-dialog '#GETPASSWORD1' 30000 ';' \
    text 102 ';' set-text 101 "pass word" ';' "${SHOTS[@]}" press 1 ';' wait-gone ';' wait 60000
  bench_check "password dialog: exit code" 0 "$(bench_value exitcode "$OUT")"
  bench_check "password dialog: shown once for two files" 1 "$(count_lines 'found=#GETPASSWORD1')"
  bench_check_line "password dialog: names the file" "text.102=one.txt" "$OUT"
  bench_check "password dialog: first file" "$first" "$(content "$DEST/one.txt")"
  bench_check "password dialog: second file" "$second" "$(content "$DEST/two.txt")"

  DEST=$WORK/pw-switch
  fresh "$DEST"
  drive run "$exe" -s1 "-d$(wine_path "$DEST")" "-ppass word" ';' wait 60000
  bench_check "-p: exit code without any dialog" 0 "$(bench_value exitcode "$OUT")"
  bench_check "-p: second file" "$second" "$(content "$DEST/two.txt")"

  DEST=$WORK/pw-empty
  fresh "$DEST"
  drive run "$exe" -s1 "-d$(wine_path "$DEST")" ';' find-dialog '#GETPASSWORD1' 30000 ';' press 1 ';' \
    wait-gone ';' answer-box IDOK 30000 ';' find-dialog '#STARTDLG' 30000 ';' text 104 ';' press 2 ';' wait 60000
  bench_check "empty password: nothing extracted (exit 10)" 10 "$(bench_value exitcode "$OUT")"
  bench_check "empty password: the file is reported" 1 \
    "$(grep -c '^text.104=.*one.txt 的密码错误' <<<"$OUT")"
  bench_check "empty password: no file" "<missing>" "$(content "$DEST/one.txt")"

  DEST=$WORK/pw-cancel
  fresh "$DEST"
  drive run "$exe" -s1 "-d$(wine_path "$DEST")" ';' find-dialog '#GETPASSWORD1' 30000 ';' press 2 ';' wait 60000
  # The cancelled file counts as one with a wrong password; the extraction
  # stops at the next file, and with no file extracted the code is 10 (which
  # replaces the user break).
  bench_check "password cancel: exit code" 10 "$(bench_value exitcode "$OUT")"
  bench_check "password cancel: asked once" 1 "$(count_lines 'found=#GETPASSWORD1')"
  bench_check "password cancel: no file" "<missing>|<missing>" "$(content "$DEST/one.txt")|$(content "$DEST/two.txt")"
}

# ============================================================================
# Next volume
# ============================================================================

test_volume() {
  local src=$WORK/vol-src
  fresh "$src"
  head -c 150000 /dev/urandom >"$src/big.bin"
  local size=$(( $(stat -c %s "$MODULE") + 80000 ))
  fresh "$WORK/vol"
  installer "$WORK/vol/set" "$src" --volume-size "$size" -- big.bin
  mv "$WORK/vol/set.part2.zop" "$WORK/vol/elsewhere.zop"
  local exe
  exe=$(wine_path "$WORK/vol/set.part1.exe")

  DEST=$WORK/vol-cancel
  fresh "$DEST"
  SHOTS=()
  shot nextvol
  drive_shots nextvol run "$exe" -s1 "-d$(wine_path "$DEST")" ';' find-dialog '#ASKNEXTVOL' 30000 ';' text 101 ';' \
    "${SHOTS[@]}" press 2 ';' wait-gone ';' answer-box IDOK 30000 ';' find-dialog '#STARTDLG' 30000 ';' text 104 ';' \
    press 2 ';' wait 60000
  bench_check_line "next volume: the missing volume's path" "text.101=$(wine_path "$WORK/vol/set.part2.zop" | sed 's/\\/\\\\/g')" "$OUT"
  bench_check "next volume cancelled: message 119 in the log" 1 "$(grep -c '^text.104=.*必需的压缩卷不存在' <<<"$OUT")"
  bench_check "next volume cancelled: no file" "<missing>" "$(content "$DEST/big.bin")"

  DEST=$WORK/vol-other
  fresh "$DEST"
  drive run "$exe" -s1 "-d$(wine_path "$DEST")" ';' find-dialog '#ASKNEXTVOL' 30000 ';' \
    set-text 101 "$(wine_path "$WORK/vol/elsewhere.zop")" ';' press 1 ';' wait-gone ';' wait 60000
  bench_check "next volume under another name: exit code" 0 "$(bench_value exitcode "$OUT")"
  bench_check "next volume under another name: the file" "$(md5sum <"$src/big.bin")" "$(md5sum <"$DEST/big.bin" 2>/dev/null)"

  # Browse: the file chooser, titled with string 123, offers the missing
  # volume's name as its first filter; the chosen file goes into the field.
  DEST=$WORK/vol-browse
  fresh "$DEST"
  drive run "$exe" -s1 "-d$(wine_path "$DEST")" ';' find-dialog '#ASKNEXTVOL' 30000 ';' press 102 ';' \
    find-dialog '下一压缩卷' 30000 ';' text 1136 ';' set-text 1148 "$(wine_path "$WORK/vol/elsewhere.zop")" ';' \
    press 1 ';' wait-gone ';' find-dialog '#ASKNEXTVOL' 30000 ';' text 101 ';' press 1 ';' wait-gone ';' wait 60000
  bench_check_line "next volume browse: first filter is the volume's name" "text.1136=set.part2.zop" "$OUT"
  bench_check_line "next volume browse: the chosen file" \
    "text.101=$(wine_path "$WORK/vol/elsewhere.zop" | sed 's/\\/\\\\/g')" "$OUT"
  bench_check "next volume browse: the file" "$(md5sum <"$src/big.bin")" "$(md5sum <"$DEST/big.bin" 2>/dev/null)"
}

# ============================================================================
# License (runs inside the start window)
# ============================================================================

test_license() {
  local src=$WORK/lic-src
  fresh "$src"
  printf 'payload\n' >"$src/file.txt"
  printf 'License=Terms of use\r\n{\r\nThe license text of the test.\r\n}\r\n' >"$WORK/license-script.txt"
  installer "$WORK/license.exe" "$src" --script "$WORK/license-script.txt" -- file.txt
  printf 'Title=No license here\r\n' >"$WORK/nolicense-script.txt"
  installer "$WORK/nolicense.exe" "$src" --script "$WORK/nolicense-script.txt" -- file.txt

  DEST=$WORK/lic-accept
  fresh "$DEST"
  SHOTS=()
  shot license
  drive_shots license run "$(wine_path "$WORK/license.exe")" "-d$(wine_path "$DEST")" ';' \
    find-dialog '#LICENSEDLG' $SLOW ';' title ';' "${SHOTS[@]}" press 1 ';' wait-gone ';' \
    find-dialog '#STARTDLG' $SLOW ';' press 1 ';' wait $SLOW
  bench_check "license accepted: exit code" 0 "$(bench_value exitcode "$OUT")"
  bench_check_line "license: title from the script" "title=Terms of use" "$OUT"
  bench_check "license accepted: extracted" payload "$(content "$DEST/file.txt")"

  DEST=$WORK/lic-decline
  fresh "$DEST"
  drive run "$(wine_path "$WORK/license.exe")" "-d$(wine_path "$DEST")" ';' \
    find-dialog '#LICENSEDLG' $SLOW ';' press 2 ';' wait $SLOW
  bench_check "license declined: exit code" 255 "$(bench_value exitcode "$OUT")"
  bench_check "license declined: nothing extracted" "<missing>" "$(content "$DEST/file.txt")"

  DEST=$WORK/lic-none
  fresh "$DEST"
  drive run "$(wine_path "$WORK/nolicense.exe")" "-d$(wine_path "$DEST")" ';' \
    find-dialog '#STARTDLG' $SLOW ';' list-windows ';' press 1 ';' wait $SLOW
  bench_check "no license: exit code" 0 "$(bench_value exitcode "$OUT")"
  bench_check "no license: the license dialog never became visible" 0 \
    "$(grep -c '^window=.*visible=1 title=许可' <<<"$OUT")"
}

# ============================================================================
# Message tables
# ============================================================================

# A table file: en.txt plus the given extra lines (KEY="value" made from
# "kind|dialog|text|value").
table_with() {
  local out=$1 entry kind dialog text value
  shift
  cp "$ROOT/resources/lang/en.txt" "$out"
  for entry in "$@"; do
    IFS='|' read -r kind dialog text value <<<"$entry"
    printf '%s="%s"\r\n' "$(printf '%s%s%s' "$kind" "$dialog" "$text" | gzip -c | tail -c8 | head -c4 |
      od -An -tx4 | tr -d ' \n')" "$value" >>"$out"
  done
}

# A field of a wininfo line.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }

test_language() {
  local src=$WORK/lang-src
  fresh "$src"
  printf 'new\n' >"$src/a.txt"
  installer "$WORK/english.exe" "$src" --language en -- a.txt

  # The table sits between the module and the archive, as UTF-16.
  local marker
  marker=$(LC_ALL=C grep -obaP '\*\x00\*\x00\*\x00m\x00e\x00s\x00s\x00a\x00g\x00e\x00s\x00' "$WORK/english.exe" | head -1 | cut -d: -f1)
  bench_check "zop --language: the table follows the module" "$(stat -c %s "$MODULE")" "$marker"

  # Dialog texts and string-table texts of a dialog.
  DEST=$WORK/lang-replace
  fresh "$DEST"
  printf 'old\n' >"$DEST/a.txt"
  SHOTS=()
  shot english-replace
  drive_shots english-replace run "$(wine_path "$WORK/english.exe")" -s1 "-d$(wine_path "$DEST")" ';' \
    find-dialog '#REPLACEFILEDLG' 30000 ';' title ';' text 108 ';' text 113 ';' text 104 ';' text 106 ';' \
    "${SHOTS[@]}" press 109 ';' wait-gone ';' wait 60000
  bench_check_line "English: dialog title" "title=Confirm file replace" "$OUT"
  bench_check_line "English: button" "text.108=&Yes" "$OUT"
  bench_check_line "English: another button" "text.113=&Cancel" "$OUT"
  bench_check_line "English: string 128 in a size line" "text.104=4 bytes" "$OUT"
  bench_check "English: string 129 in a time line" 1 "$(grep -c '^text.106=modified on ' <<<"$OUT")"

  # A message box: the summary after an error (a missing volume).
  local vsrc=$WORK/lang-vol-src
  fresh "$vsrc"
  head -c 150000 /dev/urandom >"$vsrc/big.bin"
  fresh "$WORK/lang-vol"
  installer "$WORK/lang-vol/set" "$vsrc" --language en --volume-size $(( $(stat -c %s "$MODULE") + 80000 )) -- big.bin
  rm -f "$WORK/lang-vol/set.part2.zop"
  DEST=$WORK/lang-box
  fresh "$DEST"
  drive run "$(wine_path "$WORK/lang-vol/set.part1.exe")" -s1 "-d$(wine_path "$DEST")" ';' \
    find-dialog '#ASKNEXTVOL' 30000 ';' title ';' press 2 ';' wait-gone ';' answer-box IDOK 30000 ';' \
    find-dialog '#STARTDLG' 30000 ';' text 104 ';' press 2 ';' wait 60000
  bench_check_line "English message box: caption" "box-title=Error" "$OUT"
  bench_check_line "English message box: text" \
    'box-text=Some setup files are corrupt.\nPlease download a fresh copy or retry the setup' "$OUT"
  bench_check "English log: message 119" 1 "$(grep -c '^text.104=.*Required volume is absent' <<<"$OUT")"

  # Scaling: "STARTDLG" 150*120 from a table; the window's client area
  # grows by those factors.
  table_with "$WORK/scaled.txt" '$|STARTDLG||150*120'
  installer "$WORK/scaled.exe" "$src" --language "$WORK/scaled.txt" -- a.txt
  local name base scaled
  at_shot_start-english() { base=$(wine_run "$BENCH_BIN/wininfo64.exe" "Ostrel" | tr -d '\r' | grep -m1 '^dialog '); }
  at_shot_start-scaled() { scaled=$(wine_run "$BENCH_BIN/wininfo64.exe" "Ostrel" | tr -d '\r' | grep -m1 '^dialog '); }
  for name in english scaled; do
    SHOTS=()
    shot "start-$name"
    drive_shots "start-$name" run "$(wine_path "$WORK/$name.exe")" ';' find-dialog '#STARTDLG' $SLOW ';' \
      "${SHOTS[@]}" press 2 ';' wait $SLOW
  done
  local bw bh sw sh
  bw=$(field client "$base" | cut -dx -f1)
  bh=$(field client "$base" | cut -dx -f2)
  sw=$(field client "$scaled" | cut -dx -f1)
  sh=$(field client "$scaled" | cut -dx -f2)
  if [[ -n $bw && -n $sw ]]; then
    # The outer size is measured as right - left + 1, so the kept frame is
    # one pixel wider (taller) than the real one and the new client area
    # one pixel more than the scaled one.
    bench_check "scale 150*120: width" "$((bw * 150 / 100 + 1))" "$sw"
    bench_check "scale 150*120: height" "$((bh * 120 / 100 + 1))" "$sh"
  else
    bench_failed "scale 150*120: the start window was not measured" "$base" "$scaled"
  fi

  # Right to left from a table entry: every dialog has the layout.
  table_with "$WORK/rtl.txt" '$|LTR|LTR|RTL'
  installer "$WORK/rtl.exe" "$src" --language "$WORK/rtl.txt" -- a.txt
  DEST=$WORK/lang-rtl
  fresh "$DEST"
  printf 'old\n' >"$DEST/a.txt"
  local rtl=""
  at_shot_rtl-replace() { rtl=$(wine_run "$BENCH_BIN/wininfo64.exe" "Confirm" | tr -d '\r' | grep -m1 '^dialog '); }
  SHOTS=()
  shot rtl-replace
  drive_shots rtl-replace run "$(wine_path "$WORK/rtl.exe")" -s1 "-d$(wine_path "$DEST")" ';' \
    find-dialog '#REPLACEFILEDLG' 30000 ';' "${SHOTS[@]}" press 109 ';' wait-gone ';' wait 60000
  bench_check "right to left: REPLACEFILEDLG laid out right to left" 1 "$(field rtl "$rtl")"
}

# ============================================================================
# Elevated relaunch
# ============================================================================

test_relaunch() {
  # The destination refuses new files (immutable) but its folder "sub"
  # takes them: the first instance's probe file fails with access denied,
  # while the elevated copy (which makes no probe) extracts into "sub".
  local dest=$WORK/relaunch-dest
  chattr -i "$dest" 2>/dev/null
  fresh "$dest/sub"
  if ! chattr +i "$dest" 2>/dev/null; then
    bench_failed "relaunch: cannot make $dest immutable (chattr +i needs root on ext4)"
    return
  fi
  local child=$WORK/child\ out.txt
  rm -f "$child"
  printf 'Setup=sub\\envchild64.exe\r\n' >"$WORK/relaunch-script.txt"
  "$GEN" encrypted "$WORK/relaunch.zop" "pass word" --folder sub --comment "$WORK/relaunch-script.txt" \
    --add "sub\\envchild64.exe=$BENCH_BIN/envchild64.exe" || bench_fail "make_archives failed"
  raw_installer "$WORK/relaunch.exe" "$WORK/relaunch.zop"
  local exe params
  exe=$(wine_path "$WORK/relaunch.exe")
  # Setup parameters with quotes and spaces: envchild's output file, its
  # exit code and the variables it records.
  params="\"$(wine_path "$child")\" 0 sfxcmd sfxname"
  local line="\"$exe\" \"-d$(wine_path "$dest")\" \"-ppass word\" \"-sp${params//\"/\"\"}\""

  : >"$WORK/procs.txt"
  (for _ in $(seq 1 3000); do pgrep -af -- ' -el ' >>"$WORK/procs.txt"; sleep 0.03; done) &
  local poller=$!
  drive start "$exe" "$line" ';' find-dialog '#STARTDLG' $SLOW ';' press 1 ';' wait 120000
  kill "$poller" 2>/dev/null
  wait "$poller" 2>/dev/null
  chattr -i "$dest"

  bench_check "relaunch: the first instance's exit code" 0 "$(bench_value exitcode "$OUT")"
  bench_check "relaunch: the first instance ended after the elevated copy" 0 "$(grep -c '^left-running=' <<<"$OUT")"
  local copy
  copy=$(grep -m1 -- ' -el ' "$WORK/procs.txt")
  bench_check "relaunch: an elevated copy ran" 1 "$([[ -n $copy ]] && echo 1 || echo 0)"
  bench_check "relaunch: no password on the copy's command line" 0 "$(grep -c -- ' -p\|pass word' <<<"$copy")"
  bench_check "relaunch: the channel on the copy's command line" 1 "$(grep -cE -- '-eb[0-9a-f]{32}' <<<"$copy")"
  bench_check "relaunch: the password arrived (file decrypted)" "the first encrypted file" "$(content "$dest/sub/one.txt")"
  local record
  record=$(tr -d '\r' <"$child" 2>/dev/null)
  bench_check_line "relaunch: sfxcmd is the first instance's command line" \
    "sfxcmd=$(sed 's/\\/\\\\/g' <<<"$line")" "$record"
  bench_check_line "relaunch: setup parameters unchanged" \
    "@cmdline=\"$(wine_path "$dest" | sed 's/\\/\\\\/g')\\\\sub\\\\envchild64.exe\" $(sed 's/\\/\\\\/g' <<<"$params")" "$record"

  # "-el" without a channel: no block, so "sfxcmd" stays unset.
  local plain=$WORK/el-dest
  fresh "$plain/sub"
  rm -f "$child"
  drive start "$exe" "\"$exe\" -el -s2 \"-d$(wine_path "$plain")\" \"-ppass word\" \"-sp${params//\"/\"\"}\"" ';' \
    wait $SLOW
  bench_check "-el without a channel: exit code" 0 "$(bench_value exitcode "$OUT")"
  bench_check_line "-el without a channel: sfxcmd unset" "sfxcmd" "$(tr -d '\r' <"$child" 2>/dev/null)"
}

# ============================================================================
# Security data
# ============================================================================

test_acl() {
  local kind expected
  for kind in good bad; do
    "$GEN" acl "$WORK/acl-$kind.zop" $kind || bench_fail "make_archives acl failed"
    raw_installer "$WORK/acl-$kind.exe" "$WORK/acl-$kind.zop"
    DEST=$WORK/acl-$kind
    fresh "$DEST"
    drive run "$(wine_path "$WORK/acl-$kind.exe")" -s1 "-d$(wine_path "$DEST")" ';' wait 60000
    expected=0
    [[ $kind == bad ]] && expected=1
    bench_check "ACL $kind descriptor: exit code" $expected "$(bench_value exitcode "$OUT")"
    bench_check "ACL $kind descriptor: the file is extracted" 1 "$(ls "$DEST" | grep -c "^$kind.txt$")"
  done
}

# ============================================================================

selected=${1:-replace password volume license language relaunch acl}
for t in $selected; do
  echo "--- $t"
  "test_$t"
done
bench_summary
