// Constituents that may ride on the sediment (SEDIMENT_CONTAM) but cannot,
// because the table's partition coefficient is 0, through the executable: a
// tracer at C (1000 g/m3) in the rain and in every other water the run holds
// or is given (the water it starts with on the cells, in the channels and in
// the pond; the groundwater the tiles drain) must stay at C in every wet
// cell, every wet channel node and every series value, at any step, while
// the soil erodes and the sediment moves. No book may show a sediment
// source: nothing is bound, so nothing is released or taken, and every book
// closes, the whole watershed's among them.
//
// The cases: examples/v_catchment's eroding storm starting with 1 cm of water
// on every cell and its stream at C; examples/lake_wetland made erodible,
// with its pond and channels at C; examples/tile_drains made erodible, its
// tiles draining groundwater at C onto the outlet cell.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::write_file;

constexpr double C = 1000.0;  // g/m3

const fs::path examples = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples";

const char* const sediment_classes =
    "SEDIMENTS\nNUM_SED 3\n"
    "DESCRIPTION                             SG   DIAM   FBIND OUTPUT\n"
    "Clay                                    2.65 0.002 0.0 clay.out\n"
    "Silt                                    2.65 0.03 0.0 silt.out\n"
    "Sand                                    2.65 0.5 0.0 sand.out\n";

std::string erosion_props(const std::string& index) {
    return "SOIL_EROSION_PROPS \"" + index +
           "\"\nNUM_IDS 1\nNUM_SED 3\n"
           "ID    DESCRIPTION                                                                     SPLASH DETACH EXP CRIT "
           "SEDK CLAY SILT SAND\n"
           "     1 silty loam                                                                     60000 1e-3 1.0 0 100 "
           "0.2 0.5 0.3\n";
}

// The tracer block: rain, groundwater and initial water at C, no partition.
std::string tracer_block(const std::string& index, int ids) {
    std::ostringstream t;
    t << "CONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n\"Tracer\" \"" << index << "\" \"tracer.out\"\n"
      << "PRECIP_CONC " << C << "\nPARTITION 0.0\nNUM_IDS " << ids << "\n"
      << "ID    DESCRIPTION                                                                  DISP DECAY UPTAKE LOAD "
         "GWC INIT KD MAX\n";
    for (int id = 1; id <= ids; ++id)
        t << "     " << id << " ground                                                                         0.05 0 0 0 "
          << C << " " << C << " 0 0\n";
    return t.str();
}

// `project` with TIMESTEP, TOT_TIME (when given) and MAP_FREQ replaced and
// `extra` appended.
std::string edited(const std::string& project, int timestep, int minutes, const std::string& extra) {
    std::string text;
    for (const std::string& line : zavro_test::lines_of(project)) {
        if (line.rfind("TIMESTEP", 0) == 0) text += "TIMESTEP " + std::to_string(timestep) + "\n";
        else if (minutes > 0 && line.rfind("TOT_TIME", 0) == 0) text += "TOT_TIME " + std::to_string(minutes) + "\n";
        else if (line.rfind("MAP_FREQ", 0) == 0) text += "MAP_FREQ 5\n";
        else text += line + "\n";
    }
    return text + extra + "MAP_TYPE 1\nDEPTH depth.dat\nALL_CONTAM_OUTPUT\nOV_CON_TRANS\nSEDIMENT_CONTAM\n";
}

// examples/v_catchment's eroding storm, its first half hour, with 1 cm of
// water on every cell at the start and the stream at C.
std::string set_up_catchment(const zavro_test::temp_dir& dir, int timestep) {
    fs::copy(examples / "v_catchment", dir.path(), fs::copy_options::recursive);
    write_file(dir / "erosion.cmt", read_file(dir / "erosion.cmt") + tracer_block("Soils", 2));
    // The mask's six header lines, then 1 cm on each of its 60 x 50 cells.
    const std::vector<std::string> mask = zavro_test::lines_of(read_file(dir / "maps" / "mask.asc"));
    std::string grid;
    for (std::size_t k = 0; k < 6; ++k) grid += mask.at(k) + "\n";
    for (int r = 0; r < 60; ++r) {
        for (int c = 0; c < 50; ++c) grid += "0.01 ";
        grid += "\n";
    }
    write_file(dir / "start.asc", grid);
    write_file(dir / "erosion_storm.prj",
               edited(read_file(dir / "erosion_storm.prj"), timestep, 30,
                      "OV_INIT_DEPTH start.asc\nCHAN_CON_TRANS\nINIT_CHAN_CONC 1000\nIN_HYD_LOCATION outlet_node.loc\n"
                      "OUT_HYD_LOCATION out.hyd\nOUT_CON_LOCATION out.con\n"));
    return "erosion_storm.prj";
}

