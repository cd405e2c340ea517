// Runs of the real executable that chain through their hotstarts: a run of
// T minutes ends where a run of T/2 minutes followed by a run of T/2 minutes
// started from its hotstarts ends, to the precision the files carry; and the
// end-of-run files are each written on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// The V catchment of the examples (3,000 cells of 30 m, a 60-node stream)
// under a storm that lasts the whole run, so that a run started from the
// hotstarts of an earlier one gets the same rain.
std::string catchment_project(int start_minute, int minutes, bool green_ampt, const std::string& extra) {
    std::ostringstream p;
    p << "ZAVROPROJECT\n"
         "WATERSHED_MASK   maps/mask.asc\n"
         "ELEVATION        maps/elevation.asc\n"
         "ROWS 60\nCOLS 50\nGRIDSIZE 30.0\nTIMESTEP 10\n"
         "OUTROW 60\nOUTCOL 25\nOUTSLOPE 0.01\nHYD_FREQ 5\nOUTLET_HYDRO run.otl\n"
         "START_DATE 2000 6 1\n"
      << "START_TIME 12 " << start_minute << "\n"
      << "TOT_TIME " << minutes << "\n"
      << "MANNING_N 0.05\nOVERTYPE explicit\n"
         "PRECIP_UNIF\nRAIN_INTENSITY 50.0\n"
      << "RAIN_DURATION " << minutes << "\n"
      << (green_ampt ? "GREEN_AMPT\nMAPPING_TABLE soils.cmt\n" : "")
      << "CHAN_EXPLIC\nCHANNEL_INPUT valley.chn\nSTREAM_CELL valley.gst\n"
      << extra;
    return p.str();
}

struct catchment_folder {
    zavro_test::temp_dir dir;
    catchment_folder() {
        fs::copy(std::string(ZAVRO_FIXTURES) + "/../../examples/v_catchment", dir.path(),
                 fs::copy_options::recursive);
    }
    zavro_test::command_result run(const std::string& name, const std::string& project) {
        zavro_test::write_file(dir / (name + ".prj"), project);
        return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " " + name + ".prj 2>&1");
    }
    std::string read(const std::string& name) const { return zavro_test::read_file(dir / name); }
};

// The values of a GRASS ASCII raster, after its six header lines.
std::vector<double> grid_values(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) {
    }
    std::vector<double> values;
    for (double v; in >> v;) values.push_back(v);
    return values;
}

// The third number of every line of a channel hotstart ("node link value").
std::vector<double> third_column(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> values;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int node = 0, link = 0;
        double value = 0;
        if (fields >> node >> link >> value) values.push_back(value);
    }
    return values;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

TEST(hotstart_runs, a_run_resumed_from_its_hotstarts_ends_where_the_straight_run_ends) {
    catchment_folder f;
    // 40 minutes: the catchment is still filling, so every depth and stage
    // still changes when the halves meet.
    const auto straight = f.run("full", catchment_project(0, 40, false,
                                                          "SUMMARY full.sum\nWRITE_OV_HOTSTART full_ov.asc\n"
                                                          "WRITE_CHAN_HOTSTART full_chan\n"));
    ASSERT_EQ(straight.status, 0) << straight.output;
    const auto first = f.run("half1", catchment_project(0, 20, false,
                                                        "SUMMARY half1.sum\nWRITE_OV_HOTSTART half1_ov.asc\n"
                                                        "WRITE_CHAN_HOTSTART half1_chan\n"));
    ASSERT_EQ(first.status, 0) << first.output;
    const std::vector<std::string> first_hydrograph = zavro_test::lines_of(f.read("run.otl"));
    const auto second = f.run("half2", catchment_project(20, 20, false,
                                                         "SUMMARY half2.sum\nWRITE_OV_HOTSTART half2_ov.asc\n"
                                                         "WRITE_CHAN_HOTSTART half2_chan\n"
                                                         "OV_INIT_DEPTH half1_ov.asc\n"
                                                         "READ_CHAN_HOTSTART half1_chan\n"));
    ASSERT_EQ(second.status, 0) << second.output;
    // The resumed run starts with the discharge the first half ended with
    // leaving the outlet, not with 0.
    const std::vector<std::string> second_hydrograph = zavro_test::lines_of(f.read("run.otl"));
    ASSERT_FALSE(first_hydrograph.empty());
    ASSERT_FALSE(second_hydrograph.empty());
    const std::string last_discharge = first_hydrograph.back().substr(first_hydrograph.back().find_last_of(' ') + 1);
    EXPECT_GT(std::stod(last_discharge), 0.1);
    EXPECT_EQ(second_hydrograph.front(), "    0.00 " + std::string(9 - last_discharge.size(), ' ') + last_discharge);

    const std::vector<double> depths = grid_values(f.read("full_ov.asc"));
    const std::vector<double> resumed = grid_values(f.read("half2_ov.asc"));
    ASSERT_EQ(depths.size(), 3000u);
    ASSERT_EQ(resumed.size(), depths.size());
    // The halves did change the water: the middle state is not the end state.
    EXPECT_GT(largest_difference(grid_values(f.read("half1_ov.asc")), depths), 1e-3);
    // Depths carry six decimals (m).
    EXPECT_LE(largest_difference(depths, resumed), 2e-6);

    // One line per node of the 60-node stream in both channel files; the
    // stages follow the depths, the discharges within a few in a million.
    const std::vector<double> stages = third_column(f.read("full_chan.dht"));
    const std::vector<double> discharges = third_column(f.read("full_chan.qht"));
    ASSERT_EQ(stages.size(), 60u);
    ASSERT_EQ(discharges.size(), 60u);
    EXPECT_LE(largest_difference(stages, third_column(f.read("half2_chan.dht"))), 1e-5);
    const std::vector<double> resumed_q = third_column(f.read("half2_chan.qht"));
    ASSERT_EQ(resumed_q.size(), 60u);
    for (std::size_t i = 0; i < discharges.size(); ++i)
        EXPECT_NEAR(resumed_q[i], discharges[i], 1e-5 * std::max(1.0, std::fabs(discharges[i]))) << "node " << i + 1;

    // The resumed run counts the hotstart water as its initial storage: its
    // balance closes.
    const std::string summary = f.read("half2.sum");
    EXPECT_NE(summary.find("Overall mass balance error =                              0.000000 percent"),
              std::string::npos)
        << summary;
}

