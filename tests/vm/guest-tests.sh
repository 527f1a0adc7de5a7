#!/bin/bash
# Runs the cases of /inputs/cases.txt (see tests/vm/cases.txt) inside the
# test VM under 32-bit Wine. Each case's program is started by the
# Windows-side driver sfxdriver32.exe, which reports the full 32-bit exit
# code; a case with an expected tree then compares its output folder with
# the manifest prepare-inputs.sh made on the host.
#
# Console lines (read by run.sh):
#   VMTESTS count=N                                 before the first case
#   VMTEST <name> PASS exitcode=N seconds=S
#   VMTEST <name> FAIL exitcode=N expected=E seconds=S <reason>
#   VMLOG <name> <text>                             details of a failure
# A failing case also leaves a screenshot, results/<name>.xwd, on the
# inputs disk. Exit status: 0 when every case passed.
source /inputs/guest-wine.sh
source /inputs/manifest.sh
# Wine has no HTML engine here; without its browser control (ieframe) as
# well, the text panel shows its plain-text form, as on a system without one.
export WINEDLLOVERRIDES="mscoree,mshtml,ieframe="

INPUTS=/inputs
RESULTS=$INPUTS/results
DRIVER=$INPUTS/bin/sfxdriver32.exe
# Bounds of one case: the driver's wait inside Wine and the Linux-side limit
# around the whole driver run (emulation makes everything slow).
WAIT_MS=${VM_CASE_WAIT_MS:-120000}
LIMIT_SECONDS=${VM_CASE_LIMIT:-420}
mkdir -p "$RESULTS" "$WINEPREFIX/drive_c/out"

# ============================================================================
# Wine for the cases
# ============================================================================

# guest_wait_settled <pattern> <seconds>: waits until a process whose
# command line matches runs and has used no CPU time for a second.
guest_wait_settled() {
  local pattern=$1 limit=$(($2 * 2)) pid="" last=-1 now quiet=0 i
  for ((i = 0; i < limit; i++)); do
    sleep 0.5
    if [[ -z $pid || ! -d /proc/$pid ]]; then
      pid=$(pgrep -f -- "$pattern" | head -1)
      continue
    fi
    now=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null) || continue
    if [[ $now == "$last" ]]; then
      quiet=$((quiet + 1))
      [[ $quiet -ge 2 ]] && return 0
    else
      last=$now
      quiet=0
    fi
  done
  return 1
}

# wine_start: a persistent wineserver, Wine's services and its desktop
# process. The desktop process (explorer.exe /desktop) is normally started
# by the first program that needs a window and ends when the last program
# has gone; each case would then pay for starting it (slow under
# emulation), and the driver would find it among the program's descendants
# and kill it. So it is started here, and a do-nothing driver run keeps the
# desktop in use until the session ends.
wine_start() {
  local started=$SECONDS i
  "$WINESERVER" -p || { echo "VMSESSION FAIL wineserver did not start"; return 1; }
  "$WINELOADER" "$(guest_wine_path "$DRIVER")" sleep 86400000 </dev/null >/dev/null 2>>/tmp/wine.log &
  "$WINELOADER" explorer.exe /desktop </dev/null >/dev/null 2>>/tmp/wine.log &
  if guest_wait_settled 'system32.explorer[.]exe /desktop' 300; then
    echo "VMSESSION desktop-ready seconds=$((SECONDS - started))"
  else
    echo "VMSESSION warning: the desktop process did not settle"
  fi
  # The first start also runs wineboot (prefix check, services): let it end.
  for ((i = 0; i < 600; i++)); do
    pgrep -f 'wineboot[.]exe' >/dev/null || break
    sleep 0.5
  done
  echo "VMSESSION wine-ready seconds=$((SECONDS - started))"
}

wine_stop() {
  "$WINESERVER" -k 2>/dev/null
  "$WINESERVER" -w 2>/dev/null
}

# ============================================================================
# The cases
# ============================================================================

passed=0
failed=0

log_lines() { # <name> <text>: each line of the text as a VMLOG line
  local line
  while IFS= read -r line; do echo "VMLOG $1 $line"; done <<<"$2"
}

# The Wine processes now running, one "process ..." line each.
wine_processes() {
  ps -eo pid=,ppid=,etime=,time=,args= | grep -iE '[.]exe|wineserver' | sed 's/^ */process /'
}

screenshot() { # <name>
  xwd -root -silent -display "$DISPLAY" -out "$RESULTS/$1.xwd" 2>/dev/null
}

