// The small process examples of examples/ (a pond with a marsh, a culvert
// and a weir, a pumping well, a tile-drained field), each run as its README
// runs it from a copy of its folder: the run succeeds, its event balance
// closes, its summary gives no warning, and it shows the process it is meant
// to show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::lines_of;
using zavro_test::read_file;
using zavro_test::value_after;

// Copies examples/<name> into `dir`, runs `project` there and returns the
// summary `summary` after checking the exit status, the event balance and
// the warnings section. With `water_left` more than 5 % of the rain still
// lies on the surface at the end: that warning has no text, and the heading
// stands alone.
std::string run_example(const zavro_test::temp_dir& dir, const std::string& name, const std::string& project,
                        const std::string& summary, bool water_left = false) {
    fs::copy(fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / name, dir.path(), fs::copy_options::recursive);
    const auto r = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " " + project + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string text = read_file(dir / summary);
    EXPECT_EQ(zavro_test::expect_event_balances_close(text), 1) << text;
    EXPECT_NE(text.find(water_left ? "THE FOLLOWING WARNINGS ARE GIVEN:\n\n THE FOLLOWING INPUTS"
                                   : "THE FOLLOWING WARNINGS ARE GIVEN:\nNo Warnings.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(r.output.find("arning"), std::string::npos) << r.output;
    return text;
}

// The numeric columns of each line of a series file.
std::vector<std::vector<double>> columns_of(const std::string& text) {
    std::vector<std::vector<double>> rows;
    for (const std::string& line : lines_of(text)) {
        std::istringstream in(line);
        std::vector<double> row;
        for (double v = 0; in >> v;) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// The row holding the largest value of column `c`.
std::size_t peak_row(const std::vector<std::vector<double>>& rows, std::size_t c) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i][c] > rows[best][c]) best = i;
    return best;
}

// The pond stores storm water and gives it back after the rain: its outflow
// over the weir peaks after the stream's inflow, and long after the stream
// has dried up the pond still spills.
TEST(examples, pond_stores_the_storm_and_releases_it_later) {
    zavro_test::temp_dir dir;
    // The marsh keeps its 30 mm layers on both sides of the stream (12 m3).
    const std::string summary = run_example(dir, "lake_wetland", "storm.prj", "storm.sum", true);
    EXPECT_NE(summary.find("Lakes were simulated."), std::string::npos);
    EXPECT_NEAR(value_after(summary, "Perennial lake mass bal error m^3="), 0.0, 0.005);
    // The lake lines of the totals add up: the rain on the pond and the flow
    // into it (each on its own line) less what left it make its change.
    const double change = value_after(summary, "Final volume in perennial lakes") -
                          value_after(summary, "Initial volume in perennial lakes");
    EXPECT_NEAR(value_after(summary, "Volume precip to lakes=") + value_after(summary, "Volume of flow into lakes=") -
                    value_after(summary, "Volume of flow from lakes=") - value_after(summary, "Volume of lake evap="),
                change, 0.02);
    // The marsh holds part of the surface water, and the summary says how much.
    EXPECT_NE(summary.find("Wetlands were simulated."), std::string::npos);
    const double wetland = value_after(summary, "  of which in wetlands=");
    EXPECT_GT(wetland, 0.0);
    EXPECT_LE(wetland, value_after(summary, "Final volume on surface=") + 0.005);
    EXPECT_GT(value_after(summary, "of which in wetlands:"), 0.0);

    // Every minute: time, inflow from the stream, flow below the weir (m3/s).
    const auto flows = columns_of(read_file(dir / "lake_points.hyd"));
    ASSERT_EQ(flows.size(), 361u);
    EXPECT_GT(flows[peak_row(flows, 2)][0], flows[peak_row(flows, 1)][0]);
    // Half an hour after the rain: the stream has nearly stopped, the pond spills on.
    EXPECT_GT(flows[90][2], 10 * flows[90][1]);

    // Every minute: time, level (m), volume (m3). It fills during the storm
    // (from 150 m3 at 98.6 m) and drains back towards the 98.7 m crest.
    const auto pond = columns_of(read_file(dir / "pond.lak"));
    ASSERT_EQ(pond.size(), 361u);
    const std::size_t fullest = peak_row(pond, 2);
    EXPECT_DOUBLE_EQ(pond.front()[2], 150.0);
    EXPECT_GT(pond[fullest][2], 200.0);
    EXPECT_GT(pond[fullest][1], 98.7);
    EXPECT_LT(pond.back()[2], pond[fullest][2] - 20.0);
    EXPECT_GT(pond.back()[1], 98.7 - 1e-3);
}

// The weir passes nothing until the water at its foot rises above its crest
// (99.5 m), then spills as long as it stands above it; the culvert passes
// what the upper reach brings.
TEST(examples, weir_flow_starts_when_the_water_rises_above_its_crest) {
    zavro_test::temp_dir dir;
    run_example(dir, "culvert_weir", "storm.prj", "storm.sum");
    // Every minute: time, flow above the culvert, through it, over the weir,
    // below the weir (m3/s).
    const auto flows = columns_of(read_file(dir / "structures.hyd"));
    ASSERT_EQ(flows.size(), 181u);

    // The water surface of the last node above the weir (link 3, node 3),
    // from the stage dataset: one block per minute, link 3 on its third line.
    std::vector<double> stage;
    const std::vector<std::string> lines = lines_of(read_file(dir / "stage.out"));
    for (std::size_t i = 0; i + 3 < lines.size(); ++i)
        if (lines[i].rfind("TS ", 0) == 0) {
            std::istringstream link3(lines[i + 3]);
            double v = 0, last = NAN;
            while (link3 >> v) last = v;
            stage.push_back(last);
        }
    ASSERT_EQ(stage.size(), flows.size());

    const double crest = 99.5;
    int dry_minutes = 0, spilling_minutes = 0;
    bool risen = false;
    for (std::size_t t = 0; t <= 60; ++t) {  // the storm
        if (!risen && stage[t] < crest) {
            EXPECT_EQ(flows[t][3], 0.0) << "minute " << t << ", stage " << stage[t];
            ++dry_minutes;
        }
        if (stage[t] > crest) risen = true;
        if (stage[t] > crest + 0.005) {
            EXPECT_GT(flows[t][3], 1e-3) << "minute " << t << ", stage " << stage[t];
            ++spilling_minutes;
        }
    }
    EXPECT_GT(dry_minutes, 10);
    EXPECT_GT(spilling_minutes, 30);
    // Steady flow late in the storm: the culvert passes the upper reach's flow.
    EXPECT_NEAR(flows[50][2], flows[50][1], 1e-6);
    EXPECT_GT(flows[50][2], 1e-3);
}

// An oval barrel has no inlet-control law and passes nothing under it: a
// run with one says so at set-up, on the console and in the summary, once.
TEST(examples, an_oval_culvert_that_can_come_under_inlet_control_is_warned_of) {
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "culvert_weir", dir.path(),
             fs::copy_options::recursive);
    std::string channels = read_file(dir / "road.chn");
    const std::string round = "STRUCTTYPE round_culvert\n";
    const std::string diameter = "DIAMETER 0.6\n";
    ASSERT_NE(channels.find(round), std::string::npos);
    ASSERT_NE(channels.find(diameter), std::string::npos);
    channels.replace(channels.find(round), round.size(), "STRUCTTYPE oval_culvert\n");
    channels.replace(channels.find(diameter), diameter.size(), "WIDTH 0.9\nHEIGHT 0.6\n");
    zavro_test::write_file(dir / "road.chn", channels);
    const auto r = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " storm.prj 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string warning = "Warning: oval culvert number 1 in link 2 passes no water while its inlet\n";
    const std::size_t first = r.output.find(warning);
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(warning, first + 1), std::string::npos) << r.output;
    EXPECT_NE(read_file(dir / "storm.sum").find(warning), std::string::npos);
}

