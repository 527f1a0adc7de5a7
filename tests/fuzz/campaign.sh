#!/usr/bin/env bash
# A fuzzing campaign: every tests/fuzz/NAME_fuzz.cpp, MINUTES minutes each
# or until it has executed RUNS inputs.
#
#   tests/fuzz/campaign.sh MINUTES [NAME...]        (default: every target)
#   tests/fuzz/campaign.sh --runs RUNS [NAME...]
#
# Builds the targets' fuzzers (tests/fuzz/build.sh), then runs them on all
# cores, one process per core (so each target's figures are those of one
# core), each for MINUTES minutes (or RUNS executions, however long that
# takes on a busy machine) from its committed corpus
# tests/fuzz/corpus/NAME. A target's own libFuzzer options (such as
# -max_len) come from tests/fuzz/NAME_fuzz.options, one per line, when that
# file exists. Crashes, sanitizer reports, time-outs (10 s per input) and
# memory blow-ups are findings: the run goes on, each reproducer is kept in
# build/fuzz/campaign/NAME/ and the script ends non-zero.
#
# Afterwards the new inputs are merged into the committed corpus, minimised
# (libFuzzer -merge=1 over the old corpus and the new inputs: the smallest
# set that keeps every feature; inputs with names of their own, such as
# regression cases, are kept whatever the merge says), and a table is printed:
#   target, executions, executions per second (of the wall clock, and of the
#   process's own CPU time: the rate on a core of its own, when the machine
#   is busy), corpus size before -> after, findings.
# The logs stay in build/fuzz/campaign/. CI runs the short smoke pass
# (tests/fuzz/smoke.sh) instead.
set -u
cd "$(dirname "$0")/../.."
usage() {
  echo "usage: tests/fuzz/campaign.sh MINUTES [NAME...] | --runs RUNS [NAME...]" >&2
  exit 2
}
# Exactly one of the two limits is set: seconds (time) or goal (executions).
seconds=0 goal=0
if [[ ${1:-} == --runs ]]; then
  [[ ${2:-} =~ ^[0-9]+$ && $2 -ge 1 ]] || usage
  goal=$2
  shift 2
else
  [[ ${1:-} =~ ^[0-9]+$ && $1 -ge 1 ]] || usage
  seconds=$(($1 * 60))
  shift
fi

targets=()
if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  for src in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" _fuzz.cpp)"); done
fi

work=build/fuzz/campaign
mkdir -p "$work"
echo "building the fuzzers..."
tests/fuzz/build.sh --target "${targets[@]/%/_fuzz}" >"$work/build.log" 2>&1 || { tail -30 "$work/build.log"; echo "FATAL: the fuzzers do not build"; exit 1; }

cores=$(nproc)
if [[ $goal -gt 0 ]]; then
  echo "${#targets[@]} targets, $goal executions each, $cores at a time"
else
  echo "${#targets[@]} targets, $((seconds / 60)) min each, $cores at a time"
fi

# Whether a target has time (or executions) left: limit_left RUNS STARTED.
limit_left() {
  if [[ $goal -gt 0 ]]; then
    [[ $1 -lt $goal ]]
  else
    [[ $((SECONDS - $2)) -lt $seconds ]]
  fi
}

