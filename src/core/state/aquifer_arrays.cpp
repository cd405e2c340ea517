// The run's own arrays of the quantities the aquifer also names.
#include "core/state/aquifer_arrays.hpp"

#include "core/state/run_state.hpp"

namespace zavro {

aquifer_run_arrays run_aquifer_arrays(run_state& s) {
    aquifer_run_arrays r{};
    r.elevation = &s.elevation;
    r.elevgw = &s.elevgw;
    r.bottom_elev = &s.bottom_elev;
    r.gw_delx = &s.gw_cell_dx;
    r.gw_dely = &s.gw_cell_dy;
    r.gw_hycond = &s.gw_hycond;
    r.gw_hycond_y = &s.gw_hycond_copy;
    r.gw_storage = &s.gw_storage_coef;
    r.gwbound = &s.gwbound;
    r.gw_static_flux = &s.gw_static_flux;
    r.gw_well_flux = &s.well_rate;
    r.gw_leakage = &s.gw_leakage_cell;
    r.gw_flux = &s.gw_flux;
    r.gw_recharge = &s.downward_flux_cm;
    r.gw_exfiltration = &s.exfil_depth_cell;
    r.gw_river_volume = &s.cell_river_exchange;
    r.gw_column_exchange = &s.sat_unsat_cell;
    r.lake_source = &s.lake_source;
    r.vol_tile_grid = &s.superlink_network.vol_tile_grid;
    return r;
}

}  // namespace zavro
