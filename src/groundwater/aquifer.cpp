// The saturated aquifer under the grid.
#include "groundwater/aquifer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/error_state.hpp"

namespace zavro {

void allocate_groundwater_aquifer(groundwater_aquifer& aq, const imatrix1& mask, int rows, int cols, int n,
                                  double gridsize) {
    aq.num_cells = n;
    aq.grid_rows = rows;
    aq.grid_cols = cols;
    aq.gridsize = gridsize;
    for (vec1* v : {&aq.elevation, &aq.elevgw, &aq.bottom_elev, &aq.gw_delx, &aq.gw_dely, &aq.gw_hycond,
                    &aq.gw_hycond_y, &aq.gw_trans_x, &aq.gw_trans_y, &aq.gw_sat_thickness, &aq.gw_storage,
                    &aq.gw_source, &aq.gw_well_flux, &aq.gw_static_flux, &aq.gw_leakage, &aq.gw_recharge,
                    &aq.gw_exfiltration, &aq.gw_river_volume, &aq.lake_source, &aq.vol_tile_grid,
                    &aq.gw_column_exchange, &aq.gw_flux, &aq.gw_coef_above, &aq.gw_coef_below, &aq.gw_coef_left,
                    &aq.gw_coef_right, &aq.gw_coef_diag, &aq.gw_rhs, &aq.gw_substep_head, &aq.gw_previous_iterate,
                    &aq.line_old})
        *v = vec1::zeroed(n);
    for (ivec1* v : {&aq.gwbound, &aq.abovecon, &aq.belowcon, &aq.leftcon, &aq.rightcon}) *v = ivec1::zeroed(n);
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