# Runs one target: fuzzes into a scratch folder, then merges into the
# committed corpus. Writes NAME.result: executions exec/s before after findings.
run_target() {
  local name=$1 bin=build/bin/${1}_fuzz corpus=tests/fuzz/corpus/$1
  local dir=$work/$1 log=$work/$1.log
  rm -rf "$dir" && mkdir -p "$dir/new" "$dir/artifacts"
  mkdir -p "$corpus"
  local options=()
  [[ -f tests/fuzz/${name}_fuzz.options ]] && mapfile -t options < <(grep -v '^\s*\(#\|$\)' "tests/fuzz/${name}_fuzz.options")
  local before
  before=$(find "$corpus" -type f | wc -l)
  # One fuzzing process at a time; a finding ends it, and the next one goes
  # on from the corpus so far for the time (or the executions) that is left.
  local runs=0 elapsed=0 cpu=0 started=$SECONDS round=0
  : >"$log"
  while limit_left "$runs" "$started"; do
    round=$((round + 1))
    # The fuzzer with this round's limit: the executions left, or the time
    # left (and a hard stop two minutes after it).
    local t0=$SECONDS out=$dir/round-$round.log fuzzer
    if [[ $goal -gt 0 ]]; then
      fuzzer=("$bin" -runs=$((goal - runs)))
    else
      local left=$((seconds - (SECONDS - started)))
      fuzzer=(timeout $((left + 120)) "$bin" -max_total_time="$left")
    fi
    /usr/bin/time -f '%U %S' -o "$dir/cpu" "${fuzzer[@]}" "${options[@]}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/new" "$corpus" >"$out" 2>&1
    elapsed=$((elapsed + SECONDS - t0))
    cpu=$(awk -v c="$cpu" '{ printf "%.0f", c + $1 + $2 } END { if (NR == 0) print c }' "$dir/cpu" 2>/dev/null || echo "$cpu")
    # The runs of this round: the final statistics, or (after a finding) the
    # last status line.
    local n
    n=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$out" | tail -1)
    [[ -n $n ]] || n=$(grep -oE '^#[0-9]+' "$out" | tail -1 | tr -d '#')
    runs=$((runs + ${n:-0}))
    cat "$out" >>"$log"
    rm -f "$out"
    # A target that fails at once (an input of the corpus itself) would only
    # fail again: its time ends here.
    if [[ $((SECONDS - t0)) -lt 5 ]] && limit_left "$runs" "$started"; then
      echo "round $round ended within 5 s; no further rounds" >>"$log"
      break
    fi
  done
  local rate=0 cpurate=0
  [[ $elapsed -gt 0 ]] && rate=$((runs / elapsed))
  [[ $cpu -gt 0 ]] && cpurate=$((runs / cpu))
  local findings
  findings=$(find "$dir/artifacts" -type f | wc -l)
  # The union of the old corpus and the new inputs, minimised.
  mkdir -p "$dir/merged"
  if "$bin" "${options[@]}" -merge=1 -timeout=10 -rss_limit_mb=2048 "$dir/merged" "$corpus" "$dir/new" \
    >"$dir/merge.log" 2>&1 && [[ -n $(ls -A "$dir/merged") ]]; then
    # Named inputs (regression cases, seeds) stay as they are; the rest of
    # the corpus is libFuzzer's, named by content hash, and is replaced.
    find "$corpus" -type f -regextype egrep -regex '.*/[0-9a-f]{40}' -delete
    cp "$dir/merged"/* "$corpus"/
    local kept
    while IFS= read -r kept; do
      rm -f "$corpus/$(sha1sum "$kept" | cut -c1-40)"
    done < <(find "$corpus" -type f -regextype egrep ! -regex '.*/[0-9a-f]{40}')
  else
    echo "merge failed, corpus left as it was (see $dir/merge.log)" >>"$log"
  fi
  local after
  after=$(find "$corpus" -type f | wc -l)
  echo "${runs:-0} ${rate:-0} ${cpurate:-0} $before $after $findings" >"$work/$name.result"
}

# One target per core at a time.
running=0
for name in "${targets[@]}"; do
  if [[ ! -f tests/fuzz/${name}_fuzz.cpp ]]; then
    echo "no target tests/fuzz/${name}_fuzz.cpp" >&2
    continue
  fi
  echo "  $name: $(date +%H:%M:%S) started"
  run_target "$name" &
  running=$((running + 1))
  if [[ $running -ge $cores ]]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

echo
printf '%-16s %14s %10s %12s %18s %9s\n' target executions exec/s "exec/cpu-s" "corpus (before)" findings
status=0
for name in "${targets[@]}"; do
  [[ -f $work/$name.result ]] || continue
  read -r runs rate cpurate before after findings <"$work/$name.result"
  printf '%-16s %14s %10s %12s %18s %9s\n' "$name" "$runs" "$rate" "$cpurate" "$after ($before)" "$findings"
  [[ $findings -eq 0 ]] || status=1
done
[[ $status -eq 0 ]] || echo "findings: reproducers in $work/NAME/artifacts/"
exit $status
