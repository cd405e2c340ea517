#include "simulation/lake_booking_step.hpp"

#include "channel/lake_booking.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

void book_lake_sub_step(run_state& s, double bc) {
    book_lake_sub_step(s, s, bc, s.volume_from_channels_to_lakes, s.volume_from_lakes_to_channels);
}

void apply_lake_bed_seepage(run_state& s, double seconds) {
    apply_lake_bed_seepage(s, s.num_lakes, s.lake_mask, s.num_cells, s.gridsize, s.lake_cell_gw_volume, seconds);
}

void book_lake_exchange(run_state& s) {
    book_lake_exchange(s, s.num_lakes, s.volume_of_flow_into_lakes, s.volume_overland_to_lake,
                       s.volume_of_flow_from_lakes, s.volume_overland_from_lake);
}

}  // namespace zavro
