// Whole runs with the segment flux file of the reservoir water-quality
// coupling: its layout, its day count, the sign of the overland fluxes and the
// channel discharge it hands on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::lines_of;

// The numbers of a line, in order.
std::vector<double> numbers_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> values;
    for (double v = 0; in >> v;) values.push_back(v);
    return values;
}

// A segment map of the 3 x 4 tilted plane, one row of the map per string.
std::string plane_map(const std::vector<std::string>& rows) {
    std::string map = "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n";
    for (const std::string& r : rows) map += r + "\n";
    return map;
}

// Replaces the card line that starts with `keyword`.
std::string with_card(std::string project, const std::string& keyword, const std::string& line) {
    const auto at = project.find(keyword);
    const auto end = project.find('\n', at);
    return project.replace(at, end - at, line);
}

// The tilted plane (flow runs east to the outlet at row 3, column 4) under a
// heavy storm, with the coupling on and `extra` cards; `map` is written as
// seg.asc; the run starts at `start_date` (year month day) and `start_time`
// (hour minute). Returns the run's console output and exit status.
zavro_test::command_result run_plane(const zavro_test::temp_dir& dir, const std::string& map,
                                     const std::string& extra, const std::string& start_date = "2000 1 1",
                                     const std::string& start_time = "0 0") {
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects/maps", dir / "maps", fs::copy_options::recursive);
    std::string project = zavro_test::read_file(std::string(ZAVRO_FIXTURES) + "/projects/tilted_plane.prj");
    project = with_card(project, "RAIN_INTENSITY", "RAIN_INTENSITY   200.0");
    project = with_card(project, "START_DATE", "START_DATE " + start_date);
    project = with_card(project, "START_TIME", "START_TIME " + start_time);
    project = with_card(project, "Unknown_Card", "");
    zavro_test::write_file(dir / "seg.asc", map);
    zavro_test::write_file(dir / "run.prj", project + "Q5_FLUXES\nQ5_SEGMENT_MAP seg.asc\n" + extra);
    return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " run.prj 2>&1");
}

TEST(segment_fluxes, layout_byte_for_byte_and_day_count_across_a_new_year) {
    // Segments 3 and 1 only: the header lists the numbers present in
    // increasing order; 2 is absent. The run starts an hour before a new year
    // and writes a row every 5 minutes for 120 minutes.
    zavro_test::temp_dir dir;
    const auto run = run_plane(dir, plane_map({"3 3 0 0", "0 0 0 0", "1 0 0 0"}), "Q5_SEGMENT_FLUXES run.q5f\n",
                               "2000 12 31", "23 0");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto lines = lines_of(zavro_test::read_file(dir / "run.q5f"));
    ASSERT_EQ(lines.size(), 1u + 25u);
    EXPECT_EQ(lines[0], "   jday   1         3         ");
    double previous = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto v = numbers_of(lines[i]);
        ASSERT_EQ(v.size(), 3u) << lines[i];
        // Every row is exactly what its own numbers print to.
        char expected[128];
        std::snprintf(expected, sizeof expected, "%-8.3lf  %-8.2lf  %-8.2lf  ", v[0], v[1], v[2]);
        EXPECT_EQ(lines[i], expected);
        // The count starts at 1.000 and rises by 5 minutes a row, through
        // midnight of 31 December.
        EXPECT_NEAR(v[0], 1.0 + (i - 1) * 5.0 / 1440.0, 6e-4) << lines[i];
        if (i > 1) {
            EXPECT_GT(v[0], previous) << lines[i];
        }
        previous = v[0];
    }
    EXPECT_EQ(lines[1].substr(0, 10), "1.000     ");
    EXPECT_EQ(lines.back().substr(0, 10), "1.083     ");
}