// Theis (1935): drawdown s(r, t) = Q / (4 pi T) W(r2 S / (4 T t)) around a well
// pumping Q = 0.01 m3/s for t = 12 h, T = K b = 1e-4 m/s x 40 m, S = 0.2.
TEST(examples, pumping_well_draws_the_head_down_as_theis_says) {
    zavro_test::temp_dir dir;
    const std::string summary = run_example(dir, "pumping_well", "pumping.prj", "pumping.sum");
    EXPECT_NEAR(value_after(summary, "Pumping"), 0.01 * 43200, 0.005);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);

    const auto heads = columns_of(read_file(dir / "heads.out"));
    ASSERT_EQ(heads.size(), 73u);  // every 10 minutes for 12 hours
    const std::vector<double>& end = heads.back();
    ASSERT_EQ(end.size(), 6u);
    EXPECT_DOUBLE_EQ(end[0], 720.0);
    // W(u) = E1(u) by its power series.
    const auto well_function = [](double u) {
        double sum = 0, term = 1;
        for (int n = 1; n < 200; ++n) {
            term *= -u / n;
            sum -= term / n;
        }
        return -0.5772156649015329 - std::log(u) + sum;
    };
    const double q = 0.01, transmissivity = 1e-4 * 40, storage = 0.2, t = 43200, pi = std::acos(-1.0);
    const double radii[] = {20, 30, 40, 60};
    for (int i = 0; i < 4; ++i) {
        const double u = radii[i] * radii[i] * storage / (4 * transmissivity * t);
        const double theis = q / (4 * pi * transmissivity) * well_function(u);
        EXPECT_NEAR(50.0 - end[2 + i], theis, 0.03 * theis + 0.002) << "r " << radii[i] << " m";
    }
    // The pumped cell lies lowest, and the cone deepens with time.
    EXPECT_LT(end[1], end[2]);
    EXPECT_LT(end[2], heads[36][2]);
}

// The tiles take groundwater, the inlets take runoff, and the network brings
// both to its outfall in the outlet cell: what leaves the pipes is what
// entered them less what they still hold.
TEST(examples, tile_drains_carry_groundwater_and_runoff_to_the_outlet) {
    zavro_test::temp_dir dir;
    const std::string summary = run_example(dir, "tile_drains", "field_storm.prj", "field_storm.sum");
    const double to_tiles = value_after(summary, "Volume of groundwater to tile drains");
    const double from_surface = value_after(summary, "Volume of overland to subsurface drains");
    const double to_outfall = value_after(summary, "Volume of subsurface drains to overland");
    const double held = value_after(summary, "Final volume in drains=");
    EXPECT_GT(to_tiles, 5.0);
    EXPECT_GT(from_surface, 5.0);
    EXPECT_NEAR(to_outfall, from_surface + to_tiles - held, 0.03);
    // The aquifer gave the tiles exactly what they took.
    EXPECT_NEAR(value_after(summary, "Total inputs to groundwater="), -to_tiles, 0.011);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 0.005);
    EXPECT_NEAR(value_after(summary, "Subsurface drain mass bal error m^3="), 0.0, 0.005);
}

}  // namespace
