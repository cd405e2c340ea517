// Seepage through the beds of channel lakes: the per-cell rate against
// Darcy's law worked by hand, the booking into the lakes with a lake that
// cannot lose more than it holds, and runs of the executable with a pond
// over an aquifer (tests/fixtures/lake_aquifer) that loses to it, gains from
// it, or loses out of the model without one; every balance closes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "simulation/channel_flow_route.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "groundwater/stream_aquifer.hpp"
#include "simulation/stream_aquifer_exchange.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

// Four 10 m cells: cells 1 to 3 in lake 1 (bed 0.5 m, surface at 100 m),
// cell 4 in lake 2, which has no bed thickness and so no seepage. Soil
// conductivity 1e-5 m/s: K / M = 2e-5 /s.
struct lake_cells : ::testing::Test {
    std::unique_ptr<run_state> owner = init_run_state();
    run_state& s = *owner;
    static constexpr double K = 1e-5, M = 0.5, dx = 10.0;

    void SetUp() override {
        error_state = error_record{};
        s.num_cells = 4;
        s.gridsize = dx;
        s.num_lakes = 2;
        s.chan_lakes_on = 1;
        s.mlake_on = 1;
        s.water_table_given = 1;
        s.gw_simulation = 1;
        for (vec1* v : {&s.lake_gw_flux, &s.lake_source, &s.conductivity, &s.elevation, &s.elevgw, &s.bottom_elev})
            alloc_double_vector(*v, 4, "cells");
        alloc_int_vector(s.lake_mask, 4, "lake_mask");
        alloc_int_vector(s.gwbound, 4, "gwbound");
        for (vec1* v : {&s.Mlake, &s.lake_elev, &s.lake_volume, &s.lake_in_dv, &s.lake_out_dv, &s.lake_bed_loss})
            alloc_double_vector(*v, 3, "lakes");
        alloc_int_vector(s.calc_loss, 3, "calc_loss");
        s.calc_loss[1] = 1;
        s.Mlake[1] = M;
        s.lake_elev[1] = 100.0;
        s.lake_elev[2] = 100.0;
        // cell: lake, ground, head, code
        const int lake[5] = {0, 1, 1, 1, 2};
        const double ground[5] = {0, 99.0, 99.4, 99.5, 99.0};
        const double head[5] = {0, 100.3, 97.0, 100.3, 100.3};
        const int code[5] = {0, 7, 7, 1, 7};
        for (int k = 1; k <= 4; ++k) {
            s.lake_mask[k] = lake[k];
            s.elevation[k] = ground[k];
            s.elevgw[k] = head[k];
            s.bottom_elev[k] = 90.0;
            s.gwbound[k] = code[k];
            s.conductivity[k] = K;
        }
    }
};

TEST_F(lake_cells, seepage_of_each_cell_by_darcy) {
    ASSERT_TRUE(lake_bed_seepage_on(s));
    // Streams off: only the lake part runs, and the state of the streams is 0.
    EXPECT_EQ(compute_stream_aquifer_exchange(s), 0);
    // Cell 1: the head 0.3 m above the lake surface drives water up through the bed.
    EXPECT_NEAR(s.lake_gw_flux[1], 0.3 * K / M * dx, 1e-15);
    // Cell 2: the water table below the ground; the 0.6 m of lake water drives the loss.
    EXPECT_NEAR(s.lake_gw_flux[2], -0.6 * K / M * dx, 1e-15);
    // Cell 3: the aquifer does not know it as a lake cell; cell 4: a lake without a bed.
    EXPECT_EQ(s.lake_gw_flux[3], 0.0);
    EXPECT_EQ(s.lake_gw_flux[4], 0.0);

    // With the water table held fixed (no aquifer simulated) every lake cell takes part.
    s.gw_simulation = 0;
    compute_lake_bed_seepage(s);
    EXPECT_NEAR(s.lake_gw_flux[3], 0.3 * K / M * dx, 1e-15);
    // Without a water table the beds only lose, by the depth of lake water.
    s.water_table_given = 0;
    compute_lake_bed_seepage(s);
    EXPECT_NEAR(s.lake_gw_flux[1], -1.0 * K / M * dx, 1e-15);
    EXPECT_NEAR(s.lake_gw_flux[3], -0.5 * K / M * dx, 1e-15);
}

