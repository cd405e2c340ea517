// The soil-column constituent step driven by hand on a few 10 m cells: the
// mass of each constituent closes over the columns (what the layers hold
// before and after against every total the step books), decay converges to
// exp(-k t), nutrient species stay in their layers, static concentrations
// keep the masses, and the layer tables follow the layers of each cell.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "simulation/process_steps.hpp"

namespace {

using namespace zavro;

constexpr double t0 = 2451545.0;  // Julian days
constexpr double area = 100.0;    // m2, 10 m cells

// How the soil water is modelled: Green-Ampt with redistribution (its layers
// from the depth cards, cm), multi-layer Green-Ampt (the layers of each
// cell's soil type) or plain Green-Ampt (the mixing layer alone).
enum class soil_kind { redistribution, layered, plain };

struct column_setup {
    soil_kind kind = soil_kind::redistribution;
    double mixing = 10, top = 10, moist = 10;  // cm
    int cells = 1;
    int constituents = 1;
};

// A run state with the soil columns of every cell sized as the set-up sizes
// them, moist soil and contaminants with empty layers, stepped by hand.
struct soil_column_run {
    std::unique_ptr<run_state> owner = init_run_state();
    run_state& s = *owner;

    explicit soil_column_run(const column_setup& c) {
        error_state = error_record{};
        const int n = c.cells;
        s.num_cells = n;
        s.gridsize = 10.0;
        s.time_tolerance = default_time_tolerance;
        s.ov_con_trans = s.soil_con_trans = 1;
        s.mixing_layer_depth = c.mixing;
        s.top_layer_depth = c.top;
        s.soil_moist_depth = c.moist;
        if (c.kind == soil_kind::redistribution) s.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
        if (c.kind == soil_kind::layered) s.infiltration_scheme = infiltration_kind::layered_green_ampt;
        if (c.kind == soil_kind::plain) s.infiltration_scheme = infiltration_kind::green_ampt;
        s.long_term = c.kind != soil_kind::plain;
        for (vec1* v : {&s.porosity, &s.surface_moisture, &s.top_layer_water, &s.second_layer_water,
                        &s.soil_drainage_total, &s.layer1_drainage_total, &s.elevation, &s.elevgw})
            *v = vec1::zeroed(n);
        s.yes_exfil = ivec1::zeroed(n);
        s.soiltype = ivec1::zeroed(n);
        // Soil type 1: 20 cm over 30 cm; soil type 2: a first layer thinner
        // than a 5 cm mixing layer.
        for (int type : {1, 2}) {
            soil_layer_record& r = s.soil_layer_block[static_cast<std::size_t>(type)];
            r.thickness[0] = type == 1 ? 20.0 : 4.0;
            r.thickness[1] = 30.0;
            r.THETAS[0] = 0.45;
            r.THETAS[1] = 0.35;
        }
        for (int i = 1; i <= n; ++i) {
            s.porosity[i] = 0.4;
            s.surface_moisture[i] = 0.3;
            s.top_layer_water[i] = 0.3 * c.top;  // cm
            s.second_layer_water[i] = 0.2 * (c.moist - c.top);
            s.elevation[i] = 100.0;
            s.elevgw[i] = 99.0;  // 1 m down: below every layer
            s.soiltype[i] = 1;
        }

        set_up_constituent_soil_columns(s);
        s.constituent_layer_thickness.grow(3);
        double* t = s.constituent_layer_thickness.data;
        t[1] = c.mixing / 100.0;
        if (c.kind == soil_kind::redistribution && s.constituent_soil_layers == 2) t[2] = (c.moist - c.mixing) / 100.0;
        if (c.kind == soil_kind::redistribution && s.constituent_soil_layers == 3) {
            t[2] = (c.top - c.mixing) / 100.0;
            t[3] = (c.moist - c.top) / 100.0;
        }
        alloc_constituent_arrays(s, c.constituents, n, 0);
    }
    ~soil_column_run() {
        destroy_run_state(s);
        error_state = error_record{};
    }

    // One step of dt seconds on the schedule that carries it.
    void step(double dt) {
        const double days = dt / 86400.0;
        schedule& driver = scheme_of(s).accounts_soil_moisture ? s.soil_et : s.infiltration;
        if (s.current_time <= 0) s.current_time = t0;
        driver.set_interval(dt);
        s.soil_column_constituent_last = s.current_time;
        s.current_time += days;
        driver.last = s.current_time;
        driver.next = s.current_time + days;
        soil_column_constituent_step(s);
    }

