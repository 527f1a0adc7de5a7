#!/usr/bin/env bash
# The Wine test bench: a throw-away Windows environment for the tests that
# run the x86_64 module (build/bin/ostrel64.sfx) and its helpers under wine64.
#
# Use from a test script:
#   source "$(dirname "$0")/bench.sh"
#   bench_init                      # prefix + display, torn down at exit
#   out=$(wine_run_driver run "$(wine_path "$BENCH_BIN/dlgprobe64.exe")" \; wait 5000)
#   bench_check "exit code" 1003 "$(bench_value exitcode "$out")"
#   bench_summary                   # "N passed, M failed"; non-zero on failures
# Standalone check of the bench itself:
#   tests/wine/bench.sh selftest
#
# What bench_init sets up, once per run:
#   - a fresh WINEPREFIX in a new temporary folder (never ~/.wine), made by
#     "wineboot -i" with Mono and Gecko disabled (no install prompts);
#   - Xvfb on a display it picks itself (-displayfd), stopped at exit;
#   - a persistent wineserver for the prefix, so that each Wine program
#     starts quickly; killed at exit;
#   - registry: font substitutes so that "宋体", "SimSun", "NSimSun",
#     "MS Shell Dlg", "MS Shell Dlg 2" and "Tahoma" are drawn with
#     WenQuanYi Zen Hei; "ProgramFilesDir" = "C:\Program Files" as Windows
#     has it; no crash dialog from winedbg (it would block a test).
# A run's tests share that prefix: a script that sources this file while
# a bench is already active (BENCH_ACTIVE exported by an outer script)
# reuses it and leaves the tear-down to its owner.
#
# Environment knobs: BENCH_KEEP=1 keeps the temporary folder (its path is
# printed); BENCH_LOCALE (default C.UTF-8) is the locale Wine runs in;
# BENCH_DRIVER_TIMEOUT (default 300 s) bounds one driver run on the Linux
# side; BENCH_BIN (default build/bin) is where the programs are taken from.
#
# The bench never skips: without wine64, Xvfb or ImageMagick's import it
# stops with a message and a non-zero exit status.

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BENCH_BIN=${BENCH_BIN:-$BENCH_ROOT/build/bin}

# ============================================================================
# Failing and tools
# ============================================================================

bench_fail() {
  echo "bench: FATAL: $*" >&2
  exit 1
}

# bench_need_built <name>...: ends the test unless build/bin holds each one.
bench_need_built() {
  local name
  for name in "$@"; do
    [[ -f $BENCH_BIN/$name ]] || bench_fail "$BENCH_BIN/$name is missing (run ./build.sh)"
  done
}

# Finds the programs the bench needs; Debian's wine64 package keeps its
# loader under /usr/lib/wine without a link in the PATH.
bench_find_tools() {
  WINE64=${WINE64:-$(command -v wine64 || true)}
  [[ -n $WINE64 ]] || { [[ -x /usr/lib/wine/wine64 ]] && WINE64=/usr/lib/wine/wine64; }
  [[ -n $WINE64 && -x $WINE64 ]] ||
    bench_fail "wine64 not found (apt-get install -y wine64)"
  # The server beside the loader; Debian's wrapper in the PATH adds -p0.
  local candidate
  for candidate in "$(dirname "$WINE64")/wineserver64" "$(dirname "$WINE64")/wineserver" \
    "$(command -v wineserver || true)"; do
    [[ -n ${WINESERVER:-} ]] && break
    [[ -n $candidate && -x $candidate ]] && WINESERVER=$candidate
  done
  [[ -n $WINESERVER && -x $WINESERVER ]] || bench_fail "wineserver not found next to $WINE64"
  XVFB=$(command -v Xvfb || true)
  [[ -n $XVFB ]] || bench_fail "Xvfb not found (apt-get install -y xvfb)"
  command -v import >/dev/null || bench_fail "ImageMagick's import not found (apt-get install -y imagemagick)"
  export WINE64 WINESERVER
}

# ============================================================================
# Set-up and tear-down
# ============================================================================

bench_start_display() {
  local fdfile=$BENCH_TMP/display
  : >"$fdfile"
  "$XVFB" -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    9>"$fdfile" >"$BENCH_TMP/xvfb.log" 2>&1 &
  BENCH_XVFB_PID=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s $fdfile ]] && break
    kill -0 "$BENCH_XVFB_PID" 2>/dev/null || bench_fail "Xvfb did not start: $(tail -3 "$BENCH_TMP/xvfb.log")"
    sleep 0.1
  done
  [[ -s $fdfile ]] || bench_fail "Xvfb did not report a display within 10 s"
  export DISPLAY=":$(tr -d '[:space:]' <"$fdfile")"
}

