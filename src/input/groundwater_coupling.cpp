// The aquifer record of the solver and the run's own per-cell groundwater fields hold the same quantities under the
// solver's names.
#include "input/groundwater_coupling.hpp"

#include <utility>

#include "core/state/run_state.hpp"
#include "groundwater/aquifer.hpp"

namespace zavro {

namespace {

// Calls `f(run array, aquifer slot)` for every field that both records name.
// The run's names and the solver's differ for: gw_cell_dx/gw_cell_dy
// (gw_delx/gw_dely), gw_hycond_copy (gw_hycond_y, the column-direction
// conductivity), gw_storage_coef (gw_storage), well_rate (gw_well_flux),
// gw_leakage_cell (gw_leakage), downward_flux_cm (gw_recharge: the water
// the soil passed down since the last solve; gw_recharge_cm is the run's
// cumulative recharge of the maps and is not lent, or the solve would apply
// every earlier step's recharge again),
// exfil_depth_cell (gw_exfiltration), cell_river_exchange (gw_river_volume)
// and sat_unsat_cell (gw_column_exchange); the tile volumes are the drain
// network's (superlink_network.vol_tile_grid).
template <typename F>
void for_each_shared_field(run_state& s, F&& f) {
    groundwater_aquifer& a = s.aquifer;
    f(s.elevation, a.elevation);
    f(s.elevgw, a.elevgw);
    f(s.bottom_elev, a.bottom_elev);
    f(s.gw_cell_dx, a.gw_delx);
    f(s.gw_cell_dy, a.gw_dely);
    f(s.gw_hycond, a.gw_hycond);
    f(s.gw_hycond_copy, a.gw_hycond_y);
    f(s.gw_storage_coef, a.gw_storage);
    f(s.gwbound, a.gwbound);
    f(s.gw_static_flux, a.gw_static_flux);
    f(s.well_rate, a.gw_well_flux);
    f(s.gw_leakage_cell, a.gw_leakage);
    f(s.gw_flux, a.gw_flux);
    f(s.downward_flux_cm, a.gw_recharge);
    f(s.exfil_depth_cell, a.gw_exfiltration);
    f(s.cell_river_exchange, a.gw_river_volume);
    f(s.sat_unsat_cell, a.gw_column_exchange);
    f(s.lake_source, a.lake_source);
    f(s.superlink_network.vol_tile_grid, a.vol_tile_grid);
}

}  // namespace

bool set_up_aquifer(run_state& s) {
    groundwater_aquifer& a = s.aquifer;
    allocate_groundwater_aquifer(a, s.mask, s.grid_rows, s.grid_cols, s.num_cells, s.gridsize);
    const int n = s.num_cells;
    for_each_shared_field(s, [n](auto& run, auto& slot) {
        if (!run.empty() && run.size() >= n) slot.release();
    });
    a.gw_leakage_rate = s.gw_leakage_rate;
    a.gw_relax_coeff = s.gw_relax_coeff;
    a.gw_lsor_con = s.gw_lsor_con;
    a.gw_lsor_dir = s.gw_lsor_dir;
    a.gw_sweep_direction = s.gw_sweep_order;
    a.well_table_given = s.use_wells ? 1 : 0;
    // The tile and lake sources enter only where their processes run with
    // the aquifer; they do not yet. The stream beds do under explicit routing.
    a.storm_sewer_given = a.leaky_pipes = a.chan_lakes_on = a.lake_losses = 0;
    a.chan_explic = s.chan_explic && s.stream_loss && !s.cell_river_exchange.empty() ? 1 : 0;
    return check_groundwater_settings(a);
}

aquifer_loan::aquifer_loan(run_state& s) : s_(s) {
    unsigned field = 0;
    for_each_shared_field(s_, [this, &field](auto& run, auto& slot) {
        // A field the run does not keep stays the aquifer's own.
        if (!run.empty() && slot.empty()) {
            std::swap(run, slot);
            lent_ |= 1u << field;
        }
        ++field;
    });
}

aquifer_loan::~aquifer_loan() {
    unsigned field = 0;
    for_each_shared_field(s_, [this, &field](auto& run, auto& slot) {
        if (lent_ & (1u << field)) std::swap(run, slot);
        ++field;
    });
}

}  // namespace zavro
