// The files a run writes once at its normal end: the calibration result
// line, the channel hotstart, the groundwater, overland and soil-moisture
// hotstart maps and the adjusted elevation map. Each file is written on its
// own: one that cannot be opened or written is reported (code 4000) and the
// others are still written, so the run ends as failed with every other file
// in place.
#pragma once

namespace zavro {

struct run_state;

// Writes the end-of-run files the project asks for; called last by
// `write_run_summaries`. The hotstart maps are GRASS ASCII rasters that the
// hotstart readers of a later run take back: the overland depths (m) of
// "write_ov_hotstart" for "ov_init_depth", the surface soil moisture of
// "write_sm_hotstart" for "read_sm_hotstart". The channel hotstart writes
// the stage of every node of every carrying link to the ".dht" file and its
// discharge to the ".qht" file, in the line form and link order that
// `read_channel_initial_state` reads.
void write_end_of_run_files(run_state& state);

}  // namespace zavro