# Writes the bench's registry settings as a .reg file (UTF-16 with BOM, the
# form regedit reads with non-ASCII names) and imports it.
bench_registry() {
  local reg=$BENCH_TMP/bench.reg face
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
    for face in "宋体" "SimSun" "NSimSun" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma"; do
      printf '"%s"="WenQuanYi Zen Hei"\r\n' "$face"
    done
    printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\r\n'
    printf '"ProgramFilesDir"="C:\\\\Program Files"\r\n'
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n'
    printf '"ShowCrashDialog"=dword:00000000\r\n'
  } | { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; } >"$reg"
  "$WINE64" regedit /S "$(wine_path "$reg")" >>"$BENCH_TMP/wine.log" 2>&1 ||
    bench_fail "regedit could not import $reg"
}

bench_init() {
  if [[ -n ${BENCH_ACTIVE:-} && -n ${WINEPREFIX:-} && -d $WINEPREFIX && -n ${BENCH_TMP:-} ]]; then
    bench_find_tools
    return 0
  fi
  bench_find_tools
  BENCH_TMP=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-wine.XXXXXX") || bench_fail "cannot create a temporary folder"
  BENCH_OWNER=$BASHPID
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM

  bench_start_display
  export WINEPREFIX=$BENCH_TMP/prefix WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER=$WINE64
  export LANG=${BENCH_LOCALE:-C.UTF-8} LC_ALL=${BENCH_LOCALE:-C.UTF-8}

  local started=$SECONDS
  mkdir -p "$WINEPREFIX"
  "$WINESERVER" -p || bench_fail "wineserver did not start"
  "$WINE64" wineboot -i >>"$BENCH_TMP/wine.log" 2>&1 ||
    bench_fail "wineboot failed: $(tail -5 "$BENCH_TMP/wine.log")"
  # (the registry files appear only when the persistent server saves them)
  [[ -d $WINEPREFIX/drive_c/windows/system32 ]] ||
    bench_fail "wineboot left no prefix in $WINEPREFIX"
  bench_registry
  BENCH_INIT_SECONDS=$((SECONDS - started))
  echo "bench: prefix $WINEPREFIX ready in ${BENCH_INIT_SECONDS} s, display $DISPLAY" >&2
  export BENCH_ACTIVE=1 BENCH_TMP BENCH_INIT_SECONDS BENCH_XVFB_PID
}

bench_cleanup() {
  [[ -n ${BENCH_OWNER:-} && $BENCH_OWNER == "$BASHPID" ]] || return 0
  BENCH_OWNER=
  [[ -n ${WINEPREFIX:-} ]] && "$WINESERVER" -k >/dev/null 2>&1
  if [[ -n ${BENCH_XVFB_PID:-} ]]; then
    kill "$BENCH_XVFB_PID" 2>/dev/null
    wait "$BENCH_XVFB_PID" 2>/dev/null
  fi
  if [[ -n ${BENCH_KEEP:-} ]]; then
    echo "bench: kept $BENCH_TMP" >&2
  else
    rm -rf "$BENCH_TMP"
  fi
}

# ============================================================================
# Running Windows programs
# ============================================================================

