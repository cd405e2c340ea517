// The initial constituent state of a run and its event-start totals, on a
// row of three 10 m cells. Masses are hand-computed: overland mass = depth x
// concentration x area (m x g/m3 x m2 = g); a soil top layer of concentration
// C mg/kg holds C x thickness x area x 2650 kg/m3 x (1 - porosity) / 1000 g;
// the budget totals are kg.
#include <gtest/gtest.h>

#include <memory>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "simulation/event_constituents.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

constexpr int cells = 3;
constexpr double area = 100.0;  // m2

// `types` constituents (1 contaminant, 2 nutrient, 3 soil-only) on three
// cells with soil columns of `layers` layers; the tables sized as the
// constituent set-up sizes them.
void make_constituents_in(run_state& s, std::initializer_list<int> types, int layers) {
    s.num_cells = cells;
    s.gridsize = 10.0;
    s.ov_con_trans = 1;
    s.constituent_soil_layers = layers;
    s.overland_depth = vec1::zeroed(cells);
    s.porosity = vec1::zeroed(cells);
    const int n = static_cast<int>(types.size());
    s.num_constituents = n;
    s.constituent_type.grow(n);
    int c = 0;
    for (int type : types) s.constituent_type[++c] = type;
    for (checked_array<double>* total :
         {&s.OV_MASS_INIT, &s.OV_LAND_MASS_INIT, &s.GLOBAL_MASS_INIT, &s.event_ov_mass_init,
          &s.event_ov_land_mass, &s.event_ov_precip_mass, &s.event_ov_neg_mass, &s.event_soil_mass_init,
          &s.event_soil_decay_mass, &s.event_ov_krl_gain_mass, &s.event_ov_krl_loss_mass, &s.event_ov_decay_mass,
          &s.event_ov_uptake_mass, &s.event_ov_qlat_mass, &s.event_ov_mass_out, &s.event_ov_exfil_mass,
          &s.event_ov_infil_mass, &s.event_ov_point_mass, &s.event_soil_infil_mass,
          &s.event_soil_seep_down_mass, &s.event_soil_seep_up_mass, &s.event_soil_to_surface_mass,
          &s.event_surface_to_soil_mass, &s.event_soil_sed_mass})
        total->grow(n);
    for (array2d<double>* table : {&s.constituent_conc, &s.constituent_mass, &s.ov_mass_loads,
                                   &s.ov_decay_coefs, &s.ov_uptake_rates, &s.soil_decay_coefs})
        table->add_zeroed_rows(n, cells);
    s.soil_mass.add_filled_planes(n, 0.0, cells, layers);
    s.soil_conc.add_filled_planes(n, 0.0, cells, layers);
}


class InitialMassTest : public ::testing::Test {
protected:
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;

    void SetUp() override { error_state = error_record{}; }
    void TearDown() override {
        destroy_run_state(s);
        error_state = error_record{};
    }

    void make_constituents(std::initializer_list<int> types, int layers = 1) { make_constituents_in(s, types, layers); }

    double& conc(int c, int j) { return s.constituent_conc.rows[c][j]; }
    double& mass(int c, int j) { return s.constituent_mass.rows[c][j]; }
    double& loads(int c, int j) { return s.ov_mass_loads.rows[c][j]; }
};

// Contaminant decay and uptake rates are per day in the tables and per second
// in the steps, with or without soil transport; without it the soil decay
// table is not the overland one.
TEST_F(InitialMassTest, ContaminantRatesTurnPerSecondAndSoilDecayFollowsOnlyWithSoilTransport) {
    for (int soil : {0, 1}) {
        SCOPED_TRACE(soil);
        std::unique_ptr<run_state> fresh = init_run_state();
        run_state& r = *fresh;
        make_constituents_in(r, {1, 2}, 1);
        r.soil_con_trans = soil;
        r.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
        r.mixing_layer_depth = r.top_layer_depth = r.soil_moist_depth = 10.0;
        for (int c = 1; c <= 2; ++c)
            for (int j = 1; j <= cells; ++j) {
                r.ov_decay_coefs.rows[c][j] = 8.64;
                r.ov_uptake_rates.rows[c][j] = 17.28;
                r.soil_decay_coefs.rows[c][j] = 7.0;
            }
        init_krl_nutrient_masses(r);
        for (int j = 1; j <= cells; ++j) {
            EXPECT_DOUBLE_EQ(r.ov_decay_coefs.rows[1][j], 1e-4);
            EXPECT_DOUBLE_EQ(r.ov_uptake_rates.rows[1][j], 2e-4);
            EXPECT_DOUBLE_EQ(r.soil_decay_coefs.rows[1][j], soil ? 1e-4 : 7.0);
            // A nutrient species has no rates of its own here.
            EXPECT_DOUBLE_EQ(r.ov_decay_coefs.rows[2][j], 8.64);
            EXPECT_DOUBLE_EQ(r.soil_decay_coefs.rows[2][j], 7.0);
        }
        destroy_run_state(r);
    }
}