// Plain Green-Ampt keeps the soil moisture of its table through a run; the
// soil-moisture hotstart carries that moisture (never zeros) and a run
// started from it writes it again unchanged.
TEST(hotstart_runs, the_soil_moisture_hotstart_carries_the_moisture_through_a_chain_of_runs) {
    catchment_folder f;
    const auto first = f.run("sm1", catchment_project(0, 20, true, "SUMMARY sm1.sum\nWRITE_SM_HOTSTART sm1.asc\n"));
    ASSERT_EQ(first.status, 0) << first.output;
    const auto second = f.run("sm2", catchment_project(20, 20, true,
                                                       "SUMMARY sm2.sum\nREAD_SM_HOTSTART sm1.asc\nWRITE_SM_HOTSTART sm2.asc\n"));
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("reading soil moisture hotstart map from file: sm1.asc"), std::string::npos)
        << second.output;
    // Its wetting fronts start again from zero: said at the set-up and in
    // the summary of the run that restarts, not of the one that starts.
    const std::string restarts = "Green-Ampt infiltration\n(GREEN_AMPT) keeps no hotstart of its wetting fronts";
    EXPECT_NE(second.output.find(restarts), std::string::npos) << second.output;
    EXPECT_NE(f.read("sm2.sum").find(restarts), std::string::npos);
    EXPECT_EQ(first.output.find(restarts), std::string::npos);
    EXPECT_EQ(f.read("sm1.sum").find(restarts), std::string::npos);

    const std::vector<double> written = grid_values(f.read("sm1.asc"));
    ASSERT_EQ(written.size(), 3000u);
    int sandy = 0, silty = 0;
    for (double m : written) {
        sandy += m == 0.15;
        silty += m == 0.2;
    }
    EXPECT_GT(sandy, 0);
    EXPECT_GT(silty, 0);
    EXPECT_EQ(sandy + silty, 3000);
    EXPECT_EQ(f.read("sm2.asc"), f.read("sm1.asc"));

    // A moisture above the soil's porosity (0.453 or 0.501) is refused,
    // naming the map and the cell.
    std::string wetter = f.read("sm1.asc");
    const std::size_t last = wetter.find_last_of("0123456789");
    wetter.replace(wetter.rfind(' ', last) + 1, last - wetter.rfind(' ', last), "0.9");
    zavro_test::write_file(f.dir / "wet.asc", wetter);
    const auto refused = f.run("wet", catchment_project(20, 20, true, "SUMMARY wet.sum\nREAD_SM_HOTSTART wet.asc\n"));
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("soil moisture hotstart wet.asc gives grid cell 3000 (row 60, column 50) the "
                                  "moisture 0.9, above the porosity"),
              std::string::npos)
        << refused.output;
}

