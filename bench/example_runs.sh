#!/bin/sh
# Whole runs of the bundled example projects, timed: every project the README
# runs (the six storms of the example catchment, the year of the long-term
# example, the pond, the culvert and weir, the pumping well, the tile-drained
# field) and the 20-run Monte Carlo calibration of the catchment
# (-m20 calibrate.mc). Given a baseline executable it runs the build under
# test and the baseline in turn on every project, interleaved (the builds
# take turns to go first), REPEAT times each. Every project of every build runs in its own fresh copy of examples/
# under the work folder (nothing is written into the repository). Printed per
# project: the median wall time of each build, the speed-up (baseline / new)
# and whether the two builds' copies hold the same files byte for byte
# (diff -r, leaving out only out_time.out, where the program logs its run
# times) and their console output is the same once the lines that print run
# times are taken out. The Monte Carlo draws its samples from a seed taken
# from the clock: its outputs are not compared.
#
#   bench/example_runs.sh [zavro executable] [baseline executable] [work folder] [repeat] [project filter]
#
# Defaults: build/release/src/zavro, none, /tmp/zavro_example_runs, 5, all
# projects. An empty baseline ("") times the build under test alone. The
# filter keeps the projects whose name (as printed, e.g.
# v_catchment/richards_storm, long_term/year, v_catchment/monte_carlo)
# contains one of its comma-separated words: `richards`, `year`,
# `lake,culvert`. Threads: the runs take OMP_NUM_THREADS from the
# environment, so
#
#   OMP_NUM_THREADS=1 bench/example_runs.sh build/release/src/zavro /work/base/zavro /tmp/runs 3 year
#
# times the long-term year on one thread (no example sets NUM_THREADS).
# On 8 threads of an idle machine the whole set takes about 15 s per
# repetition of this build (the year about 5 s, the Richards storm and the
# Monte Carlo about 2.5 s each), against about 35 s for build beaed8e; on a
# busy machine several times as long.
set -eu

exe=${1:-build/release/src/zavro}
base=${2:-}
work=${3:-/tmp/zavro_example_runs}
repeat=${4:-5}
filter=${5:-}

