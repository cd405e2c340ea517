// The constituent blocks of the event and end-of-run summaries, byte for
// byte, for hand-filled runs: contaminants over the land only, with soil
// columns over a water table, and with channels and a lake. The books of
// each case close (in = out + what the state holds), so every error reads 0;
// mass put into the state behind the books' back shows as an error, because
// the finals are summed from the cells, soil layers, nodes and lakes.
#include <gtest/gtest.h>

#include <string>

#include "input/quality_steps.hpp"
#include "output/constituent_summaries.hpp"
#include "output/output_steps.hpp"
#include "output_test_grid.hpp"
#include "quality/constituent_arrays.hpp"

namespace {

using namespace output_test;

class ConstituentSummaries : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        open(s.summary_file, "run.sum");
        s.ov_con_trans = 1;
    }

    // Contaminants "tracer" and, when n is 2, "salt".
    void contaminants(int n) {
        alloc_constituent_arrays(s, n, s.num_cells, 0);
        ASSERT_EQ(s.num_constituents, n);
        s.contam_descriptions = {"", "tracer", "salt"};
    }
    double& cell_mass(int c, int cell) { return s.constituent_mass.rows[c][cell]; }

    // The three-link network of output_test_grid.hpp with one lake, and the
    // channel and lake tables of one constituent.
    void channels_and_a_lake() {
        read_three_link_network();
        ASSERT_EQ(error_state.code, 0);
        s.chan_explic = s.chan_con_trans = s.chan_lakes_on = 1;
        s.num_lakes = 1;
        s.lake_mask = ivec1::zeroed(s.num_cells);
        const int nodes = (s.links + 1) * s.maxnodes_plus_one;
        for (array2d<double>* t : {&s.chan_node_mass, &s.chan_node_conc}) t->add_rows(1, nodes);
        for (array2d<double>* t : {&s.lake_mass, &s.lake_conc}) t->add_rows(1, s.num_lakes);
    }

    std::string event_blocks() {
        write_event_constituent_summary(s.summary_file.file, s);
        return written(s.summary_file, "run.sum");
    }
    std::string run_blocks() {
        write_run_constituent_summaries(s.summary_file.file, s);
        return written(s.summary_file, "run.sum");
    }
    std::string golden(const std::string& name) {
        const std::string text = zavro_test::read_file(std::string(ZAVRO_FIXTURES) + "/output/" + name);
        EXPECT_FALSE(text.empty()) << name;
        return text;
    }
    void restart_file() {
        s.summary_file.close();
        open(s.summary_file, "run.sum");
    }
};

// Two contaminants over the land without channels: the tracer rained on the
// cells, part left at the outlet and part infiltrated; the salt did nothing
// and its balance, without input, reads 0. The undissolved mass on the land
// counts in the global balance; the infiltrated mass leaves the system.
TEST_F(ConstituentSummaries, contaminants_over_the_land_only) {
    contaminants(2);
    cell_mass(1, 3) = 400.0, cell_mass(1, 7) = 100.0;  // g: 0.5 kg in the overland water
    s.ov_mass_loads.rows[1][2] = 2000.0;                // g on the land surface
    s.event_ov_mass_init[1] = 1.0, s.event_ov_precip_mass[1] = 0.75, s.event_ov_point_mass[1] = 0.25;
    s.event_ov_infil_mass[1] = 0.5, s.event_ov_mass_out[1] = 1.0;
    s.OV_MASS_INIT[1] = 1.0, s.OV_PRECIP_MASS[1] = 0.75, s.OV_POINT_MASS[1] = 0.25;
    s.OV_INFIL_MASS[1] = 0.5, s.OV_MASS_OUT[1] = 1.0, s.OV_LAND_MASS_INIT[1] = 2.0;
    s.GLOBAL_MASS_INIT[1] = 3.0, s.GLOBAL_POINT_SOURCE[1] = 0.25, s.global_precip_mass[1] = 0.75;
    s.GLOBAL_MASS_OUT[1] = 1.0;  // the outlet

    EXPECT_EQ(event_blocks(), golden("constituent_event_land.golden"));
    restart_file();
    EXPECT_EQ(run_blocks(), golden("constituent_run_land.golden"));
    EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_FINAL[1], 2.5);
    // The infiltrated mass is counted out of the system once.
    EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_OUT[1], 1.5);

    // 0.25 kg that no step booked: the overland balance shows it as made,
    // (2 - 2.25) / 2 = -12.5 percent.
    cell_mass(1, 11) = 250.0;
    restart_file();
    const std::string e = event_blocks();
    EXPECT_NE(e.find("Dissolved mass balance error ....................." + std::string(12, ' ') + "-12.5000\n"),
              std::string::npos)
        << e;
}

