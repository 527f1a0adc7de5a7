# Sourced by the benchmark scripts. bench_programs ROOT WORK sets ZOP and
# MODULE_EXTRACT, the programs to measure: as given in the environment, or
# else built here (Release, with the module's code compiled with the module's
# flags: -DOSTREL_MODULE_BENCH=ON, in build/bench) and copied into WORK. The
# project puts every executable into build/bin whatever the build folder;
# the copies keep other builds replacing build/bin during a run from
# mattering.
bench_programs() {
  local root=$1 work=$2
  if [[ -z ${ZOP:-} || -z ${MODULE_EXTRACT:-} ]]; then
    echo "building zop and module_extract (Release, build/bench)" >&2
    cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_MODULE_BENCH=ON >/dev/null
    cmake --build "$root/build/bench" --target zop module_extract >/dev/null
    cp "$root/build/bin/zop" "$root/build/bin/module_extract" "$work/"
  fi
  ZOP=${ZOP:-$work/zop}
  MODULE_EXTRACT=${MODULE_EXTRACT:-$work/module_extract}
}
