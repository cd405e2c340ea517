// Precipitation input through the real executable, on the small tilted plane
// (3 x 4 cells of 30 m, 10 s steps, 120 minutes).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

class PrecipitationRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    }

    // The tilted plane with the rain cards `rain` in place of its uniform
    // storm, its outputs named by `outputs` and a step of `step` seconds.
    void write_project(const std::string& name, const std::string& rain, const std::string& outputs,
                       const std::string& step = "10") {
        std::string text = zavro_test::read_file(dir / "tilted_plane.prj");
        const std::string step_card = "TIMESTEP         10\n";
        text.replace(text.find(step_card), step_card.size(), "TIMESTEP " + step + "\n");
        const std::size_t from = text.find("PRECIP_UNIF");
        const std::size_t to = text.find("MANNING_N");
        text = text.substr(0, from) + rain + text.substr(to);
        const std::size_t summary = text.find("SUMMARY          run.sum\nOUTLET_HYDRO     run.otl\n");
        text.replace(summary, 50, outputs);
        zavro_test::write_file(dir / name, text);
    }

    zavro_test::command_result run(const std::string& project) {
        return zavro_test::run_command("cd " + dir.str() + " && " + std::string(ZAVRO_EXE) + " " + project + " 2>&1");
    }

    zavro_test::temp_dir dir;
};

// One storm, 12 mm/h for 25 minutes (5 mm on 10,800 m2 = 54 m3), as a
// uniform storm, a one-gage file of depths, a file of rates and radar grids
// in mm/h: every source puts the same rain on the cells in every step, so
// the outlet hydrographs are the same to the last digit and each summary
// books 54.0 m3 of rain. With 10 s steps every step is whole; with 420 s
// steps the storm ends 4 minutes into the fourth step, which takes its share.
TEST_F(PrecipitationRun, one_storm_from_every_source_gives_one_hydrograph) {
    const char* const grid_head = "ncols 1\nnrows 1\nxllcorner -1000\nyllcorner -1000\ncellsize 3000\nNODATA_value -9999\n";
    zavro_test::write_file(dir / "r0000.asc", std::string(grid_head) + "0\n");
    zavro_test::write_file(dir / "r0025.asc", std::string(grid_head) + "12\n");
    zavro_test::write_file(dir / "depths.gag",
                           "EVENT depths\nNRGAG 1\nNRPDS 2\nCOORD 60 45\nGAGES 2000 1 1 0 0 0\nGAGES 2000 1 1 0 25 5\n");
    zavro_test::write_file(dir / "rates.gag",
                           "EVENT rates\nNRGAG 1\nNRPDS 2\nCOORD 60 45\nRATES 2000 1 1 0 0 12\nRATES 2000 1 1 0 25 0\n");
    zavro_test::write_file(dir / "radar.gag", "EVENT radar\nNRGAG FILES\nNRPDS 2\nRADAR 2000 1 1 0 0 r0000.asc\n"
                                              "RADAR 2000 1 1 0 25 r0025.asc\n");
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"uniform", "PRECIP_UNIF\nRAIN_INTENSITY   12.0\nRAIN_DURATION    25\n"},
        {"depths", "PRECIP_FILE depths.gag\n"},
        {"rates", "PRECIP_FILE rates.gag\n"},
        {"radar", "PRECIP_FILE radar.gag\nRADAR_MM\n"},
    };
    for (const char* step : {"10", "420"}) {
        SCOPED_TRACE(std::string("step ") + step);
        std::string first_hydrograph;
        for (const auto& [name, rain] : sources) {
            SCOPED_TRACE(name);
            const std::string project = name + step + ".prj";
            write_project(project, rain, "SUMMARY " + name + ".sum\nOUTLET_HYDRO " + name + ".otl\n", step);
            const zavro_test::command_result r = run(project);
            ASSERT_EQ(r.status, 0) << r.output;
            const std::string summary = zavro_test::read_file(dir / (name + ".sum"));
            // 12 mm/h for 25 minutes on 12 cells of 30 m: 54 m3, 5 mm.
            EXPECT_NE(summary.find("volume of rainfall to overland:                  54.0   (5.00 mm over the "
                                   "watershed)\n"),
                      std::string::npos)
                << summary;
            EXPECT_NE(summary.find("mass conservation error:                          0.000000 percent"),
                      std::string::npos);
            const std::string hydrograph = zavro_test::read_file(dir / (name + ".otl"));
            if (first_hydrograph.empty())
                first_hydrograph = hydrograph;
            else
                EXPECT_EQ(hydrograph, first_hydrograph);
        }
    }
}

