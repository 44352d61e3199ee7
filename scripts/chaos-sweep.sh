#!/usr/bin/env bash
# Runs the simulated application through random faults for many worlds drawn at random (seed, fault
# rate up to 4 an hour, charge limit 1 to 95 %, 1 to 3 dongles) and tells how many met every figure of the
# `Chaos:` summary line: no minute charging above limit + 1 % with the link up or down, none below
# the allowed drop or at 0 % on the adapter (outside faults and their first 2 minutes), no minute
# below 4.5 % on the adapter and not charging (faults or not, after a plug-in's first 2 minutes),
# control back within 2 minutes of every fault's end, and a clean exit. With -f also the figures while
# faults ran:
# at most 30 minutes a month charging above limit + 1 % (sleeps and the other faults together) and no
# sleep above limit + 3 % (the limit never below 10 %, to which the floor charges); a world that fails them only by the minutes after a factory reset wiped
# the dongle's timer (nothing can hold the charge then until the link is back) is marked "reset-only"
# and counted apart.
#
#   scripts/chaos-sweep.sh [-n WORLDS] [-d DAYS] [-j JOBS] [-b BUILD_DIR | -p PROGRAM] [-o OUT_DIR] [-w WORLDS_FILE] [-t] [-f]
#
# -t runs the dongles that stop a running timer on any output command (--sim-pio-ends-timer).
# Each world's output stays in OUT_DIR/<seed>.log; OUT_DIR/worlds lists the worlds drawn ("seed rate
# limit dongles" a line), and -w runs such a list again instead of drawing new ones. The exit status
# is 0 only when every world met every figure.
set -euo pipefail

worlds=50
days=30
jobs=3
build=build
out=
worldsFile=
program=
timerReading=
faultFigures=0
while getopts "n:d:j:b:p:o:w:tf" opt; do
    case $opt in
    n) worlds=$OPTARG ;;
    d) days=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    p) program=$OPTARG ;;
    o) out=$OPTARG ;;
    w) worldsFile=$OPTARG ;;
    t) timerReading=--sim-pio-ends-timer ;;
    f) faultFigures=1 ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
    esac
done

binary=$(realpath "${program:-$build/src/voltaro}")
[[ -x $binary ]] || { echo "no $binary: build it first (a Release build is quickest)" >&2; exit 2; }
out=${out:-$(mktemp -d /tmp/chaos-sweep.XXXXXX)}
mkdir -p "$out"

if [[ -n $worldsFile ]]; then
    cp "$worldsFile" "$out/worlds" 2>/dev/null || true
else
    : >"$out/worlds"
    for ((i = 0; i < worlds; i++)); do
        seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
        rate=$(awk -v r="$(od -An -N2 -tu2 /dev/urandom)" 'BEGIN { printf "%.1f", 0.3 + (r % 38) / 10 }')
        limit=$((1 + $(od -An -N2 -tu2 /dev/urandom) % 95))
        dongles=$((1 + $(od -An -N2 -tu2 /dev/urandom) % 3))
        echo "$seed $rate $limit $dongles" >>"$out/worlds"
    done
fi

runWorld() {
    local seed=$1 rate=$2 limit=$3 dongles=$4
    local home="$out/home-$seed"
    mkdir -p "$home"
    local rc=0
    env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
        XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" QT_QPA_PLATFORM=offscreen \
        nice "$binary" --simulate --headless --speed max --for "${days}d" --sim-chaos "$rate:$seed" \
        --sim-limit "$limit" --sim-dongles "$dongles" $timerReading >"$out/$seed.log" 2>&1 || rc=$?
    rm -rf "$home"
    echo "exit $rc" >>"$out/$seed.log"
}
export -f runWorld
export out binary days timerReading

xargs -P "$jobs" -L 1 bash -c 'runWorld "$@"' _ <"$out/worlds"

