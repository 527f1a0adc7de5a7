#!/usr/bin/env bash
# The start window and the script under Wine, with the x86_64 module
# (build/bin/ostrel64.sfx) made into installers by zop: the window with its
# default text and with a script's Text, Cancel before OK, an extraction with
# progress and the file line, a damaged entry with the highlighted log line
# and the summary box, the silent modes, Path with SavePath, Setup and
# Presetup with SetupCode, the environment a setup program sees, TempMode,
# Delete and shortcuts. A screenshot of each state is saved under
# build/artifacts/startwindow/.
#
# Wine has no HTML engine here: besides the bench's overrides, ieframe (the
# browser control "Shell.Explorer") is disabled too, so the text panel takes
# its plain-text path and shows the text in the dialog's own control, where
# the driver can read it. winemenubuilder is disabled so that shortcuts stay
# inside the prefix.
#
# Needs build/bin/{sfxdriver64,exitwith64,envchild64,combolist64}.exe,
# build/bin/ostrel64.sfx and the native build/bin/zop.
# Ends with "N passed, M failed"; non-zero when a check failed.
set -u
source "$(dirname "$0")/bench.sh"

ZOP=${ZOP:-$BENCH_ROOT/build/bin/zop}
MODULE=$BENCH_BIN/ostrel64.sfx
for tool in sfxdriver64.exe exitwith64.exe envchild64.exe combolist64.exe ostrel64.sfx; do
  [[ -f $BENCH_BIN/$tool ]] || bench_fail "$BENCH_BIN/$tool is missing (run ./build.sh)"
done
[[ -x $ZOP ]] || bench_fail "$ZOP is missing (run ./build.sh)"
bench_init
export WINEDLLOVERRIDES="mscoree,mshtml,ieframe,winemenubuilder.exe="

ARTIFACTS=$BENCH_ROOT/build/artifacts/startwindow
mkdir -p "$ARTIFACTS"
WORK=$BENCH_TMP/startwindow
mkdir -p "$WORK"
BIN=$(wine_path "$BENCH_BIN")
CASE=0

# ============================================================================
# Helpers
# ============================================================================

# new_case <name>: a fresh folder $C with src/ (the files to pack) and dest/.
new_case() {
  CASE=$((CASE + 1))
  C=$WORK/$CASE-$1
  mkdir -p "$C/src" "$C/dest"
  DEST_W=$(wine_path "$C/dest")
}

