// The constituent outputs of the channel network: the link/node streams of
// every contaminant ("<name>.chan.conc", "<name>.chan.mass") and the
// concentration and mass series at the hydrograph locations
// (OUT_CON_LOCATION, OUT_MASS_LOCATION).
#pragma once

#include <string>

namespace zavro {

struct run_state;

// The name the outputs of the k-th contaminant go by: the output file name
// of its row in the contaminant table, or "contaminant_kk" without one.
std::string contaminant_output_name(const run_state& state, int k);

// Set-up: a project that asks for a constituent series at the hydrograph
// locations needs channel constituent transport over explicit channel
// routing and the IN_HYD_LOCATION list; false (the run stopped) otherwise.
bool check_constituent_series_cards(run_state& state);

// At an output time: after the time column, for each hydrograph location
// and each constituent 1..num_constituents, "%12.6lf " with the node's
// concentration (g/m3) to the OUT_CON_LOCATION series, and with the
// dissolved mass passing the node (g/s), followed with "sediment_contam" by
// the sediment-bound one, to the OUT_MASS_LOCATION series.
void write_constituent_location_series(const run_state& state);

// At an output time: one block of the concentration stream and then of the
// mass stream of each contaminant, in contaminant order.
void write_constituent_channel_steps(run_state& state);

}  // namespace zavro