TEST_F(lake_cells, a_lake_loses_at_most_what_it_holds) {
    compute_stream_aquifer_exchange(s);
    const double gain = 0.3 * K / M * dx * dx, loss = 0.6 * K / M * dx * dx;  // m3/s
    // Over an hour with plenty of water: the volumes as the rates give them.
    s.lake_volume[1] = 100.0;
    apply_lake_bed_seepage(s, 3600.0);
    // Booked as the lakes' inflow and outflow, never as their exchange with
    // the cells and channels, which the seepage's own lines would repeat.
    EXPECT_NEAR(s.volume_of_flow_into_lakes, gain * 3600.0, 1e-9);
    EXPECT_NEAR(s.volume_of_flow_from_lakes, loss * 3600.0, 1e-9);
    EXPECT_EQ(s.lake_in_dv[1], 0.0);
    EXPECT_EQ(s.lake_out_dv[1], 0.0);
    EXPECT_NEAR(s.lake_volume[1], 100.0 + (gain - loss) * 3600.0, 1e-9);
    EXPECT_NEAR(s.lake_source[1], gain * 3600.0, 1e-9);
    EXPECT_NEAR(s.lake_source[2], -loss * 3600.0, 1e-9);

    // A lake holding 1 m3 over a day: the loss is cut to the water there is.
    for (int k = 1; k <= 4; ++k) s.lake_source[k] = 0.0;
    s.volume_of_flow_into_lakes = s.volume_of_flow_from_lakes = 0.0;
    s.lake_volume[1] = 1.0;
    apply_lake_bed_seepage(s, 86400.0);
    EXPECT_NEAR(s.lake_volume[1], 0.0, 1e-12);
    EXPECT_NEAR(s.volume_of_flow_from_lakes, 1.0 + gain * 86400.0, 1e-9);
    // What the lake gave is what the aquifer gets: nothing made, nothing lost.
    EXPECT_NEAR(s.lake_source[1] + s.lake_source[2], -1.0, 1e-9);
    EXPECT_EQ(s.lake_volume[2], 0.0);
}

// ---- the executable ----------------------------------------------------------

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::value_after;

const fs::path fixture = fs::path(ZAVRO_FIXTURES) / "lake_aquifer";

// Copies the pond project into `dir`, with `edit` applied to each line of
// the project file (an empty result drops the line) and `extra` appended.
template <class Edit>
void copy_project(const zavro_test::temp_dir& dir, Edit edit, const std::string& extra = {}) {
    fs::copy(fixture, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string kept;
    std::istringstream lines(read_file(dir / "lake.prj"));
    for (std::string line; std::getline(lines, line);) {
        line = edit(line);
        if (!line.empty()) kept += line + "\n";
    }
    zavro_test::write_file(dir / "lake.prj", kept + extra);
}

// Next to no rain: the pond is left to its bed.
std::string dry(const std::string& line) {
    if (line.rfind("RAIN_INTENSITY", 0) == 0) return "RAIN_INTENSITY     0.0001";
    if (line.rfind("RAIN_DURATION", 0) == 0) return "RAIN_DURATION      1";
    return line;
}

zavro_test::command_result run_in(const zavro_test::temp_dir& dir) {
    return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " lake.prj 2>&1");
}

void expect_balances_close(const std::string& summary) {
    EXPECT_GE(zavro_test::expect_event_balances_close(summary), 1);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Mass balance error of surface components ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Perennial lake mass bal error m^3="), 0.0, 0.005);
}

