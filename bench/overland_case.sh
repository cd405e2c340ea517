#!/bin/sh
# The large overland case as a user runs it: a square plane of SIDE x SIDE
# cells of 10 m tilted 1 % towards the south, Manning n 0.03, 50 mm/h of rain
# for the whole 30 minutes, explicit scheme, the south edge a specified-slope
# (type-1) boundary. Builds the project once, then times the whole run through
# the executable on 1 thread and on every processor, at TIMESTEP 10 and 30,
# REPEAT times each, interleaved, and prints the median wall time of each.
# Given a second, baseline executable it runs both builds in turn on every
# project, prints both medians and the speed-up, and compares the outputs
# of the two builds byte for byte. The parallel efficiency of the build under
# test closes the report.
#
#   bench/overland_case.sh [zavro executable] [work folder] [side] [repeat] [baseline executable]
#
# Defaults: build/release/src/zavro, /tmp/zavro_overland_case, 1000, 3, none.
set -eu

exe=${1:-build/release/src/zavro}
work=${2:-/tmp/zavro_overland_case}
side=${3:-1000}
repeat=${4:-3}
base=${5:-}
all=$(nproc)

case $exe in /*) ;; *) exe=$(pwd)/$exe ;; esac
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
if [ -n "$base" ]; then
    case $base in /*) ;; *) base=$(pwd)/$base ;; esac
    [ -x "$base" ] || { echo "no executable at $base" >&2; exit 1; }
fi
mkdir -p "$work/maps"
cd "$work"

header() {
    printf 'north: %s\nsouth: 0.0\neast: %s\nwest: 0.0\nrows: %d\ncols: %d\n' \
        "$((side * 10)).0" "$((side * 10)).0" "$side" "$side"
}

if [ ! -f maps/.side ] || [ "$(cat maps/.side)" != "$side" ]; then
    # Ground falls 0.1 m per 10 m row from north to south.
    { header; awk -v n="$side" 'BEGIN { for (r = 1; r <= n; ++r) { line = "";
        z = sprintf("%.3f", 100.0 - 0.1 * r);
        for (c = 1; c <= n; ++c) line = line (c > 1 ? " " : "") z; print line } }'; } >maps/elevation.asc
    { header; awk -v n="$side" 'BEGIN { for (r = 1; r <= n; ++r) { line = "";
        for (c = 1; c <= n; ++c) line = line (c > 1 ? " " : "") "1"; print line } }'; } >maps/mask.asc
    # Identifier 2 on the southern row: the specified-slope boundary.
    { header; awk -v n="$side" 'BEGIN { for (r = 1; r <= n; ++r) { line = ""; id = r == n ? 2 : 1;
        for (c = 1; c <= n; ++c) line = line (c > 1 ? " " : "") id; print line } }'; } >maps/boundary.idx
    echo "$side" >maps/.side
fi

cat >boundary.cmt <<'EOF'
ZAVRO_INDEX_MAP_TABLES  the south edge of the plane drains at the ground slope
INDEX_MAP maps/boundary.idx "Boundary"
OVERLAND_BOUNDARY "Boundary"
NUM_IDS 2
ID    DESCRIPTION                                                               TYPE VALUE
     1 open ground                                                                    0 0
     2 south edge draining at slope 0.01                                              1 0.01
EOF

project() {  # project <timestep> <threads>
    cat <<EOF
ZAVROPROJECT
WATERSHED_MASK   maps/mask.asc
ELEVATION        maps/elevation.asc
SUMMARY          run_$1_$2.sum
OUTLET_HYDRO     run_$1_$2.otl
ROWS             $side
COLS             $side
GRIDSIZE         10.0
TOT_TIME         30
TIMESTEP         $1
OUTROW           $side
OUTCOL           $((side / 2))
OUTSLOPE         0.01
HYD_FREQ         60
MAP_FREQ         100000
START_DATE       2000 6 1
START_TIME       12 0
PRECIP_UNIF
RAIN_INTENSITY   50.0
RAIN_DURATION    30
MANNING_N        0.03
OVERTYPE         explicit
MAPPING_TABLE    boundary.cmt
OV_BOUNDARY
QUIET
NUM_THREADS      $2
EOF
}

seconds() {  # seconds <executable> <project> <build name>: wall time of one run, s; its outputs kept under out_<build name>
    start=$(date +%s.%N)
    "$1" "$2" >"$2.log" 2>&1 || { echo "run $2 failed, see $work/$2.log" >&2; exit 1; }
    end=$(date +%s.%N)
    mkdir -p "out_$3"
    run=$(echo "$2" | sed 's/^case_/run_/; s/\.prj$//')
    cp "$run.sum" "$run.otl" "out_$3/"
    echo "$start $end" | awk '{ printf "%.2f\n", $2 - $1 }'
}

builds="new"
[ -n "$base" ] && builds="base new"
exe_of() { if [ "$1" = base ]; then echo "$base"; else echo "$exe"; fi; }

for step in 10 30; do
    for threads in 1 "$all"; do project "$step" "$threads" >"case_${step}_${threads}.prj"; done
done

: >times.txt
i=0
while [ "$i" -lt "$repeat" ]; do
    for step in 10 30; do
        for threads in 1 "$all"; do
            for build in $builds; do
                echo "$build $step $threads $(seconds "$(exe_of "$build")" "case_${step}_${threads}.prj" "$build")" \
                    >>times.txt
            done
        done
    done
    i=$((i + 1))
done

median_of() {  # median_of <build> <step> <threads>
    awk -v b="$1" -v s="$2" -v t="$3" '$1 == b && $2 == s && $3 == t { print $4 }' times.txt | sort -n |
        awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "cells $side x $side, $repeat runs each, median wall time (s):"
for step in 10 30; do
    for threads in 1 "$all"; do
        new=$(median_of new "$step" "$threads")
        if [ -n "$base" ]; then
            old=$(median_of base "$step" "$threads")
            echo "  TIMESTEP $step, $threads thread(s): $new, baseline $old," \
                "$(echo "$old $new" | awk '{ printf "%.2fx", $1 / $2 }')"
        else
            echo "  TIMESTEP $step, $threads thread(s): $new"
        fi
    done
done
# Parallel efficiency: the one-thread time over (threads x the all-thread time).
if [ "$all" -gt 1 ]; then
    for step in 10 30; do
        echo "  TIMESTEP $step, parallel efficiency on $all threads:" \
            "$(echo "$(median_of new "$step" 1) $(median_of new "$step" "$all") $all" |
                awk '{ printf "%.0f %%", 100 * $1 / ($3 * $2) }')"
    done
fi
if [ -n "$base" ]; then
    if diff -r out_base out_new >/dev/null; then echo "outputs of both builds identical"
    else echo "outputs differ: diff -r $work/out_base $work/out_new"; fi
fi
