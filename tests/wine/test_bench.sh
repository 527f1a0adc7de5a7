#!/usr/bin/env bash
# Tests of the Wine bench itself and of the Windows-side test driver, with
# the small helper programs of tests/wintools (dlgprobe, exitwith, envchild)
# instead of the module: full 32-bit exit codes, finding and driving a
# dialog and a message box, the driver's failure handling, the environment
# and command line a started program receives, and a screenshot.
# Needs build/bin/{sfxdriver64,dlgprobe64,exitwith64,envchild64}.exe.
# Ends with "N passed, M failed"; non-zero when a check failed.
set -u
source "$(dirname "$0")/bench.sh"

for tool in sfxdriver64 dlgprobe64 exitwith64 envchild64; do
  [[ -f $BENCH_BIN/$tool.exe ]] || bench_fail "$BENCH_BIN/$tool.exe is missing (run ./build.sh)"
done
bench_init

BIN=$(wine_path "$BENCH_BIN")
PROBE="$BIN\\dlgprobe64.exe"
EXITWITH="$BIN\\exitwith64.exe"
PROBE_DIALOG='#ids:100,101,102,103,1,2'

# Runs the driver; sets OUT and STATUS.
drive() {
  STATUS=0
  OUT=$(wine_run_driver "$@") || STATUS=$?
}

# ============================================================================
# Exit codes: the driver sees all 32 bits, the Linux side only the low 8
# ============================================================================

exit_codes=(0 7 255 256 1003 2147483648 4294967295 -2)
expected_codes=(0 7 255 256 1003 2147483648 4294967295 4294967294)
steps=()
for code in "${exit_codes[@]}"; do steps+=(run "$EXITWITH" "$code" \; wait 120000 \;); done
drive "${steps[@]}"
bench_check "exit code table: driver status" 0 "$STATUS"
bench_check "exit code table: codes" "${expected_codes[*]}" "$(sed -n 's/^exitcode=//p' <<<"$OUT" | xargs)"

status=0
wine_run "$BENCH_BIN/exitwith64.exe" 1003 || status=$?
bench_check "wine64 alone cuts 1003 to 8 bits" 235 "$status"

# The module is a PE file with the extension .sfx.
cp "$BENCH_BIN/exitwith64.exe" "$BENCH_TMP/probe.sfx"
drive run "$(wine_path "$BENCH_TMP/probe.sfx")" 1003 \; wait 120000
bench_check_line "a .sfx file runs" "exitcode=1003" "$OUT"

# ============================================================================
# A dialog and its message box, from a script file, with a screenshot
# ============================================================================

flag=$BENCH_TMP/shot.flag
script=$BENCH_TMP/probe.txt
cat >"$script" <<EOF
# dlgprobe: fill the dialog, decline the box once, then accept it
run "$PROBE"
find-dialog "dlgprobe 探针"
list-controls
text 100
echo shown
wait-file "$(wine_path "$flag")" 30000
set-text 101 值 = 42
type 101 !
press 102
wait-state 102 visible,enabled,checked
press IDOK
answer-box IDCANCEL
title
text 101
press IDOK
answer-box IDOK
wait 120000
EOF
wine_driver_start -f "$(wine_path "$script")"
# The screen is black but for the dialog, which is light and has text (once
# it is drawn: the screen is taken until it shows so, within a limit).
shows_dialog() {
  read -r colours lit < <(identify -format '%k %[fx:mean>0.02]\n' "$1" 2>/dev/null || echo "0 0")
  [[ $colours -ge 4 && $lit == 1 ]]
}
if bench_wait_output "echo=shown" 60; then
  shot=$BENCH_TMP/dlgprobe.png
  if wine_settled_screenshot "$shot" shows_dialog; then bench_pass "screenshot shows the dialog ($colours colours)"
  else bench_failed "screenshot shows the dialog" "$colours colours, lit=$lit in $shot"; fi
else
  bench_failed "dialog shown before the screenshot" "$(cat "$BENCH_TMP/driver.out")"
fi
touch "$flag"
STATUS=0
wine_driver_finish || STATUS=$?
OUT=$(cat "$BENCH_TMP/driver.out")

bench_check "dialog run: driver status" 0 "$STATUS"
bench_check "dialog run: no error" "" "$(bench_value error "$OUT")"
for line in \
  "found=dlgprobe 探针" \
  "title=dlgprobe 探针" \
  "control=100 class=Static visible=1 enabled=1 text=中文标签：自解压" \
  "control=101 class=Edit visible=1 enabled=1 text=initial" \
  "control=103 class=Button visible=1 enabled=0 text=禁用" \
  "text.100=中文标签：自解压" \
  "state.102=visible,enabled,checked" \
  "box-title=dlgprobe 消息" \
  'box-text=输入：值 = 42!\n已选中' \
  "text.101=值 = 42!" \
  "exitcode=1003"; do
  bench_check_line "dialog run: $line" "$line" "$OUT"