// examples/lake_wetland with an erodible soil, its pond and channels at C.
std::string set_up_wetland(const zavro_test::temp_dir& dir, int timestep) {
    fs::copy(examples / "lake_wetland", dir.path(), fs::copy_options::recursive);
    fs::copy_file(fs::path(ZAVRO_FIXTURES) / "pond_runs" / "soils.idx", dir / "soils.idx");
    std::string table = read_file(dir / "wetland.cmt");
    table.insert(table.find("WETLAND_PROPERTIES"), "INDEX_MAP soils.idx \"Soils\"\n");
    write_file(dir / "wetland.cmt", table + sediment_classes + erosion_props("Soils") + tracer_block("Soils", 1));
    write_file(dir / "storm.prj",
               edited(read_file(dir / "storm.prj"), timestep, 0,
                      "SOIL_EROSION 1\nSAND_SIZE 0.0625\nSED_POROSITY 0.4\nCHAN_CON_TRANS\nINIT_CHAN_CONC 1000\n"
                      "OUT_CON_LOCATION pond.con\n"));
    return "storm.prj";
}

// examples/tile_drains with an erodible soil; its tiles drain groundwater at C.
std::string set_up_drains(const zavro_test::temp_dir& dir, int timestep) {
    fs::copy(examples / "tile_drains", dir.path(), fs::copy_options::recursive);
    write_file(dir / "tracer.cmt", "ZAVRO_INDEX_MAP_TABLES  an erodible field\nINDEX_MAP maps/mask.asc \"Field\"\n" +
                                       std::string(sediment_classes) + erosion_props("Field") +
                                       tracer_block("Field", 1));
    write_file(dir / "field_storm.prj",
               edited(read_file(dir / "field_storm.prj"), timestep, 0,
                      "MAPPING_TABLE tracer.cmt\nSOIL_EROSION 1\nSAND_SIZE 0.0625\nSED_POROSITY 0.4\n"));
    return "field_storm.prj";
}

// Every value after the time column of a series file.
std::vector<double> series_values(const std::string& text) {
    std::vector<double> values;
    for (const auto& row : zavro_test::number_rows(text))
        for (std::size_t k = 1; k < row.size(); ++k) values.push_back(row[k]);
    return values;
}

}  // namespace

TEST(sediment_bound_tracer_runs, without_a_partition_every_water_keeps_its_tracer_while_the_soil_erodes) {
    struct run_case {
        const char* name;
        std::string (*set_up)(const zavro_test::temp_dir&, int);
        const char* summary;
        const char* series;  // a concentration series at a channel node, or ""
    } cases[] = {
        {"v_catchment", set_up_catchment, "erosion.sum", "out.con"},
        {"lake_wetland", set_up_wetland, "storm.sum", "pond.con"},
        {"tile_drains", set_up_drains, "field_storm.sum", ""},
    };
    for (const run_case& rc : cases)
        for (const int timestep : {1, 5, 10}) {
            SCOPED_TRACE(testing::Message() << rc.name << ", TIMESTEP " << timestep);
            zavro_test::temp_dir dir;
            const std::string project = rc.set_up(dir, timestep);
            const auto run = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " " + project + " 2>&1");
            ASSERT_EQ(run.status, 0) << run.output;
            const std::string summary = read_file(dir / rc.summary);

            // The soil erodes, yet nothing binds: no sediment source in either book.
            EXPECT_GT(zavro_test::value_after(summary, "Total sediment 1 eroded from surface:"), 0.0);
            const std::vector<double> sources = zavro_test::values_after(summary, "Sediment source");
            EXPECT_EQ(sources.size(), 2u);
            for (const double m : sources) EXPECT_NEAR(m, 0.0, 0.005);
            for (const char* label : {"Exchange with attached", "Exchange with dissolved", "Exhange with sediments",
                                      "Exchange with sediment "})
                for (const double m : zavro_test::values_after(summary, label)) EXPECT_NEAR(m, 0.0, 0.005) << label;
            for (const char* label : {"Dissolved mass balance error", "Contam mass balance error", "Drain mass balance error"})
                for (const double e : zavro_test::values_after(summary, label)) EXPECT_NEAR(e, 0.0, 1e-3) << label;

            for (const double c : zavro_test::values_after(summary, "Final Conc in lake (mg/L) 1 ="))
                EXPECT_NEAR(c, C, 0.005 * C);

            // Every wet cell of every frame.
            const auto depths = zavro_test::dataset_frames(read_file(dir / "depth.dat"));
            const auto concs = zavro_test::dataset_frames(read_file(dir / "tracer.out.conc"));
            ASSERT_EQ(depths.size(), concs.size());
            int wet = 0, off = 0;
            for (std::size_t f = 0; f < depths.size(); ++f)
                for (std::size_t k = 0; k < depths[f].size(); ++k) {
                    if (depths[f][k] < 0.001) continue;
                    ++wet;
                    if (std::fabs(concs[f][k] - C) > 0.005 * C) ++off;
                }
            EXPECT_GT(wet, 50);
            EXPECT_EQ(off, 0) << "of " << wet << " wet cell-frames";

            // The channel nodes and the series where there are channels.
            if (*rc.series == '\0') continue;
            int flowing = 0;
            for (const double c : series_values(read_file(dir / rc.series)))
                if (c != 0.0) {
                    ++flowing;
                    EXPECT_NEAR(c, C, 0.005 * C);
                }
            EXPECT_GT(flowing, 5);
            int nodes = 0;
            for (const auto& frame : zavro_test::link_one_frames(read_file(dir / "tracer.out.chan.conc")))
                for (const double c : frame)
                    if (c != 0.0) {
                        ++nodes;
                        EXPECT_NEAR(c, C, 0.005 * C);
                    }
            EXPECT_GT(nodes, 5);
        }
}
