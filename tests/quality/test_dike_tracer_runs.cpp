// Water that crosses a dike at its low spot takes its constituents with it,
// through the executable. The plane of tests/fixtures/overland/dike_plane.prj
// (3 x 4 cells of 30 m, a dike between columns 2 and 3 with one low spot)
// under rain at C (1000 g/m3): every wet cell of every frame, on both sides of
// the dike, holds C; what leaves through the outlet is C times the water
// that left; the books close. With each overland scheme and at any step.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;

constexpr double C = 1000.0;  // g/m3

const char* const tracer_table =
    "ZAVRO_INDEX_MAP_TABLES  a tracer in the rain\n"
    "INDEX_MAP maps/mask.asc \"Field\"\n"
    "CONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n\"Tracer\" \"Field\" \"tracer.out\"\n"
    "PRECIP_CONC 1000\nPARTITION 0.0\nNUM_IDS 1\n"
    "ID    DESCRIPTION                                                                  DISP DECAY UPTAKE LOAD GWC "
    "INIT KD MAX\n"
    "     1 field                                                                          0.05 0 0 0 0 0 0 0\n";

}  // namespace

TEST(dike_tracer_runs, water_over_a_low_spot_carries_its_concentration) {
    for (const char* scheme : {"explicit", "ade"})
        for (const int timestep : {1, 5, 10, 30}) {
            SCOPED_TRACE(testing::Message() << scheme << ", TIMESTEP " << timestep);
            zavro_test::temp_dir dir;
            fs::copy(fs::path(ZAVRO_FIXTURES) / "overland", dir.path(), fs::copy_options::recursive);
            zavro_test::write_file(dir / "tracer.cmt", tracer_table);
            std::string project;
            for (const std::string& line : zavro_test::lines_of(read_file(dir / "dike_plane.prj"))) {
                if (line.rfind("TIMESTEP", 0) == 0) project += "TIMESTEP " + std::to_string(timestep) + "\n";
                else if (line.rfind("MAP_FREQ", 0) == 0) project += "MAP_FREQ 5\n";
                else if (line.rfind("OVERTYPE", 0) == 0) project += std::string("OVERTYPE ") + scheme + "\n";
                else project += line + "\n";
            }
            zavro_test::write_file(dir / "dike_plane.prj", project + "MAPPING_TABLE tracer.cmt\nOV_CON_TRANS\n"
                                                                     "MAP_TYPE 1\nDEPTH depth.dat\nALL_CONTAM_OUTPUT\n");
            const auto run = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " dike_plane.prj 2>&1");
            ASSERT_EQ(run.status, 0) << run.output;
            const std::string summary = read_file(dir / "run.sum");
            EXPECT_NE(summary.find("Dike Overtopped in cell:  6"), std::string::npos);

            const auto depths = zavro_test::dataset_frames(read_file(dir / "depth.dat"));
            const auto concs = zavro_test::dataset_frames(read_file(dir / "tracer.out.conc"));
            ASSERT_EQ(depths.size(), concs.size());
            int wet = 0, below_spot = 0;
            for (std::size_t f = 0; f < depths.size(); ++f)
                for (std::size_t k = 0; k < depths[f].size(); ++k) {
                    if (depths[f][k] < 0.001) continue;
                    ++wet;
                    if (k + 1 == 7) ++below_spot;  // the cell the spot's water enters
                    EXPECT_NEAR(concs[f][k], C, 0.005 * C) << "frame " << f << " cell " << k + 1;
                }
            EXPECT_GT(wet, 100);
            EXPECT_GT(below_spot, 5);

            const double discharge = zavro_test::value_after(summary, "Total amount of discharge=");  // m3
            const std::string run_book = summary.substr(summary.find("Overland Transport Summaries"));
            EXPECT_GT(discharge, 10.0);
            EXPECT_NEAR(zavro_test::value_after(run_book, "Overland outlet mass flux"), C * discharge / 1000.0,
                        0.005 * C * discharge / 1000.0);
            for (const char* label : {"Dissolved mass balance error", "Contam mass balance error"})
                for (const double e : zavro_test::values_after(summary, label)) EXPECT_NEAR(e, 0.0, 1e-3) << label;
        }
}
