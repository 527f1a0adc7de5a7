#!/bin/bash
# The 32-bit Wine environment inside the test VM, sourced by the session
# scripts that run there (guest-warmup.sh while the image is built,
# guest-session.sh on every test boot).
#
# The prefix is a 32-bit one (WINEARCH=win32) in /opt/ostrel/prefix: it is
# made once, by the warm-up boot of build-image.sh, and kept in the image;
# each test boot works on a copy-on-write overlay of the image, so what a
# run changes in the prefix is gone at the next boot.

export WINEPREFIX=/opt/ostrel/prefix
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Debian keeps the 32-bit loader and server under /usr/lib/wine.
export WINELOADER=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver32
[[ -x $WINESERVER ]] || WINESERVER=/usr/lib/wine/wineserver
export WINESERVER

# Starts Xvfb on display :1 and waits until it accepts clients.
guest_start_display() {
  Xvfb :1 -screen 0 1280x1024x24 -nolisten tcp -noreset >/tmp/xvfb.log 2>&1 &
  GUEST_XVFB_PID=$!
  export DISPLAY=:1
  local i
  for ((i = 0; i < 300; i++)); do
    [[ -S /tmp/.X11-unix/X1 ]] && return 0
    kill -0 "$GUEST_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "guest: Xvfb did not start: $(tail -3 /tmp/xvfb.log)"
  return 1
}

# The Windows form of a Linux path: C:\... inside drive_c, Z:\... elsewhere.
guest_wine_path() {
  local path drive_c
  path=$(realpath -m -- "$1")
  drive_c=$(realpath -m -- "$WINEPREFIX/drive_c")
  if [[ $path == "$drive_c"/* ]]; then
    path=${path#"$drive_c"}
    printf 'C:%s\n' "${path//\//\\}"
  else
    printf 'Z:%s\n' "${path//\//\\}"
  fi
}

# Writes the test registry settings as a .reg file (UTF-16 with BOM, as
# regedit reads non-ASCII names) and imports them: the dialog fonts drawn
# with WenQuanYi Zen Hei, "ProgramFilesDir" as Windows has it, no crash
# dialog from winedbg (it would block a test).
guest_registry() {
  local reg=/tmp/ostrel.reg face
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
  } | { printf '\377\376'; iconv -f UTF-8 -t UTF-16LE; } >"$reg"
  "$WINELOADER" regedit /S "$(guest_wine_path "$reg")"
}
