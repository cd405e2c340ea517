// The aquifer solve against closed forms of well and aquifer hydraulics, the
// line relaxation against a dense direct solve, and the aquifer balance.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "core/base/error_state.hpp"
#include "groundwater/aquifer.hpp"
#include "groundwater/groundwater_solver.hpp"
#include "groundwater/line_sor.hpp"
#include "groundwater/wells.hpp"
#include "core/base/time_series.hpp"

namespace {

using namespace zavro;

imatrix1 zero_matrix(int rows, int cols) {
    imatrix1 m = imatrix1::uninitialised(rows, cols);
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j <= cols; ++j) m[i][j] = 0;
    return m;
}

constexpr double pi = 3.14159265358979323846;

// A rows x cols aquifer of square cells numbered row by row; every position
// is active unless `active` says otherwise.
struct grid_aquifer {
    imatrix1 mask;
    groundwater_aquifer aq;
    int rows = 0, cols = 0;
    grid_aquifer(int r, int c, double dx, const std::vector<std::vector<int>>& active = {}) : rows(r), cols(c) {
        mask = zero_matrix(r + 1, c + 1);
        int n = 0;
        for (int i = 1; i <= r; ++i)
            for (int j = 1; j <= c; ++j)
                if (active.empty() || active[i - 1][j - 1]) mask[i][j] = ++n;
        allocate_groundwater_aquifer(aq, mask, r, c, n, dx);
        aq.gw_relax_coeff = 1.0;
        aq.gw_lsor_con = 1e-9;
    }
    int cell(int i, int j) const { return mask[i][j]; }
    // Uniform aquifer: bottom 0, head h, conductivity k, storage s.
    void fill(double h, double k, double s) {
        for (int c = 1; c <= aq.num_cells; ++c) {
            aq.elevation[c] = h + 10;
            aq.elevgw[c] = h;
            aq.gw_hycond[c] = aq.gw_hycond_y[c] = k;
            aq.gw_storage[c] = s;
            aq.gwbound[c] = 1;
        }
    }
};

// Theis well function W(u) = E1(u) by its power series (converges for all u;
// used here for u < 2).
double well_function(double u) {
    double sum = 0, term = 1;
    for (int n = 1; n < 200; ++n) {
        term *= -u / n;
        sum -= term / n;
    }
    return -0.5772156649015329 - std::log(u) + sum;
}

class GroundwaterTest : public ::testing::Test {
protected:
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override {
        error_state = error_record{};
        time_series_free_all();
    }
};

// Theis (1935): a well pumping Q from a thick aquifer (T nearly constant),
// s(r, t) = Q / (4 pi T) W(r^2 S / (4 T t)). 10 m cells, 10-minute steps.
TEST_F(GroundwaterTest, TheisDrawdownAroundAPumpedWell) {
    const int size = 81, centre = 41;
    const double dx = 10, k = 1e-6, b = 1000, storage = 0.01, q = 0.01, dt = 900;
    grid_aquifer g(size, size, dx);
    g.fill(b, k, storage);
    for (int i = 1; i <= size; ++i)
        for (int j = 1; j <= size; ++j)
            if (i == 1 || j == 1 || i == size || j == size) g.aq.gwbound[g.cell(i, j)] = 2;
    g.aq.gw_relax_coeff = 1.5;
    g.aq.gw_lsor_con = 1e-7;
    g.aq.well_table_given = 1;
    g.aq.well_list.push_back(well_node{g.cell(centre, centre), 0, q, 0});
    const double t_transmissivity = k * b;
    int step = 0;
    for (const double hours : {12.0, 24.0}) {
        for (; step * dt < hours * 3600; ++step) solve_groundwater(g.aq, dt);
        ASSERT_EQ(error_state.fatal, 0);
        for (const int offset : {3, 5, 10, 15}) {
            const double r = offset * dx;
            const double u = r * r * storage / (4 * t_transmissivity * hours * 3600);
            const double theis = q / (4 * pi * t_transmissivity) * well_function(u);
            const double drawdown = b - g.aq.elevgw[g.cell(centre, centre + offset)];
            EXPECT_NEAR(drawdown, theis, 0.02 * theis) << "r " << r << " m, t " << hours << " h";
        }
    }
}

