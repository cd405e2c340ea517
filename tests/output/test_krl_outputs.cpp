// The nutrient outputs byte for byte on a hand-made nutrient state: the
// outlet series of the species, the species and channel total link/node
// streams with their scales, the species and total maps with end cards
// written once, and the files that do not open.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/base/julian_date.hpp"
#include "output/channel_output.hpp"
#include "output/krl_outputs.hpp"
#include "output/output_steps.hpp"
#include "output_test_grid.hpp"
#include "quality/krl_state.hpp"

namespace {

using namespace output_test;
namespace fs = std::filesystem;

class KrlOutputs : public OutputTest {
protected:
    krl_state* krl = nullptr;

    void SetUp() override {
        OutputTest::SetUp();
        s.krl_on = s.project_input.nutrients = 1;
        s.north = 90.0, s.south = 0.0, s.east = 120.0, s.west = 0.0;
        fresh_record();
    }

    // A new nutrient record with its overland state, and no error pending.
    void fresh_record() {
        error_state = error_record{};
        s.project_input.krl_model.reset(new krl_state());
        krl = s.krl_model = s.project_input.krl_model.get();
        zavro_test::capture_output quiet(zavro_test::capture_output::both_streams);
        alloc_krl_overland(krl->overland, s.num_cells, &s.overland_depth, s.gridsize, 20.0, krl_partition{});
    }

    // The three-link network of output_test_grid.hpp with the nutrient state
    // of its nodes: stride 5 (MAXNODES 4); the outlet is node 3 of link 3,
    // element 3 x 5 + 3 = 18.
    void make_network() {
        read_three_link_network();
        ASSERT_EQ(error_state.code, 0);
        s.chan_explic = 1;
        zavro_test::capture_output quiet(zavro_test::capture_output::both_streams);
        alloc_krl_streams(krl->streams, s.links, s.maxnodes, &s.area, &s.node_spacing, 20.0, &s.ltype, &s.yp, &s.bel,
                          krl_partition{});
        setup_krl_stream_params(krl->streams, s.links_plus_one, s.maxnodes_plus_one, &s.nx, &s.ltype, 1, nullptr, krl,
                                7.0);
        ASSERT_EQ(krl->streams.stride, 5);
    }

    // Ends the run's nutrient record as the teardown does: every stream and
    // map still open is closed (and a dataset not yet ended gets its card).
    void destroy_record() {
        s.krl_model = krl = nullptr;
        s.project_input.krl_model.reset();
    }

    std::string file(const std::string& name) const { return zavro_test::read_file(dir / name); }