# The Windows form of a Linux path: C:\... inside the prefix's drive_c,
# Z:\... elsewhere (Z: is the root folder), as winepath -w gives it.
wine_path() {
  local path
  path=$(realpath -m -- "$1")
  local drive_c
  drive_c=$(realpath -m -- "$WINEPREFIX/drive_c")
  if [[ $path == "$drive_c" || $path == "$drive_c"/* ]]; then
    path=${path#"$drive_c"}
    path="C:${path//\//\\}"
    [[ $path == C: ]] && path='C:\'
  else
    path="Z:${path//\//\\}"
  fi
  printf '%s\n' "$path"
}

# Runs the test driver with the given steps; its output goes to stdout and
# to $BENCH_TMP/driver.out, Wine's own messages to $BENCH_TMP/wine.log.
# Returns the driver's exit status (0 done, 1 a step failed, 2 bad script;
# 124 when it hung for BENCH_DRIVER_TIMEOUT seconds).
wine_run_driver() {
  local driver=$BENCH_BIN/sfxdriver64.exe
  [[ -f $driver ]] || bench_fail "$driver is missing (run ./build.sh)"
  local status=0
  timeout "${BENCH_DRIVER_TIMEOUT:-300}" "$WINE64" "$driver" "$@" \
    >"$BENCH_TMP/driver.out" 2>>"$BENCH_TMP/wine.log" || status=$?
  cat "$BENCH_TMP/driver.out"
  return $status
}

# The same in the background, for tests that act from the shell while the
# driver runs (a screenshot of an open dialog): the steps can pause with
# "echo <mark>" and "wait-file <flag>"; the shell waits for the mark with
# bench_wait_output, acts, and creates the flag. wine_driver_finish then
# waits for the driver and returns its status; the output is in
# $BENCH_TMP/driver.out. (Call it directly, not in $(...): a subshell
# cannot wait for the driver.)
wine_driver_start() {
  local driver=$BENCH_BIN/sfxdriver64.exe
  [[ -f $driver ]] || bench_fail "$driver is missing (run ./build.sh)"
  : >"$BENCH_TMP/driver.out"
  timeout "${BENCH_DRIVER_TIMEOUT:-300}" "$WINE64" "$driver" "$@" \
    >"$BENCH_TMP/driver.out" 2>>"$BENCH_TMP/wine.log" &
  BENCH_DRIVER_PID=$!
}

# bench_wait_output <exact line> [seconds]: waits until the background
# driver has printed that line; fails when it ended or the time is up.
bench_wait_output() {
  local line=$1 limit=$((${2:-60} * 10)) i
  for ((i = 0; i < limit; i++)); do
    grep -qxF -- "$line" "$BENCH_TMP/driver.out" && return 0
    kill -0 "$BENCH_DRIVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  grep -qxF -- "$line" "$BENCH_TMP/driver.out"
}

wine_driver_finish() {
  local status=0
  wait "$BENCH_DRIVER_PID" || status=$?
  return $status
}

# How many live (not zombie) Linux processes of this bench's prefix have
# the text in their command line. A Windows program shows up as a process
# with its Windows path; a running driver whose steps name the program
# counts too. Processes of other prefixes (other test runs) do not.
bench_wine_processes() {
  local pid count=0 state
  for pid in $(pgrep -f -- "$1"); do
    state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) || continue
    [[ $state == Z || -z $state ]] && continue
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && count=$((count + 1))
  done
  echo "$count"
}

# Runs a Windows program directly (its exit status is cut to 8 bits).
wine_run() {
  "$WINE64" "$@" 2>>"$BENCH_TMP/wine.log"
}

# bench_installer MODULE OUT DIR [zop options...] -- FILES...: an installer
# of FILES (names relative to DIR, stored) made by zop with MODULE.
bench_installer() {
  local module=$1 out=$2 dir=$3
  shift 3
  local options=()
  while [[ $1 != -- ]]; do options+=("$1"); shift; done
  shift
  (cd "$dir" && "${ZOP:-$BENCH_ROOT/build/bin/zop}" create --level 0 --sfx "$module" "${options[@]}" "$out" "$@" \
    >"$BENCH_TMP/zop.log" 2>&1) || bench_fail "zop create $out failed: $(tail -3 "$BENCH_TMP/zop.log")"
}

# Saves the whole virtual screen as a PNG file.
wine_screenshot() {
  import -display "$DISPLAY" -window root "$1" 2>>"$BENCH_TMP/wine.log" ||
    bench_fail "screenshot of $DISPLAY failed"
}

# wine_settled_screenshot <png> [<check command>]: a window that was just
# shown may not be drawn yet. Takes screenshots until the check command
# (given the picture's path) succeeds or, without one, until two in a row
# differ in at most 64 pixels (a blinking caret), for at most 60 s. The
# last picture stays in <png>; false when the limit was reached.
wine_settled_screenshot() {
  local png=$1 check=${2:-} previous=$BENCH_TMP/settle-previous.png i differing
  rm -f "$previous"
  for ((i = 0; i < 120; i++)); do
    wine_screenshot "$png"
    if [[ -n $check ]]; then
      "$check" "$png" && return 0
    elif [[ -f $previous ]]; then
      differing=$(compare -metric AE "$png" "$previous" null: 2>&1 >/dev/null | cut -d' ' -f1)
      [[ $differing =~ ^[0-9]+$ && $differing -le 64 ]] && return 0
    fi
    cp "$png" "$previous"
    sleep 0.5
  done
  return 1
}

# bench_wait_processes_gone <seconds> <text>...: the programs the driver
# killed or saw end leave the process table a moment later; waits (at most
# <seconds>) until no process of this bench's prefix has any of the texts
# in its command line, and prints how many are left (0 when they are gone).
bench_wait_processes_gone() {
  local limit=$(($1 * 10)) i count name
  shift
  for ((i = 0; ; i++)); do
    count=0
    for name in "$@"; do count=$((count + $(bench_wine_processes "$name"))); done
    [[ $count -eq 0 || $i -ge $limit ]] && break
    sleep 0.1
  done
  echo "$count"
}

# ============================================================================
# Checks and the summary line
# ============================================================================

BENCH_PASSED=0
BENCH_FAILED=0

# The value of the first "key=value" line of the driver output given.
bench_value() {
  awk -v key="$1=" 'index($0, key) == 1 { print substr($0, length(key) + 1); found = 1; exit }
                    END { exit !found }' <<<"$2"
}

bench_pass() {
  BENCH_PASSED=$((BENCH_PASSED + 1))
  echo "PASS: $1"
}

bench_failed() {
  BENCH_FAILED=$((BENCH_FAILED + 1))
  echo "FAIL: $1"
  shift
  local line
  for line in "$@"; do echo "      $line"; done
}

# bench_check <name> <expected> <actual>
bench_check() {
  if [[ $2 == "$3" ]]; then bench_pass "$1"; else bench_failed "$1" "expected: $2" "actual:   $3"; fi
}

# bench_check_line <name> <exact line> <output>: the output has that line.
bench_check_line() {
  if grep -qxF -- "$2" <<<"$3"; then
    bench_pass "$1"
  else
    bench_failed "$1" "missing line: $2" "output:" "$3"
  fi
}

# bench_check_status <name> <expected status> <command...>
bench_check_status() {
  local name=$1 expected=$2 status=0
  shift 2
  "$@" >/dev/null 2>&1 || status=$?
  bench_check "$name" "$expected" "$status"
}

# Prints the closing line and fails when a check failed or none ran.
bench_summary() {
  echo "$BENCH_PASSED passed, $BENCH_FAILED failed"
  [[ $BENCH_FAILED -eq 0 && $BENCH_PASSED -gt 0 ]]
}

# ============================================================================
# Self-test
# ============================================================================

bench_selftest() {
  bench_init
  bench_check "prefix is outside the home folder" "yes" \
    "$([[ $WINEPREFIX == "$BENCH_TMP"/* && $WINEPREFIX != "$HOME"/.wine* ]] && echo yes || echo no)"
  bench_check "Xvfb is running" "yes" "$(kill -0 "$BENCH_XVFB_PID" 2>/dev/null && echo yes || echo no)"

  local out
  out=$(wine_run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v ProgramFilesDir | tr -d '\r')
  bench_check "ProgramFilesDir" 'C:\Program Files' \
    "$(awk '$1 == "ProgramFilesDir" { sub(/^.*REG_SZ[ \t]+/, ""); print }' <<<"$out")"

  # The fonts the dialogs ask for must come out as a font with Chinese glyphs.
  local fontface=$BENCH_BIN/fontface64.exe face
  [[ -f $fontface ]] || bench_fail "$fontface is missing (run ./build.sh)"
  out=$(wine_run "$fontface" "宋体" "SimSun" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma")
  for face in "宋体" "SimSun" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma"; do
    bench_check "font $face" "$face;family=WenQuanYi Zen Hei;cjk=1" "$(bench_value "$face" "$out")"
  done

  # The shortcut path conversion must agree with Wine's own.
  local linux
  mkdir -p "$WINEPREFIX/drive_c/bench dir"
  for linux in "$BENCH_TMP/a file.txt" "$WINEPREFIX/drive_c/bench dir/x.exe" "$WINEPREFIX/drive_c" /tmp; do
    bench_check "wine_path $linux" "$(wine_run winepath -w "$linux" | tr -d '\r')" "$(wine_path "$linux")"
  done

  local shot=$BENCH_TMP/selftest.png
  wine_screenshot "$shot"
  bench_check "screenshot size" "1280x1024" "$(identify -format '%wx%h' "$shot" 2>/dev/null)"
  bench_summary
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -u
  case ${1:-} in
    selftest) bench_selftest ;;
    *) echo "usage: $0 selftest" >&2; exit 2 ;;
  esac
fi