// Steady Dupuit-Forchheimer flow with recharge R between heads h1 and h2 a
// distance L apart: h^2 = h1^2 - (h1^2 - h2^2) x / L + (R / K) x (L - x).
TEST_F(GroundwaterTest, DupuitProfileWithRechargeBetweenTwoFixedHeads) {
    const int cells = 101;
    const double dx = 10, length = (cells - 1) * dx, k = 1e-4, h1 = 20, h2 = 15, recharge = 1e-8, dt = 1e7;
    for (const int direction : {1, 2}) {
        const bool rows = direction == 1;
        grid_aquifer g(rows ? 1 : cells, rows ? cells : 1, dx);
        g.fill(18, k, 0.2);
        g.aq.gw_lsor_dir = direction;
        g.aq.gwbound[1] = g.aq.gwbound[cells] = 2;
        g.aq.elevgw[1] = h1;
        g.aq.elevgw[cells] = h2;
        // The recharge depth stays in place from one interval to the next.
        for (int c = 2; c < cells; ++c) g.aq.gw_recharge[c] = recharge * dt * 100;
        for (int i = 0; i < 40; ++i) solve_groundwater(g.aq, dt);
        ASSERT_EQ(error_state.fatal, 0);
        for (int c = 1; c <= cells; ++c) {
            const double x = (c - 1) * dx;
            const double exact = std::sqrt(h1 * h1 - (h1 * h1 - h2 * h2) * x / length + recharge / k * x * (length - x));
            EXPECT_NEAR(g.aq.elevgw[c], exact, 0.01) << "x " << x << ", direction " << direction;
        }
    }
}

// Thiem: steady drawdown inside a ring of fixed head around a well,
// s(r1) - s(r2) = Q / (2 pi T) ln(r2 / r1).
TEST_F(GroundwaterTest, ThiemDrawdownInsideAFixedHeadRing) {
    const int size = 61, centre = 31;
    const double dx = 10, k = 1e-6, b = 1000, q = 0.005, ring = 280;
    grid_aquifer g(size, size, dx);
    g.fill(b, k, 1e-4);
    for (int i = 1; i <= size; ++i)
        for (int j = 1; j <= size; ++j)
            if (std::hypot(i - centre, j - centre) * dx >= ring) g.aq.gwbound[g.cell(i, j)] = 2;
    g.aq.gw_static_flux[g.cell(centre, centre)] = q / (dx * dx);
    g.aq.gw_relax_coeff = 1.7;
    for (int i = 0; i < 100; ++i) solve_groundwater(g.aq, 1000);
    ASSERT_EQ(error_state.fatal, 0);
    const double t = k * b;
    auto drawdown = [&](int offset) { return b - g.aq.elevgw[g.cell(centre, centre + offset)]; };
    for (const auto& [near, far] : {std::pair{3, 10}, std::pair{5, 20}, std::pair{2, 15}}) {
        const double thiem = q / (2 * pi * t) * std::log(static_cast<double>(far) / near);
        EXPECT_NEAR(drawdown(near) - drawdown(far), thiem, 0.02 * thiem) << near << " to " << far;
    }
}

