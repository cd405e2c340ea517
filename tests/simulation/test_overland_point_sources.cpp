// The overland point-source step on two 30 m cells: a rate over the overland
// constituent interval becomes water on the cell (or, on a cell whose depth a
// boundary holds, water the boundary takes), and pulls the water input and
// the infiltration forward to the next step.
#include <gtest/gtest.h>

#include <memory>

#include "core/state/run_state.hpp"
#include "simulation/process_steps.hpp"

using namespace zavro;

namespace {

constexpr double t0 = 2451697.5;  // Julian days
constexpr double minute = 60.0 / 86400.0;

std::unique_ptr<run_state> two_cells(double rate) {
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    s.num_cells = 2;
    s.gridsize = 30.0;
    s.ov_con_trans = 1;
    s.ov_point_source_given = 1;
    s.overland_depth = vec1::zeroed(2);
    s.ov_point_rates = vec1::zeroed(2);
    s.ov_point_rates[1] = rate;
    s.boundary_type = ivec1::zeroed(2);
    s.boundary_type[1] = 2;  // fixed depth
    s.constituent_last = t0;
    s.current_time = s.constituent_next = t0 + minute;
    s.water_input.set_interval(10.0);
    s.water_input.next = s.infiltration.next = t0 + 5 * minute;
    return state;
}

}  // namespace

// 0.01 m3/s over a 60 s interval on a 30 m cell: 0.6 m3, 0.6/900 m of depth.
// Where a boundary holds the depth, the boundary takes the 0.6 m3; without
// overland boundaries the same cell takes the water like any other.
TEST(overland_point_sources, a_rate_over_the_interval_becomes_water_on_the_cell) {
    struct point_case {
        int boundaries;
        double depth, lost;
    };
    for (const point_case c : {point_case{0, 0.6 / 900.0, 0.0}, point_case{1, 0.0, 0.6}}) {
        auto state = two_cells(0.01);
        run_state& s = *state;
        s.ov_boundary = c.boundaries;
        apply_overland_point_sources(s);
        EXPECT_NEAR(s.overland_depth[1], c.depth, 1e-15) << "boundaries " << c.boundaries;
        EXPECT_NEAR(s.volume_lost_to_specified_head_boundary, c.lost, 1e-12);
        EXPECT_NEAR(s.volume_from_overland_point_sources, 0.6, 1e-12);
        EXPECT_NEAR(s.total_overland_point_sources, 0.6, 1e-12);
        EXPECT_EQ(s.overland_depth[2], 0.0);
        // The water is routed and infiltrated from the next step on.
        EXPECT_NEAR(s.water_input.next, s.current_time + 10.0 / 86400.0, 1e-12);
        EXPECT_NEAR(s.infiltration.next, s.current_time + 10.0 / 86400.0, 1e-12);
    }
}

// Nothing happens before the constituent clock is due, with zero rates, or
// without overland constituent transport.
TEST(overland_point_sources, nothing_is_added_off_schedule_or_without_constituents) {
    auto early = two_cells(0.01);
    early->current_time = t0 + 0.5 * minute;
    auto zero = two_cells(0.0);
    auto off = two_cells(0.01);
    off->ov_con_trans = 0;
    for (run_state* s : {early.get(), zero.get(), off.get()}) {
        apply_overland_point_sources(*s);
        EXPECT_EQ(s->overland_depth[1], 0.0);
        EXPECT_EQ(s->total_overland_point_sources, 0.0);
    }
}