TEST(segment_fluxes, outflow_counts_against_a_segment_and_balances_its_complement) {
    // The western half and the eastern half of the plane as segment 1, in
    // two runs: the faces between the halves are the same faces, so the
    // eastern half gains what the western half loses, row by row.
    zavro_test::temp_dir west_dir, east_dir;
    ASSERT_EQ(run_plane(west_dir, plane_map({"1 1 0 0", "1 1 0 0", "1 1 0 0"}), "Q5_SEGMENT_FLUXES run.q5f\n").status,
              0);
    ASSERT_EQ(run_plane(east_dir, plane_map({"0 0 1 1", "0 0 1 1", "0 0 1 1"}), "Q5_SEGMENT_FLUXES run.q5f\n").status,
              0);
    const auto west = lines_of(zavro_test::read_file(west_dir / "run.q5f"));
    const auto east = lines_of(zavro_test::read_file(east_dir / "run.q5f"));
    ASSERT_EQ(west.size(), east.size());
    ASSERT_GT(west.size(), 5u);
    double largest_outflow = 0;
    for (std::size_t i = 1; i < west.size(); ++i) {
        const double w = numbers_of(west[i])[1], e = numbers_of(east[i])[1];
        EXPECT_LE(w, 0.0) << "the uphill half only loses water: " << west[i];
        EXPECT_NEAR(w + e, 0.0, 0.0101) << west[i] << " | " << east[i];  // two values printed to 0.01
        largest_outflow = std::max(largest_outflow, -w);
    }
    EXPECT_GT(largest_outflow, 0.1);
}

TEST(segment_fluxes, channel_discharge_of_a_listed_node_matches_the_node_hydrograph) {
    // The whole pond valley is segment 1, so no overland face leads out of it
    // and its flux is the discharge at the listed node. With one step per
    // row, each row's mean is that step's discharge, which the location
    // hydrograph of the same node prints at the same time.
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects/channel_pond", dir.path(), fs::copy_options::recursive);
    std::string project = zavro_test::read_file(dir / "pond.prj");
    project = with_card(project, "TIMESTEP", "TIMESTEP         60");
    std::string map = "north: 90.0\nsouth: 0.0\neast: 30.0\nwest: 0.0\nrows: 9\ncols: 3\n";
    for (int r = 0; r < 9; ++r) map += "1 1 1\n";
    zavro_test::write_file(dir / "seg.asc", map);
    zavro_test::write_file(dir / "segs.txt", "1\n4 3 1\n");
    zavro_test::write_file(dir / "h.loc", "1\n4 3\n");
    zavro_test::write_file(dir / "pond.prj", project +
                                                 "Q5_FLUXES\nQ5_SEGMENT_MAP seg.asc\nQ5_NODES_TO_SEGS segs.txt\n"
                                                 "Q5_SEGMENT_FLUXES pond.q5f\nIN_HYD_LOCATION h.loc\n"
                                                 "OUT_HYD_LOCATION h.out\n");
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto fluxes = lines_of(zavro_test::read_file(dir / "pond.q5f"));
    const auto hydrograph = lines_of(zavro_test::read_file(dir / "h.out"));
    ASSERT_EQ(fluxes.size(), hydrograph.size() + 1);
    double largest = 0;
    for (std::size_t i = 0; i < hydrograph.size(); ++i) {
        const double q = numbers_of(hydrograph[i])[1];
        EXPECT_NEAR(numbers_of(fluxes[i + 1])[1], q, 0.00501) << fluxes[i + 1] << " | " << hydrograph[i];
        largest = std::max(largest, q);
    }
    EXPECT_GT(largest, 0.05);
}