// The relaxation against Gaussian elimination on a small non-symmetric
// system with a hole in the grid and a specified-head cell, for both line
// directions, both sweep orders and several relaxation factors.
TEST_F(GroundwaterTest, LineRelaxationMatchesADenseDirectSolve) {
    const std::vector<std::vector<int>> active = {{1, 1, 1, 1, 1}, {1, 0, 1, 1, 1}, {1, 1, 1, 0, 1}, {0, 1, 1, 1, 1}};
    grid_aquifer g(4, 5, 1.0, active);
    groundwater_aquifer& aq = g.aq;
    const int n = aq.num_cells, fixed = 7;
    // A diagonally dominant, non-symmetric system from a fixed pseudo-random sequence.
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) % 1000) / 1000.0;
    };
    std::vector<std::vector<double>> dense(n + 1, std::vector<double>(n + 1, 0.0));
    std::vector<double> rhs(n + 1);
    for (int c = 1; c <= n; ++c) {
        vec1* coef[4] = {&aq.gw_coef_above, &aq.gw_coef_below, &aq.gw_coef_left, &aq.gw_coef_right};
        const int next_cell[4] = {aq.abovecon[c], aq.belowcon[c], aq.leftcon[c], aq.rightcon[c]};
        double sum = 0;
        for (int d = 0; d < 4; ++d) {
            (*coef[d])[c] = next_cell[d] ? 0.2 + next() : 0.0;
            if (next_cell[d]) dense[c][next_cell[d]] = (*coef[d])[c];
            sum += (*coef[d])[c];
        }
        aq.gw_coef_diag[c] = -(sum + 0.1 + next());
        aq.gw_rhs[c] = 10 * next() - 5;
        if (c == fixed) {
            for (int d = 0; d < 4; ++d) (*coef[d])[c] = 0;
            std::fill(dense[c].begin(), dense[c].end(), 0.0);
            aq.gw_coef_diag[c] = 1;
            aq.gw_rhs[c] = 3.25;
        }
        dense[c][c] = aq.gw_coef_diag[c];
        rhs[c] = aq.gw_rhs[c];
    }
    // Gaussian elimination with partial pivoting.
    std::vector<std::vector<double>> m = dense;
    std::vector<double> x = rhs;
    for (int col = 1; col <= n; ++col) {
        int pivot = col;
        for (int r = col + 1; r <= n; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        std::swap(m[col], m[pivot]);
        std::swap(x[col], x[pivot]);
        for (int r = col + 1; r <= n; ++r) {
            const double f = m[r][col] / m[col][col];
            for (int j = col; j <= n; ++j) m[r][j] -= f * m[col][j];
            x[r] -= f * x[col];
        }
    }
    for (int r = n; r >= 1; --r) {
        for (int j = r + 1; j <= n; ++j) x[r] -= m[r][j] * x[j];
        x[r] /= m[r][r];
    }
    for (const int direction : {1, 2})
        for (const int order : {1, 2})
            for (const double w : {0.6, 1.0, 1.4}) {
                for (int c = 1; c <= n; ++c) aq.elevgw[c] = c == fixed ? 3.25 : 0.0;
                aq.gw_lsor_dir = direction;
                aq.gw_sweep_direction = order;
                aq.gw_relax_coeff = w;
                aq.gw_lsor_con = 1e-13;
                double change = 0;
                const int sweeps = solve_groundwater_line_sor(aq, change);
                ASSERT_GT(sweeps, 0) << direction << order << w;
                for (int c = 1; c <= n; ++c)
                    EXPECT_NEAR(aq.elevgw[c], x[c], 1e-11) << "cell " << c << ", dir " << direction << ", order "
                                                             << order << ", w " << w;
                EXPECT_EQ(aq.elevgw[fixed], 3.25);
            }
}

// Storage change of the solved cells = net inputs returned + what the
// specified-head cells gave, over intervals with recharge, leakage, a well
// pumping more than its cell holds, static fluxes and heterogeneous cells.
TEST_F(GroundwaterTest, AquiferBalanceClosesAndWithdrawalStopsAtTheBottom) {
    grid_aquifer g(6, 7, 25.0, {{1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 0, 1, 1, 1, 1},
                                {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1}});
    groundwater_aquifer& aq = g.aq;
    g.fill(0, 0, 0);
    for (int c = 1; c <= aq.num_cells; ++c) {
        aq.bottom_elev[c] = 0.1 * (c % 5);
        aq.elevgw[c] = 4 + 0.3 * (c % 7);
        aq.gw_hycond[c] = 1e-5 * (1 + c % 3);
        aq.gw_hycond_y[c] = 2e-5 * (1 + c % 4);
        aq.gw_storage[c] = 0.05 + 0.01 * (c % 6);
        aq.gw_recharge[c] = 0.02 * (c % 4);
    }
    aq.gwbound[1] = 2;
    aq.gwbound[aq.num_cells] = 5;
    aq.gw_leakage_rate = 0.01;
    aq.gw_lsor_con = 1e-13;
    const int dry = g.cell(4, 4);
    aq.well_table_given = 1;
    aq.well_list.push_back(well_node{dry, 0, 1.0, 0});  // far more than the cell holds
    const double start = aquifer_water_volume(aq);
    double inputs = 0, boundary = 0;
    for (int i = 0; i < 6; ++i) {
        const double before = aquifer_water_volume(aq);
        const double in = solve_groundwater(aq, 3600);
        ASSERT_EQ(error_state.fatal, 0);
        const double change = aquifer_water_volume(aq) - before;
        EXPECT_NEAR(change, in + aq.boundary_inflow_volume, 1e-9 * before) << "interval " << i;
        inputs += in;
        boundary += aq.boundary_inflow_volume;
        EXPECT_GE(aq.elevgw[dry] - aq.bottom_elev[dry], 0.001 - 1e-12);
        // The well takes what the cell holds, never the rate asked for.
        EXPECT_LT(aq.gw_well_flux[dry] * 3600 * 25 * 25, 1.0 * 3600);
    }
    EXPECT_NEAR(aq.gw_flux[1] + aq.gw_flux[aq.num_cells], boundary, 1e-9 * start);
    EXPECT_EQ(aquifer_balance_error(start, inputs + boundary, aquifer_water_volume(aq)), 0.0);
    // An aquifer that starts empty: the error stays a number.
    EXPECT_EQ(aquifer_balance_error(0, 0, 0), 0.0);
    EXPECT_EQ(aquifer_balance_error(0, -2, 0), 0.0);
    EXPECT_DOUBLE_EQ(aquifer_balance_error(0, 4, 3), 25.0);
}

