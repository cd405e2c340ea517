// The aquifer record's set-up from the run: its grid, its settings, and the home of each quantity that the aquifer and
// the run both name (the run's array where the run keeps one, else the aquifer's own).
#include "input/groundwater_coupling.hpp"

#include "core/state/aquifer_arrays.hpp"
#include "core/state/run_state.hpp"
#include "groundwater/aquifer.hpp"

namespace zavro {

bool set_up_aquifer(run_state& s) {
    groundwater_aquifer& a = s.aquifer;
    allocate_groundwater_aquifer(a, s.mask, s.grid_rows, s.grid_cols, s.num_cells, s.gridsize);
    release_run_kept_fields(a, run_aquifer_arrays(s));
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

}  // namespace zavro