    double& mass(int c, int i, int k) { return s.soil_mass.planes[c][i][k]; }
    // Mass of constituent c in every layer of every cell, g.
    double held(int c) {
        double sum = 0;
        for (int i = 1; i <= s.num_cells; ++i)
            for (int k = 1; k <= s.soil_mass.cols; ++k) sum += mass(c, i, k);
        return sum;
    }
    // The balance of the steps so far, g: held before + infiltrated + up
    // from groundwater + raised from negative = held after + down to
    // groundwater + decayed + exfiltrated + given to the surface water.
    double imbalance(int c, double before) {
        const double in = s.soil_mass_added_by_infiltration[c] + s.soil_seep_up_mass[c] + s.soil_neg_mass[c];
        const double out = s.soil_seep_down_mass[c] + s.soil_decay_mass[c] + s.soil_exfiltration_mass_loss[c] +
                           s.soil_surface_exchange_mass[c];
        return before + 1000.0 * in - held(c) - 1000.0 * out;
    }
};

// Every way of moving mass at once, on columns of 1, 2 and 3 layers and on a
// layered soil whose cells have 3 and 2 layers: cell 1 drains and takes in
// and gives off mass at the surface, cell 2 exfiltrates 0.4 m3 of
// groundwater at 3 g/m3, cell 3 drains far more than its layers hold and
// gives off more than its top layer holds, cell 4 lies under a channel lake.
// Two contaminants, one sorbing (0.5 L/kg) and one not.
TEST(SoilColumnStep, EachConstituentsColumnMassCloses) {
    struct balance_case {
        const char* name;
        column_setup setup;
    };
    const balance_case cases[] = {
        {"one layer", {soil_kind::redistribution, 10, 10, 10, 4, 2}},
        {"two layers", {soil_kind::redistribution, 10, 10, 30, 4, 2}},
        {"three layers", {soil_kind::redistribution, 5, 10, 30, 4, 2}},
        {"layered soil, 3 and 2 layers", {soil_kind::layered, 5, 20, 50, 4, 2}},
    };
    for (const balance_case& bc : cases) {
        SCOPED_TRACE(bc.name);
        soil_column_run run(bc.setup);
        run_state& s = run.s;
        const int layers = s.constituent_soil_layers;
        s.soiltype[3] = 2;  // a layered soil of two layers there
        if (bc.setup.kind == soil_kind::layered) s.top_layer_water[3] = 0.3 * 4.0;
        s.water_table_given = 1;
        s.yes_exfil[2] = 1;
        s.soil_exfil_volume[2] = 0.4;
        s.chan_lakes_on = 1;
        s.lake_mask = ivec1::zeroed(4);
        s.new_flooded_grid = ivec1::zeroed(4);
        s.lake_mask[4] = 1;
        s.soil_drainage_total[1] = 0.5;  // cm
        s.layer1_drainage_total[1] = 0.8;
        s.soil_drainage_total[3] = s.layer1_drainage_total[3] = 60.0;
        double before[3] = {};
        for (int c = 1; c <= 2; ++c) {
            for (int i = 1; i <= 4; ++i) {
                s.soil_decay_coefs.rows[c][i] = 1e-5;  // 1/s
                s.soil_partition_coefs.rows[c][i] = c == 1 ? 0.5 : 0.0;
                s.gw_constituent_conc.rows[c][i] = 3.0;
                for (int k = 1; k <= layers; ++k) run.mass(c, i, k) = 10.0 * c + i + k;
                s.soil_infil_mass.rows[c][i] = 5.0;
                s.soil_exchange_mass.rows[c][i] = 2.0;
            }
            s.soil_exchange_mass.rows[c][3] = 1000.0;
            before[c] = run.held(c);
        }
        const double lake_cell_mass = run.mass(1, 4, 1);
        run.step(3600.0);
        ASSERT_EQ(error_state.code, 0);

        for (int c = 1; c <= 2; ++c) {
            SCOPED_TRACE(c);
            EXPECT_NEAR(run.imbalance(c, before[c]), 0.0, 1e-10 * before[c]);
            // Every kind of move took place.
            EXPECT_GT(s.soil_seep_down_mass[c], 0.0);
            EXPECT_NEAR(s.soil_seep_up_mass[c], 3.0 * 0.4 / 1000.0, 1e-15);
            EXPECT_GT(s.soil_exfiltration_mass_loss[c], 0.0);
            EXPECT_GT(s.soil_decay_mass[c], 0.0);
            EXPECT_GT(s.soil_neg_mass[c], 0.0);
            // The event totals took the same masses, and the exfiltrated mass
            // went to the overland water.
            EXPECT_DOUBLE_EQ(s.event_soil_seep_down_mass[c], s.soil_seep_down_mass[c]);
            EXPECT_DOUBLE_EQ(s.event_soil_decay_mass[c], s.soil_decay_mass[c]);
            EXPECT_DOUBLE_EQ(s.event_soil_neg_mass[c], s.soil_neg_mass[c]);
            EXPECT_NEAR(s.event_soil_to_surface_mass[c], s.soil_surface_exchange_mass[c], 1e-15);
            EXPECT_NEAR(s.ov_exfil_mass.rows[c][2] / 1000.0, s.soil_exfiltration_mass_loss[c], 1e-15);
            EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_OUT[c], s.soil_seep_down_mass[c]);
            EXPECT_DOUBLE_EQ(s.GLOBAL_MASS_DECAY[c], s.soil_decay_mass[c]);
            // The exchanges of the three land cells were taken; the lake
            // cell's wait for the lake to give the cell back.
            for (int i = 1; i <= 3; ++i) {
                EXPECT_EQ(s.soil_infil_mass.rows[c][i], 0.0);
                EXPECT_EQ(s.soil_exchange_mass.rows[c][i], 0.0);
                for (int k = 1; k <= layers; ++k) EXPECT_GE(run.mass(c, i, k), 0.0);
            }
            EXPECT_EQ(s.soil_infil_mass.rows[c][4], 5.0);
            EXPECT_NEAR(s.soil_mass_added_by_infiltration[c], 3 * 5.0 / 1000.0, 1e-15);
        }
        EXPECT_LT(run.mass(1, 4, 1), lake_cell_mass);  // decays under the lake, moves nowhere
        // The soil water moved is taken.
        for (int i = 1; i <= 4; ++i) {
            EXPECT_EQ(s.soil_drainage_total[i], 0.0);
            EXPECT_EQ(s.layer1_drainage_total[i], 0.0);
            EXPECT_EQ(s.soil_exfil_volume[i], 0.0);
        }
    }
}

