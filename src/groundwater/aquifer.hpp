// The saturated aquifer under the grid: one aquifer cell per active grid cell,
// its heads, bottom, conductivities, storage coefficient, boundary codes and
// sources, the assembled five-point system, and the work arrays of the
// solver, all allocated once at set-up so that an interval allocates nothing.
//
// Units: heads, elevations and widths in m, conductivities in m/s, rates in
// m/s per unit area (positive = water leaving the aquifer), depths in cm
// where a member says so, volumes in m3, time in s. Per-cell arrays are
// 1-based by cell number; slot 0 is a harmless sink for cell number 0.
#pragma once

#include <vector>

#include "core/base/one_based.hpp"

namespace zavro {

struct richards_columns;
struct water_table_cells;

// One active well: the cell it draws from and its rate.
struct well_node {
    int id = 0;           // cell number (0 for a well outside the watershed: no effect)
    int from_series = 0;  // nonzero: the rate comes from a time series
    double rate = 0;      // constant rate, m3/s, positive = withdrawal
    int series_id = 0;    // TIME_SERIES_INDEX id of the rate series
};

// Boundary codes of `gwbound` whose head is held (specified head).
inline bool gw_fixed_head(int code) { return code == 2 || code == 5; }

// The relaxation factor and inner tolerance that an absent card (value 0)
// stands for: line Gauss-Seidel converges for every system the solver
// assembles (diagonally dominant), and 1e-6 m lies well below the 0.001 m
// outer test.
inline constexpr double gw_default_relax_coeff = 1.0;
inline constexpr double gw_default_lsor_con = 1e-6;

// Bounds of the two iterations: the outer transmissivity passes and the
// sweeps of one line relaxation.
inline constexpr int gw_max_passes = 1000;
inline constexpr int gw_max_sweeps = 20000;
// Smallest aquifer whose cell loops are shared among threads: below it a
// parallel region costs more than the loop.
inline constexpr int gw_parallel_cells = 8192;
// A remaining sub-step time below this is no time at all, s.
inline constexpr double gw_zero_time = 1e-6;

struct groundwater_aquifer {
    int num_cells = 0;               // aquifer cells n (the active grid cells)
    int grid_rows = 0, grid_cols = 0;
    double gridsize = 0;             // cell edge length, m

    // ---- aquifer ----------------------------------------------------------
    vec1 elevation;                  // ground elevation, m
    vec1 elevgw;                     // head (water-table elevation), m
    vec1 bottom_elev;                // aquifer bottom elevation, m
    vec1 gw_delx, gw_dely;           // cell widths across a row and along a column, m
    vec1 gw_hycond, gw_hycond_y;     // conductivity for the row and for the column direction, m/s
    vec1 gw_trans_x, gw_trans_y;     // transmissivities of the last pass, m2/s
    vec1 gw_sat_thickness;           // saturated thickness of the last pass, m
    vec1 gw_storage;                 // storage coefficient (specific yield), -
    ivec1 gwbound;                   // boundary code: 2 and 5 hold their head, others are solved
    ivec1 abovecon, belowcon, leftcon, rightcon;  // neighbour cell numbers, 0 none

    // ---- sources ------------------------------------------------------------
    vec1 gw_source;                  // net source applied over the last interval, m/s (positive out)
    vec1 gw_well_flux;               // well flux applied, m/s (positive = withdrawal)
    vec1 gw_static_flux;             // static well flux of the flux table, m/s
    vec1 gw_leakage;                 // bottom leakage applied, m/s
    vec1 gw_recharge;                // recharge depth since the last solve, cm (positive in); consumed
    vec1 gw_exfiltration;            // exfiltration depth left by the infiltration step, m; consumed
    vec1 gw_river_volume;            // stream exchange volume since the last solve, m3 (positive out); consumed
    vec1 lake_source;                // lake exchange volume, m3 (positive out); consumed
    vec1 vol_tile_grid;              // volume drained by tile pipes, m3; consumed
    vec1 gw_column_exchange;         // water-table exchange depth with the soil column, cm (positive in)
    double gw_column_exchange_total = 0;  // sum of the column exchange depths applied in the call, cm
    vec1 gw_flux;                    // volume each specified-head cell gave its solved neighbours, m3 (accumulated)

