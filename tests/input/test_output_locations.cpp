// The output location lists: free-format counts and entries, the cell numbers
// of the cell list, and the refusal of a short or malformed file.
#include <gtest/gtest.h>

#include <string>

#include "input/output_locations.hpp"
#include "output/output_test_grid.hpp"

namespace {

using namespace output_test;
using zavro_test::capture_output;

class OutputLocations : public OutputTest {};

TEST_F(OutputLocations, channel_list_reads_free_format_and_closes_its_file) {
    s.in_hyd_location_given = 1;
    // Line breaks anywhere (numbers after the last entry are refused).
    open_input(s.in_hyd_location_file, s.in_hyd_location_path, "hyd.loc", "3\n1 4\n2\n7 3   9\n\n");
    read_hyd_locations(s);
    EXPECT_EQ(error_state.fatal, 0);
    ASSERT_EQ(s.num_hyd_locations, 3);
    EXPECT_EQ(s.hlink[1], 1);
    EXPECT_EQ(s.hnode[1], 4);
    EXPECT_EQ(s.hlink[2], 2);
    EXPECT_EQ(s.hnode[2], 7);
    EXPECT_EQ(s.hlink[3], 3);
    EXPECT_EQ(s.hnode[3], 9);
    EXPECT_FALSE(s.in_hyd_location_file.is_open());
}

TEST_F(OutputLocations, a_list_without_its_card_is_not_read) {
    read_output_locations(s);
    EXPECT_EQ(s.num_hyd_locations, 0);
    EXPECT_TRUE(s.hlink.empty());
    EXPECT_EQ(s.num_celldepdis_locations, 0);
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(OutputLocations, cell_list_gets_the_cell_numbers_of_the_watershed) {
    s.in_celldepdis_location_given = 1;
    // (2, 2) lies outside the watershed, (5, 1) outside the grid; (3, 4) twice.
    open_input(s.in_celldepdis_location_file, s.in_celldepdis_location_path, "cells.loc",
               "5\n1 3\n2 2\n3 4\n5 1\n3 4\n");
    capture_output out(capture_output::both_streams);
    read_celldepdis_locations(s);
    const std::string console = out.finish();
    EXPECT_EQ(error_state.fatal, 0);
    ASSERT_EQ(s.num_celldepdis_locations, 5);
    const int expected[] = {0, 3, 0, 11, 0, 11};
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(s.gnumlocater[i], expected[i]) << "location " << i;
    // A line per location on a cell, none for the others.
    EXPECT_EQ(console, "1  3   3 \n3  4   11 \n3  4   11 \n");
    EXPECT_FALSE(s.in_celldepdis_location_file.is_open());
}

TEST_F(OutputLocations, a_short_file_stops_the_run_and_keeps_what_was_read) {
    s.in_gwflux_location_given = 1;
    // Blanks at the end: long enough to hold three entries, it ends after five numbers.
    open_input(s.in_gwflux_location_file, s.in_gwflux_location_path, "gw.loc", "3\n1 2\n3 4\n5      \n");
    capture_output out(capture_output::both_streams);
    read_gwflux_locations(s);
    const std::string console = out.finish();
    EXPECT_NE(console.find("End of file reached in file " + path("gw.loc") + ", exiting\n"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
    ASSERT_EQ(s.num_gwflux_locations, 3);
    EXPECT_EQ(s.gwflink[2], 3);
    EXPECT_EQ(s.gwfnode[2], 4);
    EXPECT_EQ(s.gwflink[3], 5);
    EXPECT_EQ(s.gwfnode[3], 0);
}

TEST_F(OutputLocations, a_value_that_is_not_a_whole_number_is_refused) {
    for (const char* text : {"two\n1 2\n", "2\n1 2\n3 x\n", "-1\n"}) {
        error_state = error_record{};
        s.in_hyd_location_given = 1;
        open_input(s.in_hyd_location_file, s.in_hyd_location_path, "hyd.loc", text);
        capture_output out(capture_output::both_streams);
        read_hyd_locations(s);
        const std::string console = out.finish();
        EXPECT_EQ(error_state.fatal, 1) << text;
        EXPECT_NE(console.find(path("hyd.loc")), std::string::npos) << console;
        s.in_hyd_location_file.close();
    }
}

TEST_F(OutputLocations, pipe_network_lists_leave_their_files_open) {
    s.superlink_junc_location_given = 1;
    s.superlink_node_location_given = 1;
    open_input(s.superlink_junc_location_file, s.superlink_junc_location_path, "junc.loc", "2 5 8");
    open_input(s.superlink_node_location_file, s.superlink_node_location_path, "node.loc", "1\n4 2\n");
    read_output_locations(s);
    EXPECT_EQ(error_state.fatal, 0);
    ASSERT_EQ(s.num_superlink_junc_locations, 2);
    EXPECT_EQ(s.sjunc[2], 8);
    ASSERT_EQ(s.num_superlink_node_locations, 1);
    EXPECT_EQ(s.sl_link[1], 4);
    EXPECT_EQ(s.sl_node[1], 2);
    EXPECT_TRUE(s.superlink_junc_location_file.is_open());
    EXPECT_TRUE(s.superlink_node_location_file.is_open());
}

TEST_F(OutputLocations, sediment_list_is_echoed_ahead_of_its_series) {
    s.in_sed_loc_given = 1;
    s.chan_sediment_routing = 1;
    open_input(s.in_sed_loc_file, s.in_sed_loc_path, "sed.loc", "2\n1 3\n12 10\n");
    open(s.out_sed_loc_file, "sed.out");
    read_sed_locations(s);
    EXPECT_EQ(written(s.out_sed_loc_file, "sed.out"), "2\n   1    3\n  12   10\n");
}

TEST_F(OutputLocations, sediment_list_needs_channel_sediment_routing) {
    s.in_sed_loc_given = 1;
    open_input(s.in_sed_loc_file, s.in_sed_loc_path, "sed.loc", "2\n1 3\n12 10\n");
    read_sed_locations(s);
    EXPECT_EQ(s.num_sed_locations, 0);
}

}  // namespace
