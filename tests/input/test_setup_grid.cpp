// The watershed mask, its cell numbering, the elevation and outlet, and the
// per-cell arrays, on 3 x 4 grids of 100 m cells (10 m for the size test).
#include <omp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setup_test_support.hpp"

namespace setup_test {
namespace {

using SetupGrid = SetupTest;

// fixtures/setup/mask_3x4.asc marks (1,2), (2,1) and (2,2) with 1, -1 and 9999.
TEST_F(SetupGrid, any_non_zero_mask_value_is_a_cell_numbered_row_by_row) {
    make_grids();
    s.watershed_mask_path = fixture_folder + "mask_3x4.asc";
    ASSERT_TRUE(s.watershed_mask_file.open(s.watershed_mask_path, "r"));
    const outcome o = run([&] { read_watershed_mask(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("reading watershed mask from file: " + s.watershed_mask_path + "\n"));
    EXPECT_TRUE(o.has("number of grid cells in watershed: 3\n"));
    EXPECT_FALSE(s.watershed_mask_file.is_open());

    EXPECT_EQ(s.num_cells, 3);
    EXPECT_DOUBLE_EQ(s.watershed_area, 3 * 100.0 * 100.0);
    // The ring around the grid stays 0, so one step outside finds no cell.
    const int expected[5][6] = {{0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 2, 3, 0, 0, 0},
                                {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
    for (int r = 0; r <= 4; ++r)
        for (int c = 0; c <= 5; ++c) EXPECT_EQ(s.mask[r][c], expected[r][c]) << "row " << r << " col " << c;

    // Cell centres: west + (c - 0.5) dx, north - (r - 0.5) dy.
    const double x[] = {0, 150, 50, 150}, y[] = {0, 250, 150, 150};
    std::vector<double> cell_x, cell_y;
    cell_centres(s, cell_x, cell_y);
    ASSERT_EQ(cell_x.size(), 4u);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_DOUBLE_EQ(cell_x[k], x[k]) << "cell " << k;
        EXPECT_DOUBLE_EQ(cell_y[k], y[k]) << "cell " << k;
    }

    EXPECT_EQ(zavro_test::read_file(dir / "maskmap"),
              "north:    300.00\nsouth:      0.00\neast:    400.00\nwest:      0.00\nrows:     3\ncols:     4\n"
              "0 1 0 0 \n2 3 0 0 \n0 0 0 0 \n");
}

// A mask large enough for the threads to number and write it side by side
// (95 x 83 cells of 10 m, every seventh cell and the first column outside,
// mask values of every sign and length): the numbering runs row by row and
// "maskmap" holds "%d " per cell and a line end per row, whatever the thread count.
TEST_F(SetupGrid, a_large_mask_is_numbered_and_written_alike_on_any_thread_count) {
    const int rows = 95, cols = 83;
    std::string values;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            const int i = (r - 1) * cols + c;
            values += (c == 1 || i % 7 == 0) ? "0" : std::to_string(i % 2 == 0 ? -i * 1000 : i);
            values += c == cols ? "\n" : " ";
        }
    std::string expected = format_text("north: %9.2lf\nsouth: %9.2lf\neast: %9.2lf\nwest: %9.2lf\nrows: %5d\ncols: %5d\n",
                                       950.0, 0.0, 830.0, 0.0, rows, cols);
    int numbered = 0;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            const int i = (r - 1) * cols + c;
            expected += std::to_string(c == 1 || i % 7 == 0 ? 0 : ++numbered) + " ";
        }
        expected += "\n";
    }
    const int threads = omp_get_max_threads();
    for (int team : {1, 3, 8}) {
        SCOPED_TRACE(team);
        omp_set_num_threads(team);
        s.rows = s.grid_rows = rows;
        s.cols = s.grid_cols = cols;
        s.gridsize = 10.0;
        s.num_cells = 0;
        make_grids();
        open_input(s.watershed_mask_file, s.watershed_mask_path, "mask.asc",
                   "north: 950\nsouth: 0\neast: 830\nwest: 0\nrows: 95\ncols: 83\n" + values);
        const outcome o = run([&] { read_watershed_mask(s); });
        ASSERT_TRUE(o.ok()) << o.printed;
        EXPECT_EQ(s.num_cells, numbered);
        EXPECT_EQ(zavro_test::read_file(dir / "maskmap"), expected);
    }
    omp_set_num_threads(threads);
}

// The cell size is compared in tenths of a metre, truncated: with a 10 m
// project grid, cells 4 cm wider give 100 on both sides, 10 cm wider 101.
TEST_F(SetupGrid, cell_size_must_match_the_project_grid_to_a_tenth_of_a_metre) {
    struct size_case {
        double north, east;
        bool passes;
        std::string line;
    };
    const std::vector<size_case> cases = {
        {30.12, 40.0, true, ""},
        {30.0, 40.16, true, ""},
        {30.3, 40.0, false, "the north-south dimension of the raster grid cells 10.1000 m as calculated\n"},
        {30.0, 40.4, false, "the east-west dimension of the raster grid cells 10.1000 m as calculated\n"},
        {29.7, 40.4, false, "the north-south dimension of the raster grid cells  9.9000 m as calculated\n"},
    };
    s.gridsize = 10.0;
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.north);
        SCOPED_TRACE(c.east);
        s.num_cells = 0;
        make_grids();
        open_input(s.watershed_mask_file, s.watershed_mask_path, "mask.asc",
                   header_3x4(c.north, c.east) + "1 1 0 0\n0 1 0 0\n0 0 0 0\n");
        const outcome o = run([&] { read_watershed_mask(s); });
        if (c.passes) {
            EXPECT_TRUE(o.ok()) << o.printed;
            EXPECT_EQ(s.num_cells, 3);
            continue;
        }
        EXPECT_EQ(o.fatal, 1);
        EXPECT_EQ(s.num_cells, 0);  // no cell is numbered
        EXPECT_TRUE(o.has("\nError: The grid size specified in the project file (card GRIDSIZE): 10.0000 m differs from\n" +
                          c.line +
                          "from the WATERSHED_MASK header.  Check your data to make sure they agree.\n"
                          "ZAVRO terminating.\n"))
            << o.printed;
    }
}