done
bench_check "dialog run: two message boxes answered" 2 "$(grep -c '^box-text=' <<<"$OUT")"
# The button captions are Wine's own (language-dependent): two different,
# non-empty ones for Cancel and OK.
mapfile -t buttons < <(sed -n 's/^box-button=//p' <<<"$OUT")
if [[ ${#buttons[@]} -eq 2 && -n ${buttons[0]} && -n ${buttons[1]} && ${buttons[0]} != "${buttons[1]}" ]]; then
  bench_pass "dialog run: captions of the pressed buttons (${buttons[*]})"
else
  bench_failed "dialog run: captions of the pressed buttons" "got: ${buttons[*]:-none}"
fi

# The dialog is found by its controls as well, and closing it cancels.
drive run "$PROBE" \; find-dialog "$PROBE_DIALOG" \; close \; wait-gone 60000 \; wait 60000
bench_check "close: driver status" 0 "$STATUS"
bench_check "close: exit code of Cancel" 2 "$(bench_value exitcode "$OUT")"
bench_check_line "close: dialog gone" "gone=1" "$OUT"

# ============================================================================
# Failures end the driver with status 1 (2 for a bad script) and kill the
# program under test
# ============================================================================

# name | expected status | expected part of the error line | another
# expected line | steps (";"-separated). Every case must end at once, not
# by the 600 s limits some of them give: those are beyond the time the
# bench gives the driver (BENCH_DRIVER_TIMEOUT, 300 s), so a driver that
# waited for one would be cut off and end with status 124.
failure_cases=(
  "disabled button|1|control 103 is disabled||run $PROBE ; find-dialog $PROBE_DIALOG ; press 103"
  "window not found|1|not found within 1500 ms|title=dlgprobe 探针|run $PROBE ; find-dialog $PROBE_DIALOG ; find-dialog nosuchwindow 1500"
  "program ends first|1|the program ended with exit code 7||run $EXITWITH 7 ; find-dialog nosuchwindow 600000"
  "wait time-out|1|did not end within 1000 ms|timeout|run $EXITWITH 0 600000 ; wait 1000"
  "no message box|1|no message box||run $PROBE ; answer-box IDOK 1000"
  "unknown dialog name|1|unknown dialog name #NOSUCHDLG||run $PROBE ; find-dialog #NOSUCHDLG"
  "unknown command|2|unknown command frobnicate||run $PROBE ; frobnicate"
  "missing argument|2|usage: press <id>||run $PROBE ; press"
)
for case in "${failure_cases[@]}"; do
  IFS='|' read -r name want_status want_error want_line steps <<<"$case"
  read -r -a words <<<"$steps"
  BENCH_DRIVER_TIMEOUT=300 drive "${words[@]}"
  bench_check "$name: driver status" "$want_status" "$STATUS"
  error=$(bench_value error "$OUT")
  [[ $error == *"$want_error"* ]] && bench_pass "$name: error line" ||
    bench_failed "$name: error line" "expected part: $want_error" "output: $OUT"
  # (a window that was not found is listed among the program's windows)
  if [[ -n $want_line ]]; then
    grep -qF -- "$want_line" <<<"$OUT" && bench_pass "$name: $want_line" ||
      bench_failed "$name: $want_line" "output: $OUT"
  fi
  [[ $STATUS != 124 ]] && bench_pass "$name: ended at once, not by a limit" ||
    bench_failed "$name: ended at once, not by a limit" "the driver was cut off after 300 s"
  bench_check "$name: nothing left running" 0 "$(bench_wait_processes_gone 60 dlgprobe64.exe exitwith64.exe)"
done

# A program still running after the last step is reported and ended.
drive run "$PROBE" \; find-dialog "$PROBE_DIALOG"
bench_check "left running: driver status" 0 "$STATUS"
[[ -n $(bench_value left-running "$OUT") ]] && bench_pass "left running: reported" ||
  bench_failed "left running: reported" "$OUT"
bench_check "left running: ended" 0 "$(bench_wait_processes_gone 60 dlgprobe64.exe)"

# ============================================================================
# What a started program receives: environment, command line, folder
# ============================================================================

report=$BENCH_TMP/env.txt
report_w=$(wine_path "$report")
workdir=$BENCH_TMP/work\ dir
mkdir -p "$workdir"
commandline="envchild \"$report_w\" 42 sfxcmd sfxname OSTREL_REMOVED OSTREL_KEPT"
OSTREL_REMOVED=1 OSTREL_KEPT=kept drive \
  env sfxcmd a b 中文 \; env sfxname 'Z:\x\y.sfx' \; env OSTREL_REMOVED \; cwd "$(wine_path "$workdir")" \; \
  start "$BIN\\envchild64.exe" "$commandline" \; wait 120000
bench_check "envchild: exit code" 42 "$(bench_value exitcode "$OUT")"
if [[ -f $report ]]; then
  got=$(cat "$report")
  escape() { sed 's/\\/\\\\/g' <<<"$1"; }
  bench_check "envchild: command line verbatim" "$(escape "$commandline")" "$(bench_value @cmdline "$got")"
  bench_check "envchild: working folder" "$(escape "$(wine_path "$workdir")")" "$(bench_value @cwd "$got")"
  bench_check_line "envchild: sfxcmd" "sfxcmd=a b 中文" "$got"
  bench_check_line "envchild: sfxname" 'sfxname=Z:\\x\\y.sfx' "$got"
  bench_check_line "envchild: removed variable" "OSTREL_REMOVED" "$got"
  bench_check_line "envchild: inherited variable" "OSTREL_KEPT=kept" "$got"
else
  bench_failed "envchild wrote its report" "$OUT"
fi

bench_summary
