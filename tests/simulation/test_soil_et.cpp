// Evapotranspiration and drainage of the soil-moisture zone: drainage against
// the Brooks-Corey unit-gradient closed form, the demand met by surface, soil
// and groundwater as far as each holds water, and the balance of the store.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "simulation/soil_et.hpp"

namespace {

using namespace zavro;

enum class routine { maps, soil_type };

double run_routine(routine r, run_state& s, double dt) {
    return r == routine::maps ? soil_et_extraction(s, dt) : soil_et_extraction_multilayer(s, dt);
}

// n cells of one soil in both descriptions: the cell maps and soil type 1 of
// the layer table (top layer `top` cm, second layer 100 - `top` cm). Zone
// depth 100 cm, nominal depth 100 cm, no demand, no water anywhere.
struct soil_law {
    double porosity = 0.45, residual = 0.05, field_capacity = 0.25, wilting_point = 0.10;
    double ks_m_per_s = 1e-6, lambda = 0.5;
};

struct zone_state {
    std::unique_ptr<run_state> owner = init_run_state();
    run_state& s = *owner;

    zone_state(int n, double top = 30.0, soil_law l = soil_law{}) {
        error_state = error_record{};
        s.num_cells = n;
        s.gridsize = 10.0;
        s.long_term = 1;
        s.soil_moist_depth = 100.0;
        s.top_layer_depth = top;
        for (vec1* v : {&s.unsat_depth, &s.top_layer_water, &s.second_layer_water, &s.soil_water_cell,
                        &s.infil_since_et, &s.downward_flux_cm, &s.gw_recharge_cm, &s.soil_drainage_total,
                        &s.layer1_drainage_total, &s.direct_evap_cm, &s.pet_rate, &s.aet_rate, &s.overland_depth,
                        &s.rain_rate, &s.porosity, &s.residual_sat, &s.field_capacity, &s.wilting_point,
                        &s.conductivity, &s.pore_index})
            alloc_double_vector(*v, n, "test");
        alloc_int_vector(s.yes_exfil, n, "test");
        alloc_int_vector(s.soiltype, n, "test");
        for (int j = 1; j <= n; ++j) {
            s.unsat_depth[j] = 100.0;
            s.porosity[j] = l.porosity;
            s.residual_sat[j] = l.residual;
            s.field_capacity[j] = l.field_capacity;
            s.wilting_point[j] = l.wilting_point;
            s.conductivity[j] = l.ks_m_per_s;
            s.pore_index[j] = l.lambda;
            s.soiltype[j] = 1;
        }
        soil_layer_record& r = s.soil_layer_block[1];
        for (int k = 0; k < 3; ++k) {
            r.THETAS[k] = l.porosity;
            r.THETAR[k] = l.residual;
            r.THETAFC[k] = l.field_capacity;
            r.THETAWP[k] = l.wilting_point;
            r.KS[k] = l.ks_m_per_s * 100.0 * 3600.0;  // cm/h
            r.LAM[k] = l.lambda;
        }
        r.thickness[0] = top;
        r.thickness[1] = 100.0 - top;
        r.thickness[2] = 100.0;
    }

