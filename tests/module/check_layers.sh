#!/usr/bin/env bash
# The include rules of the source tree: a folder includes only its own level
# and the levels below it, so that no layer depends on one above it and the
# build order has no circles. From the ground up:
#
#   format    the format's constants and tables
#   platform  the platform seam, files, names, strings, the error state and
#             the seams through which lower layers report and ask upward
#             (ErrorState.h, Prompts.h, Host.h: defined by ui/ and the hosts)
#   crypt     CRC, hashes, AES, keys, protected passwords
#   unpack, archive, extract
#             the reading core, one level: the packed-data stream of extract/
#             is what the decoders read and the archive reader feeds
#   writer    the archive writer (beside the reading core; shares the PPM model
#             and reads installer scripts with the script reader to check them)
#   state     the run's process state (SfxState) and its exit code rule
#   script    the setup script
#   ui        messages, prompts, dialogs
#   driver    start-up, start window, setup programs (the top of the module)
#   zop       the archiver (the top of the tool; never the module's driver)
#   resources the module's string table and dialogs (data zop reads too)
#
# The POSIX side of the platform protects memory with the cipher of crypt/
# (platform/posix/PosixProtect.cpp), the one include of platform/ from above.
#
# Usage: check_layers.sh [SOURCE_ROOT]   (default: the repository)
#        check_layers.sh --self-test     (the check finds a planted violation)
set -euo pipefail

declare -A allowed=(
  [format]="format platform"
  [platform]="platform format crypt"
  [crypt]="crypt format platform"
  [unpack]="unpack archive extract crypt format platform"
  [archive]="archive unpack extract crypt format platform"
  [extract]="extract archive unpack crypt format platform"
  [writer]="writer script state unpack crypt format platform"
  [state]="state crypt format platform"
  [script]="script state crypt format platform"
  [ui]="ui script state archive extract unpack crypt format platform"
  [driver]="driver ui script state archive extract unpack crypt format platform"
  [zop]="zop writer ui script state archive extract unpack crypt format platform resources"
)

# Prints one line per include that breaks the rules; the count of them is the
# exit status's cause.
check_tree() {
  local root=$1 bad=0 folder file target
  for folder in "${!allowed[@]}"; do
    [[ -d $root/$folder ]] || continue
    while IFS=: read -r file target; do
      if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
        echo "layer rule: $file includes $target/ (allowed for $folder/: ${allowed[$folder]})"
        bad=$((bad + 1))
      fi
    done < <(cd "$root" && grep -rEo '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' \
               --include='*.h' --include='*.cpp' --include='*.S' "$folder" |
             sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]+"([a-z]+)\/$/:\1/' || true)
  done
  return $((bad > 0))
}

if [[ ${1:-} == --self-test ]]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/platform/win" "$tmp/ui" "$tmp/archive" "$tmp/script"
  printf '#include "platform/Types.h"\n' >"$tmp/platform/Ok.cpp"
  check_tree "$tmp" >/dev/null || { echo "self-test: a clean tree was refused"; exit 1; }
  for planted in 'platform/win/Bad.cpp:ui' 'archive/Bad.h:ui' 'script/Bad.cpp:driver' \
                 'ui/Bad.cpp:driver'; do
    file=${planted%%:*}
    printf '#include "platform/Types.h"\n  #include "%s/Top.h"\n' "${planted##*:}" >"$tmp/$file"
    out=$(check_tree "$tmp") && { echo "self-test: $file -> ${planted##*:}/ not found"; exit 1; }
    [[ $out == *"$file includes ${planted##*:}/"* ]] || { echo "self-test: wrong report: $out"; exit 1; }
    rm "$tmp/$file"
  done
  echo "check_layers self-test: every planted include found"
  exit 0
fi

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
if check_tree "$root"; then
  echo "check_layers: every include keeps to its layer"
else
  exit 1
fi