// Explicit first-order decay of a dissolved, non-sorbing contaminant in one
// layer against m0 exp(-k t), k = 2e-5 /s over one day (k t = 1.728): the
// scheme (1 - k dt)^n errs by about k^2 t dt / 2 x m, halving with dt.
TEST(SoilColumnStep, DecayConvergesToExponentialAsTheStepShrinks) {
    const double k = 2e-5, days = 1.0, m0 = 100.0;
    const double exact = m0 * std::exp(-k * days * 86400.0);
    std::vector<double> errors;
    for (double dt : {3600.0, 1800.0, 900.0}) {
        soil_column_run run({soil_kind::plain, 10, 10, 10, 1, 1});
        run_state& s = run.s;
        s.soil_decay_coefs.rows[1][1] = k;
        run.mass(1, 1, 1) = m0;
        for (int n = 0; n < static_cast<int>(days * 86400.0 / dt); ++n) run.step(dt);
        // A pass at which infiltration did not run leaves the column alone.
        s.current_time += dt / 86400.0;
        soil_column_constituent_step(s);
        ASSERT_EQ(error_state.code, 0);
        EXPECT_NEAR(s.soil_decay_mass[1] * 1000.0 + run.mass(1, 1, 1), m0, 1e-11);
        errors.push_back(std::abs(run.mass(1, 1, 1) - exact));
    }
    EXPECT_LT(errors[2], 0.003 * m0);
    for (std::size_t n = 1; n < errors.size(); ++n) EXPECT_NEAR(errors[n - 1] / errors[n], 2.0, 0.1);
}

// A three-layer column (5, 5 and 20 cm) with 0.8 cm percolating and 0.5 cm
// draining, 5 g infiltrated and 2 g given to the surface water per
// constituent; masses 1, 2, 3 g x `scale` in the layers.
void fill_draining_column(soil_column_run& run, int c, double scale) {
    run_state& s = run.s;
    s.soil_drainage_total[1] = 0.5;
    s.layer1_drainage_total[1] = 0.8;
    s.soil_decay_coefs.rows[c][1] = 1e-5;
    s.soil_partition_coefs.rows[c][1] = 0.5;
    s.soil_infil_mass.rows[c][1] = 5.0 * scale;
    s.soil_exchange_mass.rows[c][1] = 2.0 * scale;
    for (int k = 1; k <= 3; ++k) run.mass(c, 1, k) = k * scale;
}
const column_setup three_layers{soil_kind::redistribution, 5, 10, 30, 1, 2};