TEST(segment_fluxes, refusals_and_warnings) {
    struct refusal_case {
        const char* what;
        std::string map;
        const char* table;    // empty: no table card; null: the card names a file that is not there
        const char* output;   // the flux file's name
        int status;
        const char* message;
        bool file_written;
    };
    const std::string no_segments = plane_map({"0 0 0 0", "0 0 0 0", "0 0 0 0"});
    const std::string one_segment = plane_map({"0 0 0 0", "0 2 0 0", "0 0 0 0"});
    const refusal_case cases[] = {
        {"segment not in the map", one_segment, "1\n1 1 3\n", "run.q5f", 1,
         "Error: In the Q5 internal stream flux to segment file, some link/node pairs \nrefer to a segment of 0 or a "
         "segment that is not in the segment map file.\n",
         false},
        {"segment 0 in the table", one_segment, "1\n1 1 0\n", "run.q5f", 1, "some link/node pairs", false},
        {"table shorter than its count", one_segment, "3\n1 1 2\n", "run.q5f", 1,
         "Error: The Q5 link/node to segment file [segs.txt] ends at entry 2 of the 3 it declares.\n", false},
        {"no segments anywhere", no_segments, "", "run.q5f", 0,
         "Warning: The ZAVRO to Q5 internal segment flux option is turned on\nBut there are no segments in the Q5 "
         "segment map or in the link-node to segment file.\n",
         false},
        // A folder that does not exist is found with the names of the run's
        // files, before any is opened, and the message names the card.
        {"flux file cannot be made", one_segment, "", "no_such_folder/run.q5f", 1,
         "Error: Q5_SEGMENT_FLUXES would be written into the folder ", false},
        // The table is read entry by entry: no count sizes anything before
        // its entries are there.
        {"a count beyond any int", one_segment, "99999999999\n1 1 2\n", "run.q5f", 1,
         "Error: Line 1 of the Q5 link/node to segment file gives the number of entries the value \"99999999999\"",
         false},
        {"the largest int as count", one_segment, "2147483647\n1 1 2\n", "run.q5f", 1,
         "ends at entry 2 of the 2147483647 it declares.\n", false},
        {"a count of 0", one_segment, "0\n", "run.q5f", 1, "gives the number of entries the value \"0\"", false},
        {"an entry beyond the count", one_segment, "1\n1 1 2\n1 2 2\n", "run.q5f", 1,
         "Error: Line 3 of the Q5 link/node to segment file [segs.txt] holds an entry beyond the 1 its first line "
         "declares.\n",
         false},
        {"a word for a node", one_segment, "1\n1 x 2\n", "run.q5f", 1,
         "Error: Line 2 of the Q5 link/node to segment file gives the node the value \"x\"", false},
        {"a table the card names that is not there", one_segment, nullptr, "run.q5f", 1,
         "Error: Unable to open the Q5 link/node to segment file [segs.txt] named by the Q5_NODES_TO_SEGS card: "
         "No such file or directory.\n",
         false},
        {"a map without a table writes overland fluxes", one_segment, "", "run.q5f", 0, "", true},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        zavro_test::temp_dir dir;
        std::string extra = std::string("Q5_SEGMENT_FLUXES ") + c.output + "\n";
        if (c.table == nullptr || *c.table) {
            if (c.table != nullptr) zavro_test::write_file(dir / "segs.txt", c.table);
            extra += "Q5_NODES_TO_SEGS segs.txt\n";
        }
        const auto run = run_plane(dir, c.map, extra);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        if (c.map == no_segments) {
            EXPECT_NE(run.output.find("Warning: There are no segments in the Q5 segment map.\n"), std::string::npos);
        }
        EXPECT_EQ(fs::exists(dir / "run.q5f"), c.file_written);
        if (c.file_written) {
            const auto lines = lines_of(zavro_test::read_file(dir / "run.q5f"));
            EXPECT_EQ(lines[0], "   jday   2         ");
            EXPECT_EQ(lines.size(), 26u);
        }
    }
    // A segment map the card names that is not there stops the run at set-up
    // and names the card.
    zavro_test::temp_dir dir;
    const auto run = run_plane(dir, one_segment, "Q5_SEGMENT_FLUXES run.q5f\n");
    fs::remove(dir / "seg.asc");
    const auto missing = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " run.prj 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(missing.status, 1) << missing.output;
    EXPECT_NE(missing.output.find("Error: Unable to open the Q5 segment map [seg.asc] named by the Q5_SEGMENT_MAP "
                                  "card: No such file or directory.\n"),
              std::string::npos)
        << missing.output;
}

}  // namespace