# installer [script text]: packs everything in $C/src (names relative to it)
# with the script as the archive comment into $C/setup.exe.
installer() {
  local comment=()
  if [[ $# -gt 0 ]]; then
    printf '%s' "$1" >"$C/script.txt"
    comment=(--script "$C/script.txt")
  fi
  (cd "$C/src" && "$ZOP" create --level 0 "${comment[@]}" --sfx "$MODULE" "$C/setup.exe" $(ls -A)) \
    >"$C/zop.log" 2>&1 || bench_fail "zop create failed: $(cat "$C/zop.log")"
  SETUP_W=$(wine_path "$C/setup.exe")
}

# drive <steps...>: runs the driver; OUT and STATUS.
drive() {
  STATUS=0
  OUT=$(wine_run_driver "$@") || STATUS=$?
}

# Background run with a screenshot at each "echo <name>" step: the steps
# pause after it with "wait-file"; shots <name>... takes them in order. The
# screen is taken until it has settled (the window is drawn) or, when a
# function shot_shows_<name> exists, until that says the picture shows
# what the test looks for.
drive_with_shots() { # <shot names...> -- <steps...>
  local names=()
  while [[ $1 != -- ]]; do names+=("$1"); shift; done
  shift
  wine_driver_start "$@"
  local name check
  for name in "${names[@]}"; do
    if bench_wait_output "echo=$name" 90; then
      check=$(declare -F "shot_shows_$name")
      wine_settled_screenshot "$C/$name-full.png" $check ||
        echo "(the screenshot $name did not settle within its limit)"
      convert "$C/$name-full.png" -trim +repage "$ARTIFACTS/$name.png" 2>/dev/null
    else
      bench_failed "shown for the screenshot $name" "$(cat "$BENCH_TMP/driver.out")"
    fi
    touch "$C/$name.flag"
  done
  STATUS=0
  wine_driver_finish || STATUS=$?
  OUT=$(cat "$BENCH_TMP/driver.out")
}
# The steps that pause for shot <name>.
pause_for() { echo "echo $1 ; wait-file $(wine_path "$C/$1.flag") 120000 ;"; }

contains() { # <name> <part> <text>
  if [[ $3 == *"$2"* ]]; then bench_pass "$1"; else bench_failed "$1" "missing: $2" "in: $3"; fi
}
lacks() { # <name> <part> <text>
  if [[ $3 != *"$2"* ]]; then bench_pass "$1"; else bench_failed "$1" "unexpected: $2" "in: $3"; fi
}
file_is() { # <name> <file> <content>
  bench_check "$1" "$3" "$(cat "$2" 2>/dev/null || echo '<missing>')"
}
# The value of a "control=<id> ..." line of list-controls: the field given.
control_field() { # <id> <field> <output>
  sed -n "s/^control=$1 .*$2=\([^ ]*\).*/\1/p" <<<"$3" | head -1
}
control_text() { # <id> <output>
  sed -n "s/^control=$1 .* text=//p" <<<"$2" | head -1
}
# Pixels of a colour (±8 %) in a picture.
colour_pixels() { # <png> <colour>
  convert "$1" -fuzz 8% -fill white -opaque "$2" -fill black +opaque white -format '%[fx:mean*w*h]' info: \
    2>/dev/null | cut -d. -f1
}

# ============================================================================
# The start window: default text, captions, Cancel before OK
# ============================================================================

new_case default
echo "first file" >"$C/src/a.txt"
mkdir "$C/src/sub" && echo "second file" >"$C/src/sub/b.txt"
installer
drive_with_shots startwindow-default -- cwd "$DEST_W" \; run "$SETUP_W" \; find-dialog "#STARTDLG" 60000 \
  \; title \; list-controls \; $(pause_for startwindow-default) press IDCANCEL \; wait 60000
bench_check "default: driver status" 0 "$STATUS"
bench_check_line "default: title" "title=Ostrel 自解压文件" "$OUT"
bench_check "default: destination is the current folder" "$(wine_path "$C/dest" | sed 's/\\/\\\\/g')" \
  "$(control_text 102 "$OUT")"
for pair in "101|目标文件夹(&D)" "103|浏览(&W)..." "107|解压进度" "1|解压" "2|取消"; do
  bench_check "default: caption of ${pair%%|*}" "${pair#*|}" "$(control_text "${pair%%|*}" "$OUT")"
done
bench_check "default: separator hidden" 0 "$(control_field 105 visible "$OUT")"
bench_check "default: text control shown (plain text)" 1 "$(control_field 104 visible "$OUT")"
intro=$(control_text 104 "$OUT")
contains "default: introduction, extract item" "按下 解压 按钮开始解压。" "$intro"
contains "default: introduction, browse item" "使用 浏览 按钮从目录树中选择目标文件夹。" "$intro"
contains "default: introduction, list items apart" '\r\n\r\n 使用' "$intro"
lacks "default: no tags left" "<" "$intro"
bench_check "cancel before OK: exit code 255" 255 "$(bench_value exitcode "$OUT")"
bench_check "cancel before OK: nothing extracted" "" "$(ls -A "$C/dest")"

# ============================================================================
# A script's Text and Title; OK extracts
# ============================================================================

new_case script
echo "first file" >"$C/src/a.txt"
mkdir "$C/src/sub" && echo "second file" >"$C/src/sub/b.txt"
installer $'; the script of the start window test\r\nTitle=Ostrel 测试安装\r\nSetup=<>\r\nText\r\n{\r\n<h3>欢迎</h3>\r\n<p>This installs <b>two files</b>.</p>\r\n}\r\nText=Version 1.0\r\n'
drive_with_shots startwindow-script -- cwd "$DEST_W" \; run "$SETUP_W" \; find-dialog "#STARTDLG" 60000 \
  \; title \; list-controls \; $(pause_for startwindow-script) press IDOK \; wait 60000
bench_check "script: driver status" 0 "$STATUS"
bench_check_line "script: Title" "title=Ostrel 测试安装" "$OUT"
bench_check "script: Text as plain text" '欢迎 This installs two files.\r\n\r\n \r\nVersion 1.0' \
  "$(control_text 104 "$OUT")"
bench_check "script: installer caption (Setup=<>)" "安装" "$(control_text 1 "$OUT")"
bench_check "script: installer progress label" "安装进度" "$(control_text 107 "$OUT")"
bench_check "script: OK extracts, exit code 0" 0 "$(bench_value exitcode "$OUT")"
file_is "script: a.txt extracted" "$C/dest/a.txt" "first file"
file_is "script: sub/b.txt extracted" "$C/dest/sub/b.txt" "second file"

# ============================================================================
# The English message table (zop --language en): captions and the built-in
# introduction in English
# ============================================================================

new_case english
echo "first file" >"$C/src/a.txt"
(cd "$C/src" && "$ZOP" create --level 0 --language en --sfx "$MODULE" "$C/setup.exe" a.txt) \
  >"$C/zop.log" 2>&1 || bench_fail "zop create --language en failed: $(cat "$C/zop.log")"
SETUP_W=$(wine_path "$C/setup.exe")
drive_with_shots startwindow-english -- cwd "$DEST_W" \; run "$SETUP_W" \; find-dialog "#STARTDLG" 60000 \
  \; title \; list-controls \; $(pause_for startwindow-english) press IDOK \; wait 60000
bench_check_line "English: title" "title=Ostrel self-extracting archive" "$OUT"
for pair in "101|&Destination folder" "103|Bro&wse..." "1|Extract" "2|Cancel"; do
  bench_check "English: caption of ${pair%%|*}" "${pair#*|}" "$(control_text "${pair%%|*}" "$OUT")"
done
contains "English: introduction" "Press the Extract button to start extraction." "$(control_text 104 "$OUT")"
bench_check "English: Extract extracts, exit code 0" 0 "$(bench_value exitcode "$OUT")"
file_is "English: a.txt extracted" "$C/dest/a.txt" "first file"

# ============================================================================
# Extraction in progress: -s2 starts by itself, destination fixed. The
# installer is frozen while its controls are read, so a fast machine cannot
# finish the extraction in between.
# ============================================================================

new_case progress
for i in $(seq -w 1 12); do head -c 10000000 /dev/urandom >"$C/src/part$i.bin"; done
installer
drive_with_shots extracting -- cwd "$DEST_W" \; run "$SETUP_W" -s2 \; find-dialog "#STARTDLG" 60000 \
  \; wait-text 101 正在解压 \; text 104 \; suspend \; $(pause_for extracting) state 102 \; state 103 \
  \; state 1 \; state 105 \; resume \; wait 120000
bench_check "-s2: driver status (no button pressed)" 0 "$STATUS"
contains "-s2: file line" "text.101=正在解压 part" "$OUT"
bench_check_line "-s2: destination hidden and disabled" "state.102=hidden,disabled" "$OUT"
bench_check_line "-s2: browse hidden" "state.103=hidden,enabled" "$OUT"
bench_check_line "-s2: OK disabled while extracting" "state.1=visible,disabled" "$OUT"
bench_check_line "-s2: separator shown while extracting" "state.105=visible,enabled" "$OUT"
contains "-s2: start line in the log" "text.104=正解压文件到 $(wine_path "$C/dest" | sed 's/\\/\\\\/g') 文件夹" "$OUT"
bench_check "-s2: exit code 0" 0 "$(bench_value exitcode "$OUT")"
bench_check "-s2: every file extracted" 12 "$(ls "$C/dest" | wc -l)"
cmp -s "$C/src/part07.bin" "$C/dest/part07.bin" && bench_pass "-s2: content intact" ||
  bench_failed "-s2: content intact"

# ============================================================================
# A damaged entry: highlighted log line, summary box, "关闭"
# ============================================================================

new_case damaged
printf 'good content\n' >"$C/src/good.txt"
printf 'DAMAGED-ENTRY-CONTENT-0123456789\n' >"$C/src/bad.txt"
installer
damage_installer() { # flips one byte of bad.txt's stored data
  python3 - "$C/setup.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'DAMAGED-ENTRY-CONTENT')
assert at > 0
data[at + 3] ^= 0x20
open(sys.argv[1], 'wb').write(data)
PY
}
damage_installer
# The summary: the log's error line is drawn dark red.
shot_shows_error-summary() { [[ $(colour_pixels "$1" "rgb(160,0,0)") -gt 30 ]]; }
drive_with_shots error-box error-summary -- cwd "$DEST_W" \; run "$SETUP_W" \; find-dialog "#STARTDLG" 60000 \
  \; press IDOK \; find-dialog "#MSGBOX" 60000 \; $(pause_for error-box) answer-box IDOK \
  \; find-dialog "#STARTDLG" \; text 104 \; text 1 \; state 1 \; $(pause_for error-summary) press IDOK \; wait 60000
bench_check "damaged: driver status" 0 "$STATUS"
bench_check_line "damaged: summary caption" "box-title=错误" "$OUT"
bench_check_line "damaged: summary text (damaged data)" \
  'box-text=某些安装文件被破坏。\n请下载一个最新版本或重试安装程序' "$OUT"
log=$(bench_value text.104 "$OUT")
contains "damaged: start line" "正解压文件到" "$log"
contains "damaged: CRC error line" "bad.txt CRC 失败。" "$log"
bench_check_line "damaged: OK now reads 关闭" "text.1=关闭" "$OUT"
bench_check_line "damaged: 关闭 enabled" "state.1=visible,enabled" "$OUT"
bench_check "damaged: exit code 3" 3 "$(bench_value exitcode "$OUT")"
file_is "damaged: the good file is there" "$C/dest/good.txt" "good content"
red=$(colour_pixels "$ARTIFACTS/error-summary.png" "rgb(160,0,0)")
[[ ${red:-0} -gt 30 ]] && bench_pass "damaged: error line drawn dark red ($red pixels)" ||
  bench_failed "damaged: error line drawn dark red" "${red:-none} pixels of rgb(160,0,0)"

# -s1 with errors: the box first, then the window with the log and 关闭.
rm -rf "$C/dest" && mkdir "$C/dest"
drive cwd "$DEST_W" \; run "$SETUP_W" -s1 \; answer-box IDOK 60000 \; find-dialog "#STARTDLG" \
  \; text 1 \; text 104 \; press IDOK \; wait 60000
bench_check "-s1 damaged: driver status" 0 "$STATUS"
contains "-s1 damaged: summary box first" "box-text=某些安装文件被破坏" "$OUT"
bench_check_line "-s1 damaged: window shown with 关闭" "text.1=关闭" "$OUT"
contains "-s1 damaged: log" "bad.txt CRC 失败。" "$(bench_value text.104 "$OUT")"
bench_check "-s1 damaged: exit code 3" 3 "$(bench_value exitcode "$OUT")"

# ============================================================================
# The license before the start window's work: declined, or accepted in -s2
# ============================================================================

new_case license
echo "licensed" >"$C/src/l.txt"
installer $'License=使用许可\r\n{\r\nTerms of use.\r\n}\r\n'
drive cwd "$DEST_W" \; run "$SETUP_W" \; find-dialog "#LICENSEDLG" 60000 \; title \; press IDCANCEL \; wait 60000
bench_check_line "license: its title" "title=使用许可" "$OUT"
bench_check "license declined: exit code 255" 255 "$(bench_value exitcode "$OUT")"
bench_check "license declined: nothing extracted" "" "$(ls -A "$C/dest")"
drive cwd "$DEST_W" \; run "$SETUP_W" -s2 \; find-dialog "#LICENSEDLG" 60000 \; press IDOK \; wait 60000
bench_check "license accepted in -s2: extraction starts by itself" 0 "$(bench_value exitcode "$OUT")"
file_is "license accepted in -s2: extracted" "$C/dest/l.txt" "licensed"

# ============================================================================
# -s and -s1: the window is never shown
# ============================================================================

for switch in -s -s1 /S; do
  new_case "silent$switch"
  echo "silent" >"$C/src/s.txt"
  installer
  # The driver looks for a visible start window every 50 ms until the
  # program has ended. (A helper process of Wine's that outlives the program
  # in its process tree can make the look-up end by time instead; that too
  # means no window was shown.)
  drive cwd "$DEST_W" \; run "$SETUP_W" "$switch" \; find-dialog "#STARTDLG" 60000 \; list-controls \; list-windows
  error=$(bench_value error "$OUT")
  if [[ $error == *"the program ended with exit code 0"* || $error == *"not found within 60000 ms"* ]]; then
    bench_pass "$switch: no visible window during the whole run"
  else
    bench_failed "$switch: no visible window during the whole run" "$OUT"
  fi
  file_is "$switch: extracted" "$C/dest/s.txt" "silent"
done

# ============================================================================
# Path and SavePath: registry value, destination and list on the next run
# ============================================================================

new_case savepath
echo "saved" >"$C/src/p.txt"
installer $'SavePath\r\nPath=OstrelSaveTest\r\n'
mkdir -p "$C/chosen dir"
CHOSEN_W=$(wine_path "$C/chosen dir")
drive run "$SETUP_W" \; find-dialog "#STARTDLG" 60000 \; text 102 \; set-text 102 "$CHOSEN_W" \; press IDOK \; wait 60000
bench_check_line "Path: under the Program Files folder" 'text.102=C:\\Program Files\\OstrelSaveTest' "$OUT"
bench_check "Path: exit code 0" 0 "$(bench_value exitcode "$OUT")"
file_is "Path: extracted into the chosen folder" "$C/chosen dir/p.txt" "saved"
reg=$(wine_run reg query 'HKCU\Software\Ostrel SFX' | tr -d '\r')
bench_check "SavePath: registry value" "$CHOSEN_W" \
  "$(awk '$1 == "C%%Program" { sub(/^.*REG_SZ[ \t]+/, ""); print }' <<<"$reg")"
contains "SavePath: value name" 'C%%Program Files%OstrelSaveTest' "$reg"
# Next run: the saved folder is the destination, and both are in the list.
wine_driver_start run "$SETUP_W" \; find-dialog "#STARTDLG" 60000 \; text 102 \; echo listed \
  \; wait-file "$(wine_path "$C/listed.flag")" 60000 \; press IDCANCEL \; wait 60000
if bench_wait_output "echo=listed" 90; then
  wine_settled_screenshot "$C/savepath-full.png"
  convert "$C/savepath-full.png" -trim +repage "$ARTIFACTS/savepath-next-run.png" 2>/dev/null
  wine_run "$BENCH_BIN/combolist64.exe" "$(wine_path "$C/list.txt")" "Ostrel 自解压文件" 102
fi
touch "$C/listed.flag"
STATUS=0
wine_driver_finish || STATUS=$?
OUT=$(cat "$BENCH_TMP/driver.out")
bench_check "SavePath next run: destination is the saved folder" "$CHOSEN_W" \
  "$(bench_value text.102 "$OUT" | sed 's/\\\\/\\/g')"
bench_check "SavePath next run: drop-down list" \
  "$(printf 'count=2\nitem=C:\\Program Files\\OstrelSaveTest\nitem=%s' "$CHOSEN_W")" "$(cat "$C/list.txt" 2>/dev/null)"
bench_check "SavePath next run: cancelled" 255 "$(bench_value exitcode "$OUT")"

# ============================================================================
# Setup, SetupCode, Presetup and the environment of setup programs
# ============================================================================

new_case setupcode
cp "$BENCH_BIN/exitwith64.exe" "$C/src/"
installer $'Setup=exitwith64.exe 3\r\nSetupCode\r\n'
drive cwd "$DEST_W" \; run "$SETUP_W" -s \; wait 60000
bench_check "SetupCode: setup returning 3 gives 1003" 1003 "$(bench_value exitcode "$OUT")"

new_case presetup
cp "$BENCH_BIN/envchild64.exe" "$C/src/"
echo "payload" >"$C/src/payload.txt"
REPORT_W=$(wine_path "$C/env.txt")
installer "Presetup=\"$BIN\\exitwith64.exe\" 0 6000"$'\r\n'"Setup=envchild64.exe \"$REPORT_W\" 7 sfxcmd sfxname"$'\r\nSetupCode\r\n'
wine_driver_start cwd "$DEST_W" \; run "$SETUP_W" \; find-dialog "#STARTDLG" 60000 \; press IDOK \; echo pressed \
  \; wait-file "$(wine_path "$C/presetup.flag")" 60000 \; list-windows \; wait 90000
before=unknown
if bench_wait_output "echo=pressed" 90; then
  for ((i = 0; i < 300; i++)); do
    [[ $(bench_wine_processes exitwith64.exe) -gt 0 ]] && { before=$(ls -A "$C/dest" | xargs); break; }
    sleep 0.1
  done
fi
touch "$C/presetup.flag"
STATUS=0
wine_driver_finish || STATUS=$?
OUT=$(cat "$BENCH_TMP/driver.out")
bench_check "Presetup: runs before extraction (destination still empty)" "" "$before"
contains "Presetup: start window hidden while it runs" "visible=0 title=Ostrel 自解压文件" "$OUT"
bench_check "Presetup+Setup: SetupCode exit code 1007" 1007 "$(bench_value exitcode "$OUT")"
file_is "Presetup: extraction done afterwards" "$C/dest/payload.txt" "payload"
if [[ -f $C/env.txt ]]; then
  env=$(cat "$C/env.txt")
  bench_check "setup program: sfxcmd is the installer's command line" "$(sed 's/\\/\\\\/g' <<<"$SETUP_W")" \
    "$(bench_value sfxcmd "$env")"
  bench_check "setup program: sfxname is the installer's path" "$(sed 's/\\/\\\\/g' <<<"$SETUP_W")" \
    "$(bench_value sfxname "$env")"
  bench_check "setup program: runs in the destination" "$(sed 's/\\/\\\\/g' <<<"$DEST_W")" "$(bench_value @cwd "$env")"
  contains "setup program: its parameters" "\"$REPORT_W\" 7 sfxcmd sfxname" "$(bench_value @cmdline "$env" | sed 's/\\\\/\\/g')"
else
  bench_failed "setup program wrote its report" "$OUT"
fi

# -sp gives parameters to a Setup that has none.
new_case setupparams
cp "$BENCH_BIN/envchild64.exe" "$C/src/"
installer $'Setup=envchild64.exe\r\nSetupCode\r\n'
# (a steps file: "start" takes the rest of its line verbatim as the command
# line; in the module's tokens "" inside quotes is one literal quote)
cat >"$C/steps.txt" <<EOS
cwd $DEST_W
start $SETUP_W setup.exe -s "-sp""$(wine_path "$C/sp.txt")"" 9"
wait 60000
EOS
drive -f "$(wine_path "$C/steps.txt")"
bench_check "-sp: parameters for the setup program" 1009 "$(bench_value exitcode "$OUT")"
[[ -f $C/sp.txt ]] && bench_pass "-sp: report written" || bench_failed "-sp: report written" "$OUT"

# ============================================================================
# TempMode
# ============================================================================

TEMP_W=$(wine_run cmd /c echo %TEMP% | tr -d '\r')
TEMP_U=$(wine_run winepath -u "$TEMP_W" | tr -d '\r')
[[ -d $TEMP_U ]] || bench_fail "the prefix's temporary folder $TEMP_W ($TEMP_U) was not found"
rm -rf "$TEMP_U"/ZopSFX*
mkdir "$TEMP_U/ZopSFX0"

new_case tempmode
cp "$BENCH_BIN/envchild64.exe" "$C/src/"
echo "temporary" >"$C/src/t.txt"
report=$(wine_path "$C/env.txt")
installer "TempMode"$'\r\n'"Setup=envchild64.exe \"$report\" 0 TEMP"$'\r\n'
drive run "$SETUP_W" \; wait 60000
bench_check "TempMode: starts by itself, exit code 0" 0 "$(bench_value exitcode "$OUT")"
env=$(cat "$C/env.txt" 2>/dev/null)
bench_check "TempMode: setup ran in %TEMP%\\ZopSFX1" "$(sed 's/\\/\\\\/g' <<<"$TEMP_W\\ZopSFX1")" "$(bench_value @cwd "$env")"
[[ ! -e $TEMP_U/ZopSFX1 ]] && bench_pass "TempMode: folder removed after the setup program ended" ||
  bench_failed "TempMode: folder removed" "$(ls -R "$TEMP_U/ZopSFX1")"
[[ -d $TEMP_U/ZopSFX0 ]] && bench_pass "TempMode: an older folder is left alone" ||
  bench_failed "TempMode: an older folder is left alone"

new_case tempmode-question
echo "temporary" >"$C/src/t.txt"
installer $'TempMode=解压到临时文件夹?\\n然后运行@临时模式\r\n'
drive_with_shots tempmode-question -- run "$SETUP_W" \; find-dialog "#MSGBOX" 60000 \; $(pause_for tempmode-question) \
  answer-box IDNO \; wait 60000
bench_check_line "TempMode question: title" "box-title=临时模式" "$OUT"
bench_check_line "TempMode question: two lines" 'box-text=解压到临时文件夹?\n然后运行' "$OUT"
bench_check "TempMode question: No cancels, exit code 255" 255 "$(bench_value exitcode "$OUT")"
bench_check "TempMode question: nothing created" "ZopSFX0" "$(ls "$TEMP_U" | grep ZopSFX | xargs)"

# ============================================================================
# Delete
# ============================================================================

new_case delete
echo "new" >"$C/src/new.txt"
installer $'Delete=*.tmp\r\nDelete=cache\r\nDelete=%OSTREL_DELETE_NAME%\r\n'
touch "$C/dest/old1.tmp" "$C/dest/old2.tmp" "$C/dest/keep.txt" "$C/dest/byvar.dat"
mkdir -p "$C/dest/cache/deeper" && touch "$C/dest/cache/deeper/x.bin"
drive env OSTREL_DELETE_NAME byvar.dat \; cwd "$DEST_W" \; run "$SETUP_W" -s \; wait 60000
bench_check "Delete: exit code 0" 0 "$(bench_value exitcode "$OUT")"
bench_check "Delete: masks, folders and expanded names removed, the rest kept" "keep.txt new.txt" \
  "$(ls -A "$C/dest" | xargs)"

# ============================================================================
# Shortcuts
# ============================================================================

new_case shortcut
cp "$BENCH_BIN/exitwith64.exe" "$C/src/app.exe"
cp "$BENCH_ROOT/resources/ostrel.ico" "$C/src/app.ico"
installer $'Shortcut=P,app.exe,Ostrel Test,程序快捷方式,,app.ico\r\nShortcut=t,app.exe -x,,,\r\nShortcut=D,"app.exe" --flag,,桌面快捷方式,Desk Link\r\n'
touch "$C/marker"
drive cwd "$DEST_W" \; run "$SETUP_W" -s \; wait 60000
bench_check "Shortcut: exit code 0" 0 "$(bench_value exitcode "$OUT")"
# (Wine links the user's Desktop, Documents, ... to one folder outside the
# prefix, the home folder: the same link shows under several names there)
links=$(find -L "$WINEPREFIX/drive_c/users" -name '*.lnk' -newer "$C/marker" | sort)
real_links=$(while read -r f; do [[ -n $f ]] && realpath -- "$f"; done <<<"$links" | sort -u)
read_link() { # prints key=value lines of a .lnk file
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
flags = struct.unpack_from('<I', data, 0x14)[0]
pos = 0x4C
if flags & 0x1:
    pos += 2 + struct.unpack_from('<H', data, pos)[0]
target = ''
if flags & 0x2:
    size, header = struct.unpack_from('<II', data, pos)
    info_flags, _vol, base, _net, suffix = struct.unpack_from('<IIIII', data, pos + 8)
    if header >= 0x24:
        ubase = struct.unpack_from('<I', data, pos + 28)[0]
        end = data.index(b'\0\0', pos + ubase)
        end += (end - pos - ubase) % 2
        target = data[pos + ubase:end].decode('utf-16-le').rstrip('\0')
    elif info_flags & 1:
        target = data[pos + base:data.index(b'\0', pos + base)].decode('latin-1')
    pos += size
print('target=' + target.replace('\0', ''))
for bit, name in ((0x4, 'description'), (0x8, 'relative'), (0x10, 'workdir'), (0x20, 'arguments'), (0x40, 'icon')):
    if flags & bit:
        n = struct.unpack_from('<H', data, pos)[0]
        pos += 2
        if flags & 0x80:
            text = data[pos:pos + 2 * n].decode('utf-16-le'); pos += 2 * n
        else:
            text = data[pos:pos + n].decode('latin-1'); pos += n
        print(name + '=' + text.replace('\0', ''))
PY
}
check_link() { # <name> <path suffix> <expected lines...>
  local name=$1 suffix=$2 file
  shift 2
  file=$(grep -iF -- "$suffix" <<<"$links" | head -1)
  if [[ -z $file ]]; then
    bench_failed "$name: link $suffix created" "links: $links"
    return
  fi
  bench_pass "$name: link $suffix created"
  local info line
  info=$(read_link "$file")
  for line in "$@"; do bench_check_line "$name: $line" "$line" "$info"; done
}
check_link "Shortcut P" "/Programs/Ostrel Test/app.exe.lnk" "target=$DEST_W\\app.exe" "workdir=$DEST_W" \
  "description=程序快捷方式" "icon=$DEST_W\\app.ico"
check_link "Shortcut T" "/Startup/app.exe -x.lnk" "target=$DEST_W\\app.exe" "arguments=-x" "workdir=$DEST_W"
check_link "Shortcut D" "/Desktop/Desk Link.lnk" "target=$DEST_W\\app.exe" "arguments=--flag" \
  "description=桌面快捷方式" "workdir=$DEST_W"
bench_check "Shortcut: three links" 3 "$(grep -c . <<<"$real_links")"
# The desktop link may have landed outside the prefix: remove what this test made.
while read -r f; do [[ -n $f ]] && rm -f -- "$f"; done <<<"$real_links"

bench_summary
