// The bed of an erodible break-point link at the end of a whole run: the
// eroding pond valley of tests/fixtures/sediment_pond with its upper stream
// (link 1, three computational nodes) as a break-point link of 9 points, a
// V 4 m across at 1 m deep (tests/fixtures/pond_runs/
// erodible.chn), MAX_EROSION 0.2 m, bed porosity 0.4, and ADJUST_CHANNEL_BED.
//
// At the event's end the sand that left or reached each node becomes a
// change of its section: the bed volume between the old and the new point
// set (trapezoids over the stations, times DX) is the volume of sand moved
// over (1 - porosity), or, where that would lift or cut the bed by more than
// the deepest water, the top width's volume at that depth; the bed follows
// the lowest point, never below MAX_EROSION. In a V that volume lifts the
// thalweg above the deepest water: the highest water follows the bed, so
// that the update of a later event does not stop on a negative depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/run/model_files.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "simulation/channel_sediment_step.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

using namespace zavro;
namespace fs = std::filesystem;

namespace {

constexpr int bed_link = 1;
constexpr double dx = 10.0, porosity = 0.4;

struct node_state {
    std::vector<double> x, z;  // the section's stations and elevations, m
    double bel = 0, new_bel = 0, org_bel = 0, max_yp = 0, min_bel = 0;
    double sand = 0, sand0 = 0;  // the node's sand store and its reference, m3 of solids
    double top_width = 0;        // at the level of the deepest water, m
};
struct bed_record {
    std::vector<node_state> before, after;  // computational nodes 1..3 (entry 0 unused)
    std::vector<node_state> later;          // after the update of a later event
    int updates = 0;
    int later_update = 0;  // what the update of a later event returns
};
bed_record bed;

std::vector<node_state> take_nodes(const run_state& s) {
    std::vector<node_state> nodes(static_cast<std::size_t>(s.nx[bed_link]) + 1);
    const int b = s.bplink[bed_link];
    for (int i = 1; i <= s.nx[bed_link]; ++i) {
        node_state& n = nodes[static_cast<std::size_t>(i)];
        const int t = s.table_num[i][bed_link];
        for (int p = 1; p <= s.numpairs[t]; ++p) {
            n.x.push_back(s.xbp_lnn[b][i][p]);
            n.z.push_back(s.ybp_lnn[b][i][p]);
        }
        n.bel = s.bel[i][bed_link];
        n.new_bel = s.new_bel[i][bed_link];
        n.org_bel = s.org_bel[i][bed_link];
        n.max_yp = s.max_yp[b][i];
        n.min_bel = s.min_bel.empty() ? n.bel - s.max_eros[i][bed_link] : s.min_bel[i][bed_link];
        n.sand = s.ch_sand_vol[i][bed_link][0];
        n.sand0 = s.ch_sand_vol0[b][i];
        const double depth = n.max_yp - n.bel;
        const int level = std::min(s.numhts[t], static_cast<int>(depth / s.ht_spc[t]) + 1);
        n.top_width = depth > 0 ? s.xtw[level][t] : 0.0;
    }
    return nodes;
}

void record_bed_update(run_state& s) {
    const bool ending = s.event_ended != 0;
    if (ending) bed.before = take_nodes(s);
    end_event_transition(s);
    if (ending) {
        bed.after = take_nodes(s);
        ++bed.updates;
        bed.later_update = xsec_update(s);
        bed.later = take_nodes(s);
    }
}

// Bed volume between two point sets over the same stations, times DX (> 0: the
// bed went down).
double volume_between(const node_state& old_set, const node_state& new_set) {
    double v = 0;
    for (std::size_t p = 1; p < old_set.x.size(); ++p)
        v += ((old_set.z[p] - new_set.z[p]) + (old_set.z[p - 1] - new_set.z[p - 1])) * 0.5 *
             (old_set.x[p] - old_set.x[p - 1]) * dx;
    return v;
}

double lowest(const node_state& n) { return *std::min_element(n.z.begin(), n.z.end()); }

}  // namespace

