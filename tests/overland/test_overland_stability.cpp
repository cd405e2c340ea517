// The explicit overland scheme on fine grids: a long, gentle strip under
// steady rain, routed with a user's step at cell sizes from 20 m down to
// 2.5 m, must converge toward the resolved diffusive-wave answer and never
// oscillate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "test_overland_grid.hpp"

namespace overland_test {
namespace {

// A strip `length` m long and one cell wide, ground falling `slope` toward
// the outlet at its lower end, Manning n `manning`, rain `rain_mm_h` for
// `rain_min` minutes, routed in calls of `dt` s for `run_min` minutes. The
// outlet hydrograph is kept per metre of width (m2/s), once a minute.
struct strip_case {
    double length, slope, manning, rain_mm_h, rain_min, run_min;
};

struct strip_run {
    std::vector<double> q;     // outlet discharge per metre of width at each minute, m2/s
    std::vector<double> time;  // s
    double worst_balance = 0;  // largest |in - out - storage change| of a call, m3

    strip_run(const strip_case& c, double dx, double dt) {
        const int cells = static_cast<int>(std::lround(c.length / dx));
        test_grid g(1, cells, dx, c.slope, 0.0, c.manning);
        g.outslope = c.slope;
        const double rain = c.rain_mm_h / 1000.0 / 3600.0;  // m/s
        const long calls = std::lround(c.run_min * 60.0 / dt);
        const long calls_per_minute = std::lround(60.0 / dt);
        for (long call = 1; call <= calls; ++call) {
            const double t = call * dt;
            if (t <= c.rain_min * 60.0 + 1e-9)
                for (int k = 1; k <= g.n; ++k) g.h[k] += rain * dt;
            const double stored = g.surface_volume();
            const double out = g.route(dt);
            worst_balance = std::max(worst_balance, std::fabs(stored - out - g.surface_volume()));
            if (call % calls_per_minute == 0) {
                time.push_back(t);
                q.push_back(out / dt / dx);
            }
        }
    }
};

// Largest difference between two hydrographs sampled at the same minutes, m2/s.
double largest_difference(const strip_run& a, const strip_run& b) {
    double worst = 0;
    for (std::size_t k = 0; k < a.q.size() && k < b.q.size(); ++k) worst = std::max(worst, std::fabs(a.q[k] - b.q[k]));
    return worst;
}

// True when the discharge never falls while the rain lasts. At equilibrium
// the sub-steps alternate in length and the outflow wavers by parts in 1e8;
// an oscillation of the scheme is orders of magnitude above 1e-6 of i L.
bool rising_limb_never_falls(const strip_run& run, const strip_case& c) {
    const double equilibrium = c.rain_mm_h / 1000.0 / 3600.0 * c.length;
    for (std::size_t k = 1; k < run.q.size(); ++k)
        if (run.time[k] <= c.rain_min * 60.0 && run.q[k] < run.q[k - 1] - 1e-6 * equilibrium) return false;
    return true;
}

struct convergence_case {
    const char* name;
    strip_case strip;
    double dt;                     // the user's step, s
    std::vector<double> cells;     // cell sizes, coarse to fine, m
    double reference_cell;         // m
    double reference_dt;           // s
};

// Reference: the same strip on a grid half as fine as the finest tested, with
// a step short enough that the sub-steps are set by the stability limit alone,
// so it is converged in time. The scheme is first order in space: halving the
// cells must at least halve the deviation from the reference, give or take a
// quarter for the reference's own error (the deviation ratio is compared with
// 1.5, not 2). Each deviation is a share of the equilibrium discharge i L.
TEST(overland_stability, fine_grids_converge_with_a_users_step) {
    const convergence_case cases[] = {
        {"gentle strip", {1000.0, 0.002, 0.10, 100.0, 150.0, 200.0}, 10.0, {20.0, 10.0, 5.0}, 2.5, 1.0},
        {"steep strip", {1000.0, 0.01, 0.03, 100.0, 150.0, 200.0}, 5.0, {10.0, 5.0, 2.5}, 1.25, 0.5},
    };
    for (const convergence_case& c : cases) {
        SCOPED_TRACE(c.name);
        const double equilibrium = c.strip.rain_mm_h / 1000.0 / 3600.0 * c.strip.length;
        const strip_run reference(c.strip, c.reference_cell, c.reference_dt);
        std::vector<double> deviation;
        for (double dx : c.cells) {
            const strip_run run(c.strip, dx, c.dt);
            deviation.push_back(largest_difference(run, reference) / equilibrium);
            // First order: about 2 % of i L on the coarsest cells, less below.
            EXPECT_LT(deviation.back(), 0.025) << dx;
            EXPECT_TRUE(rising_limb_never_falls(run, c.strip)) << dx;
            EXPECT_LT(run.worst_balance, 1e-9);
        }
        for (std::size_t k = 1; k < deviation.size(); ++k) EXPECT_GT(deviation[k - 1] / deviation[k], 1.5) << k;
    }
}

}  // namespace
}  // namespace overland_test

