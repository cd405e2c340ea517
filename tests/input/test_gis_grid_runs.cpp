// Grids as a GIS exports them, run through the program on the small tilted
// plane (3 rows x 4 columns of 30 m cells, 12 mm/h of rain for 30 minutes):
// the ncols/nrows header with its NODATA_value, no-data cells outside the
// watershed, rows wrapped over lines or a whole grid on one line. And the
// grids a person gets wrong: a no-data hole inside the watershed, a value too
// few or too many, a header label misspelt or a header value not whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

const std::string gis_header =
    "ncols         4\nnrows         3\nxllcorner     0.0\nyllcorner     0.0\ncellsize      30.0\n"
    "NODATA_value  -9999\n";
const std::string elevations[3] = {"100.09 100.06 100.03 100.00", "100.09 100.06 100.03 100.00",
                                   "100.09 100.06 100.03 100.00"};

struct plane_run {
    int status = 0;
    std::string output, summary, hydrograph;
};

// The tilted plane with `maps` (file, text) written over its own.
plane_run run_plane(const std::vector<std::pair<std::string, std::string>>& maps) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    for (const auto& [file, text] : maps) zavro_test::write_file(dir / file, text);
    const zavro_test::command_result r =
        zavro_test::run_command("cd '" + dir.str() + "' && '" + std::string(ZAVRO_EXE) + "' tilted_plane.prj");
    plane_run run{r.status, r.output, "", ""};
    if (fs::exists(dir / "run.sum")) run.summary = zavro_test::read_file(dir / "run.sum");
    if (fs::exists(dir / "run.otl")) run.hydrograph = zavro_test::read_file(dir / "run.otl");
    return run;
}

std::string rows_of(const std::string (&rows)[3], const char* between = "\n") {
    return rows[0] + between + rows[1] + between + rows[2] + "\n";
}

// Rain over the watershed is a closed form: cells x 900 m2 x 6 mm. A mask
// exported with -9999 outside the catchment leaves those cells out.
TEST(gis_grid_runs, a_mask_exported_with_no_data_leaves_those_cells_outside_the_watershed) {
    const std::string mask = gis_header + "-9999 1 1 1\n1 1 1 1\n-9999 -9999 1 1\n";
    // The elevation grid holds no-data where the mask does: outside, unused.
    const std::string elevation = gis_header +
                                  "-9999 100.06 100.03 100.00\n100.09 100.06 100.03 100.00\n-9999 -9999 100.03 "
                                  "100.00\n";
    const plane_run run = run_plane({{"maps/mask.asc", mask}, {"maps/elevation.asc", elevation}});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.summary.find("number of grid cells in watershed: 9\n"), std::string::npos) << run.summary;
    EXPECT_NE(run.summary.find("volume of rainfall to overland:                  48.6   (6.00 mm over the "
                               "watershed)"),
              std::string::npos)
        << run.summary;
    EXPECT_EQ(zavro_test::expect_event_balances_close(run.summary), 1);
}

// A GIS grid of the same values as the plane's own, however its lines run,
// gives the same run to the byte.
TEST(gis_grid_runs, a_grid_wrapped_over_lines_or_on_one_line_gives_the_same_run) {
    const plane_run plain = run_plane({});
    ASSERT_EQ(plain.status, 0) << plain.output;
    const std::string all_on_one_line = rows_of(elevations, " ");
    std::string wrapped_by_five;  // 5 values a line, as some tools wrap
    {
        int n = 0;
        for (const std::string& row : elevations)
            for (std::size_t at = 0; at < row.size();) {
                const std::size_t end = std::min(row.find(' ', at), row.size());
                wrapped_by_five += row.substr(at, end - at) + (++n % 5 == 0 ? "\n" : " ");
                at = end + 1;
            }
        wrapped_by_five += "\n";
    }
    const struct layout_case {
        const char* what;
        std::string mask, elevation;
    } cases[] = {
        {"one line each", gis_header + "1 1 1 1 1 1 1 1 1 1 1 1", gis_header + all_on_one_line},
        {"wrapped by five, a blank line and Windows line ends", gis_header + "1 1 1 1 1\r\n1 1\r\n\r\n1 1 1 1 1\r\n",
         gis_header + wrapped_by_five},
        {"commas and tabs between reals", gis_header + "1\t1\t1\t1\n1 1 1 1\n1 1 1 1\n",
         gis_header + rows_of(elevations, ",\t")},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.what);
        const plane_run run = run_plane({{"maps/mask.asc", c.mask}, {"maps/elevation.asc", c.elevation}});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.hydrograph, plain.hydrograph);
    }
}

struct refused_grid {
    const char* what;
    std::string file, text;
    std::string message;  // must appear in the output
};

