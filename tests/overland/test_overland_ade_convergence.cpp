// The alternating-direction forms run by the real program on a small valley
// watershed under steady rain and on the bundled example: at TIMESTEP 5 to
// 30 against their own TIMESTEP 1 runs, at TIMESTEP 1 against the explicit
// scheme and the equilibrium i x A, closed balances, and the same files on 1
// and 8 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace overland_test {
namespace {

// An elliptical watershed of `scale` x 36 rows and `scale` x 56 columns of
// 30 / `scale` m cells; a valley along the middle row falls 0.012 toward the
// east edge, the sides fall 0.04 toward it; the outlet is the valley's east
// end (outslope 0.012). Manning n 0.05, no infiltration, 30 mm/h for
// `rain_min` minutes, `run_min` minutes in all, the hydrograph every minute.
struct valley_run {
    std::vector<double> q;  // outlet discharge at each minute from 0, m3/s
    std::string summary;
    std::string hydrograph;  // the six-decimal hydrograph file as written
    double area = 0;         // m2
};

valley_run run_valley(const std::string& overtype, int timestep, int threads = 1, int scale = 1, int rain_min = 60,
                      int run_min = 180) {
    const int rows = 36 * scale, cols = 56 * scale, middle = 18 * scale;
    const double dx = 30.0 / scale;
    char head[160];
    std::snprintf(head, sizeof head, "north: %.1f\nsouth: 0.0\neast: %.1f\nwest: 0.0\nrows: %d\ncols: %d\n",
                  rows * dx, cols * dx, rows, cols);
    std::string mask = head, ground = head;
    valley_run out;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            const double u = (r - 0.5 - 18.0 * scale) / (18.0 * scale), v = (c - 0.5 - 28.0 * scale) / (28.0 * scale);
            const bool inside = u * u + v * v <= 1.0;
            out.area += inside ? dx * dx : 0.0;
            char z[32];
            std::snprintf(z, sizeof z, "%.4f", 100.0 + 0.012 * dx * (cols - c) + 0.04 * dx * std::abs(r - middle));
            mask += std::string(inside ? "1" : "0") + (c == cols ? "\n" : " ");
            ground += std::string(z) + (c == cols ? "\n" : " ");
        }
    }
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "mask.asc", mask);
    zavro_test::write_file(dir / "elev.asc", ground);
    std::ostringstream p;
    p << "ZAVROPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elev.asc\nSUMMARY v.sum\nOUTLET_HYDRO v.otl\n"
      << "SIG_OUTLET_HYDRO v.sig\nROWS " << rows << "\nCOLS " << cols << "\nGRIDSIZE " << dx << "\nTOT_TIME "
      << run_min << "\nTIMESTEP " << timestep << "\nOUTROW " << middle << "\nOUTCOL " << cols
      << "\nOUTSLOPE 0.012\nHYD_FREQ 1\nMAP_FREQ " << run_min << "\nSTART_DATE 2000 1 1\nSTART_TIME 0 0\n"
      << "PRECIP_UNIF\nRAIN_INTENSITY 30.0\nRAIN_DURATION " << rain_min << "\nMANNING_N 0.05\nOVERTYPE "
      << overtype << "\nEVENT_MIN_Q 0\nQUIET\nNUM_THREADS " << threads << "\n";
    zavro_test::write_file(dir / "v.prj", p.str());
    const zavro_test::command_result r =
        zavro_test::run_command("cd '" + dir.str() + "' && '" + ZAVRO_EXE + "' v.prj");
    EXPECT_EQ(r.status, 0) << r.output;
    out.summary = zavro_test::read_file(dir / "v.sum");
    out.hydrograph = zavro_test::read_file(dir / "v.sig");
    for (const std::string& line : zavro_test::lines_of(out.hydrograph)) {
        double t = 0, value = 0;
        if (std::sscanf(line.c_str(), "%lf %lf", &t, &value) == 2) out.q.push_back(value);
    }
    EXPECT_EQ(out.q.size(), static_cast<std::size_t>(run_min + 1));
    return out;
}

double peak_of(const valley_run& r) { return *std::max_element(r.q.begin(), r.q.end()); }