// Cell loops of a large aquifer are shared among threads; the heads and the
// returned volume are the same bit for bit on one thread and on four.
TEST_F(GroundwaterTest, SameResultOnAnyThreadCount) {
    std::vector<double> heads[2];
    double returned[2] = {0, 0};
    const int saved = omp_get_max_threads();
    for (const int run : {0, 1}) {
        omp_set_num_threads(run == 0 ? 1 : 4);
        grid_aquifer g(100, 100, 20.0);
        ASSERT_GE(g.aq.num_cells, gw_parallel_cells);
        g.fill(10, 5e-5, 0.1);
        for (int c = 1; c <= g.aq.num_cells; ++c) {
            g.aq.elevgw[c] = 10 + 0.001 * (c % 97);
            g.aq.gw_recharge[c] = 0.01 * (c % 3);
            if (c % 250 == 0) g.aq.gw_static_flux[c] = 2e-5;
        }
        for (int i = 1; i <= 100; ++i) g.aq.gwbound[g.cell(i, 1)] = 2;
        returned[run] = solve_groundwater(g.aq, 86400);
        heads[run].assign(g.aq.elevgw.data(), g.aq.elevgw.data() + g.aq.num_cells + 1);
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(returned[0], returned[1]);
    EXPECT_TRUE(heads[0] == heads[1]);
}

TEST_F(GroundwaterTest, WithdrawalIsLimitedByTheDrainableStorage) {
    // One cell with no neighbours: the well can take S a (b - 0.001) at most.
    grid_aquifer g(1, 1, 10.0);
    g.fill(2.0, 1e-5, 0.2);
    g.aq.gw_static_flux[1] = 1.0 / 100;  // 1 m3/s
    const double in = solve_groundwater(g.aq, 600);
    EXPECT_NEAR(in, -0.2 * 100 * (2.0 - 0.001), 1e-9);
    EXPECT_NEAR(g.aq.elevgw[1], 0.001, 1e-9);
    EXPECT_NEAR(g.aq.gw_well_flux[1] * 600 * 100, 0.2 * 100 * (2.0 - 0.001), 1e-9);
}

TEST_F(GroundwaterTest, ZeroIntervalChangesAndConsumesNothing) {
    grid_aquifer g(2, 2, 10.0);
    g.fill(5.0, 1e-5, 0.2);
    g.aq.chan_explic = 1;
    g.aq.gw_river_volume[2] = 3.0;
    g.aq.gw_exfiltration[3] = 0.01;
    for (const double interval : {0.0, 5e-7, -10.0}) {
        EXPECT_EQ(solve_groundwater(g.aq, interval), 0.0);
        EXPECT_EQ(g.aq.gw_river_volume[2], 3.0);
        EXPECT_EQ(g.aq.gw_exfiltration[3], 0.01);
        for (int c = 1; c <= 4; ++c) EXPECT_EQ(g.aq.elevgw[c], 5.0);
    }
    EXPECT_EQ(error_state.fatal, 0);
}

// A cell with 5 mm of saturated thickness: no leakage, no well withdrawal,
// and a transmissivity of 0.001 m x K once it is below 1 mm. A grid whose
// cells all hold their head keeps them and takes one pass.
TEST_F(GroundwaterTest, ThinCellsAndAllFixedGrids) {
    grid_aquifer g(1, 3, 10.0);
    g.fill(5.0, 1e-4, 0.2);
    g.aq.elevgw[2] = 0.005;
    g.aq.gw_static_flux[2] = 1e-5;
    g.aq.gw_leakage_rate = 1.0;
    g.aq.gwbound[1] = g.aq.gwbound[3] = 2;
    solve_groundwater(g.aq, 60);
    EXPECT_EQ(g.aq.gw_leakage[2], 0.0);
    EXPECT_EQ(g.aq.gw_well_flux[2], 0.0);
    EXPECT_EQ(g.aq.gw_source[2], 0.0);
    EXPECT_GT(g.aq.elevgw[2], 0.005);  // filled from both sides

    // A millisecond barely moves the head: one pass, with the 0.5 mm cell's
    // transmissivity taken at 1 mm.
    g.aq.elevgw[2] = 0.0005;
    solve_groundwater(g.aq, 1e-3);
    EXPECT_EQ(g.aq.last_passes, 1);
    EXPECT_DOUBLE_EQ(g.aq.gw_trans_x[2], 0.001 * 1e-4);
    EXPECT_DOUBLE_EQ(g.aq.gw_trans_y[2], 0.001 * 1e-4);

    for (int c = 1; c <= 3; ++c) g.aq.gwbound[c] = c == 2 ? 5 : 2;
    const double held[3] = {g.aq.elevgw[1], g.aq.elevgw[2], g.aq.elevgw[3]};
    EXPECT_EQ(solve_groundwater(g.aq, 3600), 0.0);
    EXPECT_EQ(g.aq.last_passes, 1);
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(g.aq.elevgw[c], held[c - 1]);
    EXPECT_EQ(g.aq.boundary_inflow_volume, 0.0);
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(GroundwaterTest, RelaxationSettingsDefaultOrAreRefused) {
    groundwater_aquifer aq;
    EXPECT_TRUE(check_groundwater_settings(aq));
    EXPECT_EQ(aq.gw_relax_coeff, gw_default_relax_coeff);
    EXPECT_EQ(aq.gw_lsor_con, gw_default_lsor_con);
    for (const auto& [w, tol, code] : {std::tuple{2.0, 1e-6, 188}, std::tuple{-0.5, 1e-6, 188},
                                       std::tuple{1.2, -1e-4, 189}}) {
        groundwater_aquifer bad;
        bad.gw_relax_coeff = w;
        bad.gw_lsor_con = tol;
        error_state = error_record{};
        EXPECT_FALSE(check_groundwater_settings(bad)) << code;
        EXPECT_EQ(error_state.fatal, 1) << code;
    }
}

TEST_F(GroundwaterTest, RelaxationThatNeverSettlesStopsTheRun) {
    grid_aquifer g(3, 3, 10.0);
    g.fill(5.0, 1e-5, 0.2);
    g.aq.gw_lsor_con = 0;  // no sweep change is below 0: the bound must end it
    g.aq.gw_static_flux[5] = 1e-6;
    EXPECT_EQ(solve_groundwater(g.aq, 600), 0.0);
    EXPECT_EQ(error_state.fatal, 1);
}

TEST_F(GroundwaterTest, WellsFromTheIndexMapAndTheirRates) {
    grid_aquifer g(2, 3, 10.0, {{1, 1, 0}, {1, 1, 1}});
    imatrix1 wells = zero_matrix(2, 3);  // identifier of row i, column j at [i-1][j-1]
    wells[0][1] = 7;                          // cell 2
    wells[1][2] = 9;                          // cell 5
    std::vector<well_table_entry> table = {{7, 0, 0.5, 0}, {9, 0, -0.2, 0}, {7, 0, 9.0, 0}};
    build_well_list(g.aq, table, wells, g.mask, 2, 3);
    EXPECT_TRUE(table.empty());
    ASSERT_EQ(g.aq.well_list.size(), 2u);
    g.aq.gw_well_flux[1] = 0.125;  // a cell without a well keeps its flux
    apply_well_rates(g.aq);
    EXPECT_DOUBLE_EQ(g.aq.gw_well_flux[2], 0.5 / 100);  // the first entry of an identifier
    EXPECT_DOUBLE_EQ(g.aq.gw_well_flux[5], -0.2 / 100);
    EXPECT_EQ(g.aq.gw_well_flux[1], 0.125);
    EXPECT_EQ(error_state.fatal, 0);

    // A well from a series takes the series value at the model time; an
    // unknown series identifier gives rate 0 and stops the run.
    time_series* series = new_time_series();
    series->times = {100.0, 101.0};
    series->values = {0.2, 0.4};
    time_series_index_add(4, series);
    g.aq.well_list.push_back(well_node{4, 1, 0, 4});
    g.aq.well_list.push_back(well_node{3, 1, 0, 5});
    g.aq.current_time = 100.25;
    g.aq.gw_well_flux[3] = 1;
    apply_well_rates(g.aq);
    EXPECT_DOUBLE_EQ(g.aq.gw_well_flux[4], 0.25 / 100);
    EXPECT_EQ(g.aq.gw_well_flux[3], 0.0);
    EXPECT_DOUBLE_EQ(g.aq.gw_well_flux[2], 0.5 / 100);
    EXPECT_EQ(error_state.fatal, 1);

    // An identifier missing from the table names its cell and stops the run.
    error_state = error_record{};
    wells[1][0] = 4;
    std::vector<well_table_entry> other = {{7, 0, 0.5, 0}};
    build_well_list(g.aq, other, wells, g.mask, 2, 3);
    EXPECT_EQ(error_state.fatal, 1);
}

}  // namespace