// Without overland constituents nothing is touched.
TEST_F(InitialMassTest, NothingWithoutOverlandConstituents) {
    make_constituents({1});
    s.ov_con_trans = 0;
    s.ov_decay_coefs.rows[1][1] = 8.64;
    s.ov_mass_loads.rows[1][1] = 2.0;
    init_krl_nutrient_masses(s);
    EXPECT_EQ(s.ov_decay_coefs.rows[1][1], 8.64);
    EXPECT_EQ(s.ov_mass_loads.rows[1][1], 2.0);
}

// Overland water, land surface and totals per cell and per compartment, with
// a dry cell and a cell under a channel lake (whose water is the lake's).
TEST_F(InitialMassTest, InitialTotalsAreTheSumsOfTheCells) {
    make_constituents({1, 2});
    s.infiltration_scheme = infiltration_kind::green_ampt;
    s.mixing_layer_depth = 5.0;
    s.chan_lakes_on = 1;
    s.lake_mask = ivec1::zeroed(cells);
    s.lake_mask[3] = 2;
    const double depth[cells + 1] = {0, 0.02, 0.0, 0.05};  // m
    for (int j = 1; j <= cells; ++j) s.overland_depth[j] = depth[j];
    for (int c = 1; c <= 2; ++c)
        for (int j = 1; j <= cells; ++j) {
            conc(c, j) = 3.0 * c + j;    // g/m3
            loads(c, j) = 0.5 * c * j;   // kg
        }
    init_krl_nutrient_masses(s);

    for (int c = 1; c <= 2; ++c) {
        SCOPED_TRACE(c);
        // Cell 1: water; cell 2: dry; cell 3: under a lake.
        EXPECT_DOUBLE_EQ(mass(c, 1), 0.02 * (3.0 * c + 1) * area);
        EXPECT_DOUBLE_EQ(conc(c, 1), 3.0 * c + 1);
        EXPECT_EQ(mass(c, 2), 0.0);
        EXPECT_EQ(conc(c, 2), 0.0);
        EXPECT_EQ(mass(c, 3), 0.0);
        EXPECT_EQ(conc(c, 3), 0.0);
        for (int j = 1; j <= cells; ++j) EXPECT_DOUBLE_EQ(loads(c, j), 500.0 * c * j);  // g
        const double overland_kg = 0.02 * (3.0 * c + 1) * area / 1000.0;
        const double land_kg = 0.5 * c * (1 + 2 + 3);
        EXPECT_DOUBLE_EQ(s.OV_MASS_INIT[c], overland_kg);
        EXPECT_DOUBLE_EQ(s.OV_LAND_MASS_INIT[c], land_kg);
        EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_INIT[c], overland_kg + land_kg);
    }
    ASSERT_EQ(s.constituent_layer_thickness.count, 1);
    EXPECT_DOUBLE_EQ(s.constituent_layer_thickness[1], 0.05);
}

