// A channel network with a lake through the real executable: a valley whose
// stream runs through a pond (a sequence lake) and over a weir. The storm
// fills the pond past its listed cells; the run writes the lakes file and
// closes its event and run balances, alone and in a batch of two runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.hpp"

namespace {

using zavro_test::value_after;

void copy_pond(const zavro_test::temp_dir& dir) {
    std::filesystem::copy(std::string(ZAVRO_FIXTURES) + "/projects/channel_pond", dir.path(),
                          std::filesystem::copy_options::recursive);
}

// Both kinds of lake in one run under the explicit scheme: an overland lake
// on the valley side beside the pond. The scheme routes the overland-lake
// cells as plain ground; what they receive joins their lake, so every
// balance still closes. The lake keeps to its cell: the land below it on
// the slope is no shore it rises over.
TEST(channel_lake_runs, an_overland_lake_beside_the_pond_keeps_the_balances_closed) {
    zavro_test::temp_dir dir;
    copy_pond(dir);
    const std::string head = "north: 90.0\nsouth: 0.0\neast: 30.0\nwest: 0.0\nrows: 9\ncols: 3\n";
    zavro_test::write_file(dir / "maps" / "olake.asc",
                           head + "0 0 0\n1 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n");
    zavro_test::write_file(dir / "side.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 102.6 0.0\n");
    zavro_test::write_file(dir / "pond.prj", zavro_test::read_file(dir / "pond.prj") +
                                                 "OVERLAND_LAKE_MAP maps/olake.asc\nOVERLAND_LAKE_FILE side.olf\n");
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = zavro_test::read_file(dir / "pond.sum");
    // Its hour of rain (20 m3 on its cell) and what runs down the slope above it.
    const double into = value_after(summary, "Volume of flow into overland lakes:");
    EXPECT_GT(into, 20.0) << summary;
    EXPECT_NEAR(value_after(summary, "Final volume in overland lakes="),
                10.0 + into - value_after(summary, "Volume of flow from overland lakes:"), 0.01);
    EXPECT_NEAR(value_after(summary, "mass conservation error:"), 0.0, 1e-6) << summary;
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Overland lake mass bal error m^3:"), 0.0, 0.005);
    EXPECT_NEAR(value_after(summary, "Perennial lake mass bal error m^3="), 0.0, 0.005);
}

// An overland lake on a cell the pond lists, or beside one, would share its
// water with the pond without the water's constituents: the run is refused
// at set-up, naming both lakes and the two cells.
TEST(channel_lake_runs, an_overland_lake_touching_the_pond_is_refused_naming_both_lakes) {
    struct refused_case {
        const char* rows;     // the overland lake map's nine rows
        const char* message;  // what the refusal says of the two cells
    } cases[] = {
        {"0 0 0\n0 0 0\n1 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n",
         "lies beside channel lake 1 of the CHANNEL_INPUT pond.chn: its cell in row 3 column 1 borders the channel "
         "lake's cell in row 4 column 1."},
        {"0 0 0\n0 0 0\n0 0 0\n1 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n",
         "shares a cell with channel lake 1 of the CHANNEL_INPUT pond.chn: its cell in row 4 column 1 is the "
         "channel lake's cell in row 4 column 1."},
    };
    for (const refused_case& rc : cases) {
        zavro_test::temp_dir dir;
        copy_pond(dir);
        const std::string head = "north: 90.0\nsouth: 0.0\neast: 30.0\nwest: 0.0\nrows: 9\ncols: 3\n";
        zavro_test::write_file(dir / "maps" / "olake.asc", head + rc.rows);
        zavro_test::write_file(dir / "side.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 102.6 0.0\n");
        zavro_test::write_file(dir / "pond.prj", zavro_test::read_file(dir / "pond.prj") +
                                                     "OVERLAND_LAKE_MAP maps/olake.asc\nOVERLAND_LAKE_FILE side.olf\n");
        const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find(std::string("Error: overland lake 1 of the OVERLAND_LAKE_MAP maps/olake.asc ") +
                                  rc.message),
                  std::string::npos)
            << run.output;
    }
}