    // Element 1 (mass) or 2 (concentration) of a species' stream pair.
    chan_output& stream(int species, int element) { return krl->st_outputs.pairs.rows[species + 1][element]; }
    map_output& map(int species, int element) { return krl->ov_outputs.pairs.rows[species + 1][element]; }
};

TEST_F(KrlOutputs, outlet_series_one_line_per_output_time_for_each_species_asked_for) {
    make_network();
    krl_hydro_outputs& hyd = krl->hyd_outputs;
    hyd.wanted[krl_no2] = hyd.wanted[krl_do] = 1;
    hyd.name[krl_no2] = path("no2");
    hyd.name[krl_do] = path("do");
    open_nutrient_outputs(s);
    ASSERT_EQ(error_state.code, 0);
    EXPECT_FALSE(fs::exists(dir / "no3.conc"));

    krl_group& no2 = krl->streams.groups[krl_no2];
    krl_group& dox = krl->streams.groups[krl_do];
    no2.conc[18] = 0.125, no2.mass[18] = 1234.56789;
    dox.conc[18] = 8.5, dox.mass[18] = 42.0;
    no2.conc[17] = 99.0;  // the node above the outlet is not the outlet
    write_time_series_outputs(s);  // step 0: elapsed time 0
    s.step_count = 15;
    write_time_series_outputs(s);  // not an output time (every 30 steps)
    s.step_count = 30;
    s.elapsed_time = 5.0;
    no2.conc[18] = 0.25;  // read in place at every output time
    write_time_series_outputs(s);
    // Long-term runs write the time stamp of the run (a decimal year here).
    s.long_term = 1;
    s.output_time_stamp = 2000.5;
    write_krl_outlet_series(s);

    destroy_record();
    EXPECT_EQ(file("no2.conc"), "      0.00000000      0.1250\n"
                                "      5.00000000      0.2500\n"
                                "   2000.50000000      0.2500\n");
    EXPECT_EQ(file("no2.mass"), "      0.00000000   1234.5679\n"
                                "      5.00000000   1234.5679\n"
                                "   2000.50000000   1234.5679\n");
    EXPECT_EQ(file("do.conc"), "      0.00000000      8.5000\n"
                               "      5.00000000      8.5000\n"
                               "   2000.50000000      8.5000\n");
    EXPECT_EQ(file("do.mass").substr(0, 29), "      0.00000000     42.0000\n");
}

TEST_F(KrlOutputs, outlet_series_without_channels_reads_the_outlet_cell) {
    s.outrow = 3, s.outcol = 4;  // cell 11
    krl_hydro_outputs& hyd = krl->hyd_outputs;
    hyd.wanted[krl_nh4] = 1;
    hyd.name[krl_nh4] = path("nh4");
    open_nutrient_outputs(s);
    krl->overland.groups[krl_nh4].conc[11] = 0.5;
    krl->overland.groups[krl_nh4].mass[11] = 45.0;
    krl->overland.groups[krl_nh4].conc[10] = 7.0;
    write_time_series_outputs(s);
    destroy_record();
    EXPECT_EQ(file("nh4.conc"), "      0.00000000      0.5000\n");
    EXPECT_EQ(file("nh4.mass"), "      0.00000000     45.0000\n");
}

// Every mass stream writes kg, the species streams and the channel total
// streams alike (the totals' g are not multiplied into mg), and its header
// names the unit; concentrations are written as they are. The headers never
// carry the run's clock. The species streams get one end card at the end of
// the run; the total streams none.
TEST_F(KrlOutputs, species_and_total_streams_byte_for_byte_with_one_end_card) {
    make_network();
    krl_chan_outputs& st = krl->st_outputs;
    st.wanted[krl_no2] = 1;
    st.name[krl_no2] = path("st_no2");
    s.project_input.total_chan_n_given = 1;
    s.project_input.total_chan_n_path = path("tn.lnk");
    open_nutrient_outputs(s);
    ASSERT_EQ(error_state.code, 0);
    setup_krl_outputs(*krl, s);
    ASSERT_EQ(error_state.code, 0);
    // Written with the maps: a 60-minute run of 10 s steps with maps every
    // 60 steps has frames at steps 1, 61, ..., 301 and one more at its end.
    s.timestep = 10, s.map_freq = 60, s.tot_time = 60;
    s.start_time_days = julian_date(2000, 6, 1, 12, 30, 0.0);
    write_krl_stream_headers(*krl, map_linknode_timing(s));

    krl_group& no2 = krl->streams.groups[krl_no2];
    const double masses[] = {2000.0, 3000.0};  // link 1, nodes 1 and 2: elements 6 and 7
    for (int j = 1; j <= 2; ++j) no2.mass[5 + j] = masses[j - 1], no2.conc[5 + j] = 0.1 * j;
    no2.mass[16] = 500.0, no2.mass[18] = 250.0;  // link 3, nodes 1 and 3
    no2.conc[18] = 1.5;
    krl->streams.total_n.rows[1][1] = 2000.0;  // g N
    krl->streams.total_n.rows[3][3] = 12500.0;

    for (int block = 0; block < 2; ++block) {
        stream(krl_no2, 1).write_step();
        stream(krl_no2, 2).write_step();
        st.total_n.write_step();
    }
    finish_krl_outputs(s);
    destroy_record();

    const std::string header_rest = "NUM_LINKS     3\nTIME_STEP     10\nNUM_TS        7\n"
                                    "START_TIME     1  6 2000 12 30  0\n";
    const std::string kg = "UNITS         kg\n", g_per_m3 = "UNITS         g/m3\n";
    const auto two_blocks = [](const std::string& block) {
        return "TS    0\n" + block + "TS    1\n" + block;
    };
    EXPECT_EQ(file("st_no2.mass"), "ZAVRO_LINKNODE_NO2_MASS\n" + header_rest + kg +
                                       two_blocks("2   1  2.00000   1  3.00000   \n"
                                                  "-2  0.00000   \n"
                                                  "3   1  0.50000   1  0.00000   1  0.25000   \n\n") +
                                       "ENDDS\n");
    EXPECT_EQ(file("st_no2.conc"), "ZAVRO_LINKNODE_NO2_CONC\n" + header_rest + g_per_m3 +
                                       two_blocks("2   1  0.10000   1  0.20000   \n"
                                                  "-2  0.00000   \n"
                                                  "3   1  0.00000   1  0.00000   1  1.50000   \n\n") +
                                       "ENDDS\n");
    EXPECT_EQ(file("tn.lnk"), "ZAVRO_LINKNODE_TOTAL_NITROGEN\n" + header_rest + kg +
                                  two_blocks("2   1  2.00000   1  0.00000   \n"
                                             "-2  0.00000   \n"
                                             "3   1  0.00000   1  0.00000   1  12.50000   \n\n"));
}

// The species maps are ended by the end of the run, the total maps when the
// record is destroyed; each dataset carries exactly one end card, in the form
// of its dataset.
TEST_F(KrlOutputs, species_and_total_maps_with_their_ids_names_and_one_end_card) {
    krl_map_outputs& maps = krl->ov_outputs;
    maps.wanted[krl_nh4] = 1;
    maps.name[krl_nh4] = path("nh4");
    s.project_input.total_ov_n_given = 1;
    s.project_input.total_ov_n_path = path("tn.dat");
    krl_group& nh4 = krl->overland.groups[krl_nh4];
    for (int c = 1; c <= s.num_cells; ++c) nh4.mass[c] = 10.0 * c, nh4.conc[c] = 0.5;

    // ASCII datasets.
    s.map_datasets = 1;
    setup_krl_outputs(*krl, s);
    ASSERT_EQ(error_state.code, 0);
    map(krl_nh4, 1).write_frame(5.0, true);
    map(krl_nh4, 2).write_frame(5.0, true);
    finish_krl_outputs(s);
    destroy_record();
    const std::string mass = file("nh4.mass");
    EXPECT_EQ(mass.substr(0, mass.find("TS 1")),
              "DATASET\nOBJTYPE grid2d\nBEGSCL\nOBJID 1031\nND 12\nNC 12\nNAME OV_nh4_mass\n");
    // The frame: 12 flags (position 6 inactive), then 12 values (0 there).
    EXPECT_NE(mass.find("TS 1 5.000000\n1\n1\n1\n1\n1\n0\n"), std::string::npos);
    EXPECT_NE(mass.find("\n10.000000\n20.000000\n30.000000\n40.000000\n50.000000\n0.000000\n60.000000\n"),
              std::string::npos);
    EXPECT_EQ(mass.substr(mass.size() - 18), "\n110.000000\nENDDS\n");
    const std::string conc = file("nh4.conc");
    EXPECT_EQ(conc.substr(0, conc.find("TS 1")),
              "DATASET\nOBJTYPE grid2d\nBEGSCL\nOBJID 1032\nND 12\nNC 12\nNAME OV_nh4_conc\n");
    EXPECT_EQ(conc.substr(conc.size() - 16), "\n0.500000\nENDDS\n");
    EXPECT_EQ(file("tn.dat"), "DATASET\nOBJTYPE grid2d\nBEGSCL\nOBJID 1055\nND 12\nNC 12\nNAME Total_ov_N\nENDDS\n");

    // Binary datasets: header (15 int32 and a 40-byte name), one frame
    // (card, flag, time, 12 int16 flags, 12 doubles) and one end card 210.
    fresh_record();
    krl->ov_outputs.wanted[krl_nh4] = 1;
    krl->ov_outputs.name[krl_nh4] = path("nh4b");
    s.map_datasets = s.map_binary_datasets = 1;
    setup_krl_outputs(*krl, s);
    ASSERT_EQ(error_state.code, 0);
    map(krl_nh4, 1).write_frame(5.0, true);
    finish_krl_outputs(s);
    destroy_record();
    const std::string bytes = file("nh4b.mass");
    ASSERT_EQ(bytes.size(), 100u + 134u + 4u);
    std::int32_t id = 0, end = 0;
    std::memcpy(&id, bytes.data() + 9 * 4, 4);
    std::memcpy(&end, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(id, 1031);
    EXPECT_EQ(bytes.substr(60, 12), std::string("OV_nh4_mass\0", 12));
    EXPECT_EQ(end, 210);
    EXPECT_EQ(file("nh4b.conc").size(), 100u + 4u);  // no frame: header and end card
}

// At a map output time the totals are recomputed from the species masses
// before their frame or block is written: total nitrogen over the cells is
// nitrite, nitrate, ammonium and organic nitrogen as nitrogen (a dry cell
// holds no un-ionised ammonia), and the stream total follows the node masses
// of the pass. The species maps and streams follow.
TEST_F(KrlOutputs, map_output_time_writes_the_recomputed_totals_and_the_species) {
    make_network();
    s.overland_depth = vec1::zeroed(s.num_cells);
    s.map_datasets = 1;
    s.map_freq = 1;
    s.project_input.total_ov_n_given = 1;
    s.project_input.total_ov_n_path = path("tn.dat");
    s.project_input.total_chan_n_given = 1;
    s.project_input.total_chan_n_path = path("tn.lnk");
    krl->ov_outputs.wanted[krl_on] = 1;
    krl->ov_outputs.name[krl_on] = path("on");
    krl->st_outputs.wanted[krl_on] = 1;
    krl->st_outputs.name[krl_on] = path("st_on");
    open_nutrient_outputs(s);
    setup_map_outputs(s);
    ASSERT_EQ(error_state.code, 0);
    // One mole of nitrate (62.004 g) holds 14.007 g of nitrogen; organic
    // nitrogen is nitrogen.
    krl->overland.groups[krl_no3].mass[4] = 62.004;
    krl->overland.groups[krl_on].mass[4] = 6.0;
    krl->streams.groups[krl_on].mass[18] = 3000.0;  // outlet node, g N
    s.step_count = 1;
    s.elapsed_time = 10.0;
    write_output_maps(s);
    ASSERT_EQ(error_state.code, 0);
    krl->streams.groups[krl_on].mass[18] = 5000.0;
    s.step_count = 2;
    s.elapsed_time = 20.0;
    write_output_maps(s);
    finish_krl_outputs(s);
    destroy_record();

    const std::string tn = file("tn.dat");
    EXPECT_NE(tn.find("TS 1 10.000000\n"), std::string::npos);
    // Cell 4 ends the first grid row.
    EXPECT_NE(tn.find("\n0.000000\n0.000000\n0.000000\n20.007000\n0.000000\n"), std::string::npos) << tn;
    EXPECT_NE(tn.find("TS 1 20.000000\n"), std::string::npos);
    const std::string stream = file("tn.lnk");
    EXPECT_NE(stream.find("TS    0\n2   1  0.00000   1  0.00000   \n-2  0.00000   \n"
                          "3   1  0.00000   1  0.00000   1  3.00000   \n\n"),
              std::string::npos)
        << stream;
    EXPECT_NE(stream.find("TS    1\n2   1  0.00000   1  0.00000   \n-2  0.00000   \n"
                          "3   1  0.00000   1  0.00000   1  5.00000   \n\n"),
              std::string::npos)
        << stream;
    EXPECT_NE(file("st_on.mass").find("TS    1\n"), std::string::npos);
    const std::string on_map = file("on.mass");
    EXPECT_NE(on_map.find("TS 1 20.000000\n"), std::string::npos);
    EXPECT_NE(on_map.find("\n6.000000\n"), std::string::npos);
}

// The channel set-up sizes the nodes' nutrient state of every network before
// the outputs are set up: a stream output over an unsized state is a fault
// of the program, said as such, never "not available yet".
TEST_F(KrlOutputs, a_stream_output_over_an_unsized_state_is_an_internal_error) {
    read_three_link_network();
    ASSERT_EQ(error_state.code, 0);
    s.chan_explic = 1;
    krl->st_outputs.wanted[krl_no3] = 1;
    krl->st_outputs.name[krl_no3] = path("no3_stream");
    zavro_test::capture_output err(2);
    setup_krl_outputs(*krl, s);
    const std::string said = err.finish();
    EXPECT_NE(said.find("Internal error of ZAVRO: the nutrient state of the stream nodes was not sized by the "
                        "channel set-up, so the nutrient stream output of the OUT_ST_NO3 card cannot be written."),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("not available yet"), std::string::npos) << said;
    EXPECT_NE(error_state.code, 0);
    EXPECT_FALSE(fs::exists(dir / "no3_stream.mass"));
}

// Each file of the nutrient outputs that does not open stops the run with
// code 4, its label and its name; the outlet series say which species first.
TEST_F(KrlOutputs, a_file_that_does_not_open_is_recorded_with_code_4) {
    struct failure_case {
        const char* name;
        void (*ask)(run_state&, const std::string&);
        const char* label;
        const char* file;     // in the test folder
        const char* message;  // printed before the record, or empty
    };
    const failure_case cases[] = {
        {"total channel nitrogen",
         [](run_state& st, const std::string& folder) {
             st.project_input.total_chan_n_given = 1;
             st.project_input.total_chan_n_path = folder + "/missing/tn.lnk";
         },
         "output total channel nitrogen", "missing/tn.lnk", ""},
        {"outlet concentration",
         [](run_state& st, const std::string& folder) {
             st.krl_model->hyd_outputs.wanted[krl_no3] = 1;
             st.krl_model->hyd_outputs.name[krl_no3] = folder + "/missing/no3";
         },
         "nutrient concentration", "missing/no3.conc",
         "Error opening nutrient concentration output file (hydrograph style )\nfor the Nitrate (NO3-) hydrograph "
         "file. \nGiven filename: %s\n"},
        {"outlet mass (a folder of that name)",
         [](run_state& st, const std::string& folder) {
             fs::create_directories(folder + "/dp.mass");
             st.krl_model->hyd_outputs.wanted[krl_dp] = 1;
             st.krl_model->hyd_outputs.name[krl_dp] = folder + "/dp";
         },
         "nutrient mass", "dp.mass",
         "Error opening nutrient mass output file (hydrograph style )\nfor the Dissolved Phosphorous (Dissolved P) "
         "hydrograph file. \nGiven filename: %s\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_record();
        s.project_input.total_chan_n_given = 0;
        c.ask(s, dir.path().string());
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        open_nutrient_outputs(s);
        const std::string printed = out.finish();
        EXPECT_EQ(error_state.code, 4);
        EXPECT_EQ(error_state.fatal, 1);
        EXPECT_EQ(error_state.what, c.label);
        EXPECT_EQ(error_state.file, path(c.file));
        if (*c.message != '\0') {
            EXPECT_NE(printed.find(format_text(c.message, path(c.file).c_str())), std::string::npos) << printed;
        }
        destroy_record();
    }
}

}  // namespace