// Two contaminants of one step drain with the same water: the second sees
// the drainage the first saw, so twice the mass moves twice as much.
TEST(SoilColumnStep, TwoContaminantsDrainWithTheSameWater) {
    soil_column_run run(three_layers);
    run_state& s = run.s;
    fill_draining_column(run, 1, 1.0);
    fill_draining_column(run, 2, 2.0);
    run.step(3600.0);
    EXPECT_GT(s.soil_seep_down_mass[1], 0.0);
    EXPECT_NEAR(s.soil_seep_down_mass[2], 2.0 * s.soil_seep_down_mass[1], 1e-15);
    EXPECT_NEAR(s.soil_decay_mass[2], 2.0 * s.soil_decay_mass[1], 1e-15);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(run.mass(2, 1, k), 2.0 * run.mass(1, 1, k), 1e-12);
    // The water was carried once: a second step without new drainage moves nothing down.
    const double down = s.soil_seep_down_mass[1];
    run.step(3600.0);
    EXPECT_EQ(s.soil_seep_down_mass[1], down);
}

// A nutrient species never moves between layers and does not decay: its top
// layer alone takes the infiltrated and exchanged mass. With static soil
// concentrations every mass and concentration stays, while the totals still
// count what the water carried and what decayed.
TEST(SoilColumnStep, NutrientSpeciesStayInTheirLayersAndStaticConcentrationsKeepTheMasses) {
    {
        soil_column_run run(three_layers);
        run_state& s = run.s;
        fill_draining_column(run, 1, 1.0);
        fill_draining_column(run, 2, 1.0);
        s.constituent_type[2] = constituent_krl_water;
        run.step(3600.0);
        EXPECT_DOUBLE_EQ(run.mass(2, 1, 1), 1.0 + 5.0 - 2.0);
        EXPECT_EQ(run.mass(2, 1, 2), 2.0);
        EXPECT_EQ(run.mass(2, 1, 3), 3.0);
        EXPECT_EQ(s.soil_seep_down_mass[2], 0.0);
        EXPECT_EQ(s.soil_decay_mass[2], 0.0);
        EXPECT_EQ(s.soil_frac_diss.planes[2][1][1], 1.0);
        EXPECT_GT(s.soil_seep_down_mass[1], 0.0);  // the contaminant beside it drains
    }
    {
        soil_column_run run(three_layers);
        run_state& s = run.s;
        s.soil_static_conc = 1;
        fill_draining_column(run, 1, 1.0);
        for (int k = 1; k <= 3; ++k) s.soil_conc.planes[1][1][k] = 7.0 * k;
        run.step(3600.0);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(run.mass(1, 1, k), k);
            EXPECT_EQ(s.soil_conc.planes[1][1][k], 7.0 * k);
        }
        EXPECT_GT(s.soil_seep_down_mass[1], 0.0);
        EXPECT_GT(s.soil_decay_mass[1], 0.0);
        EXPECT_DOUBLE_EQ(s.soil_mass_added_by_infiltration[1], 0.005);
        EXPECT_DOUBLE_EQ(s.soil_surface_exchange_mass[1], 0.002);
    }
}

// Groundwater of 3 g/m3 exfiltrating through a column whose water already
// holds 3 g/m3 in every layer passes through it unchanged: each layer gives
// up what the layer below gives it, and the surface receives c V.
TEST(SoilColumnStep, ExfiltrationPassesGroundwaterThroughAColumnAtItsConcentration) {
    soil_column_run run(three_layers);
    run_state& s = run.s;
    s.water_table_given = 1;
    s.yes_exfil[1] = 1;
    s.gw_constituent_conc.rows[1][1] = 3.0;
    run.step(3600.0);  // the layer moistures
    const double* thickness = s.constituent_layer_thickness.data;
    for (int k = 1; k <= 3; ++k) run.mass(1, 1, k) = 3.0 * area * s.soil_column.moisture.rows[1][k] * thickness[k];
    const double v = 0.2;  // m3
    s.soil_exfil_volume[1] = v;
    std::vector<double> before;
    for (int k = 1; k <= 3; ++k) before.push_back(run.mass(1, 1, k));
    run.step(3600.0);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(run.mass(1, 1, k), before[static_cast<std::size_t>(k - 1)], 1e-12);
    EXPECT_NEAR(s.ov_exfil_mass.rows[1][1], 3.0 * v, 1e-12);
    EXPECT_NEAR(s.soil_exfiltration_mass_loss[1], 3.0 * v / 1000.0, 1e-15);
    EXPECT_NEAR(s.soil_seep_up_mass[1], 3.0 * v / 1000.0, 1e-15);
}

