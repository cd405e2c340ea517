// The channel-network lakes' books as the process steps keep them: the
// lake kernels (channel/lake_booking.hpp) on the run's lakes, network and
// volume totals.
#pragma once

namespace zavro {

struct run_state;

// The lakes' share of a routing sub-step of `bc` seconds, booked into
// `volume_from_channels_to_lakes` and `volume_from_lakes_to_channels`.
void book_lake_sub_step(run_state& s, double bc);

// The lake-bed seepage over `seconds` on the run's lake cells.
void apply_lake_bed_seepage(run_state& s, double seconds);

// Moves the lakes' exchange since the last booking into the run's lake
// totals and empties it.
void book_lake_exchange(run_state& s);

}  // namespace zavro
