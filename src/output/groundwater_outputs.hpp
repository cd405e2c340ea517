// Groundwater outputs of the per-step writers: the well-level series (its
// list is read with the other location lists, output_locations.hpp), the
// stream-aquifer exchange series at listed channel nodes, and the values of
// the cumulative and incremental recharge maps.
#pragma once

namespace zavro {

struct run_state;

// Refuses, before any file is opened, groundwater output cards whose process
// does not run: the head map and the well levels need the aquifer
// ("gw_simulation"), the exchange series needs "stream_loss".
void check_groundwater_output_cards(run_state& state);

// One line of the well-level series: the time column, then the head (m) of
// the cell of each listed well.
void write_well_level_series(const run_state& state);

// One line of the stream-aquifer exchange series: the time column, then per
// listed node the mean exchange over the output interval (m3/s, or ft3/s
// with "qout_cfs"); the listed accumulators start again from 0.
void write_gwflux_location_series(run_state& state);

// Fills the cumulative and incremental recharge map values (cm) of this map
// output time; the increment is taken against the previous map output time.
void fill_groundwater_recharge_maps(run_state& state);

}  // namespace zavro
