// Output set-up, per-step writers, end-of-run summaries and the analyzer
// notifications that the single-run driver calls.
#pragma once

#include <string>

namespace zavro {

struct run_state;

// Events sent to the analyzers of a run.
enum analyzer_event : int {
    analyzer_pass_done = 1,       // after every pass of the main loop
    analyzer_event_started = 2,   // an event starts
    analyzer_event_ended = 4,     // an event has ended
    analyzer_setup_done = 8,      // after set-up
    analyzer_run_ended = 16,      // the normal end of a run
    analyzer_code_pending = 32,   // a code is pending at the end of set-up or of a pass
};

void setup_map_outputs(run_state& state);
void set_up_stream_linknode_outputs(run_state& state);
void write_stream_linknode_headers(run_state& state);
void setup_constituent_map_outputs(run_state& state);
// The concentrations the contaminant maps show at this frame: the overland
// water's, the lake's on the cells of a channel lake.
void fill_contaminant_map_concentrations(run_state& state);
void setup_constituent_channel_outputs(run_state& state);
void setup_xy_outputs(run_state& state);
void read_analyzer_file(run_state& state, const std::string& path);
// Passes the event mask to every analyzer of the run, in list order.
void update_analyzers(run_state& state, int event_mask);
void write_time_series_outputs(run_state& state);
void write_output_maps(run_state& state);
void write_run_summaries(run_state& state);
// Appends the event summary block to the run's summary file.
void write_event_summary(run_state& state);

// The water on the wetland cells (outside the channel lakes) now, m3: a part
// of the surface water; -1 when the run simulates no wetlands.
double wetland_surface_volume(const run_state& state);

}  // namespace zavro
