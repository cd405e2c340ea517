// Channel point sources: inflows at chosen channel nodes, each with one value
// per transported constituent, and a schedule of timed changes of all of them.
//
// The file is read as a stream of blank-separated words and numbers, not by
// lines. Keywords are matched on their first five characters in any case;
// the rest of a keyword's word is passed over (NUMPTS reads as NUMPT, POINTS
// as POINT):
//   NUMPT n
//   n times: POINT node link flow, then one value per constituent
//   NRPDS m
//   m times: INPUT year month day hour minute, then for every point in the
//            order of the POINT cards its flow and constituent values.
// Words before NUMPT, between the POINT cards and before NRPDS are skipped.
// Flows are m3/s. A year below 100 is a year of the 1900s.
#pragma once

#include "channel/channel_network_view.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

struct channel_point_state {
    file_handle chan_point_input_file;  // the open point-source file
    int chan_point_input_on = 0;        // 1 once the head of the file has been read
    int chan_point_count = 0;           // NUMPT: number of points
    int chan_point_changes = 0;         // NRPDS: number of timed changes
    int chan_point_changes_read = 0;    // timed changes read in this run, the one being read included
    ivec1 chan_point_address;           // per point in file order: its slot node + link x (MAXNODES + 1)
    vec1 chan_point_flow;               // per slot 1..(LINKS + 1) x (MAXNODES + 1): inflow, m3/s
    matrix1 chan_point_conc;            // [constituent][slot]: constituent value of the point
    int chan_point_year = 0, chan_point_month = 0, chan_point_day = 0;  // date of the next change
    int chan_point_hour = 0, chan_point_minute = 0;
    double chan_point_next_time = 0;    // the same date, Julian days; 0 when no change remains
    int chan_point_line = 1;            // line of the file the reader has reached (for messages)
};

// Reads the head of the open point-source file in `points`: the points with
// their first values (arrays allocated here for the network) and the number
// of timed changes with the date of the first. Each point must name a link
// 1..LINKS and a computational node of it, and no node twice. Returns 1 when
// the first change's date was read, 0 when there are no timed changes or
// after a reported format error (code 4000), -1 at the end of the file.
int read_chan_point_input(channel_point_state& points, const channel_network_view& network, int num_constituents);

// Reads the timed change that is due (the caller has counted it in
// `chan_point_changes_read`): the new values of all points and, unless it was
// the last change, the date of the next, which must be later than the date
// just served. Returns 1 when the next date was read, 0 after the last change
// or after a reported format error, -1 at the end of the file.
int read_chan_point_input_step(channel_point_state& points, int num_constituents);

// The per-step channel point input: reads, in date order, every timed change
// that has fallen due by `current_time` (Julian days; due when its date lies
// less than `time_tolerance` after it, or before it), so a change dated
// between two model steps is taken at the first step after its date and the
// later changes still follow. Counts each change in `chan_point_changes_read`
// and sets `chan_point_next_time` to the next date, or 0 after the last
// change. The end of the file where a date is expected stops the run (code
// 4000, reported); so does a format error of the change.
void take_due_channel_point_changes(channel_point_state& points, double current_time, double time_tolerance,
                                    int num_constituents);

}  // namespace zavro