namespace overland_test {
namespace {

// A project of a strip of 40 cells of 0.25 m routed with a 60 s step: the
// stability limit asks for sub-steps near 0.1 s, below the 60/243 s that a
// call takes at the least. The run still ends, closes its balance, and warns
// once on the console when it first happens; the warning stands in the
// summary's warnings, and the sub-step block counts the sub-steps held there.
TEST(overland_stability, a_run_says_once_when_its_step_is_too_long_for_its_cells) {
    zavro_test::temp_dir dir;
    const int cols = 40;
    const double dx = 0.25;
    std::string mask = "north: 0.25\nsouth: 0.0\neast: 10.0\nwest: 0.0\nrows: 1\ncols: 40\n";
    std::string elevation = mask;
    for (int col = 1; col <= cols; ++col) {
        mask += "1 ";
        elevation += std::to_string(100.0 - 0.001 * dx * col) + " ";
    }
    zavro_test::write_file(dir / "mask.asc", mask + "\n");
    zavro_test::write_file(dir / "elevation.asc", elevation + "\n");
    zavro_test::write_file(dir / "strip.prj",
                           "ZAVROPROJECT\n"
                           "WATERSHED_MASK   mask.asc\n"
                           "ELEVATION        elevation.asc\n"
                           "SUMMARY          strip.sum\n"
                           "OUTLET_HYDRO     strip.otl\n"
                           "ROWS             1\n"
                           "COLS             40\n"
                           "GRIDSIZE         0.25\n"
                           "TOT_TIME         30\n"
                           "TIMESTEP         60\n"
                           "OUTROW           1\n"
                           "OUTCOL           40\n"
                           "OUTSLOPE         0.001\n"
                           "HYD_FREQ         1\n"
                           "START_DATE       2000 1 1\n"
                           "START_TIME       0 0\n"
                           "PRECIP_UNIF\n"
                           "RAIN_INTENSITY   200.0\n"
                           "RAIN_DURATION    20\n"
                           "MANNING_N        0.02\n"
                           "OVERTYPE         explicit\n"
                           "EVENT_MIN_Q      0\n");
    const zavro_test::command_result r =
        zavro_test::run_command("cd " + dir.str() + " && " + std::string(ZAVRO_EXE) + " strip.prj");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string summary = zavro_test::read_file(dir / "strip.sum");
    const std::string warning = "Warning: to stay stable the explicit overland scheme needs sub-steps as short as ";
    for (const std::string& text : {r.output, summary}) {
        const std::size_t at = text.find(warning);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find(warning, at + 1), std::string::npos);
        EXPECT_NE(text.find("but it takes none shorter than 0.2469 s with this TIMESTEP;", at), std::string::npos);
    }
    const std::size_t section = summary.find("THE FOLLOWING WARNINGS ARE GIVEN:\n");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(summary.find("\n-" + warning, section), std::string::npos) << summary;
    EXPECT_EQ(summary.find("No Warnings."), std::string::npos);
    EXPECT_NE(summary.find("OVERLAND FLOW SUB-STEPS\nExplicit overland sub-steps=  "), std::string::npos) << summary;
    EXPECT_NE(summary.find("Shortest explicit overland sub-step (s)=  "), std::string::npos) << summary;
    EXPECT_GT(zavro_test::value_after(summary, "Sub-steps held at the shortest allowed="), 0.0);
    EXPECT_LT(zavro_test::value_after(summary, "Shortest sub-step the stability asked for (s)="), 0.2469);
    EXPECT_NE(summary.find("Overall mass balance error =                              0.000000 percent"),
              std::string::npos);
}

}  // namespace
}  // namespace overland_test
