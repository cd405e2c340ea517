// The sediment blocks of the summary file and the file of updated channel-bed
// elevations.
//
// The event summary and the end-of-run summaries each write an overland
// block (per size class: eroded, deposited, suspended, carried on, and the
// class's balance), a channel block (sand and wash load with their
// balances) and, with channel lakes, a lake block. Volumes are m3 of
// sediment. Every stored quantity is read from the state as it stands when
// the block is written: the overland pools from the record's totals per
// class, the sand and wash load left in the channels from the node stores.
// A balance with nothing coming in is 0, never a value that is not a number.
#pragma once

#include <cstdio>

namespace zavro {

struct run_state;

// Name of the file of updated bed elevations (resolved like every output).
inline constexpr const char* bed_elevation_file_name = "new_bed_elevations.txt";

// A sediment balance error in percent: (in - out) / in x 100 when in exceeds
// 1e-16, else 0; round-off below 5e-7 percent is 0.
double sediment_balance_percent(double in, double out);

// The sand (all layers) and the wash load (all fine classes) in the routed
// links' nodes now, m3; stored into `final_sand_in_channels` and
// `final_wash_load_remaining_in_suspension`.
void total_channel_sediment_stores(run_state& state);

// The sediment blocks of the event summary (nothing without soil erosion).
void write_event_sediment_summary(std::FILE* file, run_state& state);

// The sediment blocks of the end-of-run summaries and the updated
// bed-elevation file (nothing without soil erosion). False when that file
// cannot be opened: the message is given, code 4000 reported, and the
// caller writes nothing further.
bool write_run_sediment_summaries(std::FILE* file, run_state& state);

}  // namespace zavro