// With soil transport the load column is the top layer's soil concentration
// (mg/kg); the layer's mass becomes the land-surface mass. Green-Ampt with
// redistribution: mixing layer 5 cm of 10 cm top layer in 30 cm of soil.
TEST_F(InitialMassTest, ContaminantSoilTopLayerFromItsConcentration) {
    make_constituents({1}, 3);
    s.soil_con_trans = 1;
    s.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
    s.mixing_layer_depth = 5.0;
    s.top_layer_depth = 10.0;
    s.soil_moist_depth = 30.0;
    for (int j = 1; j <= cells; ++j) {
        s.porosity[j] = 0.4;
        loads(1, j) = 2.0 * j;  // mg/kg
        for (int k = 0; k <= 3; ++k) s.soil_mass.planes[1][j][k] = s.soil_conc.planes[1][j][k] = 99.0;
    }
    init_krl_nutrient_masses(s);

    ASSERT_EQ(s.constituent_layer_thickness.count, 3);
    EXPECT_DOUBLE_EQ(s.constituent_layer_thickness[1], 0.05);
    EXPECT_DOUBLE_EQ(s.constituent_layer_thickness[2], 0.05);
    EXPECT_DOUBLE_EQ(s.constituent_layer_thickness[3], 0.20);
    double total_kg = 0;
    for (int j = 1; j <= cells; ++j) {
        const double grams = 2.0 * j * 0.05 * area * 2650.0 * 0.6 / 1000.0;
        EXPECT_DOUBLE_EQ(s.soil_conc.planes[1][j][1], 2.0 * j);
        EXPECT_DOUBLE_EQ(s.soil_mass.planes[1][j][1], grams);
        EXPECT_DOUBLE_EQ(loads(1, j), grams);
        for (int k : {0, 2, 3}) {
            EXPECT_EQ(s.soil_mass.planes[1][j][k], 0.0);
            EXPECT_EQ(s.soil_conc.planes[1][j][k], 0.0);
        }
        total_kg += grams / 1000.0;
    }
    EXPECT_DOUBLE_EQ(s.OV_LAND_MASS_INIT[1], total_kg);
    EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_INIT[1], total_kg);
}

// Multi-layer Green-Ampt: the top layer is the mixing layer when it lies
// inside the soil type's first layer, else that whole layer (a mixing depth
// of 0 among them), with the soil type's porosity.
TEST_F(InitialMassTest, MultiLayerSoilTopLayerIsTheMixingLayerOrTheWholeFirstLayer) {
    struct layer_case {
        double mixing_cm;
        double expected_m;
    };
    for (const layer_case& lc : {layer_case{0.0, 0.20}, layer_case{5.0, 0.05}, layer_case{25.0, 0.20}}) {
        SCOPED_TRACE(lc.mixing_cm);
        std::unique_ptr<run_state> fresh = init_run_state();
        run_state& r = *fresh;
        make_constituents_in(r, {1}, 2);
        r.soil_con_trans = 1;
        r.infiltration_scheme = infiltration_kind::layered_green_ampt;
        r.mixing_layer_depth = lc.mixing_cm;
        r.soiltype = ivec1::zeroed(cells);
        for (int j = 1; j <= cells; ++j) {
            r.soiltype[j] = 7;
            r.porosity[j] = 0.9;  // the cell's value is not the layer's
            r.ov_mass_loads.rows[1][j] = 10.0;
        }
        r.soil_layer_block[7].thickness[0] = 20.0;  // cm
        r.soil_layer_block[7].THETAS[0] = 0.45;
        init_krl_nutrient_masses(r);
        const double grams = 10.0 * lc.expected_m * area * 2650.0 * 0.55 / 1000.0;
        for (int j = 1; j <= cells; ++j) EXPECT_NEAR(r.soil_mass.planes[1][j][1], grams, 1e-12 * grams);
        destroy_run_state(r);
    }
}