// A gage farther from the 120 m x 90 m grid than the grid is wide (120 m)
// is most likely in other units (degrees): the run warns once, on the
// console and in the summary, and runs on; a gage just beyond the grid's
// edge is a gage, and nothing is said.
TEST_F(PrecipitationRun, a_gage_far_off_the_grid_is_warned_of_once) {
    struct gage_case {
        const char* coordinates;
        bool warned;
    };
    for (const gage_case c : {gage_case{"60 5000", true}, gage_case{"-105.1 40.5", false},
                              gage_case{"60 150", false}, gage_case{"300 45", true}}) {
        SCOPED_TRACE(c.coordinates);
        zavro_test::write_file(dir / "far.gag", std::string("EVENT far\nNRGAG 1\nNRPDS 2\nCOORD ") + c.coordinates +
                                                    "\nRATES 2000 1 1 0 0 12\nRATES 2000 1 1 0 25 0\n");
        write_project("far.prj", "PRECIP_FILE far.gag\n", "SUMMARY far.sum\nOUTLET_HYDRO far.otl\n");
        const zavro_test::command_result r = run("far.prj");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string warning = "Warning: gage 1 of event 1 of the precipitation file far.gag lies at";
        EXPECT_EQ(r.output.find(warning) != std::string::npos, c.warned) << r.output;
        EXPECT_EQ(zavro_test::read_file(dir / "far.sum").find(warning) != std::string::npos, c.warned);
        // The rain falls as the gage gives it: 54 m3 wherever the gage stands.
        EXPECT_NE(zavro_test::read_file(dir / "far.sum").find("volume of rainfall to overland:                  54.0"),
                  std::string::npos);
    }
}

