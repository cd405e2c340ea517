// The overland lake step: once per pass, the lakes that gained or lost water
// take their new level, volume and cells.
#include "core/state/run_state.hpp"
#include "overland/overland_lake_extent.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

void overland_lake_step(run_state& s) {
    if (!s.overland_lake_map_given || !s.overland_lake_changed) return;
    if (s.num_overland_lakes > 0 && !s.overland_lakes.empty() && !s.oland_lake_new.empty()) {
        overland_lake_cells c;
        c.num_cells = s.num_cells;
        c.gridsize = s.gridsize;
        c.elevation = s.elevation.data();
        c.overland_depth = s.overland_depth.data();
        c.abovecon = s.abovecon.data();
        c.rightcon = s.rightcon.data();
        c.belowcon = s.belowcon.data();
        c.leftcon = s.leftcon.data();
        c.num_overland_lakes = s.num_overland_lakes;
        c.oland_lake_mask = s.oland_lake_mask.data();
        c.oland_lake_new = s.oland_lake_new.data();
        c.overland_lakes = s.overland_lakes.data();
        c.dike_map_given = s.dike_map_given;
        c.dike_mask = s.dike_map_given && !s.dike_mask.empty() ? s.dike_mask.data() : nullptr;
        // A stop has printed its message and stored its code; the driver
        // ends the run after this step.
        olake_extent(c, s.olake_work, s.volume_of_flow_into_overland_lakes, s.volume_of_flow_from_overland_lakes);
        for (int u = 1; u <= s.num_overland_lakes; ++u) s.overland_lakes[u].pending_volume_change = 0;
    }
    s.overland_lake_changed = 0;
}

}  // namespace zavro
