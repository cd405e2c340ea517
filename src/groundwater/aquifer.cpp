// The saturated aquifer under the grid.
#include "groundwater/aquifer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "core/base/error_state.hpp"

namespace zavro {

namespace {

// Calls `f(run array, view, own array)` for every shared quantity.
template <typename F>
void for_each_shared_field(groundwater_aquifer& a, const aquifer_run_arrays& r, F&& f) {
    aquifer_arrays& o = a.own;
    f(r.elevation, a.elevation, o.elevation);
    f(r.elevgw, a.elevgw, o.elevgw);
    f(r.bottom_elev, a.bottom_elev, o.bottom_elev);
    f(r.gw_delx, a.gw_delx, o.gw_delx);
    f(r.gw_dely, a.gw_dely, o.gw_dely);
    f(r.gw_hycond, a.gw_hycond, o.gw_hycond);
    f(r.gw_hycond_y, a.gw_hycond_y, o.gw_hycond_y);
    f(r.gw_storage, a.gw_storage, o.gw_storage);
    f(r.gwbound, a.gwbound, o.gwbound);
    f(r.gw_static_flux, a.gw_static_flux, o.gw_static_flux);
    f(r.gw_well_flux, a.gw_well_flux, o.gw_well_flux);
    f(r.gw_leakage, a.gw_leakage, o.gw_leakage);
    f(r.gw_flux, a.gw_flux, o.gw_flux);
    f(r.gw_recharge, a.gw_recharge, o.gw_recharge);
    f(r.gw_exfiltration, a.gw_exfiltration, o.gw_exfiltration);
    f(r.gw_river_volume, a.gw_river_volume, o.gw_river_volume);
    f(r.gw_column_exchange, a.gw_column_exchange, o.gw_column_exchange);
    f(r.lake_source, a.lake_source, o.lake_source);
    f(r.vol_tile_grid, a.vol_tile_grid, o.vol_tile_grid);
}

}  // namespace

void release_run_kept_fields(groundwater_aquifer& aq, const aquifer_run_arrays& run) {
    const int n = aq.num_cells;
    for_each_shared_field(aq, run, [n](auto* kept, auto& view, auto& own) {
        if (kept != nullptr && !kept->empty() && kept->size() >= n) {
            own.release();
            view = {};
        }
    });
}

void point_aquifer_fields(groundwater_aquifer& aq, const aquifer_run_arrays& run) {
    for_each_shared_field(aq, run, [](auto* kept, auto& view, auto& own) {
        using view_type = std::remove_reference_t<decltype(view)>;
        view = kept != nullptr && !kept->empty() && own.empty() ? view_type(*kept) : view_type(own);
    });
}

void allocate_groundwater_aquifer(groundwater_aquifer& aq, const imatrix1& mask, int rows, int cols, int n,
                                  double gridsize) {
    aq.num_cells = n;
    aq.grid_rows = rows;
    aq.grid_cols = cols;
    aq.gridsize = gridsize;
    for (vec1* v : {&aq.gw_trans_x, &aq.gw_trans_y, &aq.gw_sat_thickness, &aq.gw_source, &aq.gw_coef_above,
                    &aq.gw_coef_below, &aq.gw_coef_left, &aq.gw_coef_right, &aq.gw_coef_diag, &aq.gw_rhs,
                    &aq.gw_substep_head, &aq.gw_previous_iterate, &aq.line_old, &aq.gw_column_retention,
                    &aq.gw_column_kept, &aq.gw_solve_storage})
        *v = vec1::zeroed(n);
    for (ivec1* v : {&aq.abovecon, &aq.belowcon, &aq.leftcon, &aq.rightcon}) *v = ivec1::zeroed(n);
    for_each_shared_field(aq, aquifer_run_arrays{}, [n](auto* /*run*/, auto& view, auto& own) {
        own = std::remove_reference_t<decltype(own)>::zeroed(n);
        view = std::remove_reference_t<decltype(view)>(own);
    });
    const int line_length = std::max(rows, cols);
    for (vec1* v : {&aq.line_upper, &aq.line_diag, &aq.line_lower, &aq.line_rhs}) *v = vec1::zeroed(line_length);

    for (int k = 1; k <= n; ++k) aq.gw_delx[k] = aq.gw_dely[k] = gridsize;
    aq.row_line_start.assign(static_cast<std::size_t>(rows) + 2, 0);
    aq.col_line_start.assign(static_cast<std::size_t>(cols) + 2, 0);
    aq.row_line_cells.clear();
    aq.col_line_cells.clear();
    for (int i = 1; i <= rows; ++i) {
        aq.row_line_start[i] = static_cast<int>(aq.row_line_cells.size());
        for (int j = 1; j <= cols; ++j) {
            const int c = mask[i][j];
            if (c == 0) continue;
            aq.row_line_cells.push_back(c);
            aq.abovecon[c] = mask[i - 1][j];
            aq.belowcon[c] = mask[i + 1][j];
            aq.leftcon[c] = mask[i][j - 1];
            aq.rightcon[c] = mask[i][j + 1];
        }
    }
    aq.row_line_start[rows + 1] = static_cast<int>(aq.row_line_cells.size());
    for (int j = 1; j <= cols; ++j) {
        aq.col_line_start[j] = static_cast<int>(aq.col_line_cells.size());
        for (int i = 1; i <= rows; ++i)
            if (mask[i][j] != 0) aq.col_line_cells.push_back(mask[i][j]);
    }
    aq.col_line_start[cols + 1] = static_cast<int>(aq.col_line_cells.size());
}

bool check_groundwater_settings(groundwater_aquifer& aq) {
    char value[40];
    if (aq.gw_relax_coeff == 0.0) aq.gw_relax_coeff = gw_default_relax_coeff;
    if (!(aq.gw_relax_coeff > 0.0 && aq.gw_relax_coeff < 2.0)) {
        std::snprintf(value, sizeof value, "%g", aq.gw_relax_coeff);
        raise_error(188, value);
        return false;
    }
    if (aq.gw_lsor_con == 0.0) aq.gw_lsor_con = gw_default_lsor_con;
    if (!(aq.gw_lsor_con > 0.0 && std::isfinite(aq.gw_lsor_con))) {
        std::snprintf(value, sizeof value, "%g", aq.gw_lsor_con);
        raise_error(189, value);
        return false;
    }
    return true;
}

double aquifer_water_volume(const groundwater_aquifer& aq) {
    double volume = 0;
    for (int k = 1; k <= aq.num_cells; ++k)
        if (!gw_fixed_head(aq.gwbound[k]))
            volume += aq.gw_storage[k] * aq.gw_delx[k] * aq.gw_dely[k] * (aq.elevgw[k] - aq.bottom_elev[k]);
    return volume;
}

double aquifer_balance_error(double start_volume, double net_in, double final_volume) {
    const double base = start_volume + std::max(net_in, 0.0);
    if (!(base > 0)) return 0.0;
    const double percent = (start_volume + net_in - final_volume) * 100.0 / base;
    return std::isfinite(percent) && std::fabs(percent) >= 5e-7 ? percent : 0.0;
}

}  // namespace zavro
