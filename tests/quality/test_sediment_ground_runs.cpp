// The soil that leaves the land shows in the map and in the ground: runs of
// the eroding pond valley (tests/fixtures/sediment_pond: 27 cells of 10 m, a
// stream through a pond, 200 mm/h for an hour) through the executable, with
// the net sediment volume maps, the adjusted elevations and a rain tracer.
// The summary's deposited minus eroded (summed over the classes) is the
// change of the land surface: the last map frame totals it, and the ground
// has moved by it, with and without soil-column constituents and at two
// steps. Soil-column constituents only read the sediment: the sediment
// summary is the same with them and without.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::values_after;

constexpr double cell_area = 100.0;  // m2

// The values of a grid file (six header lines), summed.
double grid_sum(const std::string& grid) {
    const std::vector<std::string> lines = zavro_test::lines_of(grid);
    double sum = 0;
    for (std::size_t i = 6; i < lines.size(); ++i) {
        std::istringstream row(lines[i]);
        for (double v = 0; row >> v;) sum += v;
    }
    return sum;
}

// The pond's mapping table with Green-Ampt soil (the soil columns need it)
// and a conservative tracer in the rain.
std::string pond_table() {
    std::string table = zavro_test::read_file(fs::path(ZAVRO_FIXTURES) / "sediment_pond" / "pond.cmt");
    std::string soil = "     1 silty loam";
    soil.resize(86, ' ');
    table += "GREEN_AMPT_INFILTRATION \"Soils\"\nNUM_IDS 1\nID DESCRIPTION Ks Hc porosity pore_index residual "
             "field_cap wilting\n" +
             soil + "0.34 16.68 0.501 0.211 0.015 0.284 0.135\n";
    table += "GREEN_AMPT_INITIAL_SOIL_MOISTURE \"Soils\"\nNUM_IDS 1\nID DESCRIPTION moisture\n" + soil + "0.2\n";
    table += "CONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n\"Tracer\" \"Soils\" \"tracer.out\"\nPRECIP_CONC 10.0\n"
             "PARTITION 0.0\nNUM_IDS 1\nID DESCRIPTION DISP DECAY UPTAKE LOAD GWC INIT KD MAX\n" +
             soil + "0.1 0 0 0 0 0 0 0\n";
    return table;
}

struct ground_run {
    int status = -1;
    std::string output;
    std::string summary;
    std::string sediment;        // the run summary's overland sediment block
    double summary_net = 0;      // its deposited - eroded over the classes, m3
    double map_net = 0;          // the last net sediment volume frame, m3
    int frames = 0;
    double ground_change = 0;    // adjusted minus original elevations x cell area, m3
};

ground_run run_pond(int timestep, const std::string& cards) {
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / "sediment_pond", dir.path(), fs::copy_options::recursive);
    zavro_test::write_file(dir / "pond.cmt", pond_table());
    std::string project = zavro_test::read_file(dir / "pond.prj");
    project.replace(project.find("TIMESTEP         5"), 18, "TIMESTEP " + std::to_string(timestep));
    project += "GREEN_AMPT\nOV_CON_TRANS\nCHAN_CON_TRANS\nNET_SED_VOLUME net\nADJUST_ELEV adjusted.asc\n" + cards;
    zavro_test::write_file(dir / "pond.prj", project);
    fs::create_directory(dir / "net");
    const auto r = zavro_test::run_command("cd '" + dir.str() + "' && '" ZAVRO_EXE "' pond.prj 2>&1");
    ground_run run;
    run.status = r.status;
    run.output = r.output;
    run.summary = zavro_test::read_file(dir / "epond.sum");
    const std::size_t block = run.summary.rfind("Overland Sediment Summary");
    if (block == std::string::npos) return run;
    run.sediment = run.summary.substr(block, run.summary.find("Channel sediment routing", block) - block);
    for (double v : values_after(run.sediment, "eroded from surface:")) run.summary_net -= v;
    for (double v : values_after(run.sediment, "deposited on surface:")) run.summary_net += v;
    // Frames net_sed_volume.0001.asc, .0002.asc, ...: the last one.
    for (int frame = 1;; ++frame) {
        char name[64];
        std::snprintf(name, sizeof name, "net_sed_volume.%04d.asc", frame);
        if (!fs::exists(dir / "net" / name)) break;
        run.frames = frame;
        run.map_net = grid_sum(zavro_test::read_file(dir / "net" / name)) / 1000.0 * cell_area;  // mm to m3
    }
    run.ground_change = (grid_sum(zavro_test::read_file(dir / "adjusted.asc")) -
                         grid_sum(zavro_test::read_file(dir / "maps" / "elevation.asc"))) *
                        cell_area;
    return run;
}

}  // namespace

TEST(sediment_ground_runs, the_map_the_ground_and_the_summary_agree_with_and_without_soil_columns) {
    for (int timestep : {5, 20}) {
        std::string sediment_without_soil;
        for (const char* soil : {"", "SOIL_CON_TRANS\n"}) {
            SCOPED_TRACE("TIMESTEP " + std::to_string(timestep) + (*soil ? " with soil columns" : ""));
            const ground_run run = run_pond(timestep, soil);
            ASSERT_EQ(run.status, 0) << run.output;
            ASSERT_FALSE(run.sediment.empty()) << run.summary;
            ASSERT_EQ(run.frames, 4);  // at 0, 60, 120 and 180 min
            // Soil left the land: into the stream, the pond and out.
            EXPECT_LT(run.summary_net, -10.0);
            // Printed to 4 decimals of a mm per cell (27 cells of 100 m2)
            // and 6 decimals of a metre.
            EXPECT_NEAR(run.map_net, run.summary_net, 27 * 0.5e-4 / 1000.0 * cell_area + 1e-8);
            EXPECT_NEAR(run.ground_change, run.summary_net, 27 * 0.5e-6 * cell_area + 1e-8);
            if (!*soil)
                sediment_without_soil = run.sediment;
            else
                EXPECT_EQ(run.sediment, sediment_without_soil) << "the soil columns changed the sediment";
        }
    }
}

// With the sediment-bound constituents the eroded and deposited volumes wait
// for their step; the ground and the map still take each once.
TEST(sediment_ground_runs, bound_constituents_and_soil_columns_leave_the_ground_balance_whole) {
    const ground_run run = run_pond(10, "SEDIMENT_CONTAM\nSOIL_CON_TRANS\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_LT(run.summary_net, -10.0);
    EXPECT_NEAR(run.map_net, run.summary_net, 27 * 0.5e-4 / 1000.0 * cell_area + 1e-8);
    EXPECT_NEAR(run.ground_change, run.summary_net, 27 * 0.5e-6 * cell_area + 1e-8);
}