// The event summary places the constituent blocks between the groundwater
// block and the warnings.
TEST_F(ConstituentSummaries, blocks_stand_before_the_warnings_of_the_event_summary) {
    contaminants(1);
    write_event_summary(s);
    const std::string e = written(s.summary_file, "run.sum");
    const std::size_t block = e.find("Overland Contaminant Transport Summary for tracer \n");
    ASSERT_NE(block, std::string::npos) << e;
    EXPECT_LT(e.find("mass conservation error:"), block);
    EXPECT_GT(e.find("THE FOLLOWING WARNINGS ARE GIVEN:"), block);
}

// A contaminant through soil columns of two layers over a water table: what
// the soil exfiltrates is what the overland water gains, on both sides of
// the books; the soil's initial mass is the land mass, and what seeps into
// the water table leaves the system.
TEST_F(ConstituentSummaries, contaminant_through_soil_columns_over_a_water_table) {
    s.soil_con_trans = 1;
    s.water_table_given = 1;
    s.constituent_soil_layers = 2;
    contaminants(1);
    ASSERT_EQ(s.soil_mass.count, 1);
    ASSERT_GE(s.soil_mass.cols, 2);
    s.soil_mass.planes[1][1][1] = 1500.0, s.soil_mass.planes[1][5][2] = 500.0;  // g: 2 kg
    cell_mass(1, 4) = 500.0;
    s.ov_mass_loads.rows[1][4] = 9000.0;  // the soil's top layer holds the land mass: not counted twice
    s.event_soil_mass_init[1] = 1.5, s.event_soil_infil_mass[1] = 0.75, s.event_soil_seep_up_mass[1] = 0.25;
    s.event_soil_seep_down_mass[1] = 0.25, s.event_ov_exfil_mass[1] = 0.25;
    s.event_ov_mass_init[1] = 0.5, s.event_ov_precip_mass[1] = 1.0, s.event_ov_infil_mass[1] = 0.75;
    s.event_ov_mass_out[1] = 0.5;
    s.OV_LAND_MASS_INIT[1] = 1.5, s.soil_mass_added_by_infiltration[1] = 0.75, s.soil_seep_up_mass[1] = 0.25;
    s.soil_seep_down_mass[1] = 0.25, s.soil_exfiltration_mass_loss[1] = 0.25;
    s.OV_MASS_INIT[1] = 0.5, s.OV_PRECIP_MASS[1] = 1.0, s.OV_EXFIL_MASS[1] = 0.25, s.OV_INFIL_MASS[1] = 0.75;
    s.OV_MASS_OUT[1] = 0.5;
    s.GLOBAL_MASS_INIT[1] = 2.0, s.global_precip_mass[1] = 1.0;
    s.GLOBAL_MASS_OUT[1] = 0.75;  // the outlet and the seepage into the water table

    EXPECT_EQ(event_blocks(), golden("constituent_event_soil.golden"));
    restart_file();
    EXPECT_EQ(run_blocks(), golden("constituent_run_soil.golden"));
    EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_FINAL[1], 2.5);
    EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_OUT[1], 0.75);
}