// Each stops the run at set-up (status 1, nothing run) with a message that
// names the map and what is wrong where.
TEST(gis_grid_runs, grids_that_are_not_what_their_header_says_are_refused) {
    const std::string mask = "maps/mask.asc", elevation = "maps/elevation.asc";
    const std::string plane_header = "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n";
    const refused_grid cases[] = {
        // No data inside the watershed.
        {"a no-data hole in the elevation", elevation,
         gis_header + "100.09 100.06 100.03 100.00\n100.09 100.06 -9999 100.00\n100.09 100.06 100.03 100.00\n",
         "Error: map maps/elevation.asc holds its NODATA_value -9999 at row 2, column 3, a cell of the watershed "
         "mask"},
        {"no data written as a real", elevation,
         gis_header + "100.09 100.06 100.03 100.00\n100.09 100.06 100.03 100.00\n100.09 -9999.000 100.03 100.00\n",
         "holds its NODATA_value -9999.000 at row 3, column 2"},
        // Values too few or too many, however the lines run.
        {"a value too few", elevation,
         gis_header + "100.09 100.06 100.03 100.00\n100.09 100.06 100.03\n100.09 100.06 100.03 100.00\n",
         "Unexpected end of file in file: maps/elevation.asc\n  The map maps/elevation.asc holds 11 values; its "
         "header gives 3 rows x 4 columns, 12 values.\n"},
        {"a value too many", elevation,
         gis_header + "100.09 100.06 100.03 100.00 100.00\n100.09 100.06 100.03 100.00\n100.09 100.06 100.03 "
                      "100.00\n",
         "Error: map maps/elevation.asc holds 13 values; its header gives 3 rows x 4 columns, 12 values.\n"},
        {"a mask value too many", mask, plane_header + "1 1 1 1\n1 1 1 1\n1 1 1 1 1\n",
         "Error: map maps/mask.asc holds 13 values; its header gives 3 rows x 4 columns, 12 values.\n"},
        {"decimal commas", elevation,
         gis_header + "100,09 100,06 100,03 100,00\n100,09 100,06 100,03 100,00\n100,09 100,06 100,03 100,00\n",
         "holds 24 values; its header gives 3 rows x 4 columns, 12 values.\n  Its values hold commas between digits: "
         "decimal commas split each number in two; write the decimals with a point (0.34, not 0,34).\n"},
        // Header values read whole, counts whole numbers.
        {"ncols 4.5", mask, "ncols 4.5\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 30\n1 1 1 1\n1 1 1 1\n1 1 1 1\n",
         "Error: the ncols line of the header of map maps/mask.asc holds no whole number above 0: ncols 4.5\n"},
        {"ncols 4abc", mask, "ncols 4abc\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 30\n1 1 1 1\n1 1 1 1\n1 1 1 1\n",
         "Error: the ncols line of the header of map maps/mask.asc holds no number: ncols 4abc\n"},
        {"cellsize 30abc", elevation, "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 30abc\n" + rows_of(elevations),
         "Error: the cellsize line of the header of map maps/elevation.asc holds no number: cellsize 30abc\n"},
        {"cellsize 30,0", mask, "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 30,0\n1 1 1 1\n1 1 1 1\n1 1 1 1\n",
         "Error: the cellsize line of the header of map maps/mask.asc holds a decimal comma: cellsize 30,0; write the "
         "decimal with a point (30.0, not 30,0).\n"},
        {"rows: 3.7", mask, "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3.7\ncols: 4\n1 1 1 1\n1 1 1 1\n1 1 1 1\n",
         "Error: the rows line of the header of map maps/mask.asc holds no whole number above 0: rows: 3.7\n"},
        {"two numbers on a line", mask, "north: 90.0 91\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n1 1 1 1\n1 1 1 1\n1 1 1 1\n",
         "Error: the north line of the header of map maps/mask.asc holds no number: north: 90.0 91\n"},
        // Labels checked.
        {"nrow for nrows", mask, "ncols 4\nnrow 3\nxllcorner 0\nyllcorner 0\ncellsize 30\n1 1 1 1\n1 1 1 1\n1 1 1 1\n",
         "Error: line 2 of the header of map maps/mask.asc begins with \"nrow\" where the nrows line belongs: nrow 3\n"},
        {"noth: for north:", elevation, "noth: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n" + rows_of(elevations),
         "Error: line 1 of the header of map maps/elevation.asc begins with \"noth:\" where the north: (or ncols) line "
         "belongs: noth: 90.0\n"},
        {"east and west swapped", mask, "north: 90.0\nsouth: 0.0\nwest: 0.0\neast: 120.0\nrows: 3\ncols: 4\n1 1 1 1\n1 1 1 1\n1 1 1 1\n",
         "Error: line 3 of the header of map maps/mask.asc begins with \"west:\" where the east: line belongs"},
        {"a misspelt NODATA_value", elevation,
         "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 30\nNODATA_vaule -9999\n" + rows_of(elevations),
         "Error: line 6 of the header of map maps/elevation.asc begins with \"NODATA_vaule\" where the NODATA_value (or "
         "the first value) line belongs"},
        {"a NODATA_value without its number", elevation,
         "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 30\nNODATA_value\n" + rows_of(elevations),
         "Error: the NODATA_value line of the header of map maps/elevation.asc holds no number: NODATA_value\n"},
    };
    for (const refused_grid& c : cases) {
        SCOPED_TRACE(c.what);
        const plane_run run = run_plane({{c.file, c.text}});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Running...."), std::string::npos) << run.output;
    }
}

// Headers as various tools write them are all taken: labels in any case,
// the colon left out, the centre of the south-west cell for its corner.
TEST(gis_grid_runs, headers_as_tools_write_them_are_taken) {
    const plane_run plain = run_plane({});
    ASSERT_EQ(plain.status, 0) << plain.output;
    const std::string headers[] = {
        "NCOLS 4\nNROWS 3\nXLLCORNER 0\nYLLCORNER 0\nCELLSIZE 30\n",
        "ncols 4\nnrows 3\nxllcenter 15\nyllcenter 15\ncellsize 30\nnodata_value -3.4028234663852886e+38\n",
        "North 90\nSouth 0\nEast 120\nWest 0\nRows 3\nCols 4\n",
    };
    for (const std::string& header : headers) {
        SCOPED_TRACE(header);
        const plane_run run = run_plane({{"maps/elevation.asc", header + rows_of(elevations)}});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.hydrograph, plain.hydrograph);
    }
}

}  // namespace