    // Layer contents from moistures (m3/m3).
    void set_moisture(int j, double top_theta, double second_theta) {
        const double d = s.unsat_depth[j], top = s.top_layer_depth;
        s.top_layer_water[j] = top_theta * std::min(d, top);
        s.second_layer_water[j] = d > top ? second_theta * (d - top) : 0.0;
        s.soil_water_cell[j] = s.top_layer_water[j] + s.second_layer_water[j];
    }
};

// A single layer draining under a unit gradient loses Ks Se^n per unit time
// with n = 2/lambda + 3, so d Se/dt = -k Se^n with k = Ks / (d (phi - theta_r)),
// whose solution is Se(t) = (Se0^(1-n) + (n - 1) k t)^(1/(1-n)). Ten days of
// ten-minute steps follow it; the exponent 3/lambda + 2 would end at 0.607.
TEST(SoilEtTest, SingleLayerDrainageFollowsBrooksCoreyClosedForm) {
    for (routine r : {routine::maps, routine::soil_type}) {
        SCOPED_TRACE(r == routine::maps ? "cell maps" : "soil type");
        soil_law l;
        l.field_capacity = l.residual;  // drainage goes on down to the residual content
        zone_state z(1, 50.0, l);
        run_state& s = z.s;
        s.unsat_depth[1] = 50.0;  // one layer
        s.soil_moist_depth = 50.0;
        s.long_term = 0;          // drainage only
        z.set_moisture(1, 0.40, 0.0);

        const double dt = 600.0, days = 10.0;
        const int steps = static_cast<int>(days * 86400.0 / dt);
        for (int i = 0; i < steps; ++i) EXPECT_EQ(run_routine(r, s, dt), 0.0);

        const double n = 2.0 / l.lambda + 3.0;
        const double k = l.ks_m_per_s * 100.0 / (50.0 * (l.porosity - l.residual));
        const double se0 = (0.40 - l.residual) / (l.porosity - l.residual);
        const double se = std::pow(std::pow(se0, 1.0 - n) + (n - 1.0) * k * days * 86400.0, 1.0 / (1.0 - n));
        const double theta = s.top_layer_water[1] / 50.0;
        EXPECT_NEAR((theta - l.residual) / (l.porosity - l.residual), se, 2e-3 * se);
        // What left the layer is the drainage, and it waits for the groundwater.
        EXPECT_NEAR(s.soil_drainage_total[1], (0.40 - theta) * 50.0, 1e-12);
        EXPECT_DOUBLE_EQ(s.downward_flux_cm[1], s.soil_drainage_total[1]);
        EXPECT_DOUBLE_EQ(s.soil_water_cell[1], s.top_layer_water[1]);
    }
}

// One hour (3600 s) of a demand of 1e-4 cm/s (0.36 cm potential and actual)
// on one cell; each case sets what may supply it.
struct demand_case {
    std::string name;
    double surface_cm = 0;      // surface water
    double depth = 100.0;       // zone depth, cm
    double top_theta = 0.20;    // between wilting point 0.10 and field capacity 0.25
    double second_theta = 0.10;
    double rain = 0;            // mm/h
    int exfil = 0;
    bool deardorff = false;
    double infiltrated_m = 0;
    // expected
    double et_cm = 0;           // returned, cm
    double surface_after_cm = 0;
    double from_soil_cm = 0;    // taken out of the layers
    double from_gw_cm = 0;
};

TEST(SoilEtTest, DemandIsMetAsFarAsEachStoreHoldsWater) {
    const double a = 0.36;  // cm over the hour
    const double top = 30.0;
    // Top layer at 0.20: factor (0.20 - 0.10) / (0.25 - 0.10) = 2/3, weighted 30/100.
    const double f1 = 2.0 / 3.0 * 0.3;
    const std::vector<demand_case> cases = {
        {.name = "surface deeper than the demand supplies all of it", .surface_cm = 1.0,
         .et_cm = a, .surface_after_cm = 1.0 - a},
        {.name = "shallow surface empties, the soil meets the rest of the hour", .surface_cm = 0.09,
         .et_cm = 0.09 + a * 0.75 * f1, .from_soil_cm = a * 0.75 * f1},
        // Second layer at 0.175: factor 1/2, weighted 70/100.
        {.name = "two layers share by availability and thickness", .second_theta = 0.175,
         .et_cm = a * (f1 + 0.35), .from_soil_cm = a * (f1 + 0.35)},
        {.name = "raining cell takes nothing but receives its infiltration", .rain = 5.0, .infiltrated_m = 0.002,
         .from_soil_cm = -0.2},
        {.name = "shallow water table meets what the soil cannot", .depth = 20.0, .top_theta = 0.10,
         .et_cm = a, .from_gw_cm = a},
        {.name = "exfiltrating cell takes the whole demand from groundwater", .exfil = 1, .et_cm = a,
         .from_gw_cm = a},
        {.name = "layer is not drawn below its residual content", .depth = 20.0, .top_theta = 0.0525,
         .deardorff = true, .et_cm = a, .from_soil_cm = 0.05, .from_gw_cm = a - 0.05},
    };
    for (const demand_case& c : cases) {
        SCOPED_TRACE(c.name);
        zone_state z(1, top);
        run_state& s = z.s;
        s.pet_rate[1] = s.aet_rate[1] = 1e-4;
        s.unsat_depth[1] = c.depth;
        z.set_moisture(1, c.top_theta, c.second_theta);
        s.overland_depth[1] = c.surface_cm / 100.0;
        s.rain_rate[1] = c.rain;
        s.yes_exfil[1] = c.exfil;
        s.et_calc_deardorff = c.deardorff ? 1 : 0;
        s.infil_since_et[1] = c.infiltrated_m;
        const double before = s.soil_water_cell[1];

        const double et = soil_et_extraction(s, 3600.0);
        EXPECT_NEAR(et * 100.0, c.et_cm, 1e-12);
        EXPECT_NEAR(s.overland_depth[1] * 100.0, c.surface_after_cm, 1e-12);
        EXPECT_NEAR(before - s.soil_water_cell[1], c.from_soil_cm, 1e-12);  // below field capacity: no drainage
        EXPECT_NEAR(s.gw_et_total * 100.0, c.from_gw_cm, 1e-12);
        EXPECT_NEAR(s.downward_flux_cm[1], -c.from_gw_cm, 1e-12);
        if (c.exfil) {
            EXPECT_DOUBLE_EQ(s.top_layer_water[1], c.top_theta * top);
        }
    }
}

// Where groundwater reaches the surface the cell exfiltrates: its demand and
// its infiltration both go to the groundwater, and it is marked.
TEST(SoilEtTest, SaturatedZoneExfiltratesAndPassesInfiltrationOn) {
    zone_state z(1);
    run_state& s = z.s;
    s.unsat_depth[1] = 0;
    s.pet_rate[1] = s.aet_rate[1] = 1e-4;
    s.infil_since_et[1] = 0.003;
    const double et = soil_et_extraction(s, 3600.0);
    EXPECT_NEAR(et, 0.0036, 1e-15);
    EXPECT_EQ(s.yes_exfil[1], 1);
    EXPECT_NEAR(s.downward_flux_cm[1], 0.3 - 0.36, 1e-12);
    EXPECT_EQ(s.infil_since_et[1], 0.0);
    EXPECT_NEAR(s.infiltration_applied_total, 0.003, 1e-15);
}

// Many cells and steps with infiltration between them: every centimetre that
// enters a store leaves it as evapotranspiration or drainage or stays in it.
TEST(SoilEtTest, StoreBalanceClosesOverManySteps) {
    for (routine r : {routine::maps, routine::soil_type}) {
        SCOPED_TRACE(r == routine::maps ? "cell maps" : "soil type");
        const int n = 64;
        zone_state z(n, 30.0);
        run_state& s = z.s;
        for (int j = 1; j <= n; ++j) {
            s.unsat_depth[j] = j % 7 == 0 ? 0.0 : 10.0 + 1.5 * j;  // one and two layers, some saturated
            z.set_moisture(j, 0.12 + 0.005 * (j % 60), 0.15 + 0.004 * (j % 70));
            s.pet_rate[j] = 5e-5 * (1 + j % 3);
            s.aet_rate[j] = 0.8 * s.pet_rate[j];
            s.overland_depth[j] = j % 5 == 0 ? 0.001 : 0.0;
        }
        double soil0 = 0, surface0 = 0;
        for (int j = 1; j <= n; ++j) {
            soil0 += s.top_layer_water[j] + s.second_layer_water[j];
            surface0 += s.overland_depth[j] * 100.0;
        }
        double et = 0, infiltrated = 0;
        for (int step = 0; step < 200; ++step) {
            for (int j = 1; j <= n; ++j) {
                const double d = (step % 10 == 0) ? 0.004 * (1 + j % 4) : 0.0;  // m
                s.infil_since_et[j] += d;
                infiltrated += d * 100.0;
                s.rain_rate[j] = d > 0 ? 3.0 : 0.0;
            }
            et += run_routine(r, s, 3600.0) * 100.0;
        }
        double soil = 0, surface = 0, pending = 0, drained = 0, surface_et = 0;
        for (int j = 1; j <= n; ++j) {
            soil += s.top_layer_water[j] + s.second_layer_water[j];
            EXPECT_NEAR(s.soil_water_cell[j], s.top_layer_water[j] + s.second_layer_water[j], 1e-12);
            surface += s.overland_depth[j] * 100.0;
            pending += s.infil_since_et[j] * 100.0;
            drained += s.soil_drainage_total[j];
            surface_et += s.direct_evap_cm[j];
        }
        const double gw_et = s.gw_et_total * 100.0;
        const double soil_et = et - surface_et - gw_et;
        EXPECT_GT(soil_et, 0.0);
        EXPECT_GT(drained, 0.0);
        EXPECT_NEAR(soil - soil0, infiltrated - pending - soil_et - drained, 1e-9);
        EXPECT_NEAR(surface0 - surface, surface_et, 1e-12);
        EXPECT_NEAR(s.infiltration_applied_total * 100.0, infiltrated - pending, 1e-9);
        double downward = 0;
        for (int j = 1; j <= n; ++j) downward += s.downward_flux_cm[j];
        EXPECT_NEAR(downward, drained - gw_et, 1e-9);
    }
}

// A grid large enough for the step to use its threads, with stores, demands,
// surface water and infiltration that differ from cell to cell: the summed
// evapotranspiration, the totals and every cell's state have the same bits
// on 1, 3 and 8 threads.
TEST(SoilEtTest, SumsAreTheSameOnAnyThreadCount) {
    const int n = 6 * min_parallel_cells;
    struct outcome {
        double et = 0, applied = 0, from_gw = 0;
        std::vector<double> top, second, downward;
    };
    for (routine r : {routine::maps, routine::soil_type}) {
        SCOPED_TRACE(r == routine::maps ? "cell maps" : "soil type");
        auto run_on = [&](int threads) {
            zone_state z(n, 30.0);
            run_state& s = z.s;
            for (int j = 1; j <= n; ++j) {
                s.unsat_depth[j] = j % 97 == 0 ? 0.0 : 10.0 + 90.0 * (0.5 + 0.5 * std::sin(0.013 * j));
                z.set_moisture(j, 0.12 + 0.3 * (0.5 + 0.5 * std::sin(0.7 * j)), 0.15 + 0.25 * (0.5 + 0.5 * std::cos(0.3 * j)));
                s.pet_rate[j] = 3e-5 * (1.0 + std::sin(0.11 * j));
                s.aet_rate[j] = 0.8 * s.pet_rate[j];
                s.overland_depth[j] = j % 5 == 0 ? 0.0004 * (1 + j % 3) : 0.0;
                s.infil_since_et[j] = j % 3 == 0 ? 0.002 * (1.0 + std::cos(0.2 * j)) : 0.0;
            }
            const int saved = omp_get_max_threads();
            omp_set_num_threads(threads);
            outcome o;
            o.et = run_routine(r, s, 3600.0);
            omp_set_num_threads(saved);
            o.applied = s.infiltration_applied_total;
            o.from_gw = s.gw_et_total;
            o.top.assign(s.top_layer_water.data() + 1, s.top_layer_water.data() + n + 1);
            o.second.assign(s.second_layer_water.data() + 1, s.second_layer_water.data() + n + 1);
            o.downward.assign(s.downward_flux_cm.data() + 1, s.downward_flux_cm.data() + n + 1);
            return o;
        };
        const outcome one = run_on(1);
        EXPECT_GT(one.et, 0.0);
        EXPECT_GT(one.applied, 0.0);
        EXPECT_GT(one.from_gw, 0.0);
        for (const int threads : {3, 8}) {
            SCOPED_TRACE(threads);
            const outcome many = run_on(threads);
            EXPECT_EQ(many.et, one.et);
            EXPECT_EQ(many.applied, one.applied);
            EXPECT_EQ(many.from_gw, one.from_gw);
            EXPECT_EQ(many.top, one.top);
            EXPECT_EQ(many.second, one.second);
            EXPECT_EQ(many.downward, one.downward);
        }
    }
}

}  // namespace
