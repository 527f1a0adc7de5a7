#!/usr/bin/env bash
# Installers signed after they were built (Authenticode, osslsigncode) with
# a self-signed test certificate made here with openssl: the signature
# verifies, zop still reads the archive, and the installer still extracts
# under Wine. Signing appends a certificate table after the archive; the
# reader stops at the archive's end block and never reads it. Covered: a
# plain installer, one with a message table (zop --language), and the first
# volume of a multi-volume installer. See docs/signing.md.
set -u
cd "$(dirname "$0")"
while [[ ! -f tests/wine/bench.sh && $PWD != / ]]; do cd ..; done
source tests/wine/bench.sh
bench_init

ROOT=$PWD
MODULE=${OSTREL_TEST_MODULE:-$BENCH_BIN/ostrel64.sfx}
ZOP=$ROOT/build/bin/zop
WORK=$BENCH_TMP/signing
mkdir -p "$WORK"
command -v osslsigncode >/dev/null || bench_fail "osslsigncode not found (apt-get install -y osslsigncode)"
command -v openssl >/dev/null || bench_fail "openssl not found (apt-get install -y openssl)"

# The test certificate: self-signed, for code signing, valid for two days.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/key.pem" -out "$WORK/cert.pem" -days 2 \
  -subj "/CN=Ostrel Test Signing" -addext "extendedKeyUsage=codeSigning" >"$WORK/openssl.log" 2>&1 ||
  bench_fail "openssl could not make the test certificate: $(tail -3 "$WORK/openssl.log")"

mkdir -p "$WORK/payload"
printf 'signed installer\r\n' >"$WORK/payload/a.txt"
head -c 300000 /dev/urandom >"$WORK/payload/b.bin"

# sign IN OUT: Authenticode signature with the test certificate.
sign() {
  osslsigncode sign -certs "$WORK/cert.pem" -key "$WORK/key.pem" -n "Ostrel test installer" \
    -h sha256 -in "$1" -out "$2" >"$WORK/sign.log" 2>&1 || bench_fail "osslsigncode sign $1: $(tail -3 "$WORK/sign.log")"
}

# check NAME INSTALLER EXTRACTED-FROM: signature, zop test, extraction under Wine.
check_signed() {
  local name=$1 exe=$2 dest=$WORK/dest-$1 out
  bench_check "$name: the signature verifies" ok \
    "$(osslsigncode verify -CAfile "$WORK/cert.pem" -in "$exe" 2>&1 | sed -n 's/^Signature verification: //p' | head -1)"
  bench_check "$name: the certificate table follows the archive" 1 \
    "$([[ $(stat -c %s "$exe") -gt $(stat -c %s "$3") ]] && echo 1 || echo 0)"
  bench_check_status "$name: zop test reads the signed installer" 0 "$ZOP" test "$exe"
  rm -rf "$dest"
  mkdir -p "$dest"
  out=$(wine_run_driver run "$(wine_path "$exe")" -s1 "-d$(wine_path "$dest")" ';' wait 120000)
  bench_check "$name: extracts under Wine (exit code)" 0 "$(bench_value exitcode "$out")"
  bench_check "$name: a.txt" "$(md5sum <"$WORK/payload/a.txt")" "$(md5sum <"$dest/a.txt" 2>/dev/null)"
  bench_check "$name: b.bin" "$(md5sum <"$WORK/payload/b.bin")" "$(md5sum <"$dest/b.bin" 2>/dev/null)"
}

# 1. Build, then sign.
(cd "$WORK/payload" && "$ZOP" create --sfx "$MODULE" "$WORK/plain.exe" a.txt b.bin >/dev/null) || bench_fail "zop create failed"
sign "$WORK/plain.exe" "$WORK/plain-signed.exe"
check_signed plain "$WORK/plain-signed.exe" "$WORK/plain.exe"

# 2. With a message table between module and archive.
(cd "$WORK/payload" && "$ZOP" create --sfx "$MODULE" --language en "$WORK/english.exe" a.txt b.bin >/dev/null) ||
  bench_fail "zop create --language en failed"
sign "$WORK/english.exe" "$WORK/english-signed.exe"
check_signed english "$WORK/english-signed.exe" "$WORK/english.exe"

# 3. The first volume of a set (the volumes after it are plain archives and
#    stay unsigned); the volume switch starts at the signed volume's end block.
mkdir -p "$WORK/set"
(cd "$WORK/payload" && "$ZOP" create --level 0 --sfx "$MODULE" --volume-size $(( $(stat -c %s "$MODULE") + 150000 )) \
  "$WORK/set/setup" a.txt b.bin >/dev/null) || bench_fail "zop create --volume-size failed"
mv "$WORK/set/setup.part1.exe" "$WORK/set/unsigned.exe"
sign "$WORK/set/unsigned.exe" "$WORK/set/setup.part1.exe"
check_signed volumes "$WORK/set/setup.part1.exe" "$WORK/set/unsigned.exe"

# Signing after the build is the order that works: a signature made first is
# broken by appending the archive.
sign "$MODULE" "$WORK/module-signed.sfx"
bench_check_status "signing the module before the build: zop still builds" 0 \
  bash -c "cd '$WORK/payload' && '$ZOP' create --sfx '$WORK/module-signed.sfx' '$WORK/wrong-order.exe' a.txt"
bench_check "signing the module before the build: the installer's signature fails" 0 \
  "$(osslsigncode verify -CAfile "$WORK/cert.pem" -in "$WORK/wrong-order.exe" 2>&1 | grep -c '^Signature verification: ok')"

bench_summary
