// The explicit overland scheme through the real executable: the outlet
// hydrograph of a valley watershed must converge as the user's step shrinks.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace overland_test {
namespace {

// An elliptical watershed of 36 x 56 cells of 30 m: a valley along row 18
// falling 0.012 toward the east edge, side slopes of 0.04 down to it, the
// outlet on the east edge at the valley's end; Manning n 0.05, no
// infiltration, 30 mm/h for 60 minutes, 180 minutes in all, the outlet
// hydrograph every minute.
void write_valley_watershed(const zavro_test::temp_dir& dir) {
    const int rows = 36, cols = 56, valley_row = 18;
    const double dx = 30.0;
    std::ostringstream header;
    header << "north: " << rows * dx << "\nsouth: 0.0\neast: " << cols * dx << "\nwest: 0.0\nrows: " << rows
           << "\ncols: " << cols << "\n";
    std::ostringstream mask, elevation;
    mask << header.str();
    elevation << header.str();
    elevation.setf(std::ios::fixed);
    elevation.precision(4);
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= cols; ++col) {
            const double across = (row - 18.5) / 18.0, along = (col - 28.5) / 28.0;
            mask << (across * across + along * along <= 1.0 ? 1 : 0) << (col < cols ? " " : "\n");
            elevation << 100.0 + 0.012 * dx * (cols - col) + 0.04 * dx * std::abs(row - valley_row)
                      << (col < cols ? " " : "\n");
        }
    }
    zavro_test::write_file(dir / "mask.asc", mask.str());
    zavro_test::write_file(dir / "elevation.asc", elevation.str());
}

struct valley_run {
    std::vector<double> q;  // outlet discharge at minutes 0, 1, ..., m3/s
    std::string console, summary;
};

valley_run run_valley(const zavro_test::temp_dir& dir, int timestep_s) {
    const std::string name = "valley_" + std::to_string(timestep_s);
    zavro_test::write_file(dir / (name + ".prj"), "ZAVROPROJECT\n"
                                                  "WATERSHED_MASK   mask.asc\n"
                                                  "ELEVATION        elevation.asc\n"
                                                  "SUMMARY          " + name + ".sum\n"
                                                  "OUTLET_HYDRO     " + name + ".otl\n"
                                                  "ROWS             36\n"
                                                  "COLS             56\n"
                                                  "GRIDSIZE         30.0\n"
                                                  "TOT_TIME         180\n"
                                                  "TIMESTEP         " + std::to_string(timestep_s) + "\n"
                                                  "OUTROW           18\n"
                                                  "OUTCOL           56\n"
                                                  "OUTSLOPE         0.012\n"
                                                  "HYD_FREQ         1\n"
                                                  "START_DATE       2000 6 1\n"
                                                  "START_TIME       12 0\n"
                                                  "PRECIP_UNIF\n"
                                                  "RAIN_INTENSITY   30.0\n"
                                                  "RAIN_DURATION    60\n"
                                                  "MANNING_N        0.05\n"
                                                  "OVERTYPE         explicit\n");
    const zavro_test::command_result r =
        zavro_test::run_command("cd " + dir.str() + " && " + std::string(ZAVRO_EXE) + " " + name + ".prj");
    EXPECT_EQ(r.status, 0) << r.output;
    valley_run run;
    run.console = r.output;
    run.summary = zavro_test::read_file(dir / (name + ".sum"));
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / (name + ".otl")))) {
        std::istringstream fields(line);
        double minute = 0, q = 0;
        if (fields >> minute >> q) run.q.push_back(q);
    }
    return run;
}

std::size_t peak_minute(const std::vector<double>& q) {
    std::size_t at = 0;
    for (std::size_t k = 1; k < q.size(); ++k)
        if (q[k] > q[at]) at = k;
    return at;
}

// Reference: the same run at TIMESTEP 1, converged (TIMESTEP 0.5 s moves it by
// less than 0.1 % of its peak of 11.93 m3/s at minute 60). At TIMESTEP 5, 10
// and 30 every minute must lie within 2.5 % of the reference peak and the
// peak within a minute of the reference's. The sub-steps follow the flow, so
// the step control never has to cut one, and each run closes its balance.
TEST(overland_step_convergence, valley_hydrograph_converges_with_the_step) {
    zavro_test::temp_dir dir;
    write_valley_watershed(dir);
    const valley_run reference = run_valley(dir, 1);
    ASSERT_EQ(reference.q.size(), 181u);
    const std::size_t reference_peak_at = peak_minute(reference.q);
    const double reference_peak = reference.q[reference_peak_at];
    EXPECT_NEAR(reference_peak, 11.93, 0.02);

    for (int timestep : {1, 5, 10, 30}) {
        SCOPED_TRACE("TIMESTEP " + std::to_string(timestep));
        const valley_run run = timestep == 1 ? reference : run_valley(dir, timestep);
        ASSERT_EQ(run.q.size(), reference.q.size());
        for (std::size_t minute = 0; minute < run.q.size(); ++minute)
            EXPECT_LE(std::fabs(run.q[minute] - reference.q[minute]), 0.025 * reference_peak) << "minute " << minute;
        const std::size_t peak_at = peak_minute(run.q);
        EXPECT_LE(peak_at > reference_peak_at ? peak_at - reference_peak_at : reference_peak_at - peak_at, 1u);
        EXPECT_EQ(run.console.find("need to split"), std::string::npos);
        EXPECT_EQ(zavro_test::value_after(run.summary, "Sub-steps cut to a third by the step control="), 0.0);
        zavro_test::expect_event_balances_close(run.summary);
    }
}

}  // namespace
}  // namespace overland_test
