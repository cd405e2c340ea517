// The sediment set-up's own entry points and the per-class constants it
// derives (init_sediments itself is declared with the other set-up steps in
// quality_steps.hpp).
#pragma once

namespace zavro {

struct run_state;

// Opens the sediment output files that the cards name; a file that cannot
// be opened stores code 4 with its description and name and sets the fatal
// flag (not reported).
void open_sediment_output_files(run_state& state);

// Makes (zeroed) the overland sediment arrays of the run's `ov_sed` record
// for num_cells cells and num_sed classes, the output arrays of the sediment
// cards given, the step's work arrays, `channel_cells` when the channel
// set-up has not made it, and the per-class settling velocity and mass.
void allocate_overland_sediment_arrays(run_state& state);

// The bound-mass tables of the channels and lakes, for a run with channel
// sediment routing, channel constituent transport and "sediment_contam";
// the channel partition coefficient of each constituent is its own
// water-soil partition coefficient.
void alloc_sediment_constituent_arrays(run_state& state);
// The work space of the overland bound mass (sediment set-up, with
// "sediment_contam").
void alloc_overland_sediment_constituent_arrays(run_state& state);

}  // namespace zavro
