#!/usr/bin/env bash
# Volumes and installers: both volume naming schemes with an entry split
# across three volumes, missing volumes, installers with the module in front
# (zop extracts, tests and lists them), and installers split into volumes.
# Ends with "N passed, M failed", non-zero on failures.
set -u
source "$(dirname "$0")/lib.sh"
[[ -f $MODULE ]] || { echo "FATAL: $MODULE is missing (run ./build.sh)" >&2; exit 1; }
cd "$T"

mkdir -p src/sub
head -c 100000 /dev/urandom >src/big.bin
printf 'small\n' >src/sub/small.txt
printf '中文\n' >src/sub/中文.txt

# ============================================================================
# Volume naming schemes; the big file is split across three volumes
# ============================================================================

# scheme | extra options | expected volume names
schemes=(
  "new||vol.part1.zop vol.part2.zop vol.part3.zop"
  "old|--old-volume-names|vol.zop vol.z00 vol.z01"
)
for scheme in "${schemes[@]}"; do
  IFS='|' read -r label options names <<<"$scheme"
  rm -rf vol.* out
  # shellcheck disable=SC2086
  check_status "$label names: create" 0 zop_create --volume-size 40k $options vol src
  check "$label names: the volumes" "$(xargs -n1 <<<"$names" | sort | xargs)" "$(ls vol.* | sort | xargs)"
  read -r first second third <<<"$names"
  sizes=$(stat -c %s $names | xargs)
  check "$label names: full volumes" "40960 40960" "$(cut -d' ' -f1-2 <<<"$sizes")"
  json=$("$ZOP" list --json "$first")
  check "$label names: list --json counts three volumes" "3" "$(json_get "$json" '["volumes"]')"
  check "$label names: the split entry is listed once with all its packed bytes" "1 100000" \
    "$(python3 -c 'import json,sys; e=[e for e in json.load(sys.stdin)["entries"] if e["name"]=="src/big.bin"]; print(len(e), e[0]["packed"])' <<<"$json")"
  check_status "$label names: extract from the first volume" 0 zop_extract -C out "$first"
  check_same_tree "$label names: tree equals the source" src out/src
  check_status "$label names: test" 0 "$ZOP" test "$first"

  # A missing volume: the split file is not left behind half-written.
  mv "$second" missing
  rm -rf out
  check_status "$label names: missing second volume gives a CRC error" 3 zop_extract -C out "$first"
  check "$label names: no partial output" "no" "$([[ -e out/src/big.bin ]] && echo yes || echo no)"
  mv missing "$second"
  mv "$third" missing
  rm -rf out
  check_status "$label names: missing third volume gives a CRC error" 3 zop_extract -C out "$first"
  check "$label names: no partial output (third)" "no" "$([[ -e out/src/big.bin ]] && echo yes || echo no)"
  mv missing "$third"
done

# ============================================================================
# Installers: the module in front of the archive
# ============================================================================

rm -rf out
check_status "installer: create" 0 zop_create --sfx "$MODULE" inst src
module_size=$(stat -c %s "$MODULE")
check "installer: named .exe" "yes" "$([[ -f inst.exe ]] && echo yes || echo no)"
check_true "installer: starts with the module" cmp -n "$module_size" "$MODULE" inst.exe
check "installer: executable" "yes" "$([[ -x inst.exe ]] && echo yes || echo no)"
check_status "installer: extract" 0 zop_extract -C out inst.exe
check_same_tree "installer: tree equals the source" src out/src
check_status "installer: test" 0 "$ZOP" test inst.exe
json=$("$ZOP" list --json inst.exe)
check "installer: list --json knows it" "true" "$(json_get "$json" '["installer"]')"
check_status "installer: the module alone is no archive" 2 "$ZOP" list "$MODULE"
check_status "installer: an installer is refused as a module" 2 zop_create --sfx inst.exe inst2 src

# An installer split into volumes; the volume size counts the module (the
# later volumes, without it, hold the rest).
rm -rf out
volume=$((module_size + 40000))
check_status "installer volumes: create" 0 zop_create --sfx "$MODULE" --volume-size "$volume" instvol src
check "installer volumes: the files" "instvol.part1.exe instvol.part2.zop" "$(ls instvol.* | sort | xargs)"
check "installer volumes: first volume size" "$volume" "$(stat -c %s instvol.part1.exe)"
check_status "installer volumes: extract" 0 zop_extract -C out instvol.part1.exe
check_same_tree "installer volumes: tree equals the source" src out/src

rm -rf out
check_status "installer old volumes: create" 0 \
  zop_create --sfx "$MODULE" --volume-size "$volume" --old-volume-names oldinst src
check "installer old volumes: the files" "oldinst.exe oldinst.z00" "$(ls oldinst.* | sort | xargs)"
check_status "installer old volumes: extract" 0 zop_extract -C out oldinst.exe
check_same_tree "installer old volumes: tree equals the source" src out/src

summary
