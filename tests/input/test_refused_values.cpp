// Malformed values in the project file, the grids and the series files, each
// run through the real program on the small tilted-plane project: the run
// stops with status 1, its message names the card or the file and place and
// the value, and none of the user's files is changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

const std::string elevation_header = "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n";

struct refused_case {
    std::string added_cards;  // appended to the project file
    std::string file;         // a file of the project to (re)write, or empty
    std::string contents;
    std::string message;      // must appear in the output
};

TEST(refused_values, each_is_refused_naming_card_or_place_and_value) {
    const refused_case cases[] = {
        // Card values: integers written as integers, finite reals, ranges.
        {"TOT_TIME -5\n", "", "", "line 29: card TOT_TIME: the run length (minutes) -5 lies below 0.\n"},
        {"TOT_TIME 0\n", "", "", "Error: the run length (card TOT_TIME) is 0 minutes;"},
        {"MANNING_N Infinity\n", "", "", "card MANNING_N: \"Infinity\" is not a finite number.\n"},
        {"TIMESTEP 1e308\n", "", "", "card TIMESTEP: the time step (s) 1e308 lies above 86400.\n"},
        {"OUTCOL 1e6\n", "", "", "The outlet row and column you specified in the project file are not\ninside the watershed mask."},
        {"OUTCOL 1.5\n", "", "", "card OUTCOL: \"1.5\" is not an integer.\n"},
        {"HYD_FREQ -nan\n", "", "", "card HYD_FREQ: \"-nan\" is not a finite number.\n"},
        {"START_TIME 2147483648 0\n", "", "", "card START_TIME: the hour 2147483648 lies outside 0 to 23.\n"},
        {"START_TIME 6 60\n", "", "", "card START_TIME: the minute 60 lies outside 0 to 59.\n"},
        {"START_DATE 2001 2 29\n", "", "", "card START_DATE: the day 29 lies outside 1 to 28.\n"},
        {"START_DATE 2001 13\n", "", "", "card START_DATE: the month 13 lies outside 1 to 12.\n"},
        {"ROWS 2147483648\n", "", "", "card ROWS: the number of rows 2147483648 lies outside 1 to 1000000.\n"},
        {"ROWS 2147483647\n", "", "", "card ROWS: the number of rows 2147483647 lies outside 1 to 1000000.\n"},
        {"COLS 20000\nROWS 20000\n", "", "", "Error: a grid of 20000 rows and 20000 columns (cards ROWS and COLS)"},
        {"RAIN_INTENSITY -3\n", "", "", "card RAIN_INTENSITY: the rain intensity (mm/h) -3 lies outside 0 to 5000.\n"},
        {"GRIDSIZE abc\n", "", "", "card GRIDSIZE: \"abc\" is not a number.\n"},
        {"EVENT_MIN_Q inf\n", "", "", "card EVENT_MIN_Q: \"inf\" is not a finite number.\n"},
        {"RICHARDS_ITER_MAX 2.5\n", "", "", "card RICHARDS_ITER_MAX: \"2.5\" is not an integer.\n"},
        {"SOIL_EROSION abc\n", "", "", "card SOIL_EROSION: \"abc\" is not an integer.\n"},
        {"NUTRIENTS\nST_INIT_NO3 1e308\n", "", "",
         "card ST_INIT_NO3: the initial value 1e308 lies outside 0 to 1000000000000.\n"},
        {"NUTRIENTS\nOV_INIT_NO3 -1\n", "", "", "card OV_INIT_NO3: the initial value -1 lies outside 0 to "},
        {"NUTRIENTS\nST_INIT_DO nan\n", "", "", "card ST_INIT_DO: \"nan\" is not a finite number.\n"},
        {"NUM_THREADS 100000\n", "", "", "card NUM_THREADS: the thread count 100000 lies above 1024.\n"},
        // Grids: every active cell finite and within its bound.
        {"", "maps/elevation.asc",
         elevation_header + "100.09 100.06 100.03 100.00\n100.09 100.06 nan 100.00\n100.09 100.06 100.03 100.00\n",
         "Error: map maps/elevation.asc holds \"nan\" at row 2, column 3, where a finite number is required\n"},
        {"", "maps/elevation.asc",
         elevation_header + "100.09 100.06 100.03 100.00\n100.09 100.06 100.03 100.00\n-1e30 100.06 100.03 100.00\n",
         "Error: map maps/elevation.asc holds -1e30 at row 3, column 1, beyond the bound of this map (-100000 to "
         "100000)\n"},
        {"", "maps/elevation.asc",
         elevation_header + "100.09 100.06 100.03 inf\n100.09 100.06 100.03 100.00\n100.09 100.06 100.03 100.00\n",
         "Error: map maps/elevation.asc holds \"inf\" at row 1, column 4, where a finite number is required\n"},
        {"", "maps/mask.asc", "north: inf\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n1 1 1 1\n1 1 1 1\n1 1 1 1\n",
         "Error: the north line of the header of map maps/mask.asc holds no finite number: north: inf\n"},
        // Series files: finite values within +-1e12.
        {"TIME_SERIES_FILE series.ts\n", "series.ts",
         "ZAVRO_TS\nflow\nABSOLUTE\n2000 1 1 0 0 1.0\n2000 1 1 1 0 nan\nEND_TS\n",
         "Error: time series [flow] in file series.ts, line 5: the value nan is not a finite number within -1e+12 to "
         "1e+12.\n"},
        {"ELEV_SERIES_FILE rating.es\n", "rating.es", "ZAVRO_ES\nrating\n1 10\n2 -1e300\nEND_ES\n",
         "Error: elevation series [rating] in file rating.es, line 4: the value -1e+300 is not a finite number "
         "within -1e+12 to 1e+12.\n"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.added_cards + c.file);
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
        const std::string project = zavro_test::read_file(dir / "tilted_plane.prj");
        zavro_test::write_file(dir / "t.prj", project + c.added_cards);
        if (!c.file.empty()) zavro_test::write_file(dir / c.file, c.contents);
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());

        const zavro_test::command_result r =
            zavro_test::run_command("cd '" + dir.str() + "' && '" + std::string(ZAVRO_EXE) + "' t.prj");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
        EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
    }
}