// Drainage of 100 cm through layers holding 1.5, 1.5 and 4 cm of water: each
// layer gives at most the dissolved mass it holds, so the masses move one
// layer down and the bottom layer's leaves; nothing goes negative. An
// exchange of 8 g out of a top layer holding 5 g leaves it empty and books
// the 3 g it lacked.
TEST(SoilColumnStep, LayersGiveAtMostWhatTheyHoldAndClipsAreBooked) {
    {
        soil_column_run run(three_layers);
        run_state& s = run.s;
        for (int k = 1; k <= 3; ++k) run.mass(1, 1, k) = k;
        s.soil_drainage_total[1] = s.layer1_drainage_total[1] = 100.0;
        run.step(3600.0);
        EXPECT_EQ(run.mass(1, 1, 1), 0.0);
        EXPECT_DOUBLE_EQ(run.mass(1, 1, 2), 1.0);
        EXPECT_DOUBLE_EQ(run.mass(1, 1, 3), 2.0);
        EXPECT_DOUBLE_EQ(s.soil_seep_down_mass[1], 0.003);
        EXPECT_EQ(s.soil_neg_mass[1], 0.0);
    }
    {
        soil_column_run run({soil_kind::plain, 10, 10, 10, 1, 1});
        run_state& s = run.s;
        run.mass(1, 1, 1) = 5.0;
        s.soil_exchange_mass.rows[1][1] = 8.0;
        run.step(3600.0);
        EXPECT_EQ(run.mass(1, 1, 1), 0.0);
        EXPECT_EQ(s.soil_conc.planes[1][1][1], 0.0);
        EXPECT_DOUBLE_EQ(s.soil_neg_mass[1], 0.003);
        EXPECT_DOUBLE_EQ(s.event_soil_neg_mass[1], 0.003);
        EXPECT_DOUBLE_EQ(s.event_soil_to_surface_mass[1], 0.008);
    }
}

// Multi-layer Green-Ampt with a 5 cm mixing layer: soil type 1 (20 cm over
// 30 cm) gives 3 layers, soil type 2 (4 cm over 30 cm) 2. The moisture table
// holds 3 layers although the last cell has 2, and the concentrations take
// the first soil layer's porosity (0.45) for the layers inside it and the
// second's (0.35) below: C = M / ((1 - p) x thickness x 2650 kg/m3 x 100 m2)
// x 1000 mg/kg.
TEST(SoilColumnStep, LayeredSoilTablesFollowTheLayersOfEachCell) {
    soil_column_run run({soil_kind::layered, 5, 20, 50, 2, 1});
    run_state& s = run.s;
    s.soiltype[2] = 2;
    s.top_layer_water[2] = 0.3 * 4.0;
    for (int i = 1; i <= 2; ++i)
        for (int k = 1; k <= 3; ++k) run.mass(1, i, k) = 10.0;
    run.step(3600.0);
    ASSERT_EQ(error_state.code, 0);
    ASSERT_EQ(s.soil_column.layer_count, 3);
    ASSERT_EQ(s.soil_column.cell_count, 2);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_GT(s.THETA[1][k], 0.0);
        EXPECT_EQ(s.soil_column.moisture.rows[1][k], s.THETA[1][k]);
    }
    auto conc = [](double porosity, double thickness) { return 10.0 / ((1 - porosity) * thickness * 2650.0 * area) * 1000.0; };
    EXPECT_DOUBLE_EQ(s.soil_conc.planes[1][1][1], conc(0.45, 0.05));
    EXPECT_DOUBLE_EQ(s.soil_conc.planes[1][1][2], conc(0.45, 0.15));
    EXPECT_DOUBLE_EQ(s.soil_conc.planes[1][1][3], conc(0.35, 0.30));
    EXPECT_DOUBLE_EQ(s.soil_conc.planes[1][2][1], conc(0.45, 0.04));
    EXPECT_DOUBLE_EQ(s.soil_conc.planes[1][2][2], conc(0.35, 0.30));
    EXPECT_EQ(s.soil_mass.planes[1][2][3], 10.0);  // no third layer there: left alone
}

}  // namespace
