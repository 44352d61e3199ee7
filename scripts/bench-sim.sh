#!/usr/bin/env bash
# What a fast simulation costs: CPU-seconds (user + system, the whole process and its threads),
# simulated hours per CPU-second and peak memory of `voltaro --simulate --headless --speed max`,
# counted by the kernel (/usr/bin/time) over several runs of each duration, each run with fresh XDG
# folders. Prints one line per duration and world with the median of the runs (and min-max).
#
#   scripts/bench-sim.sh [--binary PATH] [--runs N] [--chaos R] [--seeds "S1 S2 ..."] [DURATION ...]
#
# DURATION: as `--for` takes it (default: 1d 7d). With --chaos every duration runs once per seed
# with faults at R per simulated hour (`--sim-chaos R:S`); without it the plain world runs, whose
# --sim-level values stand in for seeds (default: 50).
# Needs /usr/bin/time (the `time` package).
set -euo pipefail

binary=build/src/voltaro
runs=3
chaos=
seeds=
durations=()
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --chaos) chaos=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) durations+=("$1"); shift ;;
  esac
done
[ ${#durations[@]} -gt 0 ] || durations=(1d 7d)
if [ -z "$seeds" ]; then
  if [ -n "$chaos" ]; then seeds="1 2 3"; else seeds="50"; fi
fi

hours_of() {
  local d=$1
  case "$d" in
    *d) awk -v v="${d%d}" 'BEGIN { print v * 24 }' ;;
    *h) awk -v v="${d%h}" 'BEGIN { print v }' ;;
    *m) awk -v v="${d%m}" 'BEGIN { print v / 60 }' ;;
    *s) awk -v v="${d%s}" 'BEGIN { print v / 3600 }' ;;
    *) awk -v v="$d" 'BEGIN { print v / 3600 }' ;;
  esac
}

work=$(mktemp -d /tmp/voltaro-bench-sim.XXXXXX)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for duration in "${durations[@]}"; do
  hours=$(hours_of "$duration")
  for seed in $seeds; do
    : >"$work/figures"
    for _ in $(seq "$runs"); do
      run="$work/run"
      rm -rf "$run" && mkdir -p "$run"
      args=(--simulate --headless --speed max --for "$duration")
      if [ -n "$chaos" ]; then args+=(--sim-chaos "$chaos:$seed"); else args+=(--sim-level "$seed"); fi
      XDG_CONFIG_HOME="$run/config" XDG_STATE_HOME="$run/state" XDG_DATA_HOME="$run/data" \
        XDG_CACHE_HOME="$run/cache" /usr/bin/time -f "%U %S %M" -o "$work/time" \
        "$binary" "${args[@]}" >"$work/out" 2>&1 </dev/null || { cat "$work/out" >&2; exit 1; }
      read -r user system peak <"$work/time"
      awk -v u="$user" -v s="$system" -v p="$peak" 'BEGIN { print u + s, p / 1024 }' >>"$work/figures"
    done
    cpu=$(cut -d' ' -f1 "$work/figures" | median)
    low=$(cut -d' ' -f1 "$work/figures" | sort -g | head -1)
    high=$(cut -d' ' -f1 "$work/figures" | sort -g | tail -1)
    peak=$(cut -d' ' -f2 "$work/figures" | median)
    world=$([ -n "$chaos" ] && echo "chaos $chaos:$seed" || echo "level $seed")
    awk -v d="$duration" -v w="$world" -v c="$cpu" -v lo="$low" -v hi="$high" -v h="$hours" -v p="$peak" -v n="$runs" \
      'BEGIN { printf "%s, %s: %.2f CPU-seconds (%.2f-%.2f), %.0f simulated hours per CPU-second, peak memory %.0f MiB (median of %d)\n",
        d, w, c, lo, hi, (c > 0 ? h / c : 0), p, n }'
  done
done