# run_case <name> <program> <expected exit code> <tree> [args...]
run_case() {
  local name=$1 program=$2 expected=$3 tree=$4
  shift 4
  local started=$SECONDS out_linux=$WINEPREFIX/drive_c/out/$name
  local out_windows="C:\\out\\$name" args=() arg reason="" code="none"

  for arg in "$@"; do args+=("${arg//\{out\}/$out_windows}"); done
  rm -rf "$out_linux"

  if [[ -f $INPUTS/bin/$program.missing ]]; then
    reason="input missing: $(head -1 "$INPUTS/bin/$program.missing")"
  elif [[ ! -f $INPUTS/bin/$program ]]; then
    reason="input missing: bin/$program"
  else
    local output status=0 shooter requester
    # A program that hangs (a message box in a silent run, say) is shown
    # on a screenshot taken shortly before the driver gives up on it.
    (sleep $((WAIT_MS / 1000 - 5)) && screenshot "$name") &
    shooter=$!
    # A case asks for a picture of a window with the driver steps
    # "echo screenshot ; wait-file C:\out\<name>.shot": the picture is
    # <name>-window.xwd, and the flag file lets the driver go on.
    : >/tmp/driver.out
    (
      for ((i = 0; i < WAIT_MS / 500; i++)); do
        sleep 0.5
        if grep -aq '^echo=screenshot' /tmp/driver.out 2>/dev/null; then
          screenshot "$name-window"
          : >"$WINEPREFIX/drive_c/out/$name.shot"
          break
        fi
      done
    ) &
    requester=$!
    # The words after a ";" in the arguments are driver steps, run between
    # the start of the program and the wait for its end. The output goes
    # to a file, not a pipe: Wine's own processes started on the way would
    # keep a pipe open long after the driver ended.
    timeout "$LIMIT_SECONDS" "$WINELOADER" "$(guest_wine_path "$DRIVER")" \
      run "$(guest_wine_path "$INPUTS/bin/$program")" "${args[@]}" \; wait "$WAIT_MS" \
      </dev/null >/tmp/driver.out 2>>/tmp/wine.log || status=$?
    output=$(tr -d '\r' </tmp/driver.out)
    kill "$shooter" "$requester" 2>/dev/null
    wait "$shooter" "$requester" 2>/dev/null
    code=$(sed -n 's/^exitcode=//p' <<<"$output" | head -1)
    if [[ $status -eq 124 ]]; then
      reason="the driver hung for ${LIMIT_SECONDS} s"
    elif [[ -z $code ]]; then
      code=none
      reason="no exit code (driver status $status)"
    elif [[ $code != "$expected" ]]; then
      reason="wrong exit code"
    elif [[ $tree != - ]]; then
      local want=$INPUTS/trees/$tree.manifest differences
      if [[ ! -d $out_linux ]]; then
        reason="no output folder $out_windows"
      elif ! differences=$(diff <(tree_manifest "$out_linux") "$want"); then
        reason="the output differs from tree $tree"
        log_lines "$name" "$(head -20 <<<"$differences")"
      fi
    fi
    if [[ -n $reason ]]; then
      log_lines "$name" "$output"
      log_lines "$name" "$(wine_processes)"
    fi
  fi

  local seconds=$((SECONDS - started))
  if [[ -z $reason ]]; then
    passed=$((passed + 1))
    rm -f "$RESULTS/$name.xwd"
    echo "VMTEST $name PASS exitcode=$code seconds=$seconds"
  else
    failed=$((failed + 1))
    [[ -f $RESULTS/$name.xwd ]] || screenshot "$name"
    echo "VMTEST $name FAIL exitcode=$code expected=$expected seconds=$seconds $reason"
    # Whatever a failed case left running must not disturb the next one
    # (the driver itself kills only the program it started).
    wine_stop
    wine_start
  fi
}

wine_start || exit 1
ps -eo pid=,etime=,time=,args= | grep -iE '[.]exe|wineserver' | sed 's/^ */VMSESSION process /'
count=$(grep -cv '^[[:space:]]*\(#\|$\)' "$INPUTS/cases.txt")
echo "VMTESTS count=$count"
while read -r name program expected tree rest; do
  [[ -z $name || $name == \#* ]] && continue
  read -r -a args <<<"$rest"
  run_case "$name" "$program" "$expected" "$tree" "${args[@]}"
done <"$INPUTS/cases.txt"

echo "VMTESTS done passed=$passed failed=$failed"
wine_stop
[[ $failed -eq 0 ]]
