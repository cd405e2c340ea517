// The nutrient model's output files: the overland maps of every species and
// of total nitrogen and phosphorus, the link/node streams of the species and
// of the channel totals, and the outlet series of the species.
//
// Units as the nutrient state keeps them: masses in g per cell or node,
// concentrations in g/m3 (mg/L). Every link/node stream of a mass writes kg
// (the species masses and the channel totals alike) and names its unit in a
// "UNITS" line at the end of its header; concentrations are written as they
// are.
#pragma once

#include <vector>

#include "core/base/linknode_stream.hpp"
#include "output/map_step.hpp"

namespace zavro {

struct krl_state;
struct run_state;

// Object ids of the total maps; the species maps have their own table.
inline constexpr int krl_total_n_map_id = 1055;
inline constexpr int krl_total_p_map_id = 1056;

// Grams per kilogram: the species mass streams divide their per-node source
// by it, the channel total streams (which multiply their table source by
// their scale) take its inverse.
inline constexpr double krl_stream_scale = 1000.0;

// Opens, while the run's files are opened, the channel total streams that
// the TOTAL_CHAN_N, TOTAL_CHAN_KN and TOTAL_CHAN_P cards name and the outlet
// series "<name>.conc" and "<name>.mass" of every species whose OUT_HYD card
// was given. The first file that does not open ends the opening with code 4
// (fatal) and its label and name in the error record; an outlet series
// prints which species and file first.
void open_nutrient_outputs(run_state& state);

// True when the project asks for a nutrient map (the species maps of the
// OUT_OV cards, TOTAL_OV_N, TOTAL_OV_P).
bool krl_maps_wanted(const run_state& state);

// Set-up of the nutrient maps and link/node streams, at the end of the map
// set-up: the total maps over the overland totals, the channel total streams
// over the stream total tables (kinds 28-30), and per species wanted a mass
// and a concentration map (OUT_OV) and a mass and a concentration stream
// (OUT_ST, kinds 8-16 and 17-25). The maps and streams read the nutrient
// state's arrays in place at every output time. Stops the run when a file
// does not open, and when stream outputs are asked for without the nutrient
// state of a channel network.
void setup_krl_outputs(krl_state& krl, run_state& state);

// Set-up, once the clock has started: the headers of the nutrient streams
// (channel totals and species), written with the maps at `timing`.
void write_krl_stream_headers(krl_state& krl, const linknode_timing& timing);

// At a map output time: the lakes' derived totals (with channel lakes), the
// frames of the total maps and the blocks of the channel total streams, each
// after its totals are recomputed from the species masses, then the frames
// of the species maps and the blocks of the species streams wanted.
void write_krl_outputs(run_state& state);

// At an output time of the time series: one line "%16.8lf %11.4lf\n" (time,
// value) to the ".conc" and the ".mass" outlet series of every species whose
// OUT_HYD card was given, with the concentration and mass held at the outlet
// (the last node of the last link, or the outlet cell in a run without
// channels). The time is the decimal year (or Julian date) of a long-term
// run, else the minutes since the start.
void write_krl_outlet_series(run_state& state);

// At the normal end of a run: the end cards of the species maps (210 for a
// binary dataset, "ENDDS" for an ASCII one) and of the species streams
// ("ENDDS"). Each is written once: the records do not end again when they
// are destroyed.
void finish_krl_outputs(run_state& state);

// Grid-file mode: the numbered frames of the nutrient maps, for the file
// clash check.
void add_krl_grid_frame_families(const run_state& state, std::vector<grid_frame_family>& families);

}  // namespace zavro
