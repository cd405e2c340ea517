// The event's balance with a drain network: the drains' storage at the event
// start and end and the tile drains' take from the aquifer enter it; the
// water the inlets take from the surface and the drains give back stays
// inside it.
#include <gtest/gtest.h>

#include <memory>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "simulation/process_steps.hpp"

using namespace zavro;

namespace {

TEST(DrainEventBalance, closes_with_the_drain_storage_and_the_tile_inflow) {
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    error_state = error_record{};
    s.quiet = s.super_quiet = 1;
    s.storm_sewer_given = 1;
    s.num_cells = 2;
    s.gridsize = 10.0;  // 100 m2 cells
    alloc_double_vector(s.overland_depth, 2, "test");
    // 20 m3 of rain reached the surface; the inlets took 3 m3 from cell 1 and
    // the drains released 1 m3 onto cell 2; the tiles took 6 m3 from the
    // aquifer; 5 m3 left through the outlet. The drains held 40 m3 at the
    // start and 48 m3 at the end.
    s.event_reference_volume = 20.0;
    s.event_discharge_volume = 5.0;
    s.overland_depth[1] = (10.0 - 3.0) / 100.0;
    s.overland_depth[2] = (5.0 + 1.0) / 100.0;
    s.initial_volume_in_sub_surface_drains = 40.0;
    s.volume_of_gw_to_tile_drains = 6.0;
    s.overland_inputs_to_superlink = 3.0;
    s.volume_of_superlink_to_overland = 1.0;
    s.final_volume_in_drains = 48.0;
    s.event_finished = 1;
    finish_event(s);
    EXPECT_NEAR(s.final_volume_on_surface, 13.0, 1e-12);
    EXPECT_NEAR(s.mass_balance_input, 66.0, 1e-12);
    EXPECT_NEAR(s.mass_conservation_error, 0.0, 1e-12);

    // 30 m3 more came in through held heads (a net outflow of -30 m3 there)
    // and the drains hold them, with 0.03 m3 they made: the error weighs
    // that against everything that came in.
    s.volume_of_superlink_to_boundaries = -30.0;
    s.final_volume_in_drains = 48.0 + 30.03;
    s.event_finished = 1;
    finish_event(s);
    EXPECT_NEAR(s.mass_balance_input, 96.0, 1e-12);
    EXPECT_NEAR(s.mass_conservation_error, -0.03 / 96.0, 1e-12);
    destroy_run_state(s);
}

}  // namespace
