// The state of the run at an event start: wetland pools and the ground of
// the wetland cells over several events.
#include <gtest/gtest.h>

#include "core/state/run_state.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"
#include "precip_test_grid.hpp"

namespace {

using namespace zavro;

// Two cells of 10 m; cell 1 lies in wetland 1 (a 50 mm pool, ground 200 mm
// lower), cell 2 outside the wetlands and holding 10 mm of water.
std::unique_ptr<run_state> wetland_watershed() {
    precip_test::clear_errors();
    auto s = precip_test::small_watershed(1, 2);
    s->elevation = vec1::zeroed(2);
    s->elevation[1] = 100.0;
    s->elevation[2] = 101.0;
    s->overland_depth[2] = 0.010;
    s->wetlands_given = 1;
    s->wetland_mask = ivec1::zeroed(2);
    s->wetland_mask[1] = 1;
    s->wetlands.assign(2, wetland{});
    s->wetlands[1].value_1_scaled = 0.050;
    s->wetlands[1].value_7_scaled = 0.200;
    s->water_input.set_interval(60);
    s->dt_days = 60.0 / 86400.0;
    s->quiet = s->super_quiet = 1;
    return s;
}

// Starts event `event` at `t` (Julian days), as the event step leaves it.
void start_event(run_state& s, int event, double t) {
    s.event = event;
    s.current_time = s.event_start_time = t;
    s.pass_count = event;
    initialize_event_state(s);
}

// The ground of a wetland cell is lowered once in a run, while the pool is
// filled at every event start; other cells keep their water.
TEST(EventState, wetland_pools_fill_at_every_event_and_the_ground_is_lowered_once) {
    auto s = wetland_watershed();
    const double t1 = precip_test::julian(2004, 5, 1, 10, 0);
    start_event(*s, 1, t1);
    EXPECT_DOUBLE_EQ(s->overland_depth[1], 0.050);
    EXPECT_DOUBLE_EQ(s->elevation[1], 99.8);
    EXPECT_DOUBLE_EQ(s->overland_depth[2], 0.010);
    EXPECT_DOUBLE_EQ(s->elevation[2], 101.0);
    // (50 + 10) mm on 100 m2 cells.
    EXPECT_NEAR(s->initial_volume_of_overland_flow, 6.0, 1e-12);
    // The run's start storage gains the pool: 50 mm on 100 m2.
    EXPECT_NEAR(s->initial_volume_on_surface, 5.0, 1e-12);

    s->overland_depth[1] = 0.020;
    s->overland_depth[2] = 0.004;
    start_event(*s, 2, t1 + 1.0);
    EXPECT_DOUBLE_EQ(s->overland_depth[1], 0.050);
    EXPECT_DOUBLE_EQ(s->elevation[1], 99.8);
    EXPECT_DOUBLE_EQ(s->overland_depth[2], 0.004);
    EXPECT_EQ(s->event_initialised, 2);
    // The refill of 30 mm is booked too, so the run's balance still closes.
    EXPECT_NEAR(s->initial_volume_on_surface, 8.0, 1e-12);

    // A pass that is not an event start changes nothing.
    s->overland_depth[1] = 0.030;
    s->current_time += 2.0 / 1440.0;
    initialize_event_state(*s);
    EXPECT_DOUBLE_EQ(s->overland_depth[1], 0.030);
}

// A soil state carried from event to event (redistribution) leaves the
// surface and the ground as they are.
TEST(EventState, wetlands_are_left_alone_when_the_soil_state_carries_over) {
    auto s = wetland_watershed();
    s->infiltration_scheme = infiltration_kind::green_ampt_redistribution;
    s->iter_pond_1 = ivec1::zeroed(2);
    s->iter_i_less_k = ivec1::zeroed(2);
    s->no_wat_prof = ivec1::zeroed(2);
    s->iter_n = ivec1::zeroed(2);
    s->redist_front_work = vec1::zeroed(2);
    s->redist_surface_moisture = vec1::zeroed(2);
    s->redist_initial_moisture = vec1::zeroed(2);
    s->moisture = vec1::zeroed(2);
    start_event(*s, 1, precip_test::julian(2004, 5, 1, 10, 0));
    EXPECT_DOUBLE_EQ(s->overland_depth[1], 0.0);
    EXPECT_DOUBLE_EQ(s->elevation[1], 100.0);
}

}  // namespace
