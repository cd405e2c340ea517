// The end-of-run summaries: final storages, the overall and surface balances
// with their guards, the totals block byte for byte, and the dike report.
#include <gtest/gtest.h>

#include <string>

#include "output/output_steps.hpp"
#include "output_test_grid.hpp"

namespace {

using namespace output_test;

class RunSummaries : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        open(s.summary_file, "run.sum");
    }
    std::string summaries() {
        write_run_summaries(s);
        return written(s.summary_file, "run.sum");
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // A Green-Ampt run: 59.4 m3 of rain, 38 m3 out of the outlet, 20 m3
    // infiltrated and held by cells 2 and 3 (1/90 m over 900 m2 each), and
    // 0.9 m3 left on cell 1 (1 mm over 900 m2).
    void green_ampt_run() {
        s.infiltration_scheme = infiltration_kind::green_ampt;
        s.total_amount_of_precip = 59.4;
        s.total_amount_of_discharge = 38.0;
        s.total_amount_of_infiltration = 20.0;
        s.infiltrated_depth_cell = vec1::zeroed(s.num_cells);
        s.infiltrated_depth_cell[2] = s.infiltrated_depth_cell[3] = 1.0 / 90.0;
        s.overland_depth[1] = 0.001;
    }
};

TEST_F(RunSummaries, totals_block_of_a_green_ampt_run) {
    green_ampt_run();
    const std::string golden = zavro_test::read_file(std::string(ZAVRO_FIXTURES) + "/output/run_totals.golden");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(summaries(), golden);
    // In 59.4, out 38 + 0.9 left + 20 in the soils: 0.5 m3 unaccounted for,
    // of 59.4 in and of 0.9 + 59.4 at the surface.
    EXPECT_NEAR(s.final_volume_on_surface, 0.9, 1e-12);
    EXPECT_NEAR(s.final_volume_in_soils, 20.0, 1e-12);
    EXPECT_NEAR(s.overall_mass_balance_error, 0.5 * 100 / 59.4, 1e-9);
    EXPECT_NEAR(s.mass_balance_error_of_surface_components, 0.5 * 100 / 60.3, 1e-9);
}

// The overall balance takes the soil water from the cells' infiltrated
// depths, not from the infiltration total: soils that lost 1 m3 of what the
// total booked show it as a larger error; with a lumped model taking the
// infiltrated water, the soils hold none and the total leaves the balance.
TEST_F(RunSummaries, green_ampt_soil_water_comes_from_the_cells) {
    green_ampt_run();
    s.infiltrated_depth_cell[3] -= 1.0 / 900.0;
    summaries();
    EXPECT_NEAR(s.final_volume_in_soils, 19.0, 1e-12);
    EXPECT_NEAR(s.overall_mass_balance_error, 1.5 * 100 / 59.4, 1e-9);

    s.conceptual_gw_given = 1;
    summaries();
    EXPECT_EQ(s.final_volume_in_soils, 0.0);
    EXPECT_NEAR(s.overall_mass_balance_error, 0.5 * 100 / 59.4, 1e-9);
}

TEST_F(RunSummaries, balances_without_input_are_0) {
    struct balance_case {
        const char* name;
        double initial_surface, precip;
    };
    // Nothing at all; storage and input summing to less than nothing.
    for (const balance_case& c : {balance_case{"nothing", 0, 0}, balance_case{"negative", -5, 1}}) {
        s.initial_volume_on_surface = c.initial_surface;
        s.total_amount_of_precip = c.precip;
        const std::string text = summaries();
        EXPECT_EQ(s.overall_mass_balance_error, 0.0) << c.name;
        EXPECT_FALSE(prints_non_number(text)) << c.name;
    }
    EXPECT_TRUE(has(written(s.summary_file, "run.sum"),
                    "Mass balance error of surface components =                0.000000 percent\n\n"
                    "Overall mass balance error =                              0.000000 percent\n \n"));
}

