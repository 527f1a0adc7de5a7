#!/usr/bin/env bash
# Encrypted installers made by zop, run by the x86_64 module
# (build/bin/ostrel64.sfx) under Wine, silently ("-p<password>", "-s",
# "-d<folder>") through the test driver, which sees the full exit code and
# answers the end-of-run message box:
#   - an LZ installer, a solid one, one with encrypted headers (and an
#     encrypted script) and a two-volume one with encrypted headers: with
#     the right password every file comes out byte for byte, exit code 0;
#   - with a wrong password: the encrypted-file CRC message, no file in the
#     destination (the outputs of failed files are deleted) and exit code 3;
#     with encrypted headers the archive stops at its first header, nothing
#     is extracted and the exit code is 10.
# Needs build/bin/{ostrel64.sfx,sfxdriver64.exe,zop}.
# Run alone: bash tests/wine/test_crypt.sh
# Ends with "N passed, M failed"; non-zero when a check failed.
set -u
source "$(dirname "$0")/bench.sh"

MODULE=$BENCH_BIN/ostrel64.sfx
ZOP=$BENCH_BIN/zop
bench_need_built ostrel64.sfx zop sfxdriver64.exe
bench_init

W=$BENCH_TMP/crypt
C=$WINEPREFIX/drive_c
rm -rf "$W"
mkdir -p "$W"
module_size=$(stat -c %s "$MODULE")
export TZ=UTC
PASSWORD='Kennwort 密码'

# Runs the installer silently with a password; sets OUT and STATUS. A run
# that ends with errors shows the summary box and keeps the start window
# open with its log: the box is answered, the log read, the window closed.
run_silent() { # <installer> <destination (Linux path)> <password> [with-errors]
  local steps=(run "$(wine_path "$1")" "-p$3" -s "-d$(wine_path "$2")")
  if [[ ${4:-} == with-errors ]]; then
    steps+=(\; answer-box IDOK 120000 \; find-dialog '#STARTDLG' 30000 \; text 104 \; text 1 \; press IDOK)
  fi
  steps+=(\; wait 120000)
  STATUS=0
  OUT=$(wine_run_driver "${steps[@]}") || STATUS=$?
}

# The log of the start window, one line per message.
log_lines() { bench_value text.104 "$OUT" | sed 's/\\r\\n/\n/g'; }

# The regular files under a folder (none: empty).
files_in() { [[ -d $1 ]] && (cd "$1" && find . -type f | sort); }

src=$W/src
mkdir -p "$src/sub"
seq 1 30000 >"$src/numbers.txt"
head -c 120000 /dev/urandom >"$src/noise.bin"
printf '中文内容\n' >"$src/sub/中文.txt"
printf 'seventeen bytes!!' >"$src/sub/odd.txt"
find "$src" -type f -exec touch -d '2024-02-03 04:05:06' {} +
printf 'Title=Encrypted\n' >"$W/script.txt"

make_installer() { # <name> <zop create options...>
  local name=$1
  shift
  (cd "$W" && "$ZOP" create --password "$PASSWORD" --sfx "$MODULE" "$@" "$name" src >/dev/null 2>&1 </dev/null) ||
    bench_fail "zop could not create $name"
}

make_installer lz.exe --level 3 --no-solid
make_installer solid.exe --level 3 --solid
make_installer headers.exe --level 3 --solid --encrypt-headers --script script.txt
mkdir -p "$W/vol"
make_installer vol/set.exe --level 0 --encrypt-headers --volume-size $((module_size + 60000))
[[ -f $W/vol/set.part2.zop ]] || bench_fail "the volume installer has no second volume"

# name, installer, exit code with a wrong password
cases=(
  "lz|lz.exe|3"
  "solid|solid.exe|3"
  "encrypted headers|headers.exe|10"
  "volumes|vol/set.part1.exe|10"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name installer wrong_code <<<"$entry"
  dest=$C/crypt-${installer//\//-}

  rm -rf "$dest"
  run_silent "$W/$installer" "$dest" "$PASSWORD"
  bench_check "$name: driver status" 0 "$STATUS"
  bench_check "$name: exit code" 0 "$(bench_value exitcode "$OUT")"
  bench_check "$name: no message box" "" "$(bench_value box-text "$OUT")"
  diff_out=$(diff -r "$src" "$dest/src" 2>&1) && bench_pass "$name: every file byte for byte" ||
    bench_failed "$name: every file byte for byte" "$(head -5 <<<"$diff_out")"

  rm -rf "$dest"
  run_silent "$W/$installer" "$dest" "kennwort 密码" with-errors
  bench_check "$name, wrong password: exit code" "$wrong_code" "$(bench_value exitcode "$OUT")"
  bench_check_line "$name, wrong password: the log names the failure" \
    "$(if [[ $wrong_code == 3 ]]; then echo '加密文件 src\\noise.bin CRC 失败。文件损坏或密码错误。'; else
      echo "加密文件 $(wine_path "$W/$installer" | sed 's/\\/\\\\/g') CRC 失败。文件损坏或密码错误。"; fi)" \
    "$(log_lines)"
  bench_check "$name, wrong password: no file left behind" "" "$(files_in "$dest")"
done

bench_summary
