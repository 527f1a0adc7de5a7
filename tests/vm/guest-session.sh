#!/bin/bash
# The session of a test boot (copied to the inputs disk as session.sh and
# started by the image's init): sets up the display and a persistent
# wineserver for the prepared 32-bit prefix, runs guest-tests.sh, and stops
# them again so that nothing writes to the disks while the VM powers off.
source /inputs/guest-wine.sh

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

started=$SECONDS
echo "VMSESSION start kernel=$(uname -r) cpus=$(nproc)"
[[ -d $WINEPREFIX/drive_c ]] || { echo "VMSESSION FAIL no Wine prefix in the image"; exit 1; }
guest_start_display || { echo "VMSESSION FAIL no display"; exit 1; }
"$WINESERVER" -p || { echo "VMSESSION FAIL wineserver did not start"; exit 1; }

# Wine's desktop process (explorer.exe /desktop) is normally started by the
# first program that needs a window and ends when the last program has
# gone; each case would then pay for starting it, and the driver would find
# it among the program's descendants and kill it. So it is started here,
# and a do-nothing driver run keeps the desktop in use until the session
# ends (the first Wine process also starts Wine's services).
"$WINELOADER" "$(guest_wine_path /inputs/bin/sfxdriver32.exe)" sleep 86400000 \
  </dev/null >/dev/null 2>>/tmp/wine.log &
"$WINELOADER" explorer.exe /desktop </dev/null >/dev/null 2>>/tmp/wine.log &
guest_wait_settled 'system32.explorer[.]exe /desktop' 300 ||
  echo "VMSESSION warning: the desktop process did not settle"
# The first start also runs wineboot (prefix check, services): let it end.
for ((i = 0; i < 600; i++)); do
  pgrep -f 'wineboot[.]exe' >/dev/null || break
  sleep 0.5
done
echo "VMSESSION wine-ready seconds=$((SECONDS - started))"
ps -eo pid=,etime=,time=,args= | grep -iE '[.]exe|wineserver' | sed 's/^ */VMSESSION process /'

status=0
bash /inputs/guest-tests.sh || status=$?

"$WINESERVER" -k 2>/dev/null
"$WINESERVER" -w 2>/dev/null
kill "$GUEST_XVFB_PID" 2>/dev/null
echo "VMSESSION end seconds=$((SECONDS - started))"
exit $status