TEST_F(RunSummaries, redistribution_balances_the_simple_soil_layer) {
    s.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
    s.water_table_given = 1;  // without saturated groundwater no water below the layer is counted
    s.soil_water_cell = vec1::zeroed(s.num_cells);
    s.soil_water_cell[1] = 105.0 / 900.0 * 100.0;  // cm: 105 m3 over the cell
    s.initial_soil_water_volume = s.initial_volume_in_soils = 100.0;
    s.total_amount_of_precip = 12.0;
    s.total_amount_of_infiltration = 10.0;
    s.total_amount_of_evaporation = 3.0;
    s.total_direct_evaporation = 1.0;
    s.total_downward_flux_from_unsaturated_zone = 2.0;
    s.total_amount_of_discharge = 2.0;
    const std::string text = summaries();
    EXPECT_NEAR(s.final_volume_in_soils, 105.0, 1e-9);
    EXPECT_NEAR(s.final_simple_soil_volume, 105.0, 1e-9);
    // Soil: 10 in + 100 held, against 105 held + 2 evapotranspired + 2 passed down: 1 m3 of 110.
    EXPECT_NEAR(s.simple_soil_mass_balance_error, 100.0 / 110.0, 1e-9);
    // Overall: 100 + 12 in, against 105 held + 3 evaporated + 2 discharged + 2 passed down.
    EXPECT_NEAR(s.overall_mass_balance_error, 0.0, 1e-9);
    EXPECT_TRUE(has(text, "Initial volume in soil over simple soil depth           100.00 \n"));
    EXPECT_TRUE(has(text, "Final volume in soil over simple soil depth             105.00\n"));
    EXPECT_TRUE(has(text, "Simple soil moisture mass balance =                        0.909091 percent \n\n"));
}

// A water table held at the ground: 4 m3 rose onto the surface and ran off
// with the rain, which it would leave out of balance if it were not an input.
TEST_F(RunSummaries, exfiltration_from_a_fixed_water_table_is_an_input) {
    green_ampt_run();
    s.total_amount_of_exfiltration = 4.0;
    s.total_amount_of_discharge += 4.0;
    summaries();
    EXPECT_NEAR(s.overall_mass_balance_error, 0.5 * 100 / 63.4, 1e-9);
    EXPECT_NEAR(s.mass_balance_error_of_surface_components, 0.5 * 100 / 64.3, 1e-9);
}

TEST_F(RunSummaries, boundary_volumes_enter_the_balance_and_their_lines) {
    green_ampt_run();
    s.ov_boundary = 1;
    s.volume_gained_from_specified_discharge_boundary = 10.0;
    s.volume_lost_to_specified_slope_boundary = 4.0;
    s.volume_lost_to_specified_head_boundary = 6.0;
    const std::string text = summaries();
    EXPECT_DOUBLE_EQ(s.total_boundary_inflow, 10.0);
    EXPECT_DOUBLE_EQ(s.total_boundary_outflow, 10.0);
    EXPECT_NEAR(s.overall_mass_balance_error, 0.5 * 100 / 69.4, 1e-9);
    EXPECT_TRUE(has(text,
                    "Total channel point sources=                              0.00\n\n"
                    "Volume lost to specified head boundary:                   6.00\n"
                    "Volume gained from specified head boundary:               0.00\n"
                    "Volume lost to specified slope boundary:                  4.00\n"
                    "Volume gained from specified discharge boundary:         10.00\n"
                    "Volume lost from specified discharge boundary:            0.00\n"
                    "Volume of specified discharge boundary unmet:             0.00\n\n"));
}

TEST_F(RunSummaries, dike_report_lists_the_overtopped_cells) {
    s.dike_map_given = s.lowspot_file_given = 1;
    s.low_spot_flow_cell = ivec1::zeroed(s.num_cells);
    s.low_spot_flow_cell[4] = 1;
    s.low_spot_flow_cell[7] = 2;  // only the value 1 marks an overtopped cell
    s.low_spot_flow_cell[11] = 1;
    const std::string text = summaries();
    EXPECT_TRUE(has(text,
                    "Check the 'maskmap' to see the location of these cells \n"
                    "Dike Overtopped in cell:  4 \n"
                    "Dike Overtopped in cell:  11 \n\n"));
}

}  // namespace