TEST(channel_lake_runs, pond_fills_spills_and_closes_its_balances) {
    zavro_test::temp_dir dir;
    copy_pond(dir);
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;

    // The pond takes its four rim cells and then holds every listed point:
    // the warning comes once, in the summary too.
    EXPECT_NE(run.output.find("Lake 1 is taking cell 10 with depth"), std::string::npos);
    const std::string warning = "Warning: Lake #1 has reached your specified maximum areal extent\n"
                                "This likely means you should increase the maximum water surface elevation\n"
                                "The last grid cell coordinates defined in your input file are: [6][3] \n";
    const std::size_t first = run.output.find(warning);
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(warning, first + 1), std::string::npos);
    const std::string summary = zavro_test::read_file(dir / "pond.sum");
    EXPECT_NE(summary.find("\n" + warning + "\n"), std::string::npos);
    // ... and in its warnings section.
    EXPECT_NE(summary.find("THE FOLLOWING WARNINGS ARE GIVEN:\n-" + warning), std::string::npos) << summary;
    EXPECT_EQ(summary.find("No Warnings."), std::string::npos);
    EXPECT_NE(run.output.find("Removing cell 18 from lake\n"), std::string::npos);

    // Lakes file: elapsed minutes, then level and volume, one line per step.
    std::istringstream lakes(zavro_test::read_file(dir / "pond.lak"));
    std::string line;
    int lines = 0;
    double t = 0, level = 0, volume = 0, peak_level = 0;
    while (std::getline(lakes, line)) {
        ASSERT_EQ(line.size(), 36u) << line;  // "%14.8lf " then "%9.3lf  %9.3lf "
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &t, &level, &volume), 3);
        if (lines == 0) {
            EXPECT_DOUBLE_EQ(level, 98.6);
            EXPECT_DOUBLE_EQ(volume, 150.0);  // (0.6 + 0.4 + 0.3 + 0.1 + 0.1) m x 100 m2
        }
        peak_level = std::max(peak_level, level);
        ++lines;
    }
    EXPECT_EQ(lines, 181);  // 0 to 180 minutes, every minute
    EXPECT_GT(peak_level, 99.2);  // above the last listed ground
    EXPECT_GT(level, 99.1);       // still over the weir crest at the end
    EXPECT_LT(level, peak_level);

    // Balances: the event and the run close, and the lake's final volume is
    // the one the lakes file shows last.
    EXPECT_NEAR(value_after(summary, "mass conservation error:"), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    const double in = value_after(summary, "Mass input + original mass:");
    EXPECT_NEAR(in, 150.0 + 540.0, 1e-6);  // the pond, and 200 mm/h for an hour on 2700 m2
    EXPECT_NEAR(value_after(summary, "Mass output + final mass:"), in, 1e-6 * in);
    EXPECT_NEAR(value_after(summary, "Final volume in perennial lakes"), volume, 0.01);
    EXPECT_NEAR(value_after(summary, "Perennial lake mass bal error m^3="), 0.0, 0.005);
    EXPECT_NEAR(value_after(summary, "volume remaining in lakes"), volume, 0.05);
    // Rain on the pond: its five cells for the hour, and more as it grows to nine.
    const double on_pond = value_after(summary, "Volume precip to lakes=");
    EXPECT_GT(on_pond, 100.0);
    EXPECT_LT(on_pond, 180.0);
}

// The same pond as a rating lake whose search list runs from its highest
// cells down (a rating lake holds its cells anywhere in its list), and under
// the alternating-direction overland scheme: each run closes its balances
// and peaks where the sequence lake under the explicit scheme does.
TEST(channel_lake_runs, rating_pond_and_both_overland_schemes_agree) {
    struct variant {
        const char* channel_file;
        const char* overland;
    } variants[] = {{"pond.chn", "explicit"}, {"pond.chn", "ade"}, {"pond_rating.chn", "explicit"}};
    double reference_peak = 0;
    for (const variant& v : variants) {
        zavro_test::temp_dir dir;
        copy_pond(dir);
        std::string project = zavro_test::read_file(dir / "pond.prj");
        project.replace(project.find("pond.chn"), 8, v.channel_file);
        project.replace(project.find("explicit"), 8, v.overland);
        zavro_test::write_file(dir / "pond.prj", project);
        const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string summary = zavro_test::read_file(dir / "pond.sum");
        EXPECT_NEAR(value_after(summary, "mass conservation error:"), 0.0, 1e-6) << v.channel_file << v.overland;
        EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
        EXPECT_NEAR(value_after(summary, "Perennial lake mass bal error m^3="), 0.0, 0.005);
        std::istringstream lakes(zavro_test::read_file(dir / "pond.lak"));
        double t = 0, level = 0, volume = 0, peak = 0;
        while (lakes >> t >> level >> volume) peak = std::max(peak, level);
        if (reference_peak == 0) reference_peak = peak;
        // Reached: 1 mm between the schemes and between the lake kinds.
        EXPECT_NEAR(peak, reference_peak, 0.01) << v.channel_file << " " << v.overland;
    }
}

TEST(channel_lake_runs, batch_runs_of_a_lake_project_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    copy_pond(batch);
    copy_pond(fresh);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "pond.prj", {"pond.otl", "pond.sum", "pond.lak"});
}

}  // namespace
