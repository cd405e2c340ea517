// Each store's balance line, taken from the state of a finished run that is
// then broken on purpose: water put into one store (an overland cell, a soil
// column, a channel node, a lake, a drain junction, the aquifer, a snow
// pack) or a store set below empty. The store's own line must move by the
// water added over its own throughput, every other store's line must stay to
// the bit, and the overall line must see it too. A line that read a running
// count of its store, or that a larger store diluted, would not move so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "channel/channel_storage.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "output/output_steps.hpp"
#include "output/run_balances.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro::run_state;

const fs::path source_root = fs::path(ZAVRO_FIXTURES) / ".." / "..";

double cell_area(const run_state& s) { return s.gridsize * s.gridsize; }

// A cell in the middle of the grid outside every lake.
int dry_land_cell(const run_state& s) {
    for (int k = s.num_cells / 2; k <= s.num_cells; ++k)
        if (!s.chan_lakes_on || s.lake_mask.empty() || s.lake_mask[k] == 0) return k;
    return 1;
}

// The first link whose nodes hold channel storage.
int storage_link(const run_state& s) {
    for (int l = 1; l <= s.links; ++l)
        if (zavro::link_holds_channel_storage(s.ltype[l]) && s.nx[l] >= 1) return l;
    return 0;
}

// The first junction of the drain network that holds water (no held head).
int water_junction(const run_state& s) {
    for (int j = 1; j <= s.superlink_network.n_sjunc; ++j)
        if (s.superlink_network.bound[j] != 1 && s.superlink_network.As_sjunc[j] > 0) return j;
    return 0;
}

// One break: the number of the state it changes, the water (m3) the store
// gains per unit of that number, and whether the store counts that number
// never below 0 (a lake: one drawn below empty holds nothing).
struct state_break {
    const char* what;
    const char* store;  // the line that must move; "" for the surface components' line
    double* (*target)(run_state&);
    double (*m3_per_unit)(const run_state&);
    // The new value: the old one plus this share of the store's throughput
    // (in m3), or, when `set_negative`, this many units below empty.
    double amount;
    bool set_negative = false;
    bool held_at_empty = false;
};

const state_break overland_cell{
    "water on an overland cell", "", [](run_state& s) { return &s.overland_depth[dry_land_cell(s)]; },
    cell_area, 0.1};
const state_break overland_cell_negative{
    "an overland cell below empty", "", [](run_state& s) { return &s.overland_depth[dry_land_cell(s)]; },
    cell_area, 0.05, true};
const state_break channel_node{
    "water in a channel node", "channels", [](run_state& s) { return &s.area[1][storage_link(s)]; },
    [](const run_state& s) { return s.node_spacing[storage_link(s)]; }, 0.1};
const state_break lake{"water in a channel lake", "channel lakes", [](run_state& s) { return &s.lake_volume[1]; },
                       [](const run_state&) { return 1.0; }, 0.1};
const state_break lake_negative{"a channel lake below empty", "channel lakes",
                                [](run_state& s) { return &s.lake_volume[1]; }, [](const run_state&) { return 1.0; },
                                500.0, true, true};
const state_break drain_junction{
    "water in a drain junction", "drains",
    [](run_state& s) { return &s.superlink_network.sjunc_head[water_junction(s)]; },
    [](const run_state& s) { return s.superlink_network.As_sjunc[water_junction(s)]; }, 0.1};
const state_break aquifer{"water in the aquifer", "aquifer", [](run_state& s) { return &s.elevgw[dry_land_cell(s)]; },
                          [](const run_state& s) { return s.gw_porosity[dry_land_cell(s)] * cell_area(s); }, 0.1};
const state_break richards_column{
    "water in a soil column", "soils", [](run_state& s) { return &s.richards.THETA[dry_land_cell(s)][1]; },
    [](const run_state& s) { return s.richards.DZ[dry_land_cell(s)][1] / 100.0 * cell_area(s); }, 0.1};
const state_break simple_soil{
    "water in the soil layer", "soils", [](run_state& s) { return &s.soil_water_cell[dry_land_cell(s)]; },
    [](const run_state& s) { return cell_area(s) / 100.0; }, 0.1};  // cm
const state_break snow_pack{"water in a snow pack", "snow", [](run_state& s) { return &s.snow_swe[dry_land_cell(s)]; },
                            cell_area, 0.1};

// A run to break: an example, the edits its project takes, and its breaks.
struct broken_run {
    const char* folder;   // below the source tree: a bundled example or a test fixture
    const char* project;
    std::vector<std::pair<std::string, std::string>> edits;  // each first text of the project replaced
    std::string extra_cards;  // appended to the project file
    std::vector<state_break> breaks;
    std::vector<const char*> lines;  // the store lines the run keeps
};

const broken_run* current = nullptr;
int breaks_checked = 0;

double percent_of_throughput(const zavro::store_balance& b, double m3) { return 100.0 * m3 / (b.start + b.in); }

// The summary's store line of `name` as printed.
double printed_line(const std::string& summary, const std::string& name) {
    return zavro_test::value_after(summary, "Mass balance error of " + name + " =");
}