// Two soils: one whose sand (30 %) buries two nodes by more than the water
// stood, and one (1 %) whose nodes but one take their whole change.
TEST(erodible_bed_run, the_event_end_moves_each_section_by_the_sand_it_lost_or_gained) {
    for (const char* shares : {"0.2 0.5 0.3", "0.2 0.79 0.01"}) {
        SCOPED_TRACE(shares);
        zavro_test::temp_dir dir;
        fs::copy(fs::path(ZAVRO_FIXTURES) / "sediment_pond", dir.path(), fs::copy_options::recursive);
        fs::copy_file(fs::path(ZAVRO_FIXTURES) / "pond_runs" / "erodible.chn", dir / "erodible.chn");
        std::string project = zavro_test::read_file(dir / "pond.prj");
        project.replace(project.find("pond.chn"), 8, "erodible.chn");
        zavro_test::write_file(dir / "pond.prj", project + "ADJUST_CHANNEL_BED\n");
        std::string table = zavro_test::read_file(dir / "pond.cmt");  // clay, silt and sand of the soil
        table.replace(table.find("0.2 0.5 0.3"), 11, shares);
        zavro_test::write_file(dir / "pond.cmt", table);

        fs::current_path(dir.path());
        run_steps steps = model_run_steps();
        steps.end_event_transition = record_bed_update;
        bed = {};
        std::string console;
        {
            zavro_test::capture_output out(zavro_test::capture_output::both_streams);
            run_single_simulation("pond.prj", nullptr, run_console::full, steps);
            console = out.finish();
        }
        reset_path_settings();
        ASSERT_EQ(error_state.fatal, 0) << console;
        ASSERT_EQ(bed.updates, 1);
        ASSERT_EQ(bed.before.size(), 4u);
        EXPECT_EQ(bed.later_update, 0);

        int moved = 0, capped = 0;
        for (int i = 1; i <= 3; ++i) {
            SCOPED_TRACE(testing::Message() << "node " << i);
            const node_state& b = bed.before[static_cast<std::size_t>(i)];
            const node_state& a = bed.after[static_cast<std::size_t>(i)];
            // Water stood on the bed; the highest water stays at or above the
            // new bed, which stays above the lowest bed allowed.
            ASSERT_GT(b.max_yp, b.bel);
            EXPECT_GE(a.max_yp, a.bel);
            EXPECT_EQ(a.max_yp, std::max(b.max_yp, a.bel));
            EXPECT_GE(a.bel, b.min_bel - 1e-9);

            // The volume the sand store asks for, capped at the deepest water.
            const double asked = (b.sand0 - b.sand) / (1.0 - porosity);  // m3 of bed, > 0 eroded
            const double cap = b.top_width * dx * (b.max_yp - b.bel);
            const double applied = std::fabs(asked) > cap ? std::copysign(cap, asked) : asked;
            if (std::fabs(asked) <= 1e-16) continue;
            ++moved;
            capped += std::fabs(asked) > cap;
            EXPECT_NEAR(volume_between(b, a), applied, 1e-4 * std::fabs(applied) + 1e-9);
            // What was applied leaves the reference; the rest waits for a later event.
            EXPECT_NEAR((b.sand0 - a.sand0) / (1.0 - porosity), applied, 1e-9 * std::fabs(applied) + 1e-12);
            // The bed follows the lowest point, and the section's own bed is the run's bed.
            EXPECT_NEAR(a.bel - b.bel, lowest(a) - lowest(b), 1e-9);
            EXPECT_DOUBLE_EQ(a.bel, a.new_bel);
            // The stations never move.
            EXPECT_EQ(a.x, b.x);
        }
        EXPECT_EQ(moved, 3);
        EXPECT_EQ(capped, std::string(shares) == "0.2 0.5 0.3" ? 2 : 1);

        // The update of a later event moves what waited, and the file of new bed
        // elevations at the end of the run gives those beds.
        const auto lines = zavro_test::lines_of(zavro_test::read_file(dir / "new_bed_elevations.txt"));
        ASSERT_GE(lines.size(), 4u);
        for (int i = 1; i <= 3; ++i) {
            int link = 0, node = 0;
            double now = 0, was = 0;
            ASSERT_EQ(
                std::sscanf(lines[static_cast<std::size_t>(i)].c_str(), "%d %d %lf %lf", &link, &node, &now, &was), 4);
            const node_state& n = bed.later[static_cast<std::size_t>(i)];
            EXPECT_GE(n.max_yp, n.bel);
            EXPECT_NEAR(now, n.bel, 5e-4);
            EXPECT_NEAR(was, n.org_bel, 5e-4);
        }
        const std::string summary = zavro_test::read_file(dir / "epond.sum");
        EXPECT_NEAR(zavro_test::value_after(summary, "Mass conservation error for sand load:"), 0.0, 1e-6);
    }
}