// A hotstart that lost its end (a copy cut short, a full disc) is refused,
// naming the file and the line where it ends: the cells of a map's lost end
// would start dry, the last stage of a channel file cut inside its number
// would start from the digits left.
TEST(hotstart_runs, a_hotstart_cut_short_is_refused_naming_its_file_and_line) {
    catchment_folder f;
    const auto first = f.run("whole", catchment_project(0, 20, true,
                                                        "SUMMARY whole.sum\nWRITE_SM_HOTSTART sm.asc\n"
                                                        "WRITE_OV_HOTSTART ov.asc\nWRITE_CHAN_HOTSTART chan\n"));
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string sm = f.read("sm.asc"), ov = f.read("ov.asc"), dht = f.read("chan.dht");
    ASSERT_EQ(sm.size(), 27152u);  // 6 header lines and 60 rows of 50 values
    // The last row of a map is line 66; a map cut short has lost values (a
    // count below 60 x 50), or the end of its last number (no line end).
    struct cut_case {
        const char* name;
        std::string card, file, text, printed;
    };
    const std::string row_59_cut = sm.substr(0, sm.rfind('\n', sm.size() - 2));  // row 59 without its line end
    std::string short_row = sm;  // row 30 loses its last value but keeps its line end
    {
        std::size_t at = 0;
        for (int line = 1; line < 36; ++line) at = short_row.find('\n', at) + 1;
        const std::size_t end = short_row.find('\n', at);
        const std::size_t last = short_row.find_last_not_of(' ', end - 1);
        short_row.erase(short_row.rfind(' ', last) + 1, last - short_row.rfind(' ', last));
    }
    const std::vector<cut_case> cases = {
        {"moisture cut inside the last row", "READ_SM_HOTSTART", "cut.asc", sm.substr(0, 26800),
         "Unexpected end of file in file: cut.asc\n  The map cut.asc holds "},
        {"moisture cut near its end", "READ_SM_HOTSTART", "cut.asc", sm.substr(0, 27140),
         "  The map cut.asc holds 2999 values; its header gives 60 rows x 50 columns, 3000 values.\n"},
        {"moisture without its last row", "READ_SM_HOTSTART", "cut.asc", row_59_cut,
         "  The map cut.asc holds 2950 values; its header gives 60 rows x 50 columns, 3000 values.\n"},
        {"moisture row short of a value", "READ_SM_HOTSTART", "cut.asc", short_row,
         "  The map cut.asc holds 2999 values; its header gives 60 rows x 50 columns, 3000 values.\n"},
        {"depths cut inside the last number", "OV_INIT_DEPTH", "cut.asc", ov.substr(0, ov.size() - 3),
         "Error: map cut.asc ends inside row 60 (line 66), which has no line end"},
        {"channel cut inside its last number", "READ_CHAN_HOTSTART", "cut", dht.substr(0, dht.size() - 3),
         "Error: channel hotstart cut.dht: line 60, for node 60 of link 1, has no line end"},
        {"channel cut in half", "READ_CHAN_HOTSTART", "cut", dht.substr(0, dht.size() / 2),
         "Error: channel hotstart cut.dht: line "},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool channel = c.card == "READ_CHAN_HOTSTART";
        zavro_test::write_file(f.dir / (c.file + (channel ? ".dht" : "")), c.text);
        if (channel) zavro_test::write_file(f.dir / "cut.qht", f.read("chan.qht"));
        const auto run = f.run("next", catchment_project(20, 20, true, "SUMMARY next.sum\n" + c.card + " " + c.file + "\n"));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
    }
    // The whole files are taken.
    const auto whole = f.run("next", catchment_project(20, 20, true,
                                                       "SUMMARY next.sum\nREAD_SM_HOTSTART sm.asc\n"
                                                       "OV_INIT_DEPTH ov.asc\nREAD_CHAN_HOTSTART chan\n"));
    EXPECT_EQ(whole.status, 0) << whole.output;
}