// A contaminant soil column needs a Green-Ampt method (its layers and
// porosity): under Richards infiltration the set-up stops with a message
// instead of writing a layer the column does not have.
TEST_F(InitialMassTest, ContaminantSoilTransportWithoutAGreenAmptColumnStops) {
    make_constituents({1}, 1);
    s.soil_con_trans = 1;
    s.infiltration_scheme = infiltration_kind::richards;
    s.porosity.release();
    s.ov_decay_coefs.rows[1][1] = 8.64;
    zavro_test::capture_output printed(zavro_test::capture_output::both_streams);
    init_krl_nutrient_masses(s);
    EXPECT_NE(printed.finish().find("needs Green-Ampt infiltration"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
    EXPECT_EQ(s.ov_decay_coefs.rows[1][1], 8.64);
}

// The event's initial masses are what the state holds at its start, the
// other event totals start from zero, and a second event does not add to the
// first one's.
TEST_F(InitialMassTest, EventTotalsStartFromTheStateAtEveryEvent) {
    make_constituents({1, 2, 3}, 2);
    s.krl_on = 1;
    s.soil_con_trans = 1;
    s.chan_lakes_on = 1;
    s.lake_mask = ivec1::zeroed(cells);
    s.lake_mask[2] = 1;
    for (int c = 1; c <= 3; ++c)
        for (int j = 1; j <= cells; ++j) {
            mass(c, j) = 1000.0 * c * j;  // g
            loads(c, j) = 100.0 * c + j;  // g
            for (int k = 1; k <= 2; ++k) s.soil_mass.planes[c][j][k] = 10.0 * k + c + j;
            s.soil_mass.planes[c][j][0] = 1e6;  // no layer of the column
        }
    for (int event = 1; event <= 2; ++event) {
        SCOPED_TRACE(event);
        for (int c = 1; c <= 3; ++c)
            s.event_ov_precip_mass[c] = s.event_ov_neg_mass[c] = s.event_soil_decay_mass[c] =
                s.event_ov_krl_gain_mass[c] = 5.0;
        start_constituent_event_totals(s);
        for (int c = 1; c <= 3; ++c) {
            SCOPED_TRACE(c);
            EXPECT_DOUBLE_EQ(s.event_ov_mass_init[c], (1.0 + 3.0) * c);  // cell 2 lies under the lake
            EXPECT_DOUBLE_EQ(s.event_ov_land_mass[c], (300.0 * c + 6.0) / 1000.0);
            double soil = 0;
            for (int j = 1; j <= cells; ++j) soil += 10.0 + c + j + 20.0 + c + j;
            EXPECT_DOUBLE_EQ(s.event_soil_mass_init[c], soil / 1000.0);
            EXPECT_EQ(s.event_ov_precip_mass[c], 0.0);
            EXPECT_EQ(s.event_ov_neg_mass[c], 0.0);
            EXPECT_EQ(s.event_soil_decay_mass[c], 0.0);
            EXPECT_EQ(s.event_ov_krl_gain_mass[c], 0.0);
        }
    }
}

// The overland constituent clocks restart from the clock at an event start;
// the infiltration and uptake clocks only with the contaminant table, the
// nutrient clocks only with nutrients.
TEST_F(InitialMassTest, ConstituentClocksRestartAtTheEventStart) {
    s.ov_con_trans = 1;
    s.current_time = 100.0;
    s.water_input.set_interval(60.0);
    s.infiltration.next = 100.5;
    s.infiltration.last = 99.5;
    const double iw = 60.0 / 86400.0;
    struct clock_case {
        int contam_table;
        int krl;
    };
    for (const clock_case& cc : {clock_case{0, 0}, clock_case{1, 0}, clock_case{0, 1}}) {
        s.contam_from_mapping_table = cc.contam_table;
        s.krl_on = cc.krl;
        s.ov_con_infil_next = s.krl_ov_next = s.krl_ov_soil_last = -1.0;
        restart_overland_constituent_clocks(s);
        EXPECT_DOUBLE_EQ(s.constituent_interval_days, iw);
        EXPECT_DOUBLE_EQ(s.constituent_next, 100.0 + iw);
        EXPECT_DOUBLE_EQ(s.constituent_last, 100.0);
        EXPECT_DOUBLE_EQ(s.ov_precip_con_next, 100.0 + iw);
        EXPECT_DOUBLE_EQ(s.ov_con_mass_next, 100.5);
        EXPECT_DOUBLE_EQ(s.ov_con_mass_last, 99.5);
        EXPECT_DOUBLE_EQ(s.ov_con_infil_next, cc.contam_table ? 100.0 + iw : -1.0);
        EXPECT_DOUBLE_EQ(s.krl_ov_next, cc.krl ? 100.0 + iw : -1.0);
        EXPECT_DOUBLE_EQ(s.krl_ov_soil_last, cc.krl ? 100.0 : -1.0);
    }
}

}  // namespace