# Reads the figures of a world's summary line; prints "ok" or what failed.
verdict() {
    local log=$1
    local line
    line=$(grep -a '^Chaos: ' "$log" | tail -1 || true)
    local rc
    rc=$(tail -1 "$log" | sed -n 's/^exit //p')
    [[ -n $line ]] || { echo "no summary line (exit $rc)"; return; }
    local up down below zero control asleep infault highest
    up=$(sed -E 's/^[^;]*; outside faults[^:]*: charging above limit \+ 1% ([0-9.]+) min.*/\1/' <<<"$line")
    down=$(sed -E 's/.*with the link up and ([0-9.]+) min.*/\1/' <<<"$line")
    below=$(sed -E 's/.*below the allowed drop on the adapter and not charging ([0-9.]+) min.*/\1/' <<<"$line")
    zero=$(sed -E 's/.*at 0% on the adapter ([0-9.]+) min.*/\1/' <<<"$line")
    control=$(sed -E "s/.*longest from a fault's end to control again: ([0-9.]+) min.*/\1/" <<<"$line")
    asleep=$(sed -E 's/.*charging above limit \+ 1% ([0-9.]+) min( \(first at [^)]*\))? during sleeps.*/\1/' <<<"$line")
    infault=$(sed -E 's/.*during sleeps and ([0-9.]+) min.*/\1/' <<<"$line")
    highest=$(sed -E 's/.*highest level asleep ([0-9.]+)%.*/\1/' <<<"$line")
    local lowPlugged
    lowPlugged=$(sed -nE 's/.*below 4\.5% with the adapter plugged, faults or not: ([0-9.]+) min.*/\1/p' <<<"$line")
    # The same figures without what a factory reset made unreachable: the reset wipes the dongle's
    # timer, and nothing holds the charge until the link is back.
    local afterReset highestKept
    afterReset=$(sed -nE 's/.* and ([0-9.]+) min after a factory reset wiped its timer.*/\1/p' <<<"$line")
    highestKept=$(sed -nE "s/.*highest level asleep [0-9.]+% \(([0-9.]+)% while no factory reset.*/\1/p" <<<"$line")
    if [[ $faultFigures == 1 ]] && ! [[ $asleep =~ ^[0-9.]+$ && $infault =~ ^[0-9.]+$ && $highest =~ ^[0-9.]+$ ]]; then
        echo "summary line without the fault figures"
        return
    fi
    awk -v rc="$rc" -v up="$up" -v down="$down" -v below="$below" -v zero="$zero" -v control="$control" \
        -v asleep="$asleep" -v infault="$infault" -v highest="$highest" -v limit="$2" -v days="$days" -v judged="$faultFigures" \
        -v afterReset="${afterReset:-0}" -v highestKept="${highestKept:-$highest}" -v lowPlugged="${lowPlugged:-0}" 'BEGIN {
        bad = ""
        if (rc != 0) bad = bad " exit " rc
        if (up > 0) bad = bad " above-limit(link up) " up " min"
        if (down > 0) bad = bad " above-limit(link down) " down " min"
        if (below > 0) bad = bad " below-drop " below " min"
        if (zero > 0) bad = bad " at-0% " zero " min"
        if (control > 2.0) bad = bad " to-control " control " min"
        if (lowPlugged > 0) bad = bad " below-4.5%(plugged) " lowPlugged " min"
        if (judged && asleep + infault > 30 * days / 30) bad = bad " above-limit(faults) " asleep "+" infault " min"
        # The floor charges to 10 % whatever the limit, as the summary line judges it.
        level = limit < 10 ? 10 : limit
        if (judged && highest > level + 3) bad = bad " asleep-at " highest "%"
        # Left when the minutes after a factory reset are set aside: "reset-only" when none.
        rest = 0
        if (rc != 0 || up > 0 || down > 0 || below > 0 || zero > 0 || control > 2.0 || lowPlugged > 0) rest = 1
        if (judged && asleep + infault - afterReset > 30 * days / 30) rest = 1
        if (judged && highestKept > level + 3) rest = 1
        if (bad != "" && !rest) bad = bad " (reset-only)"
        print bad == "" ? "ok" : substr(bad, 2)
    }'
}

met=0
resetOnly=0
total=0
while read -r seed rate limit dongles; do
    [[ -n $seed ]] || continue
    total=$((total + 1))
    v=$(verdict "$out/$seed.log" "$limit")
    [[ $v == ok ]] && met=$((met + 1))
    [[ $v == *"(reset-only)" ]] && resetOnly=$((resetOnly + 1))
    printf '%-11s rate %-4s limit %-3s dongles %s: %s\n' "$seed" "$rate" "$limit" "$dongles" "$v"
done <"$out/worlds"
echo "$met of $total worlds met every figure (${days} simulated days each; logs in $out)"
if [[ $faultFigures == 1 ]]; then
    echo "$((met + resetOnly)) of $total met them apart from the minutes after a factory reset wiped the dongle's timer"
fi
[[ $met == "$total" ]]