// Malformed precipitation files: the run stops with status 1 at set-up, the
// message names the file, the line, the event and the value, and no file of
// the project is changed.
TEST_F(PrecipitationRun, malformed_precipitation_files_are_refused_naming_file_line_event_and_value) {
    const std::string head = "EVENT \"storm\"\nNRGAG 1\nNRPDS 2\nCOORD 60 45\n";
    struct bad_case {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"gage count of 200 million", "EVENT \"storm\"\nNRGAG 200000000\nNRPDS 2\nCOORD 60 45\n",
         "has 200000000 gages (NRGAG); from 1 to 10000 gages per event can be read.\nCheck the rainfall input "
         "file.\n(File bad.gag, line 2, event 1 \"storm\")"},
        {"gage count at the int limit", "EVENT \"storm\"\nNRGAG 2147483647\nNRPDS 2\n", "has 2147483647 gages"},
        {"fewer gage lines than gages", "EVENT \"storm\"\nNRGAG 3\nNRPDS 1\nCOORD 60 45\nGAGES 2000 1 1 0 0 1 1 1\n",
         "NRGAG gives 3 gages; the line of gage 2 begins with \"GAGES\".\n(File bad.gag, line 5, event 1"},
        {"file ends in the records", head + "GAGES 2000 1 1 0 0 0\n",
         "Unexpected end of file in rain gage data file.\nCheck the format of the data file.\nProgram terminated."
         "Check rain event 1, event after 0 0 0 \nThe file ends inside the event, where time record 2 of 2 was "
         "expected.\n(File bad.gag, line 6, event 1"},
        {"nan", head + "GAGES 2000 1 1 0 0 0\nGAGES 2000 1 1 0 30 nan\n",
         "The value of gage 1 on time record 2 is \"nan\": a finite number of mm or mm/h was expected.\n(File "
         "bad.gag, line 6, event 1"},
        {"negative depth", head + "GAGES 2000 1 1 0 0 0\nGAGES 2000 1 1 0 30 -3\n",
         "The value of gage 1 on time record 2 is -3: rain cannot be negative.\n(File bad.gag, line 6"},
        {"rate of 4.3e9 mm/h", head + "RATES 2000 1 1 0 0 4.3e9\nRATES 2000 1 1 0 30 0\n",
         "is 4.3e+09, an intensity of 4.3e+09 mm/h over the 0 minutes since the previous record: more than 2000 "
         "mm/h, beyond any rain measured.\nCheck the value and its unit.\n(File bad.gag, line 5, event 1"},
        {"record date not a date", head + "GAGES 2000 1 32 0 0 0\nGAGES 2000 1 1 0 30 3\n",
         "the date 2000/1/32 0:00, which is not a calendar date"},
        {"second event cut short", head + "GAGES 2000 1 1 0 0 0\nGAGES 2000 1 1 0 30 3\nEVENT \"two\"\nNRGAG 1\n",
         "Check rain event 2, event after 2000 1 1 \nThe file ends inside the event, where the NRGAG or NRPDS "
         "card was expected.\n(File bad.gag, line 9, event 2 \"two\")"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        zavro_test::write_file(dir / "bad.gag", c.text);
        write_project("bad.prj", "PRECIP_FILE bad.gag\n", "SUMMARY run.sum\nOUTLET_HYDRO run.otl\n");
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
        const zavro_test::command_result r = run("bad.prj");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        std::vector<std::string> changed = zavro_test::changed_files(before, dir.path());
        std::erase(changed, "run.sum");       // the run's own summary, where the message goes too
        std::erase(changed, "out_time.out");  // the run-time log every run appends to
        EXPECT_TRUE(changed.empty()) << changed.front();
    }
}

// A radar grid that holds a rain beyond any storm stops the run at the grid,
// naming the file, the cell and the value.
TEST_F(PrecipitationRun, a_radar_grid_beyond_any_storm_is_refused_naming_the_cell) {
    const char* const grid_head = "ncols 2\nnrows 1\nxllcorner -1000\nyllcorner -1000\ncellsize 3000\nNODATA_value -9999\n";
    zavro_test::write_file(dir / "r0000.asc", std::string(grid_head) + "0 0\n");
    zavro_test::write_file(dir / "r0030.asc", std::string(grid_head) + "1 4.3e9\n");
    zavro_test::write_file(dir / "radar.gag", "EVENT radar\nNRGAG FILES\nNRPDS 2\nRADAR 2000 1 1 0 0 r0000.asc\n"
                                              "RADAR 2000 1 1 0 30 r0030.asc\n");
    write_project("radar.prj", "PRECIP_FILE radar.gag\n", "SUMMARY run.sum\nOUTLET_HYDRO run.otl\n");
    const zavro_test::command_result r = run("radar.prj");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Error in reading radar precip file r0030.asc\nThe value at row 1, column 2 (line 7) is an intensity of 1.0922e+11 mm/h"),
              std::string::npos)
        << r.output;
}

}  // namespace

namespace {

// A project without any rain card is refused saying just that, at set-up;
// one whose uniform storm lacks its intensity still gets the list of what the
// storm needs.
TEST_F(PrecipitationRun, a_project_without_rain_is_refused_saying_it_has_no_rain) {
    write_project("dry.prj", "", "SUMMARY dry.sum\nOUTLET_HYDRO dry.otl\n");
    zavro_test::command_result r = run("dry.prj");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("Error: the project dry.prj has no rain: it gives neither PRECIP_UNIF"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("one of the following"), std::string::npos) << r.output;

    write_project("half.prj", "PRECIP_UNIF\nRAIN_DURATION 30\n", "SUMMARY half.sum\nOUTLET_HYDRO half.otl\n");
    r = run("half.prj");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("PRECIP_UNIF is specified, then the RAIN_DURATION"), std::string::npos) << r.output;
}

}  // namespace