// The first minute the discharge reaches 99 % of `level`: the hydrograph
// rises to a plateau at i x A, on which the minute of the largest value says
// nothing.
int rise_minute(const valley_run& r, double level) {
    for (std::size_t k = 0; k < r.q.size(); ++k)
        if (r.q[k] >= 0.99 * level) return static_cast<int>(k);
    return -1;
}

// Closed form: at equilibrium the outlet passes the rain of the whole
// watershed, i x A (30 mm/h over 1,592 cells of 900 m2: 11.94 m3/s).
// Measured, largest difference at any minute as a share of the reference
// peak: TIMESTEP 1 "ade" and "ade-pc" against the explicit scheme at 1 s,
// 0.03 % and 0.16 %; at the end of the rain the 1 s runs pass i x A within
// 0.08 %. TIMESTEP 5, 10, 20, 30 against the form's own 1 s run: "ade" 0.59,
// 0.80, 1.02, 1.11 %, "ade-pc" 0.04, 0.06, 0.09, 0.09 % (their steps kept
// within half of 1 / the cells' response rate; with a bound on the outflow
// alone "ade" was 5.9 % off at 20 s, and "ade-pc", with none, 94 % at 20
// and 30 s). The rise to 99 % of the peak comes within a minute of the 1 s
// run's. We allow 0.5 % against the explicit scheme, 0.2 % against i x A, 3 %
// between steps and one minute of rise.
TEST(overland_ade_convergence, both_forms_converge_with_the_step_on_a_valley_watershed) {
    const valley_run explicit_run = run_valley("explicit", 1);
    const double rain_on_area = 30.0 / 1000.0 / 3600.0 * explicit_run.area;
    for (const char* form : {"ade", "ade-pc"}) {
        SCOPED_TRACE(form);
        const valley_run reference = run_valley(form, 1);
        ASSERT_EQ(reference.q.size(), explicit_run.q.size());
        double against_explicit = 0;
        for (std::size_t k = 0; k < reference.q.size(); ++k)
            against_explicit = std::max(against_explicit, std::fabs(reference.q[k] - explicit_run.q[k]));
        EXPECT_LT(against_explicit, 0.005 * peak_of(explicit_run));
        EXPECT_NEAR(reference.q[60] / rain_on_area, 1.0, 0.002);
        zavro_test::expect_event_balances_close(reference.summary);

        const double peak = peak_of(reference);
        for (int step : {5, 10, 20, 30}) {
            SCOPED_TRACE(step);
            const valley_run run = run_valley(form, step);
            ASSERT_EQ(run.q.size(), reference.q.size());
            for (std::size_t k = 0; k < run.q.size(); ++k)
                ASSERT_NEAR(run.q[k], reference.q[k], 0.03 * peak) << "minute " << k;
            EXPECT_NEAR(rise_minute(run, peak), rise_minute(reference, peak), 1);
            zavro_test::expect_event_balances_close(run.summary);
            if (step == 30) {
                // The steps were shortened to keep the outflow from oscillating, and the summary says so.
                const double shortened = zavro_test::value_after(run.summary, "Steps shortened so no outflow oscillates=");
                EXPECT_GT(shortened, 0.0) << run.summary;
                const double shortest = zavro_test::value_after(run.summary, "Shortest shortened step (s)=");
                EXPECT_GT(shortest, 1.0);
                EXPECT_LT(shortest, 30.0);
            }
        }
    }
}

// A finer valley (10 m cells, 14,000 cells: every cell loop runs on its
// threads) run for 4 minutes of rain on 1 and on 8 threads writes the same
// hydrograph and summary byte for byte in both forms.
TEST(overland_ade_convergence, same_files_on_one_and_eight_threads) {
    for (const char* form : {"ade", "ade-pc"}) {
        SCOPED_TRACE(form);
        const valley_run one = run_valley(form, 30, 1, 3, 4, 4);
        const valley_run eight = run_valley(form, 30, 8, 3, 4, 4);
        EXPECT_EQ(eight.hydrograph, one.hydrograph);
        EXPECT_EQ(eight.summary, one.summary);
        EXPECT_GT(peak_of(one), 0.0);
    }
}