TEST_F(SetupGrid, the_outlet_must_lie_in_the_mask_unless_channels_are_routed) {
    struct outlet_case {
        int row, col, chan_explic;
        bool accepted;
        int cell;
        std::string message;
    };
    const std::vector<outlet_case> cases = {
        {1, 2, 0, true, 1, "outlet is in grid cell: 1\n"},
        {2, 2, 0, true, 3, "outlet is in grid cell: 3\n"},
        {1, 1, 0, false, 0, "\nThe outlet row and column you specified in the project file are not\n"
                            "inside the watershed mask.  Check the outlet row and column again, and\n"
                            "make sure they are correctly specified in the project file using the\n"
                            "OUTROW and OUTCOL project file cards.  ZAVRO terminating.\n\n"},
        {1, 1, 1, true, 0, "outlet is in grid cell: 0\n"},
        // A position off the grid holds no cell and never indexes the mask:
        // refused without channels, cell 0 with them.
        {4, 1, 0, false, 0, "inside the watershed mask.  Check the outlet row and column again, and\n"},
        {0, 2, 0, false, 0, "inside the watershed mask.  Check the outlet row and column again, and\n"},
        {1, 5, 1, true, 0, "outlet is in grid cell: 0\n"},
        {0, 0, 1, true, 0, "outlet is in grid cell: 0\n"},
        {-7, 99, 1, true, 0, "outlet is in grid cell: 0\n"},
    };
    for (const outlet_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "outlet " << c.row << "," << c.col << " chan " << c.chan_explic);
        make_grids();
        s.outlet_cell = -1;
        s.outrow = c.row;
        s.outcol = c.col;
        s.chan_explic = c.chan_explic;
        s.watershed_mask_path = fixture_folder + "mask_3x4.asc";
        ASSERT_TRUE(s.watershed_mask_file.open(s.watershed_mask_path, "r"));
        s.elevation_path = fixture_folder + "elevation_3x4.asc";
        ASSERT_TRUE(s.elevation_file.open(s.elevation_path, "r"));
        const outcome o = run([&] {
            read_watershed_mask(s);
            alloc_double_vector(s.elevation, s.num_cells, "elevation");
            read_elevation_map(s);
        });
        EXPECT_TRUE(o.has(c.message)) << o.printed;
        if (c.accepted) {
            EXPECT_EQ(o.fatal, 0);
            EXPECT_EQ(s.outlet_cell, c.cell);
        } else {
            EXPECT_EQ(o.fatal, 1);
        }
    }
}

TEST_F(SetupGrid, elevations_are_stored_by_cell_and_a_map_elsewhere_than_the_mask_is_refused) {
    make_grids();
    open_input(s.watershed_mask_file, s.watershed_mask_path, "mask.asc", header_3x4() + "0 1 0 0\n1 1 0 0\n0 0 0 0\n");
    // Edges within a tenth of a cell of the mask's are the mask's grid.
    open_input(s.elevation_file, s.elevation_path, "elevation.asc",
               "north: 300.04\nsouth: 0\neast: 400\nwest: -0.05\nrows: 3\ncols: 4\n"
               "7 101.5 7 7\n100.25 99 7 7\n7 7 7 7\n");
    outcome o = run([&] {
        read_watershed_mask(s);
        alloc_double_vector(s.elevation, s.num_cells, "elevation");
        read_elevation_map(s);
    });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("reading elevation map from file: elevation.asc\n"));
    EXPECT_DOUBLE_EQ(s.elevation[1], 101.5);
    EXPECT_DOUBLE_EQ(s.elevation[2], 100.25);
    EXPECT_DOUBLE_EQ(s.elevation[3], 99.0);
    EXPECT_FALSE(s.elevation_file.is_open());

    // Same shape, other edges: its values would fall on other cells.
    make_grids();
    open_input(s.watershed_mask_file, s.watershed_mask_path, "mask.asc", header_3x4() + "0 1 0 0\n1 1 0 0\n0 0 0 0\n");
    open_input(s.elevation_file, s.elevation_path, "elevation.asc",
               "north: 1300\nsouth: 1000\neast: 2400\nwest: 2000\nrows: 3\ncols: 4\n"
               "7 101.5 7 7\n100.25 99 7 7\n7 7 7 7\n");
    o = run([&] {
        read_watershed_mask(s);
        alloc_double_vector(s.elevation, s.num_cells, "elevation");
        read_elevation_map(s);
    });
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.has("Error: map elevation.asc covers north 1300, south 1000, east 2400, west 2000, and the "
                      "watershed mask north 300, south 0, east 400, west 0; the map's values would fall on other "
                      "cells.\n"))
        << o.printed;
}

