// The groundwater step of the main loop: on its own schedule, one implicit
// solve of the aquifer over the groundwater interval, and the run totals
// that the aquifer's balance and the run's overall balance take.
//
// The aquifer is coupled here to wells, static fluxes, bottom leakage and
// its fixed-head cells; the other couplings stop the run at set-up.
#include <algorithm>
#include <cmath>

#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "groundwater/groundwater_coupling.hpp"
#include "groundwater/groundwater_solver.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

void groundwater_step(run_state& s) {
    if (s.gw_simulation != 1) return;
    const double t = s.current_time;
    if (!(std::fabs(s.groundwater.next - t) < s.time_tolerance)) return;
    // The scheduled interval, not the time since the last run.
    const double dt = (s.groundwater.next - s.groundwater.last) * 86400.0;
    const double area = s.gridsize * s.gridsize;
    const int n = s.num_cells;

    s.exfil_present = 0;
    s.column_water_sum = 0;
    for (int k = 1; k <= n; ++k) s.old_elevgw[k] = s.elevgw[k];

    groundwater_aquifer& aq = s.aquifer;
    aq.current_time = t;
    aq.gw_sweep_direction = s.gw_sweep_order;
    double net_input = 0;
    {
        aquifer_loan loan(s);
        net_input = solve_groundwater(aq, dt);
    }
    if (error_state.fatal == 1) return;
    s.total_inputs_to_groundwater += net_input;

    // The rates the solver applied over the interval (m/s over the cell),
    // booked in m3; the fixed-head cells apply none.
    double aquifer_sum = 0, leakage = 0, pumped = 0;
    for (int k = 1; k <= n; ++k) {
        aquifer_sum += (s.elevgw[k] - s.bottom_elev[k]) * s.gw_porosity[k] * 100.0;
        leakage += dt * s.gw_leakage_cell[k] * area;
        if (s.gwbound[k] != 2 && s.gwbound[k] != 5) pumped += dt * s.well_rate[k] * area;
        s.gw_flux[k] = 0;
    }
    s.aquifer_water_sum = aquifer_sum;
    // Wells and leakage are the only sources here, so the solver's net input
    // is -(pumped + leakage) unless a head fell to 0.001 m above the bottom:
    // the water that holds it there was never taken. Book only what was,
    // from the wells first, so the run's balance sees the aquifer's.
    double not_taken = net_input + pumped + leakage;
    if (not_taken > 0) {
        const double from_wells = std::min(not_taken, std::max(pumped, 0.0));
        pumped -= from_wells;
        leakage -= std::min(not_taken - from_wells, leakage);
    }
    s.leakage_to_deep_aquifer += leakage;
    s.pumping += pumped;
    // What the fixed-head cells gave their solved neighbours (negative: took).
    s.flux_across_head_boundaries += aq.boundary_inflow_volume;
    s.subsurface_water_sum = s.column_water_sum + s.aquifer_water_sum;

    s.groundwater.last = t;
    s.groundwater.next = t + s.groundwater.interval_days;
}

}  // namespace zavro
