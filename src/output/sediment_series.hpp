// The sediment series and tables of a run: the outlet sediment discharge
// and its suspended concentration, the series at the sediment locations,
// the channel sediment flux blocks, the table of sediment carried into each
// channel node, and the sediment lines of the optimisation output.
//
// Sediment discharges are m3/s of sediment (ft3/s with "qout_cfs"),
// concentrations g/m3 (mg/L). Every series is written at every hydrograph
// output time from the rates the state holds for the latest step, so a
// series shows 0 once the sediment stops moving.
#pragma once

namespace zavro {

struct run_state;

// Set-up: a sediment output card whose process is off would leave its file
// empty or unwritten; the run stops with a message naming the card and what
// it needs (soil erosion, or channel sediment routing: soil erosion with
// explicit channel routing).
void check_sediment_output_cards(run_state& state);

// At an output time: the outlet sediment line (and, with channel sediment
// routing and "outlet_sed_tss", the outlet concentration line).
void write_outlet_sediment_series(run_state& state);

// At an output time: the lines of the sediment location series and of the
// suspended sediment series at the locations.
void write_sediment_location_series(run_state& state);

// At an output time: one block of the channel sediment flux file, the sum
// over the classes of each node's rate x 1e6 (the block's values are
// cleared after writing).
void write_channel_sediment_flux_block(run_state& state);

// At the end of the run: the run's lateral sediment per node appended to the
// "fyssi" file, one line per size class, closed by a line of dashes.
void write_lateral_sediment_table(run_state& state);

// Each channel step of `dt` seconds: the fine sediment past each sediment
// location in the event and its largest rate (for the optimisation output).
void accumulate_optimize_sed_locations(run_state& state, double dt);

// The event's line of the optimisation output with "optimize_sed": the
// outlet's largest wash-load rate and wash-load volume, then those of each
// sediment location; the same values go to the calibration caller's record,
// unconverted.
void write_optimize_sed_line(run_state& state);

}  // namespace zavro