// A file of the end of the run that cannot be opened is reported and the run
// ends as failed, but the files after it and the summary are still written.
TEST(hotstart_runs, an_end_of_run_file_that_cannot_be_opened_leaves_the_others_written) {
    catchment_folder f;
    // A file where the folder of the adjusted elevations should be: only the
    // opening at the end of the run finds that it cannot be written (a folder
    // that is missing is refused at set-up).
    zavro_test::write_file(f.dir / "no_such_folder", "a file, not a folder\n");
    const auto run = f.run("fail", catchment_project(0, 20, false,
                                                     "SUMMARY fail.sum\n"
                                                     "ADJUST_ELEV no_such_folder/adjusted.asc\n"
                                                     "WRITE_OV_HOTSTART fail_ov.asc\n"
                                                     "WRITE_CHAN_HOTSTART fail_chan\n"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Can't open adjusted elevation map for writing: no_such_folder/adjusted.asc"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(grid_values(f.read("fail_ov.asc")).size(), 3000u);
    EXPECT_EQ(third_column(f.read("fail_chan.dht")).size(), 60u);
    const std::string summary = f.read("fail.sum");
    EXPECT_NE(summary.find("GLOBAL MASS BALANCE CALCULATIONS"), std::string::npos);
    EXPECT_NE(summary.find("Can't open adjusted elevation map for writing"), std::string::npos);
}

// The tilted plane of the fixtures: 3 x 4 cells of 30 m whose ground falls
// from 100.09 m in the west to 100.00 m in the east, every column alike.
struct plane_case {
    std::string name;
    std::string cards;                     // added to the project
    std::vector<std::pair<std::string, std::string>> files;  // written before the run
    int status;
    std::string printed;                   // a text the run must print
    double initial_surface_volume;         // m3; negative: not checked
};

TEST(hotstart_runs, the_initial_water_of_the_plane_comes_from_the_hotstart_cards) {
    const std::string depth_map =
        "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n"
        "0.1 0.1 0.1 0.1\n0.1 0.1 0.1 0.1\n0.1 0.1 0.1 0.1\n";
    std::string negative_map = depth_map;
    negative_map.replace(negative_map.rfind("0.1"), 3, "-0.1");
    const std::vector<plane_case> cases = {
        // 12 cells x 0.1 m x 900 m2.
        {"depth map", "OV_INIT_DEPTH depth.asc\n", {{"depth.asc", depth_map}}, 0,
         "reading overland hotstart map from file: depth.asc", 1080.0},
        // A level of 100.05 m floods the two eastern columns by 0.02 and 0.05 m.
        {"level alone", "INIT_ELEV_HEAD 100.05\n", {}, 0, "", (0.02 + 0.05) * 3 * 900.0},
        // The level replaces the depth of the cells below it; the cells above
        // it keep the depth of the map.
        {"level over a map", "OV_INIT_DEPTH depth.asc\nINIT_ELEV_HEAD 100.05\n", {{"depth.asc", depth_map}}, 0, "",
         (0.1 + 0.1 + 0.02 + 0.05) * 3 * 900.0},
        // A level below every cell changes nothing.
        {"level below the ground", "OV_INIT_DEPTH depth.asc\nINIT_ELEV_HEAD 99.0\n", {{"depth.asc", depth_map}}, 0,
         "", 1080.0},
        {"negative depth", "OV_INIT_DEPTH neg.asc\n", {{"neg.asc", negative_map}}, 1,
         "gives grid cell 12 (row 3, column 4) the depth -0.1 m", -1},
        {"moisture hotstart without soil", "WRITE_SM_HOTSTART sm.asc\n", {}, 1,
         "no infiltration model is on, so the run keeps no soil moisture", -1},
        {"snow without the snow model", "INIT_SWE_DEPTH 0.25\n", {}, 1,
         "INIT_SWE_DEPTH gives an initial snow water equivalent, but this run keeps no snow pack", -1},
        // The adjusted elevation map is an output: it may not replace the
        // elevation map the run reads.
        {"adjusted elevation over the elevation", "ADJUST_ELEV maps/elevation.asc\n", {}, 1,
         "ADJUST_ELEV and ELEVATION name the same file", -1},
    };
    for (const plane_case& c : cases) {
        SCOPED_TRACE(c.name);
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
        for (const auto& [name, text] : c.files) zavro_test::write_file(dir / name, text);
        zavro_test::write_file(dir / "plane.prj", zavro_test::read_file(dir / "tilted_plane.prj") + c.cards);
        const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " plane.prj 2>&1");
        EXPECT_EQ(run.status, c.status) << run.output;
        if (!c.printed.empty()) {
            EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
        }
        if (c.initial_surface_volume < 0) continue;
        const std::string summary = zavro_test::read_file(dir / "run.sum");
        const std::string label = "Initial volume on surface=";
        const std::size_t at = summary.find(label);
        ASSERT_NE(at, std::string::npos) << summary;
        EXPECT_NEAR(std::strtod(summary.c_str() + at + label.size(), nullptr), c.initial_surface_volume, 0.01);
    }
}

}  // namespace
