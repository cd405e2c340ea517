// The overland boundary step of a run: the parent model's depths, then every
// boundary cell's condition over the run's cells, lakes and totals.
#include "simulation/overland_boundary_step.hpp"

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/xy_boundary_input.hpp"
#include "overland/overland_boundaries.hpp"

namespace zavro {

void set_overland_boundary_values(run_state& s) { set_overland_boundary_values(s, s.current_time); }

void apply_overland_boundaries(run_state& s, double dt_seconds) {
    if (error_state.fatal != 0) return;
    if (s.boundary_type.empty()) return;
    if (!s.boundary_cells_listed) list_overland_boundary_cells(s);

    // The parent model's depths first; what they add or take is head-boundary water.
    double parent_gain = 0, parent_loss = 0;
    const xy_input* xy = xy_boundary_input(s);
    if (s.xybdyinput_ovdep && xy != nullptr && xy->ov_count > 0)
        apply_xy_ov_depths(*xy, s.overland_depth.data(), s.gridsize, parent_gain, parent_loss, s.current_time);

    overland_boundary_cells cells;
    cells.num_cells = s.num_cells;
    cells.gridsize = s.gridsize;
    cells.overland_depth = s.overland_depth.data();
    cells.elevation = s.elevation.data();
    cells.dist_rough = s.dist_rough.data();
    cells.roughness_exp = s.roughness_exp.data();
    cells.abovecon = s.abovecon.data();
    cells.rightcon = s.rightcon.data();
    cells.belowcon = s.belowcon.data();
    cells.leftcon = s.leftcon.data();
    cells.boundary_type = s.boundary_type.data();
    cells.boundary_value = s.boundary_value.data();
    cells.records = s.ov_boundary_records.data();
    cells.record_count = static_cast<int>(s.ov_boundary_records.size());
    cells.face_dir = s.face_dir.data();
    cells.face_head = s.face_head.data();
    cells.boundary_cells = s.boundary_cells.data();
    cells.boundary_cell_count = static_cast<int>(s.boundary_cells.size());
    cells.values_by_visit = 1;
    // The channel-network lake arrays come with the channel network; until
    // then no cell is a lake cell here.
    cells.chan_lakes_on = 0;

    overland_boundary_totals totals;
    apply_overland_boundaries(cells, dt_seconds, s.boundary_heads_filled == 0, totals);
    s.boundary_heads_filled = 1;

    s.volume_lost_to_specified_slope_boundary += totals.volume_lost_to_specified_slope_boundary;
    s.volume_gained_from_specified_head_boundary += totals.volume_gained_from_specified_head_boundary + parent_gain;
    s.volume_lost_to_specified_head_boundary += totals.volume_lost_to_specified_head_boundary + parent_loss;
    s.volume_gained_from_specified_discharge_boundary += totals.volume_gained_from_specified_discharge_boundary;
    s.volume_lost_from_specified_discharge_boundary += totals.volume_lost_from_specified_discharge_boundary;
    s.volume_of_specified_discharge_boundary_unmet += totals.volume_of_specified_discharge_boundary_unmet;
}

}  // namespace zavro
