// The soil evapotranspiration step: its schedule, the evaporated volume it
// books, and the surface moisture it leaves on saturated and unsaturated cells.
#include <gtest/gtest.h>

#include <memory>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "simulation/process_steps.hpp"

namespace {

using namespace zavro;

TEST(SoilEtStepTest, RunsWhenDueBooksEvaporationAndRefreshesSurfaceMoisture) {
    error_state = error_record{};
    std::unique_ptr<run_state> owner = init_run_state();
    run_state& s = *owner;
    const int n = 2;
    s.num_cells = n;
    s.gridsize = 10.0;
    s.long_term = 1;
    s.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
    s.soil_moist_depth = 100.0;
    s.top_layer_depth = 20.0;
    for (vec1* v : {&s.unsat_depth, &s.top_layer_water, &s.second_layer_water, &s.soil_water_cell, &s.infil_since_et,
                    &s.downward_flux_cm, &s.gw_recharge_cm, &s.soil_drainage_total, &s.layer1_drainage_total,
                    &s.direct_evap_cm, &s.pet_rate, &s.aet_rate, &s.overland_depth, &s.rain_rate, &s.porosity,
                    &s.residual_sat, &s.field_capacity, &s.wilting_point, &s.conductivity, &s.pore_index,
                    &s.surface_moisture})
        alloc_double_vector(*v, n, "test");
    alloc_int_vector(s.yes_exfil, n, "test");
    for (int j = 1; j <= n; ++j) {
        s.porosity[j] = 0.45;
        s.residual_sat[j] = 0.05;
        s.field_capacity[j] = 0.25;
        s.wilting_point[j] = 0.10;
        s.pore_index[j] = 0.5;
        s.pet_rate[j] = s.aet_rate[j] = 1e-5;  // cm/s
    }
    s.unsat_depth[1] = 100.0;
    s.top_layer_water[1] = 0.25 * 20.0;  // at field capacity: the top layer gives its weighted share
    s.second_layer_water[1] = 0.10 * 80.0;
    s.unsat_depth[2] = 0.0;  // groundwater at the surface

    s.time_tolerance = default_time_tolerance;
    s.current_time = 2451545.0;
    s.soil_et.set_interval(3600.0);
    s.soil_et.last = s.current_time - 1.0 / 24.0;
    s.soil_et.next = s.current_time + 1.0 / 24.0;  // not due
    soil_evapotranspiration_step(s);
    EXPECT_EQ(s.total_amount_of_evaporation, 0.0);

    s.soil_et.next = s.current_time;
    soil_evapotranspiration_step(s);
    // Cell 1: 0.036 cm x 0.2 from the top layer; cell 2: 0.036 cm from groundwater.
    const double evaporated_m = (0.036 * 0.2 + 0.036) / 100.0;
    EXPECT_NEAR(s.total_amount_of_evaporation, evaporated_m * 100.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.soil_et.last, s.current_time);
    EXPECT_DOUBLE_EQ(s.soil_et.next, s.current_time + 1.0 / 24.0);
    EXPECT_NEAR(s.surface_moisture[1], s.top_layer_water[1] / 20.0, 1e-15);
    EXPECT_LT(s.surface_moisture[1], 0.25);
    EXPECT_DOUBLE_EQ(s.surface_moisture[2], 0.45);
    EXPECT_EQ(s.yes_exfil[2], 1);
}

}  // namespace
