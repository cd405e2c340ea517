// Set-up of the overland boundary conditions: the boundary type and values of
// every cell from the OVERLAND_BOUNDARY table, and the rating curves of the
// cells that exchange water with receiving neighbours.
#include <cmath>
#include <climits>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/mapping_table.hpp"
#include "input/parameter_tables.hpp"
#include "input/setup_messages.hpp"
#include "input/setup_steps.hpp"
#include "input/xy_boundary_input.hpp"
#include "overland/overland_boundaries.hpp"

namespace zavro {

namespace {

// Code stored, unreported, when "ov_boundary" is on and the table is missing.
constexpr int code_missing_overland_boundary_table = 84;

bool stopped() { return error_state.fatal == 1; }

// A boundary code becomes the cell's type by truncation, so it must be a
// number within the range of an int.
bool valid_boundary_code(double code) {
    return std::isfinite(code) && code > static_cast<double>(INT_MIN) - 1.0 &&
           code < static_cast<double>(INT_MAX) + 1.0;
}

}  // namespace

void init_overland_boundaries(run_state& s) {
    if (!s.ov_boundary) return;
    const int n = s.num_cells;
    {
        // Made together, so that every thread maps their pages in one pass.
        detail::block_batch batch;
        // The first table value (the code, then the value in force) and the second.
        alloc_double_vector(s.boundary_value, n, "ov_boundary_code");
        alloc_double_vector(s.boundary_input, n, "ov_boundary_value");
        alloc_int_vector(s.boundary_type, n, "boundary_type");
    }
    s.ov_boundary_records.clear();
    s.boundary_values_taken = 0;
    s.boundary_heads_filled = 0;
    s.boundary_cells.clear();
    s.boundary_series_cells.clear();
    s.boundary_cells_listed = 0;

    const bool table_given = s.mapping_table_given && s.maptable_present[maptable_check::overland_boundary] != 0;
    if (!table_given && !s.xybdyinput_ovdep) {
        store_error(code_missing_overland_boundary_table);  // reported by the single-run driver after the set-up
        return;
    }

    if (table_given && n > 0) {
        index_map_grid grid = run_index_map_grid(s);
        if (!read_mapping_table(s.use_plox_maps, s.mapping_table_path, maptable_kind::overland_boundary,
                                {&s.boundary_value, &s.boundary_input}, grid) ||
            stopped())
            return;

        int rated_cells = 0;
        for (int i = 1; i <= n; ++i) {
            const double code = s.boundary_value[i];
            if (!valid_boundary_code(code)) {
                int row = 0, col = 0;
                mask_cell_position(s.mask, s.grid_rows, s.grid_cols, i, row, col);
                stop_with_message(format_text("Error: the OVERLAND_BOUNDARY table gives cell %d (row %d, column %d) "
                                              "the boundary type %g, which is not a number of the int range.\n",
                                              i, row, col, code));
                return;
            }
            s.boundary_type[i] = static_cast<int>(code);  // truncated towards zero: 2.9 gives type 2
            if (s.boundary_type[i] >= overland_boundary_type::rating_exchange &&
                s.boundary_type[i] != overland_boundary_type::rating_receiver)
                ++rated_cells;
        }
        if (rated_cells > 0) {
            s.face_dir = {};
            s.face_head = {};
            if (!read_rating_curve_table(s.mapping_table_path, s.ov_boundary_records, s.boundary_type,
                                         s.boundary_input, n))
                return;
        }
    }
    // The boundary step visits only the cells with a condition.
    list_overland_boundary_cells(s);

    // The cells of the parent model's overland points hold its depths.
    const xy_input* xy = xy_boundary_input(s);
    if (s.xybdyinput_ovdep && xy != nullptr) {
        if (!check_xy_overland_cells(*xy, n)) return;
        for (int i = 1; i <= xy->ov_count; ++i)
            s.boundary_type[xy->ovpts.data[i].cell] = overland_boundary_type::nested_model_head;
    }
}

}  // namespace zavro