// A pond over a water table below its bed holds the five cells of ground
// 98.0, 98.2, 98.3, 98.5, 98.5 m under its level L0 = 98.6 m. Each loses
// K / M (L - G) dx^2, so the volume V = 5 dx^2 (L - mean G) decays as
// V0 exp(-K t / M), K / M = 1e-5 / 0.5 /s, while the level stays above 98.5.
constexpr double pond_start = 150.0, decay = 1e-5 / 0.5, run_seconds = 3 * 3600.0;

TEST(lake_aquifer_runs, a_pond_above_the_water_table_drains_into_the_aquifer_as_the_closed_form_says) {
    zavro_test::temp_dir dir;
    copy_project(dir, dry);
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "lake.sum");

    const double expected_end = pond_start * std::exp(-decay * run_seconds);
    EXPECT_NEAR(value_after(summary, "Final volume in perennial lakes"), expected_end, 0.002 * pond_start);
    const double lost = value_after(summary, "Volume of flow from lakes=");
    EXPECT_NEAR(lost, pond_start - expected_end, 0.002 * pond_start);
    EXPECT_EQ(value_after(summary, "Total flux from gw to lakes="), 0.0);
    // The aquifer took what the pond lost (the last routing steps' share
    // reaches it at its next solve, after the run's end) and nothing else.
    const double taken = value_after(summary, "Total flux from lakes to gw=");
    EXPECT_GT(taken, 0.99 * lost);
    EXPECT_LE(taken, lost + 0.005);
    const double start = value_after(summary, "GW volume start =");
    const double end = value_after(summary, "GW volume end =");
    EXPECT_NEAR(end - start, taken, 0.015);
    EXPECT_NEAR(value_after(summary, "Total inputs to groundwater="), taken, 0.015);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);
    expect_balances_close(summary);
    // The event lists the loss once, as the seepage it is: nothing left the
    // pond over land or through its weir.
    EXPECT_GT(value_after(summary, "volume of water from lakes to gw:"), 10.0);
    EXPECT_NEAR(value_after(summary, "volume overland from lake:"), 0.0, 0.05);
}

TEST(lake_aquifer_runs, a_pond_under_a_higher_water_table_gains_what_the_aquifer_gives) {
    zavro_test::temp_dir dir;
    copy_project(dir, dry);
    // The water table at 99.0 m in the pond's rows, 0.4 m above its surface.
    std::string table = read_file(dir / "maps" / "water_table.asc");
    std::istringstream lines(table);
    table.clear();
    int row = 0;
    for (std::string line; std::getline(lines, line); ++row)
        table += (row >= 9 && row <= 11 ? std::string("99.0 99.0 99.0") : line) + "\n";
    zavro_test::write_file(dir / "maps" / "water_table.asc", table);
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "lake.sum");

    const double gained = value_after(summary, "Total flux from gw to lakes=");
    EXPECT_GT(gained, 5.0);
    EXPECT_EQ(value_after(summary, "Total flux from lakes to gw="), 0.0);
    EXPECT_GT(value_after(summary, "Final volume in perennial lakes"), pond_start + gained - 0.01);
    const double start = value_after(summary, "GW volume start =");
    const double end = value_after(summary, "GW volume end =");
    EXPECT_NEAR(start - end, gained, 0.015);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);
    expect_balances_close(summary);
}

TEST(lake_aquifer_runs, without_an_aquifer_the_loss_leaves_the_model_at_the_same_rate) {
    zavro_test::temp_dir dir;
    copy_project(dir, [](const std::string& line) {
        if (line.rfind("WATER_TABLE", 0) == 0 || line.rfind("AQUIFER_BOTTOM", 0) == 0 || line.rfind("GW_", 0) == 0)
            return std::string();
        return dry(line);
    });
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "lake.sum");
    const double expected_end = pond_start * std::exp(-decay * run_seconds);
    EXPECT_NEAR(value_after(summary, "Final volume in perennial lakes"), expected_end, 0.002 * pond_start);
    // Booked in the step it moved: the whole loss is in the total.
    EXPECT_NEAR(value_after(summary, "Total flux from lakes to gw="),
                value_after(summary, "Volume of flow from lakes="), 0.005);
    expect_balances_close(summary);
}