    // ---- switches and parameters ----------------------------------------------
    double gw_leakage_rate = 0;      // bottom leakage, cm/h
    double gw_relax_coeff = 0;       // relaxation factor of the line relaxation (0: the default)
    double gw_lsor_con = 0;          // inner tolerance, m (0: the default)
    int gw_lsor_dir = 1;             // 1: lines along rows, other: along columns
    int gw_sweep_direction = 1;      // 1: forward sweeps, other: backward
    int well_table_given = 0;        // wells come from the WELL_TABLE list
    int storm_sewer_given = 0, leaky_pipes = 0, chan_lakes_on = 0, lake_losses = 0, chan_explic = 0;
    double current_time = 0;         // model time, days (well series)

    // ---- wells ----------------------------------------------------------------
    std::vector<well_node> well_list;  // active wells of the run

    // ---- assembled system: above h(a) + left h(l) + diag h + right h(r) + below h(b) = rhs
    vec1 gw_coef_above, gw_coef_below, gw_coef_left, gw_coef_right, gw_coef_diag, gw_rhs;

    // ---- lines of the relaxation, made once from the mask -----------------------
    std::vector<int> row_line_start, row_line_cells;  // cells of row r: [start[r], start[r+1]) in column order
    std::vector<int> col_line_start, col_line_cells;  // cells of column c: in row order

    // ---- work arrays (no information between calls) -----------------------------
    vec1 gw_substep_head;            // heads at the start of the sub-step, m
    vec1 gw_previous_iterate;        // heads of the previous pass, m
    vec1 line_upper, line_diag, line_lower, line_rhs;  // one line's tridiagonal system
    vec1 line_old;                   // heads before the line's update, by cell number

    // ---- the soil columns over the aquifer (Richards infiltration) -----------------
    // Lent by the groundwater step for one solve; null without soil columns.
    // With them the interval is cut into sub-steps in which the water table
    // crosses at most two column nodes, the storage coefficient follows the
    // saturated contents of the nodes the table moves through, and every
    // column is re-laid after each sub-step (single-threaded: the re-layout
    // uses the columns' first work set).
    richards_columns* columns = nullptr;
    const water_table_cells* column_cells = nullptr;

    // ---- last call, for the balance and the diagnostics ---------------------------
    double boundary_inflow_volume = 0;  // volume the specified-head cells gave their solved neighbours, m3
    double stored_volume = 0;        // storage change of the solved cells, sum of storage x head change x area, m3
    double withdrawal_not_taken = 0; // planned withdrawals a head held 0.001 m above the bottom did not take, m3
    int last_substeps = 0;           // sub-steps of the last call
    // Run-long: what the solves stored beyond the aquifer's porosity (the
    // storage coefficient of the soil columns differs from it), m3; the
    // aquifer's volume is its porosity x saturated thickness plus this.
    double storage_beyond_porosity = 0;
    int last_passes = 0;             // outer passes of the last sub-step
    long long last_sweeps = 0;       // relaxation sweeps summed over the call
};

// Sizes every array of `aq` for `n` cells and a rows x cols grid, takes the
// neighbours and the relaxation lines from the cell-number table `mask`
// ([0..rows+1][0..cols+1], 0 outside), and sets the widths to `gridsize`.
// Values are zero; heads, bottoms, conductivities, storage and codes are the
// caller's to fill.
void allocate_groundwater_aquifer(groundwater_aquifer& aq, const imatrix1& mask, int rows, int cols, int n,
                                  double gridsize);

// Settles the relaxation settings before a run: 0 (an absent card) takes
// the default; a factor outside (0, 2) or a negative tolerance is refused
// (codes 188, 189, reported). Returns false after a refusal.
bool check_groundwater_settings(groundwater_aquifer& aq);

// Water held in the aquifer above its bottom, m3: storage x area x thickness
// over the solved cells.
double aquifer_water_volume(const groundwater_aquifer& aq);

// Balance error of the aquifer, percent of the water that was there or came
// in: 100 (start + net_in - final) / (start + max(net_in, 0)); 0 when that
// base is not positive or the result is below the printed precision.
double aquifer_balance_error(double start_volume, double net_in, double final_volume);

}  // namespace zavro