// A contaminant carried by the overland water into the channels and a lake:
// the channel mass is that of the routed nodes (the structure link's node
// holds none of the channels' storage), the overland mass leaves out the
// lake's cells, whose water is the lake's.
TEST_F(ConstituentSummaries, contaminant_in_channels_and_a_lake) {
    contaminants(1);
    channels_and_a_lake();
    const int stride = s.maxnodes_plus_one;
    s.chan_node_mass.rows[1][1 * stride + 2] = 300.0;  // link 1, node 2
    s.chan_node_mass.rows[1][3 * stride + 3] = 200.0;  // link 3, node 3 (the outlet)
    s.chan_node_mass.rows[1][2 * stride + 1] = 999.0;  // the weir link
    s.lake_mass.rows[1][1] = 1250.0, s.lake_conc.rows[1][1] = 2.5;
    s.lake_mask[9] = 1;
    cell_mass(1, 9) = 777.0;
    cell_mass(1, 3) = 250.0;
    // Event and run alike: overland 1 + 1 in, 0.25 infiltrated, 1 to the
    // channels, 0.5 to the lake, 0.25 left; channels 0.25 + 1 + 0.5 in, 0.5
    // out, 0.5 to the lake, 0.25 exchanged with it, 0.5 left; lake 0.5 +
    // 0.5 + 0.5 + 0.25 in, 0.5 out, 1.25 left.
    s.event_ov_mass_init[1] = 1.0, s.event_ov_precip_mass[1] = 1.0, s.event_ov_infil_mass[1] = 0.25;
    s.event_ov_qlat_mass[1] = 1.0, s.event_ov_to_lake_mass[1] = 0.5;
    s.event_chan_con_init[1] = 0.25, s.event_chan_con_ov[1] = 1.0, s.event_lake_to_chan_mass[1] = 0.5;
    s.event_chan_con_outlet[1] = 0.5, s.event_chan_to_lake_mass[1] = 0.5, s.event_chan_lake_exchange_mass[1] = 0.25;
    s.event_lake_con_init[1] = 0.5;
    s.OV_MASS_INIT[1] = 1.0, s.OV_PRECIP_MASS[1] = 1.0, s.OV_INFIL_MASS[1] = 0.25, s.OV_QLAT_MASS[1] = 1.0;
    s.ov_to_lake_mass[1] = 0.5;
    s.initial_chan_mass[1] = 0.25, s.chan_con_ov[1] = 1.0, s.lake_to_chan_mass[1] = 0.5;
    s.chan_con_outlet[1] = 0.5, s.chan_to_lake_mass[1] = 0.5, s.chan_lake_exchange_mass[1] = 0.25;
    s.lake_con_init[1] = 0.5;
    s.GLOBAL_MASS_INIT[1] = 1.75, s.global_precip_mass[1] = 1.0, s.GLOBAL_MASS_OUT[1] = 0.5;

    EXPECT_EQ(event_blocks(), golden("constituent_event_channels.golden"));
    EXPECT_DOUBLE_EQ(s.chan_con_final[1], 0.5);
    EXPECT_DOUBLE_EQ(s.event_lake_con_final[1], 1.25);
    restart_file();
    EXPECT_EQ(run_blocks(), golden("constituent_run_channels.golden"));
    EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_FINAL[1], 2.0);
}