// Two storms of a long-term run over the pond: the aquifer takes the pond's
// seepage at its solves, every 600 s, while the lakes route every minute, so
// each event ends and the second starts with seepage the aquifer has not yet
// booked. Each event counts the seepage that moved in it, once: every event
// balance closes, and the events' losses with the quiet time between them
// add up to the run's.
TEST(lake_aquifer_runs, seepage_in_transit_at_event_boundaries_is_counted_once_in_the_event_it_moved) {
    zavro_test::temp_dir dir;
    copy_project(
        dir,
        [](const std::string& line) {
            for (const char* card : {"TOT_TIME", "PRECIP_UNIF", "RAIN_INTENSITY", "RAIN_DURATION", "GREEN_AMPT"})
                if (line.rfind(card, 0) == 0) return std::string();
            return line;
        },
        "TOT_TIME           1440\nLONG_TERM\nPRECIP_FILE        storms.gag\nINF_REDIST\nSOIL_MOIST_DEPTH   0.5\n"
        "ET_CALC_DEARDORFF\nHMET_TAV           hmet.tav\nLATITUDE           45.0\nLONGITUDE          -100.0\n"
        "GMT                -6\n");
    std::string storms;
    for (const char* name : {"first", "second"}) {
        const int hour = storms.empty() ? 12 : 16;
        storms += std::string("EVENT \"") + name + "\"\nNRGAG 1\nNRPDS 3\nCOORD 15.0 45.0\n";
        for (const auto& [minute, rate] : {std::pair{0, 0.0}, std::pair{5, 10.0}, std::pair{35, 0.0}})
            storms += "GAGES 2000 6 1 " + std::to_string(hour) + " " + std::to_string(minute) + " " +
                      std::to_string(rate) + "\n";
    }
    zavro_test::write_file(dir / "storms.gag", storms);
    // A still, cloudy, mild night: next to no evapotranspiration.
    std::string weather;
    for (int day = 1; day <= 2; ++day)
        for (int hour = 0; hour < 24; ++hour)
            weather += "2000 6 " + std::to_string(day) + " " + std::to_string(hour) + " 29.92 60 40 6 41 0.0 0.0\n";
    zavro_test::write_file(dir / "hmet.tav", weather);
    // The evapotranspiration table of the long-term fixture, for the pond's soil.
    std::string et = read_file(fs::path(ZAVRO_FIXTURES) / "longterm" / "longterm.cmt");
    et = et.substr(et.find("EVAPOTRANSPIRATION"));
    et.replace(et.find("Land use"), 8, "Soils");
    zavro_test::write_file(dir / "soils.cmt", read_file(dir / "soils.cmt") + et);
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "lake.sum");

    EXPECT_EQ(zavro_test::expect_event_balances_close(summary), 2);
    // Each event's loss through the bed is its own: the second is not the
    // run's total so far, and both lie below the run's total.
    std::vector<double> lost;
    const std::string label = "volume of water from lakes to gw:";
    for (std::size_t at = summary.find(label); at != std::string::npos; at = summary.find(label, at + 1))
        lost.push_back(std::strtod(summary.c_str() + at + label.size(), nullptr));
    ASSERT_EQ(lost.size(), 2u);
    const double total = value_after(summary, "Total flux from lakes to gw=");
    EXPECT_GT(lost[0], 1.0);
    EXPECT_GT(lost[1], 1.0);
    EXPECT_LT(lost[0] + lost[1], total);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);
}

TEST(lake_aquifer_runs, batch_runs_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    copy_project(batch, dry);
    copy_project(fresh, dry);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "lake.prj", {"lake.sum", "lake.otl"});
}

}  // namespace
