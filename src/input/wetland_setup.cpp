// Set-up of the wetlands: the wetland record of every cell and the records'
// properties (pool depth, layer depth and conductivity, blend depth, linear
// coefficient, surface roughness, ground lowering) from the WETLAND_PROPERTIES
// table and its index map. The overland routing reads them through
// `wetland_mask`; the event start fills the pools.
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/parameter_tables.hpp"
#include "input/setup_messages.hpp"
#include "input/setup_steps.hpp"

namespace zavro {

void init_wetlands(run_state& s) {
    if (!s.wetlands_given) return;
    alloc_int_vector(s.wetland_mask, s.num_cells, "wetland_mask");
    s.wetland_count = 0;
    s.wetlands.clear();
    index_map_grid grid = run_index_map_grid(s);
    if (!read_wetland_table(s.use_plox_maps, s.mapping_table_path, s.wetland_count, s.wetlands, s.wetland_mask,
                            grid) ||
        error_state.fatal == 1) {
        // The routing takes an empty mask for a run without wetlands.
        s.wetlands.clear();
        return;
    }
    setup_progress(s, "Simulating wetlands\n", console_rule::unless_super_quiet);
}

}  // namespace zavro