// The nutrient constituents through the soil over a water table: a soil pool
// loses by exfiltration what its water species gains (soil ammonium to
// ammonium, soil nitrate to nitrate), a pool without a water species
// (organic active carbon) loses nothing that way, and the soil-only pools
// have no overland block. The soil blocks name the soil pools.
TEST_F(ConstituentSummaries, nutrient_soil_pools_exfiltrate_into_their_water_species) {
    s.soil_con_trans = s.krl_on = 1;
    s.water_table_given = 1;
    contaminants(13);  // the 13 rows of a nutrient block with soil transport, set below as one
    s.first_krl_constituent = 1;
    for (int c = 1; c <= 13; ++c) s.constituent_type[c] = c <= 9 ? constituent_krl_water : constituent_krl_soil_only;
    for (int c = 1; c <= 9; ++c) s.event_ov_exfil_mass[c] = 0.25 * c;
    for (int c = 1; c <= 13; ++c) s.event_soil_mass_init[c] = 10.0;

    const std::string e = event_blocks();
    const auto block = [&](const std::string& name) {
        const std::size_t at = e.find("Soil Contaminant Transport Summary for " + name + " \n");
        EXPECT_NE(at, std::string::npos) << name;
        return e.substr(at, e.find("Soil mass balance error", at) - at);
    };
    const std::string exfil = "Exfiltration mass loss ...........................";
    EXPECT_NE(block("Ammonium (NH4+)").find(exfil + "              0.75\n"), std::string::npos);  // nitrogen species 3
    EXPECT_NE(block("Nitrate (NO3-)").find(exfil + "              0.50\n"), std::string::npos);  // species 2
    EXPECT_NE(block("Organic Active Carbon").find(exfil + "              0.00\n"), std::string::npos);
    // Nine overland blocks, and a blank pair for each of the four soil-only pools.
    std::size_t blocks = 0;
    for (std::size_t at = e.find("Overland Contaminant"); at != std::string::npos;
         at = e.find("Overland Contaminant", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 9u);
    EXPECT_NE(e.find("Overland Contaminant Transport Summary for Nitrite (NO2-) \n"), std::string::npos);
}

// Sediment-bound mass: what the suspended sediment of each class carries
// (its bound concentration times its volume) is summed per cell into the
// attached final; at the end of the run the attached mass that left at the
// outlet cell leaves the system, and the global books close over both phases.
TEST_F(ConstituentSummaries, mass_bound_to_suspended_sediment_of_each_class) {
    s.sediment_contam = 1;
    s.num_sed = 2;
    contaminants(1);
    ASSERT_EQ(s.ov_sed_contam_conc.count, 1);
    s.ov_sed_vol_susp = matrix1::zeroed(s.num_cells, 2);
    s.ov_sed_contam_conc.planes[1][2][1] = 100.0, s.ov_sed_vol_susp[2][1] = 2.0;  // g/m3 x m3: 0.2 kg
    s.ov_sed_contam_conc.planes[1][5][2] = 50.0, s.ov_sed_vol_susp[5][2] = 4.0;   // 0.2 kg
    s.ov_sed_vol_susp[7][1] = 9.0;  // sediment without bound mass
    cell_mass(1, 1) = 100.0;
    // The dissolved water gave 0.1 kg to the sediment.
    s.event_ov_mass_init[1] = 0.2, s.event_ov_sed_source_mass[1] = -0.1;
    s.OV_MASS_INIT[1] = 0.2, s.ov_sed_source_mass[1] = -0.1, s.ov_attached_out[1] = 0.2;
    s.GLOBAL_MASS_INIT[1] = 0.7;  // 0.2 dissolved, 0.5 bound

    const std::string e = event_blocks();
    EXPECT_NE(e.find("Final attached to susp seds ......................              0.40\n"
                     "Final total (attached+dissolved) .................              0.50\n"),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("Sediment source ..................................             -0.10\n"), std::string::npos);
    EXPECT_NE(e.find("Dissolved mass balance error .....................              0.0000\n"),
              std::string::npos);
    const std::string r = run_blocks();
    EXPECT_NE(r.find("Attached to susp sediments              0.40 \n"
                     "Attached exiting watershed              0.20 \n"),
              std::string::npos)
        << r;
    EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_FINAL[1], 0.5);
    EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_OUT[1], 0.2);
    EXPECT_NE(r.find("Total mass out of system                0.20 \n \n\n"
                     "Contam mass balance error               0.0000 percent \n"),
              std::string::npos)
        << r;
}

// Blocks print only for the transport that ran: none without constituents,
// and a run with overland transport alone has no soil, channel or lake block.
TEST_F(ConstituentSummaries, blocks_only_for_the_transport_that_ran) {
    EXPECT_EQ(event_blocks(), "");
    EXPECT_EQ(run_blocks(), "");
    contaminants(1);
    const std::string e = event_blocks() + run_blocks();
    EXPECT_EQ(e.find("Soil"), std::string::npos);
    EXPECT_EQ(e.find("Channel"), std::string::npos);
    EXPECT_EQ(e.find("Lake"), std::string::npos);
    EXPECT_NE(e.find("Global Transport Summaries"), std::string::npos);
}

}  // namespace
