// The constituent blocks of the summary file: per constituent and
// compartment (soil columns, overland water, channels, channel lakes, the
// whole watershed) the mass balance of the event and of the run.
//
// Masses in kg. The transport steps book the masses they move into the run
// and event totals (quality/constituent_totals.hpp and run_state); the final
// masses are not taken from any running count but summed from what the
// state holds when the summary is written: the cells' overland water, land
// surface and suspended sediment, the soil layers, the channel nodes and the
// lakes. A balance error is (in - out) / in x 100 percent, 0 when `in` does
// not exceed the block's threshold.
#pragma once

#include <cstdio>
#include <string>

namespace zavro {

struct run_state;

// The name a constituent goes by in the summaries: a contaminant's name from
// the contaminant table, or the nutrient species' name (its soil pool's name
// with `soil_names`, else its water species' name).
std::string constituent_summary_name(const run_state& state, int constituent, bool soil_names);

// The finals of every constituent summed from the state: `soil_mass_final`,
// `OV_MASS_FINAL`, `OV_LAND_MASS_FINAL`, `ov_attached_final`,
// `ov_total_final`, `chan_con_final`, `event_lake_con_final` and
// `lake_con_final`, and `GLOBAL_MASS_FINAL` (every compartment the run
// carries constituents in; `chan_attached_final` as the sediment-bound
// channel routing leaves it).
void recompute_constituent_finals(run_state& state);

// The soil, overland, channel and lake blocks of the event summary, each
// when its transport ran; nothing without constituents.
void write_event_constituent_summary(std::FILE* file, run_state& state);

// The soil, overland, channel and lake, and global blocks of the end-of-run
// summaries, each when its transport ran. Adds to `GLOBAL_MASS_OUT` what the
// global balance counts as leaving (the infiltrated mass without soil
// transport, groundwater losses, sediment-bound mass at the outlet cell);
// runs once per run.
void write_run_constituent_summaries(std::FILE* file, run_state& state);

}  // namespace zavro