void check_breaks(run_state& s) {
    const zavro::run_balances before = zavro::take_run_balances(s);
    // The lines the summary printed are these, from the same state.
    const std::string summary = zavro_test::read_file(s.summary_file.name);
    for (const char* name : current->lines) {
        const zavro::store_balance* b = before.find(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_NEAR(printed_line(summary, name), b->error_percent(), 1e-6) << name;
        EXPECT_LT(std::fabs(b->error_percent()), 0.5) << name << " before any break";
        EXPECT_GT(b->start + b->in, 1.0) << name;
    }
    EXPECT_EQ(before.stores.size(), current->lines.size()) << summary;

    for (const state_break& brk : current->breaks) {
        SCOPED_TRACE(brk.what);
        const std::string store = brk.store;
        const zavro::store_balance* own = store.empty() ? nullptr : before.find(store);
        if (!store.empty()) {
            ASSERT_NE(own, nullptr);
        }
        double* number = brk.target(s);
        const double old_value = *number;
        const double per_unit = brk.m3_per_unit(s);
        ASSERT_GT(per_unit, 0.0);
        const double throughput = own != nullptr ? own->start + own->in : 1000.0;
        const double new_value = brk.set_negative ? -brk.amount : old_value + brk.amount * throughput / per_unit;
        const double gained = brk.held_at_empty ? (std::max(new_value, 0.0) - std::max(old_value, 0.0)) * per_unit
                                                : (new_value - old_value) * per_unit;  // m3
        *number = new_value;
        const zavro::run_balances after = zavro::take_run_balances(s);
        *number = old_value;

        for (const zavro::store_balance& b : before.stores) {
            const zavro::store_balance* a = after.find(b.name);
            ASSERT_NE(a, nullptr) << b.name;
            if (b.name == store) {
                EXPECT_NEAR(a->end - b.end, gained, 1e-9 * std::max(1.0, std::fabs(gained)));
                EXPECT_NEAR(a->error_percent(), b.error_percent() - percent_of_throughput(b, gained), 1e-6);
                EXPECT_GT(std::fabs(a->error_percent() - b.error_percent()), 1.0);
            } else {
                EXPECT_EQ(a->error_percent(), b.error_percent()) << b.name << " moved";
            }
        }
        if (store.empty()) {
            EXPECT_GT(std::fabs(after.surface_percent - before.surface_percent), 1e-3);
            EXPECT_EQ(gained > 0, after.surface_percent < before.surface_percent);
        }
        // Water made shows in the overall line as more at the end than came in.
        EXPECT_EQ(gained > 0, after.overall_percent < before.overall_percent);
        EXPECT_NE(after.overall_percent, before.overall_percent);
        ++breaks_checked;

        // Put back, the state gives the same lines to the bit.
        const zavro::run_balances again = zavro::take_run_balances(s);
        EXPECT_EQ(again.overall_percent, before.overall_percent);
        for (const zavro::store_balance& b : before.stores)
            EXPECT_EQ(again.find(b.name)->error_percent(), b.error_percent());
    }
}

// The summaries as the run writes them, then the breaks on its end state.
void summaries_then_breaks(run_state& s) {
    zavro::write_run_summaries(s);
    check_breaks(s);
}

void run_and_break(const broken_run& r) {
    zavro_test::temp_dir dir;
    fs::create_directories((dir.path() / r.folder).parent_path());
    fs::copy(source_root / r.folder, dir.path() / r.folder, fs::copy_options::recursive);
    if (std::string(r.folder) == "examples/long_term")  // it takes its grid from the valley
        fs::copy(source_root / "examples/v_catchment", dir.path() / "examples/v_catchment",
                 fs::copy_options::recursive);
    const fs::path project = dir.path() / r.folder / r.project;
    std::string text = zavro_test::read_file(project);
    for (const auto& [from, to] : r.edits) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    zavro_test::write_file(project, text + r.extra_cards);

    zavro::reset_path_settings();
    const fs::path here = fs::current_path();
    fs::current_path(dir.path() / r.folder);
    zavro::run_steps steps = zavro::model_run_steps();
    steps.write_run_summaries = summaries_then_breaks;
    current = &r;
    breaks_checked = 0;
    std::string console;
    {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        zavro::run_single_simulation(r.project, nullptr, zavro::run_console::full, steps);
        console = out.finish();
    }
    fs::current_path(here);
    zavro::reset_path_settings();
    // The checks ran while the console was captured: show what they said.
    if (::testing::Test::HasFailure()) std::fputs(console.c_str(), stdout);
    ASSERT_EQ(zavro::error_state.fatal, 0) << console;
    EXPECT_EQ(breaks_checked, static_cast<int>(r.breaks.size())) << console;
}

TEST(broken_stores, channels_and_overland_cells) {
    run_and_break({"examples/v_catchment", "stream_storm.prj", {}, "",
                   {overland_cell, overland_cell_negative, channel_node},
                   {"channels", "soils"}});
}

TEST(broken_stores, channel_lakes_and_the_links_beside_them) {
    run_and_break({"examples/lake_wetland", "storm.prj", {}, "", {lake, lake_negative, channel_node, overland_cell},
                   {"channels", "channel lakes"}});
}

TEST(broken_stores, drains_and_the_aquifer) {
    run_and_break({"examples/tile_drains", "field_storm.prj", {}, "", {drain_junction, aquifer, overland_cell},
                   {"drains", "aquifer"}});
}

// Two Richards columns under a 30 mm/h storm.
TEST(broken_stores, richards_soil_columns) {
    run_and_break({"tests/fixtures/richards", "richards.prj", {}, "", {richards_column, overland_cell}, {"soils"}});
}

// Two weeks of the long-term example under 5 cm of snow water, with the
// January snowfall on the 12th.
TEST(broken_stores, snow_packs_and_the_simple_soil_layer) {
    run_and_break({"examples/long_term", "year.prj",
                   {{"TOT_TIME         525600", "TOT_TIME         20160"},
                    {"TIMESTEP         10", "TIMESTEP         60"}},
                   "INIT_SWE_DEPTH   0.05\n",
                   {snow_pack, simple_soil, overland_cell},
                   {"soils", "snow"}});
}

}  // namespace