// The set-up readers of the fixture projects that carry contaminants,
// nutrients, channels and lakes: a value taken without a word (a table of no
// rows, an identifier read by its leading digits, a concentration or a lake
// level beyond anything physical, an analyzer refused without its file) stops
// the run with the file, the line or cell and the value, before anything is
// written.
struct refused_setup_case {
    std::string fixture;  // folder under the fixtures
    std::string project;
    std::string added_cards;
    std::vector<std::pair<std::string, std::string>> files;  // (re)written before the run
    std::vector<std::pair<std::string, std::string>> edits;  // file, "old|new": one text replaced
    std::string message;
};

TEST(refused_values, set_up_readers_name_the_file_the_place_and_the_value) {
    const std::string lake_map = elevation_header + "0 0 0 0\n0 1 1 0\n0 0 0 0\n";
    const refused_setup_case cases[] = {
        // A contaminant table of no rows would leave its constituent at zero
        // everywhere and its index map unchecked.
        {"contaminant", "contam.prj", "", {}, {{"contam.cmt", "NUM_IDS 2\n|NUM_IDS -7\n"}},
         "Error: Line 9 of the mapping table file gives NUM_IDS of constituent #1 (the rows of its table) "
         "the value \"-7\", which is outside its range, 1 to 2147483647."},
        {"contaminant", "contam.prj", "", {}, {{"contam.cmt", "NUM_IDS 2\nID|NUM_IDS 0\nID"}},
         "gives NUM_IDS of constituent #1 (the rows of its table) the value \"0\""},
        // The last cell of an index map is read whole, as every other cell.
        {"contaminant", "contam.prj", "", {}, {{"landuse.idx", "2 1 1\n|2 1 1.9\n"}},
         "Error: index map landuse.idx [row 2:col 3] holds \"1.9\", which is not an integer.\n"},
        {"contaminant", "contam.prj", "", {}, {{"soils.idx", "4 4 3\n|4 4 1e308\n"}},
         "[row 2:col 3] holds \"1e308\", which is not an integer.\n"},
        {"contaminant", "contam.prj", "", {}, {{"soils.idx", "3 3 0\n|3x 3 0\n"}},
         "[row 1:col 1] holds \"3x\", which is not an integer.\n"},
        // A rain concentration is finite and never below 0.
        {"krl_soil", "plane.prj", "", {}, {{"nutrients.cmt", "PRECIP_CONC 1 5 0 0|PRECIP_CONC 1 5 -1e308 0"}},
         "Error: Line 13 of the mapping table file gives PRECIP_CONC value 3 (a rain concentration) "
         "the value \"-1e308\", which is outside its range, 0 to 1000000000000.\n  (File: nutrients.cmt)\n"},
        {"krl_soil", "plane.prj", "", {}, {{"nutrients.cmt", "PRECIP_CONC 1 5 0 0|PRECIP_CONC 1e308 5 0 0"}},
         "gives PRECIP_CONC value 1 (a rain concentration) the value \"1e308\", which is outside its range, 0 to "
         "1000000000000."},
        // The nutrient tables and initial maps hold concentrations, shares and
        // dispersions: never negative.
        {"krl_soil", "plane.prj", "", {}, {{"nutrients.cmt", "0 0 0 0\nKRL_SOIL_N|0 -1 0 0\nKRL_SOIL_N"}},
         "of the KRL_N table in file nutrients.cmt gives identifier 1"},
        {"krl_soil", "plane.prj", "OV_INIT_NO3 no3.asc\n",
         {{"no3.asc", "north: 150.0\nsouth: 0.0\neast: 90.0\nwest: 0.0\nrows: 5\ncols: 3\n1 1 1\n1 1 1\n1 -1 1\n"
                      "1 1 1\n1 1 1\n"}},
         {},
         "Error: the map no3.asc of card OV_INIT_NO3 gives grid cell 8 (row 3, column 2) the value -1; the initial "
         "value lies within 0 to 1e+12.\n"},
        {"krl_soil", "plane.prj", "OV_DISPERSION disp.asc\n",
         {{"disp.asc", "north: 150.0\nsouth: 0.0\neast: 90.0\nwest: 0.0\nrows: 5\ncols: 3\n1 1 1\n1 1 1\n1 1 1\n"
                       "1 1 1\n1 1 -1e-9\n"}},
         {},
         "Error: the map disp.asc of card OV_DISPERSION gives grid cell 15 (row 5, column 3) the value -1e-09; the "
         "dispersion coefficient (m2/s) lies within 0 to 10000.\n"},
        // A contaminant's rain concentration, partition coefficient and
        // dispersion: a negative one makes mass from nothing, and beyond
        // their ranges the balances overflow or the dispersion never ends.
        {"contaminant", "contam.prj", "", {}, {{"contam.cmt", "PRECIP_CONC 0.5|PRECIP_CONC 1e308"}},
         "Error: Line 7 of the mapping table file gives PRECIP_CONC of constituent #1 the value \"1e308\", which is "
         "outside its range, 0 to 1000000000000.\n  (File: contam.cmt)\n"},
        {"contaminant", "contam.prj", "", {}, {{"contam.cmt", "PARTITION 2.5|PARTITION -2.5"}},
         "Error: Line 15 of the mapping table file gives PARTITION of constituent #2 the value \"-2.5\", which is "
         "outside its range, 0 to 1000000000000.\n  (File: contam.cmt)\n"},
        {"contaminant", "contam.prj", "", {}, {{"contam.cmt", "1 2 3 4 5 6 7 8|1e11 2 3 4 5 6 7 8"}},
         "of the CONTAMINANT_TRANSPORT table in file contam.cmt gives identifier 1"},
        {"krl_soil", "plane.prj", "", {}, {{"nutrients.cmt", "PRECIP_CONC 1 5 0 0|PRECIP_CONC 1 5 0 1e3x"}},
         "gives PRECIP_CONC value 4 (a rain concentration) the value \"1e3x\", which is not a number."},
        // An analyzer's refusal names its file and line.
        {"ov_contaminant", "stream.prj", "ANALYZERS watch.txt\n",
         {{"watch.txt", "# stream watchers\n2DS flow t >= 0.0 tc 60\n2DS depth SsEe > nan vsf watch.out\n"}}, {},
         "Error: the analyzer of depth has the threshold \"nan\", which is not a finite number.\n  (Line 3.  File: "
         "watch.txt)\n"},
        {"ov_contaminant", "stream.prj", "ANALYZERS watch.txt\n", {{"watch.txt", "2DS flow t >= 0.0 tc 60x\n"}}, {},
         "needs an interval of 1 s or more; \"60x\" was given.\n  (Line 1.  File: watch.txt)\n"},
        // A lake level far above the highest ground of the grid holds no lake.
        {"projects", "tilted_plane.prj", "OVERLAND_LAKE_MAP lakes.asc\nOVERLAND_LAKE_FILE lakes.olf\n",
         {{"lakes.asc", lake_map}, {"lakes.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 1e11 0\n"}}, {},
         "Error: Line 2 of the overland lake file gives the water-surface elevation of LAKE the value \"1e11\""},
    };
    for (const refused_setup_case& c : cases) {
        SCOPED_TRACE(c.fixture + ": " + c.message);
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/" + c.fixture, dir.path(), fs::copy_options::recursive);
        const std::string project = zavro_test::read_file(dir / c.project);
        zavro_test::write_file(dir / c.project, project + c.added_cards);
        for (const auto& [file, contents] : c.files) zavro_test::write_file(dir / file, contents);
        for (const auto& [file, edit] : c.edits) {
            const std::size_t bar = edit.find('|');
            std::string text = zavro_test::read_file(dir / file);
            const std::size_t at = text.find(edit.substr(0, bar));
            ASSERT_NE(at, std::string::npos) << file;
            text.replace(at, bar, edit.substr(bar + 1));
            zavro_test::write_file(dir / file, text);
        }
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());

        const zavro_test::command_result r =
            zavro_test::run_command("cd '" + dir.str() + "' && '" + std::string(ZAVRO_EXE) + "' " + c.project);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
        EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
    }
}

// A named pipe given as an output, with no program reading it, held the run
// at its set-up for good: it now fails there, naming the file, and writes
// nothing.
TEST(refused_values, an_output_that_is_a_pipe_nobody_reads_stops_the_set_up) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    ASSERT_EQ(::mkfifo((dir / "run.otl").c_str(), 0644), 0);
    const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
    const zavro_test::command_result r = zavro_test::run_command(
        "cd '" + dir.str() + "' && timeout -s KILL 60 '" + std::string(ZAVRO_EXE) + "' tilted_plane.prj");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("run.otl"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
    EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
}

}  // namespace