here=$(cd "$(dirname "$0")/.." && pwd)
case $exe in /*) ;; *) exe=$(pwd)/$exe ;; esac
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
if [ -n "$base" ]; then
    case $base in /*) ;; *) base=$(pwd)/$base ;; esac
    [ -x "$base" ] || { echo "no executable at $base" >&2; exit 1; }
fi
case $repeat in '' | *[!0-9]* | 0) echo "repeat must be a count of 1 or more, not '$repeat'" >&2; exit 1 ;; esac
case $work in /*) ;; *) work=$(pwd)/$work ;; esac
case $work/ in "$here"/*) echo "the work folder must lie outside the repository" >&2; exit 1 ;; esac

# name|folder|arguments[|draws]: one project a line; "draws" marks a run whose
# random draws are seeded from the clock, so two runs never give the same
# outputs and are not compared.
projects='v_catchment/uniform_storm|v_catchment|uniform_storm.prj
v_catchment/gage_storm|v_catchment|gage_storm.prj
v_catchment/stream_storm|v_catchment|stream_storm.prj
v_catchment/erosion_storm|v_catchment|erosion_storm.prj
v_catchment/tracer_storm|v_catchment|tracer_storm.prj
v_catchment/richards_storm|v_catchment|richards_storm.prj
long_term/year|long_term|year.prj
lake_wetland/storm|lake_wetland|storm.prj
culvert_weir/storm|culvert_weir|storm.prj
pumping_well/pumping|pumping_well|pumping.prj
tile_drains/field_storm|tile_drains|field_storm.prj
v_catchment/monte_carlo|v_catchment|-m20 calibrate.mc|draws'

chosen() {  # chosen <name>: true when the filter keeps the project
    [ -z "$filter" ] && return 0
    for word in $(echo "$filter" | tr ',' ' '); do
        case $1 in *"$word"*) return 0 ;; esac
    done
    return 1
}

selected=$(echo "$projects" | while IFS='|' read -r name folder args draws; do
    if chosen "$name"; then echo "$name|$folder|$args|$draws"; fi
done)
[ -n "$selected" ] || { echo "no project matches '$filter'" >&2; exit 1; }

builds="new"
[ -n "$base" ] && builds="new base"
exe_of() { if [ "$1" = base ]; then echo "$base"; else echo "$exe"; fi; }

key() { echo "$1" | tr '/' '_'; }  # a project's name as a folder or file name

# A fresh copy of the examples for every project of every build.
mkdir -p "$work"
for build in $builds; do
    rm -rf "${work:?}/$build" "${work:?}/logs_$build"
    mkdir -p "$work/$build" "$work/logs_$build"
    echo "$selected" | while IFS='|' read -r name folder args draws; do
        cp -r "$here/examples" "$work/$build/$(key "$name")"
    done
done
: >"$work/times.txt"

seconds() {  # seconds <build> <name> <folder> <arguments>: wall time of one run, s
    log="$work/logs_$1/$(key "$2").log"
    start=$(date +%s.%N)
    # shellcheck disable=SC2086 # the arguments are words
    (cd "$work/$1/$(key "$2")/$3" && "$(exe_of "$1")" $4) >"$log" 2>&1 ||
        { echo "$2 failed with the $1 build, see $log" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

# The builds take turns to go first, so that neither always meets the
# caches the other has warmed.
i=0
while [ "$i" -lt "$repeat" ]; do
    order=$builds
    [ $((i % 2)) -eq 1 ] && [ -n "$base" ] && order="base new"
    echo "$selected" | while IFS='|' read -r name folder args draws; do
        for build in $order; do
            t=$(seconds "$build" "$name" "$folder" "$args")
            echo "$build $name $t" >>"$work/times.txt"
        done
    done
    i=$((i + 1))
done

median_of() {  # median_of <build> <name>
    awk -v b="$1" -v p="$2" '$1 == b && $2 == p { print $3 }' "$work/times.txt" | sort -n |
        awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The two builds' results of a project: "same", or where they differ.
compare() {  # compare <name>
    k=$(key "$1")
    # Console lines that print run times (and the progress view, paced by the
    # wall clock) differ from run to run.
    for build in base new; do
        grep -v -e 'Run time' -e 'total time' -e '^progress ' "$work/logs_$build/$k.log" >"$work/logs_$build/$k.console" || true
    done
    verdict=same
    if ! diff -r -x out_time.out "$work/base/$k" "$work/new/$k" >"$work/$k.diff" 2>&1; then
        verdict="files differ: $work/$k.diff"
    fi
    if ! diff "$work/logs_base/$k.console" "$work/logs_new/$k.console" >>"$work/$k.diff" 2>&1; then
        if [ "$verdict" = same ]; then verdict="console differs: $work/$k.diff"
        else verdict="$verdict (console too)"; fi
    fi
    if [ "$verdict" = same ]; then rm -f "$work/$k.diff"; fi
    echo "$verdict"
}

threads=${OMP_NUM_THREADS:-all}
echo "$repeat run(s) each, OMP_NUM_THREADS $threads, median wall time (s):"
if [ -n "$base" ]; then
    printf '  %-26s %9s %9s %8s  %s\n' project new baseline speed-up outputs
else
    printf '  %-26s %9s\n' project new
fi
echo "$selected" | while IFS='|' read -r name folder args draws; do
    new=$(median_of new "$name")
    if [ -n "$base" ]; then
        old=$(median_of base "$name")
        printf '  %-26s %9s %9s %8s  %s\n' "$name" "$new" "$old" \
            "$(echo "$old $new" | awk '{ printf "%.2fx", $1 / $2 }')" \
            "$(if [ -n "$draws" ]; then echo "not compared (draws seeded from the clock)"; else compare "$name"; fi)"
    else
        printf '  %-26s %9s\n' "$name" "$new"
    fi
done
