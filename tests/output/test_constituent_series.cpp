// The constituent outputs of the channel network byte for byte: the
// link/node streams of each contaminant (masses in kg, the unit in the
// header) and the concentration and mass series at the hydrograph
// locations; and the refusal of a series the run cannot fill.
#include <gtest/gtest.h>

#include <string>

#include "core/base/julian_date.hpp"
#include "input/quality_steps.hpp"
#include "output/constituent_series.hpp"
#include "output/output_steps.hpp"
#include "output_test_grid.hpp"
#include "quality/constituent_arrays.hpp"

namespace {

using namespace output_test;

class ConstituentSeries : public OutputTest {
protected:
    // Two contaminants over the three-link network (stride 5: node j of link
    // l is entry 5 l + j), with channel constituent transport.
    void SetUp() override {
        OutputTest::SetUp();
        read_three_link_network();
        ASSERT_EQ(error_state.code, 0);
        s.chan_explic = s.chan_con_trans = s.ov_con_trans = 1;
        alloc_constituent_arrays(s, 2, s.num_cells, 0);
        s.contam_output_names = {"", path("tracer"), path("salt")};
        const int nodes = (s.links + 1) * s.maxnodes_plus_one;
        for (array2d<double>* t : {&s.chan_node_conc, &s.chan_node_mass, &s.dissolved_chan_flux})
            t->add_rows(2, nodes);
        s.attached_chan_flux = matrix1::zeroed(2, nodes);
    }
    double& node(array2d<double>& table, int c, int link, int j) { return table.rows[c][link * 5 + j]; }
    double& node(matrix1& table, int c, int link, int j) { return table[c][link * 5 + j]; }
    std::string file(const std::string& name) const { return zavro_test::read_file(dir / name); }
};

// Each contaminant's concentration (g/m3 as kept) and mass (g kept, kg
// written) stream over the printed nodes of each link.
TEST_F(ConstituentSeries, contaminant_streams_byte_for_byte) {
    setup_constituent_channel_outputs(s);
    ASSERT_EQ(error_state.code, 0);
    ASSERT_EQ(s.contaminant_chan_outputs.size(), 4u);
    // The headers follow once the clock has started: a 120-minute run of 10 s
    // steps from 2 January 2000 03:04, written every 30 steps (5 minutes).
    s.timestep = 10, s.ascii_output_interval = 30, s.tot_time = 120;
    s.start_time_days = julian_date(2000, 1, 2, 3, 4, 0.0);
    write_stream_linknode_headers(s);
    ASSERT_EQ(error_state.code, 0);
    node(s.chan_node_conc, 1, 1, 1) = 0.5, node(s.chan_node_conc, 1, 3, 3) = 2.25;
    node(s.chan_node_mass, 1, 1, 2) = 1500.0, node(s.chan_node_mass, 1, 3, 3) = 250.0;
    node(s.chan_node_conc, 2, 1, 1) = 7.0;
    write_constituent_channel_steps(s);
    node(s.chan_node_mass, 1, 3, 3) = 500.0;  // read in place at every output time
    write_constituent_channel_steps(s);
    for (chan_output& stream : s.contaminant_chan_outputs) stream.file.close();

    const std::string header = "NUM_LINKS     3\nTIME_STEP     5\nNUM_TS        25\n"
                               "START_TIME     2  1 2000  3  4  0\n";
    EXPECT_EQ(file("tracer.chan.conc"), "ZAVRO_LINKNODE_CONCENTRATION\n" + header + "UNITS         g/m3\n" +
                                            "TS    0\n"
                                            "2   1  0.50000   1  0.00000   \n"
                                            "-2  0.00000   \n"
                                            "3   1  0.00000   1  0.00000   1  2.25000   \n\n"
                                            "TS    1\n"
                                            "2   1  0.50000   1  0.00000   \n"
                                            "-2  0.00000   \n"
                                            "3   1  0.00000   1  0.00000   1  2.25000   \n\n");
    EXPECT_EQ(file("tracer.chan.mass"), "ZAVRO_LINKNODE_MASS\n" + header + "UNITS         kg\n" +
                                            "TS    0\n"
                                            "2   1  0.00000   1  1.50000   \n"
                                            "-2  0.00000   \n"
                                            "3   1  0.00000   1  0.00000   1  0.25000   \n\n"
                                            "TS    1\n"
                                            "2   1  0.00000   1  1.50000   \n"
                                            "-2  0.00000   \n"
                                            "3   1  0.00000   1  0.00000   1  0.50000   \n\n");
    EXPECT_NE(file("salt.chan.conc").find("2   1  7.00000   "), std::string::npos);
}

// A stream whose file does not open stops the run rather than write nothing.
TEST_F(ConstituentSeries, a_stream_file_that_does_not_open_stops_the_run) {
    s.contam_output_names[1] = path("no_such_folder/tracer");
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    setup_constituent_channel_outputs(s);
    out.finish();
    EXPECT_EQ(error_state.code, 4);
    EXPECT_EQ(error_state.fatal, 1);
}

// One line per output time: per location, every constituent's concentration;
// per location, every constituent's dissolved and (with sediment-bound
// constituents) attached mass flux.
TEST_F(ConstituentSeries, location_series_of_concentration_and_mass) {
    s.in_hyd_location_given = s.out_con_location_given = s.out_mass_location_given = 1;
    s.sediment_contam = 1;
    s.num_hyd_locations = 2;
    s.hlink = ivec1::zeroed(2), s.hnode = ivec1::zeroed(2);
    s.hlink[1] = 1, s.hnode[1] = 2;
    s.hlink[2] = 3, s.hnode[2] = 3;
    open(s.out_con_location_file, "con.out");
    open(s.out_mass_location_file, "mass.out");
    node(s.chan_node_conc, 1, 1, 2) = 1.5, node(s.chan_node_conc, 2, 1, 2) = 2.5;
    node(s.chan_node_conc, 1, 3, 3) = 0.125;
    node(s.dissolved_chan_flux, 1, 3, 3) = 4.0, node(s.attached_chan_flux, 1, 3, 3) = 0.5;
    node(s.dissolved_chan_flux, 2, 1, 2) = 3.0;
    s.elapsed_time = 5.0;
    write_time_series_outputs(s);  // step 0 is an output time
    EXPECT_EQ(written(s.out_con_location_file, "con.out"),
              "    5.00000000     1.500000     2.500000     0.125000     0.000000 \n");
    EXPECT_EQ(written(s.out_mass_location_file, "mass.out"),
              "    5.00000000     0.000000     0.000000     3.000000     0.000000     4.000000     0.500000 "
              "    0.000000     0.000000 \n");
}

// A series at the hydrograph locations needs channel constituent transport
// over explicit routing and the location list: otherwise it would hold
// zeros, and the run stops at set-up.
TEST_F(ConstituentSeries, location_series_the_run_cannot_fill_are_refused) {
    struct refusal {
        const char* name;
        int run_state::*off;
        const char* message;
    };
    const refusal cases[] = {
        {"no channel transport", &run_state::chan_con_trans, "needs channel constituent transport"},
        {"no explicit routing", &run_state::chan_explic, "needs channel constituent transport"},
        {"no location list", &run_state::in_hyd_location_given, "give them with the IN_HYD_LOCATION card"},
    };
    for (const refusal& r : cases) {
        error_state = error_record{};
        s.chan_con_trans = s.chan_explic = s.in_hyd_location_given = 1;
        s.project_input.out_mass_location_given = 1;
        s.*r.off = 0;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        EXPECT_FALSE(check_constituent_series_cards(s)) << r.name;
        EXPECT_NE(out.finish().find(r.message), std::string::npos) << r.name;
        EXPECT_EQ(error_state.code, 4000) << r.name;
    }
    error_state = error_record{};
    s.chan_con_trans = s.chan_explic = s.in_hyd_location_given = 1;
    EXPECT_TRUE(check_constituent_series_cards(s));
}

}  // namespace
