// Wells: single aquifer cells pumped (or recharged) at a constant rate or at a rate from a time series.
#include "groundwater/wells.hpp"

#include "core/base/error_state.hpp"
#include "groundwater/aquifer.hpp"
#include "core/base/time_series.hpp"

namespace zavro {

void add_well_cell(groundwater_aquifer& aq, const std::vector<well_table_entry>& table, int id, int cell, int row,
                   int col) {
    for (const well_table_entry& entry : table) {
        if (entry.id != id) continue;
        well_node well;
        well.id = cell;
        well.from_series = entry.rate_type;
        well.rate = entry.constant_rate;
        well.series_id = entry.series_id;
        // The list is applied in full each time, so its order does not matter;
        // appending keeps the scan order.
        aq.well_list.push_back(well);
        return;
    }
    raise_error(191, {}, {}, row, col);
}

void build_well_list(groundwater_aquifer& aq, std::vector<well_table_entry>& table, const imatrix1& well_index_map,
                     const imatrix1& mask, int rows, int cols) {
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            const int id = well_index_map[i - 1][j - 1];
            if (id != 0) add_well_cell(aq, table, id, mask[i][j], i, j);
        }
    table.clear();
}

void apply_well_rates(groundwater_aquifer& aq) {
    const double cell_area = aq.gridsize * aq.gridsize;
    for (const well_node& well : aq.well_list) {
        const double rate =
            well.from_series ? time_series_value_by_index(well.series_id, aq.current_time) : well.rate;
        aq.gw_well_flux[well.id] = rate / cell_area;
    }
}

void free_well_list(std::vector<well_node>& list) { list.clear(); }

}  // namespace zavro
