#!/bin/bash
# The description of a folder tree that the VM cases compare: one line per
# folder ("D <path>") and per file ("F <sha256> <path>"), paths relative to
# the tree and sorted bytewise. Sourced on the host (prepare-inputs.sh, for
# the expected trees) and in the VM (guest-tests.sh, for what a case left),
# so both sides describe a tree the same way.

tree_manifest() { # <folder>
  (
    cd "$1" || exit 1
    find . -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort -k2 | while read -r type path; do
      case $type in
        d) echo "D $path" ;;
        f) echo "F $(sha256sum <"$path" | cut -c1-64) $path" ;;
        *) echo "$type $path" ;; # links and the like: never expected
      esac
    done
  )
}
