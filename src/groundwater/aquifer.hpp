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

// The cells of a per-cell array that lives elsewhere, 1-based as the array
// (slot 0 included); a copy views the same cells. Null views nothing.
template <class T>
class cell_view {
public:
    cell_view() = default;
    explicit cell_view(one_based_vector<T>& v) : data_(v.data()), size_(v.size()) {}
    T& operator[](std::ptrdiff_t i) const { return data_[i]; }
    T* data() const { return data_; }
    int size() const { return size_; }
    bool empty() const { return data_ == nullptr; }

private:
    T* data_ = nullptr;
    int size_ = 0;
};

// The arrays of the quantities that the aquifer and the run may both name,
// under the aquifer's names: the aquifer's own (`groundwater_aquifer::own`),
// or, as pointers, the run's (`aquifer_run_arrays`).
template <template <class> class Slot>
struct aquifer_shared_fields {
    // Value-initialised: a pointer slot not filled is null, never garbage.
    Slot<vec1> elevation{}, elevgw{}, bottom_elev{}, gw_delx{}, gw_dely{}, gw_hycond{}, gw_hycond_y{}, gw_storage{};
    Slot<ivec1> gwbound{};
    Slot<vec1> gw_static_flux{}, gw_well_flux{}, gw_leakage{}, gw_flux{}, gw_recharge{}, gw_exfiltration{},
        gw_river_volume{}, gw_column_exchange{}, lake_source{}, vol_tile_grid{};
};
// The slots of `aquifer_shared_fields`: the array itself, or a pointer to one.
template <class A>
using held_array = A;
template <class A>
using run_array_pointer = A*;
using aquifer_arrays = aquifer_shared_fields<held_array>;
// The run's arrays of the shared quantities (null or empty: the run keeps
// none). Note the run's names: gw_cell_dx/gw_cell_dy (gw_delx/gw_dely),
// gw_hycond_copy (gw_hycond_y), gw_storage_coef (gw_storage), well_rate
// (gw_well_flux), gw_leakage_cell (gw_leakage), downward_flux_cm
// (gw_recharge: the water the soil passed down since the last solve, not the
// cumulative gw_recharge_cm of the maps), exfil_depth_cell
// (gw_exfiltration), cell_river_exchange (gw_river_volume), sat_unsat_cell
// (gw_column_exchange), the drain network's vol_tile_grid.
using aquifer_run_arrays = aquifer_shared_fields<run_array_pointer>;

struct groundwater_aquifer {
    int num_cells = 0;               // aquifer cells n (the active grid cells)
    int grid_rows = 0, grid_cols = 0;
    double gridsize = 0;             // cell edge length, m

    // ---- aquifer ----------------------------------------------------------
    // The quantities marked (shared) may be kept by the run in arrays of its
    // own: each lives in one array, the run's when it keeps one, else the
    // aquifer's own in `own`. The solver reads and writes them through these
    // views, which the caller points at their homes before each solve.
    cell_view<double> elevation;     // ground elevation, m (shared)
    cell_view<double> elevgw;        // head (water-table elevation), m (shared)
    cell_view<double> bottom_elev;   // aquifer bottom elevation, m (shared)
    cell_view<double> gw_delx, gw_dely;      // cell widths across a row and along a column, m (shared)
    cell_view<double> gw_hycond, gw_hycond_y;  // conductivity for the row and for the column direction, m/s (shared)
    vec1 gw_trans_x, gw_trans_y;     // transmissivities of the last pass, m2/s
    vec1 gw_sat_thickness;           // saturated thickness of the last pass, m
    cell_view<double> gw_storage;    // storage coefficient (specific yield), - (shared)
    cell_view<int> gwbound;          // boundary code: 2 and 5 hold their head, others are solved (shared)
    ivec1 abovecon, belowcon, leftcon, rightcon;  // neighbour cell numbers, 0 none

    // ---- sources ------------------------------------------------------------
    vec1 gw_source;                  // net source applied over the last interval, m/s (positive out)
    cell_view<double> gw_well_flux;  // well flux applied, m/s (positive = withdrawal) (shared)
    cell_view<double> gw_static_flux;  // static well flux of the flux table, m/s (shared)
    cell_view<double> gw_leakage;    // bottom leakage applied, m/s (shared)
    cell_view<double> gw_recharge;   // recharge depth since the last solve, cm (positive in); consumed (shared)
    cell_view<double> gw_exfiltration;  // exfiltration depth left by the infiltration step, m; consumed (shared)
    cell_view<double> gw_river_volume;  // stream exchange volume since the last solve, m3 (positive out); consumed (shared)
    cell_view<double> lake_source;   // lake exchange volume, m3 (positive out); consumed (shared)
    cell_view<double> vol_tile_grid;  // volume drained by tile pipes, m3; consumed (shared)
    cell_view<double> gw_column_exchange;  // water-table exchange depth with the soil column, cm (positive in) (shared)
    double gw_column_exchange_total = 0;  // sum of the column exchange depths applied in the call, cm
    cell_view<double> gw_flux;       // volume each specified-head cell gave its solved neighbours, m3 (accumulated) (shared)

    // The aquifer's own arrays of the shared quantities the run keeps none of
    // (made for every quantity by `allocate_groundwater_aquifer`, freed by
    // `release_run_kept_fields` where the run keeps one).
    aquifer_arrays own;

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
    vec1 gw_column_retention;        // water the soil keeps above a falling table, per m of fall, - (soil columns)
    vec1 gw_column_kept;             // what the soil kept above the table of the last sub-step, cm (<= 0: taken)
    vec1 gw_solve_storage;           // storage coefficient of the last assembly, -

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

// At set-up: frees the aquifer's own array of each shared quantity that the
// run keeps for all the aquifer's cells; the run's array is its home.
void release_run_kept_fields(groundwater_aquifer& aq, const aquifer_run_arrays& run);

// Before a solve: points each shared quantity's view at its home, the run's
// array where the run keeps one and the aquifer holds none, else the
// aquifer's own.
void point_aquifer_fields(groundwater_aquifer& aq, const aquifer_run_arrays& run);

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
