// The end of an event with overland lakes: a lake's water counts once, by
// its volume, in place of the depths of its cells; with both kinds of lakes
// the warning comes once per event.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

using namespace zavro;

namespace {

// Cells of 10 m: 1 plain (0.1 m), 2 and 3 in overland lake 1 (50 m3; stray
// depths that are not the lake's), 4 in a channel lake (0.4 m), 5 plain (0.2 m).
std::unique_ptr<run_state> lake_event(bool channel_lake) {
    auto s = std::make_unique<run_state>();
    s->num_cells = 5;
    s->gridsize = 10.0;
    s->quiet = s->super_quiet = 1;
    s->overland_depth = vec1::zeroed(5);
    const double depth[6] = {0, 0.1, 0.3, 0.3, 0.4, 0.2};
    for (int k = 1; k <= 5; ++k) s->overland_depth[k] = depth[k];
    s->overland_lake_map_given = 1;
    s->oland_lake_new = ivec1::zeroed(5);
    s->oland_lake_new[2] = s->oland_lake_new[3] = 1;
    s->num_overland_lakes = 1;
    s->overland_lakes = one_based_vector<overland_lake>::zeroed(1);
    s->overland_lakes[1].volume = 50.0;
    if (channel_lake) {
        s->chan_lakes_on = 1;
        s->lake_mask = ivec1::zeroed(5);
        s->lake_mask[4] = 1;
    }
    s->event_finished = 1;
    error_state = error_record{};
    return s;
}

TEST(overland_lake_event_end, the_lake_counts_once_by_its_volume) {
    auto s = lake_event(false);
    finish_event(*s);
    EXPECT_DOUBLE_EQ(s->final_volume_in_overland_lakes, 50.0);
    EXPECT_NEAR(s->final_volume_on_surface, 10.0 + 50.0 + 40.0 + 20.0, 1e-9);
}

TEST(overland_lake_event_end, both_lake_kinds_warn_once_per_event) {
    auto s = lake_event(true);
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    finish_event(*s);
    const std::string printed = out.finish();
    const std::string warning =
        "You are simulating overland lakes and perennial lakes, not recommended presently. Contact your ZAVRO "
        "developer for further advice\n\n";
    const std::size_t first = printed.find(warning);
    ASSERT_NE(first, std::string::npos) << printed;
    EXPECT_EQ(printed.find(warning, first + 1), std::string::npos) << printed;
    EXPECT_NEAR(s->final_volume_on_surface, 10.0 + 50.0 + 20.0, 1e-9);
}

}  // namespace