// The bundled example (uniform_storm.prj: a V catchment of 3,000 cells of
// 30 m whose valley line is two cells of one level, Green-Ampt soils, 50
// mm/h for an hour) run with each form at TIMESTEP 5, 10, 20 and 30 against
// its own TIMESTEP 1 run, the hydrograph every minute. On the level valley
// floor the face flows across it answer the drop of the water surface far
// faster than the depths; where the steps ignored that, "ade" peaked 2.4,
// 16, 11 and 11 % high and "ade-pc" collapsed from 10 s on (32 to 82 % low,
// peak 9 to 23 minutes early). Measured now, peak and largest difference at
// any minute as shares of the 1 s peak (18.19 and 18.17 m3/s): "ade" +0.40,
// +0.34, +0.71, +0.63 % and 0.53, 1.00, 1.26, 1.39 %; "ade-pc" +0.11,
// +0.29, +0.80, +0.83 % and 0.43, 0.47, 0.85, 1.13 %; the peak within a
// minute of the 1 s run's. We allow 2 % on the peak, 3 % at any minute and
// one minute on the peak's time.
TEST(overland_ade_convergence, bundled_example_converges_with_the_step_in_both_forms) {
    namespace fs = std::filesystem;
    const std::string example = std::string(ZAVRO_FIXTURES) + "/../../examples/v_catchment";
    const std::string project = zavro_test::read_file(fs::path(example) / "uniform_storm.prj");
    // The example's project with its form and step, the hydrograph every
    // minute, and neither maps nor hotstarts.
    auto run = [&](const std::string& form, int step) {
        zavro_test::temp_dir dir;
        fs::copy(example + "/maps", dir / "maps", fs::copy_options::recursive);
        fs::copy(example + "/soils.cmt", dir / "soils.cmt");
        std::string text;
        for (const std::string& line : zavro_test::lines_of(project)) {
            std::istringstream words(line);
            std::string card;
            words >> card;
            if (card == "OVERTYPE") text += "OVERTYPE " + form + "\n";
            else if (card == "TIMESTEP") text += "TIMESTEP " + std::to_string(step) + "\n";
            else if (card == "HYD_FREQ") text += "HYD_FREQ 1\n";
            else if (card != "MAP_TYPE" && card != "DEPTH" && card != "INF_DEPTH" && card != "WRITE_OV_HOTSTART" &&
                     card != "WRITE_SM_HOTSTART")
                text += line + "\n";
        }
        zavro_test::write_file(dir / "u.prj", text + "QUIET\n");
        const zavro_test::command_result r = zavro_test::run_command("cd '" + dir.str() + "' && '" + ZAVRO_EXE + "' u.prj");
        EXPECT_EQ(r.status, 0) << r.output;
        valley_run out;
        out.summary = zavro_test::read_file(dir / "uniform.sum");
        for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "uniform.otl"))) {
            double t = 0, value = 0;
            if (std::sscanf(line.c_str(), "%lf %lf", &t, &value) == 2) out.q.push_back(value);
        }
        EXPECT_EQ(out.q.size(), 241u);
        return out;
    };
    auto peak_minute = [](const valley_run& r) {
        return static_cast<int>(std::max_element(r.q.begin(), r.q.end()) - r.q.begin());
    };
    for (const char* form : {"ade", "ade-pc"}) {
        SCOPED_TRACE(form);
        const valley_run reference = run(form, 1);
        zavro_test::expect_event_balances_close(reference.summary);
        const double peak = peak_of(reference);
        ASSERT_GT(peak, 10.0);
        for (int step : {5, 10, 20, 30}) {
            SCOPED_TRACE(step);
            const valley_run r = run(form, step);
            ASSERT_EQ(r.q.size(), reference.q.size());
            EXPECT_NEAR(peak_of(r), peak, 0.02 * peak);
            EXPECT_NEAR(peak_minute(r), peak_minute(reference), 1);
            for (std::size_t k = 0; k < r.q.size(); ++k)
                ASSERT_NEAR(r.q[k], reference.q[k], 0.03 * peak) << "minute " << k;
            zavro_test::expect_event_balances_close(r.summary);
        }
    }
}

}  // namespace
}  // namespace overland_test