TEST_F(SetupGrid, a_mask_without_cells_makes_no_cell_vectors_and_stops_on_the_outlet) {
    make_grids();
    open_input(s.watershed_mask_file, s.watershed_mask_path, "mask.asc", header_3x4() + "0 0 0 0\n0 0 0 0\n0 0 0 0\n");
    open_input(s.elevation_file, s.elevation_path, "elevation.asc",
               header_3x4() + "1 2 3 4\n5 6 7 8\n9 10 11 12\n");
    s.long_term = 1;
    s.infiltration_scheme = infiltration_kind::richards;
    s.interception_coeff_given = 1;
    const outcome o = run([&] {
        read_watershed_mask(s);
        alloc_double_vector(s.elevation, s.num_cells, "elevation");
        read_elevation_map(s);
        alloc_cell_arrays(s);
    });
    EXPECT_EQ(s.num_cells, 0);
    EXPECT_TRUE(s.elevation.empty());
    EXPECT_TRUE(o.has("inside the watershed mask."));
    EXPECT_EQ(o.fatal, 1);
    for (const vec1* v : {&s.overland_depth, &s.slope_x, &s.retent_dep, &s.dist_rough, &s.SCF, &s.icep_stor,
                          &s.elevgw})
        EXPECT_TRUE(v->empty());
    EXPECT_TRUE(s.rightcon.empty());
    EXPECT_TRUE(s.richards.bound_type.empty());
    EXPECT_TRUE(s.Melt_Vol.empty());
    EXPECT_TRUE(s.wave.empty());
    EXPECT_FALSE(o.has("Error allocating memory"));
}

TEST_F(SetupGrid, arrays_with_start_values_get_them) {
    s.long_term = 1;
    s.infiltration_scheme = infiltration_kind::richards;
    ASSERT_NO_FATAL_FAILURE(build_grid("0 1 0 0\n1 1 0 0\n0 0 0 0\n", "0 10 0 0\n10 10 0 0\n0 0 0 0\n"));
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(s.SCF[k], 1.0);
        EXPECT_EQ(s.inf_rich[k], 0.0);
    }
    EXPECT_EQ(s.soil_node_table_length, 151);
    EXPECT_EQ(s.num1.size(), 151);
    // The melt history holds melt_history_length + 2 columns.
    EXPECT_EQ(s.Melt_Vol.cols(), s.melt_history_length + 2);
    EXPECT_EQ(s.wave.rows(), 51);
    EXPECT_EQ(s.wave.cols(), 5);
    EXPECT_TRUE(s.conductivity.empty());  // no Green-Ampt map or table
}

TEST_F(SetupGrid, overland_output_locations_must_lie_on_the_grid) {
    struct location_case {
        std::string text;
        bool accepted;
        std::string message;
    };
    const std::vector<location_case> cases = {
        {"2\n1 2\n3 4\n", true, ""},
        {"2\n1 2\n4 1\n", false, "location 2 at row 4, column 1 lies outside the grid of 3 rows and 4 columns"},
        {"1\n0 2\n", false, "location 1 at row 0, column 2 lies outside the grid"},
        {"3\n1 2\n2 2\n", false, "location 3 of 3 has no row and column"},
        {"-1\n", false, "the number of locations is -1"},
    };
    for (const location_case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NO_FATAL_FAILURE(build_grid("0 1 0 0\n1 1 0 0\n0 0 0 0\n", "0 10 0 0\n10 10 0 0\n0 0 0 0\n"));
        s.overland_depths_given = 1;
        open_input(s.overland_depth_location_file, s.overland_depth_location_path, "depth_points.txt", c.text);
        const outcome o = run([&] { alloc_cell_arrays(s); });
        if (c.accepted) {
            ASSERT_TRUE(o.ok()) << o.printed;
            EXPECT_EQ(s.num_overland_depth_locations, 2);
            EXPECT_EQ(s.overland_depth_row[2], 3);
            EXPECT_EQ(s.overland_depth_col[2], 4);
        } else {
            EXPECT_EQ(o.fatal, 1);
            EXPECT_TRUE(o.has("Error in the output location file depth_points.txt: " + c.message)) << o.printed;
        }
        s.overland_depth_location_file.close();
        s.overland_depths_given = 0;
    }
}

}  // namespace
}  // namespace setup_test
