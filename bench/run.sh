#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them pinned to two CPUs and prints one table of
# every figure: result, baseline measured in the same run, ratio, spread, goal, met.
#
#   bash bench/run.sh [--quick] [--cpus A,B] [--figures F,G] [NAME...]
#
# NAME picks programs by part of their name (pipeline, queuedwritefile); all by default.
# --quick runs fewer rounds and samples (a few minutes in all). --figures runs only the
# figures of those names (each program's header lists them). --cpus gives the two CPUs
# (default: the last two this shell may use, or ZQN_BENCH_CPUS). A program does its
# single-threaded work on the lower-numbered CPU; the other is for the threads that feed
# it (the host's thread of the pipeline). A single thread's speed differs between the CPUs of a
# machine, so subject and baseline always run on the same CPU, alternating in rounds.
#
# Every program prints its figures as lines
#   FIGURE|<figure>|<result>|<baseline>|<ratio>|<spread>|<goal>|<met or not met>
# on standard output (bench/BenchFigures.h): the ratio is the median of the per-round
# ratios, the spread their lowest and highest. Its whole output goes to
# build-bench/<name>.log. The build folder is build-bench/ (ZQN_BENCH_BUILD to change it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZQN_BENCH_BUILD:-$root/build-bench}
quick=0
figures=
cpus=${ZQN_BENCH_CPUS:-}
names=()
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --cpus) shift; cpus=${1:?--cpus needs a list such as 2,3} ;;
    --cpus=*) cpus=${1#--cpus=} ;;
    --figures) shift; figures=${1:?--figures needs a list of names} ;;
    --figures=*) figures=${1#--figures=} ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    -*) echo "unknown option $1 (see bash bench/run.sh --help)" >&2; exit 2 ;;
    *) names+=("$1") ;;
  esac
  shift
done

command -v taskset >/dev/null || { echo "taskset is missing: install the package util-linux" >&2; exit 2; }
if [ -z "$cpus" ]; then
  # The CPUs this shell may use, as a list such as 0-3,8 expanded; the last two of them.
  allowed=$(taskset -cp $$ | sed 's/.*: //')
  list=()
  IFS=, read -ra parts <<<"$allowed"
  for p in "${parts[@]}"; do
    if [[ $p == *-* ]]; then for ((c = ${p%-*}; c <= ${p#*-}; c++)); do list+=("$c"); done; else list+=("$p"); fi
  done
  if [ "${#list[@]}" -ge 2 ]; then cpus="${list[-1]},${list[-2]}"; else cpus="${list[0]}"; fi
  # The queued file's figures run four callers beside its writer thread: four CPUs.
  if [ "${#list[@]}" -ge 4 ]; then cpus4="${list[-1]},${list[-2]},${list[-3]},${list[-4]}"; fi
fi
cpus4=${cpus4:-$cpus}

programs=()
for src in "$root"/bench/*_bench.cpp; do
  name=$(basename "$src" .cpp)
  if [ "${#names[@]}" -gt 0 ]; then
    keep=0
    for n in "${names[@]}"; do [[ $name == *"$n"* ]] && keep=1; done
    [ "$keep" -eq 1 ] || continue
  fi
  programs+=("$name")
done
[ "${#programs[@]}" -gt 0 ] || { echo "no benchmark matches ${names[*]}" >&2; exit 2; }

echo "Building ${programs[*]} in $build (Release) ..." >&2
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZQN_SANITIZE= >"$build/cmake.log" 2>&1 ||
  { cat "$build/cmake.log" >&2; exit 1; }
cmake --build "$build" -j "${JOBS:-8}" --target "${programs[@]}" >"$build/build.log" 2>&1 ||
  { tail -n 40 "$build/build.log" >&2; exit 1; }

# Other work on the machine shows in the figures: the load averages go with the table.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
rows=()
for name in "${programs[@]}"; do
  log=$build/$name.log
  on=$cpus
  [ "$name" = queuedwritefile_bench ] && on=$cpus4
  echo "Running $name on CPUs $on$([ "$quick" -eq 1 ] && echo ' (quick)') ..." >&2
  status=0
  ZQN_BENCH_QUICK=$quick ZQN_BENCH_FIGURES=$figures taskset -c "$on" "$build/bench/$name" >"$log" 2>&1 || status=$?
  found=0
  while IFS='|' read -r tag figure result baseline ratio spread goal met; do
    [ "$tag" = FIGURE ] || continue
    rows+=("| $figure | $result | $baseline | $ratio | $spread | $goal | $met |")
    found=1
  done <"$log"
  if [ "$status" -ne 0 ]; then
    rows+=("| $name | stopped with status $status (see $log) | | | | | |")
  elif [ "$found" -eq 0 ]; then
    rows+=("| $name | no figures (see $log) | | | | | |")
  fi
done

echo
# The queued file's CPUs are named only when its figures are in the table.
ran_queued=""
for name in "${programs[@]}"; do [ "$name" = queuedwritefile_bench ] && ran_queued=" (the queued file: $cpus4)"; done
echo "Figures of \`bash bench/run.sh$([ "$quick" -eq 1 ] && echo ' --quick')\`, $(date -u '+%Y-%m-%d %H:%M UTC'), CPUs $cpus$ran_queued of $(nproc --all),"
echo "load average $load_before before and $(cut -d' ' -f1-3 /proc/loadavg) after:"
echo
echo "| figure | result | baseline (same run) | ratio (median of rounds) | spread (min-max) | goal | met |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
