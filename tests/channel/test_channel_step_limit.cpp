// The sub-steps of the explicit channel routing through the real executable:
// at the default settings a channel fed at its head settles at Manning's
// normal depth without oscillating, and a plane draining into a channel
// converges as the model step shrinks; the summary says when the stability
// limit of the diffusive wave set the sub-steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "channel/channel_run_support.hpp"
#include "core/base/console.hpp"
#include "support/test_support.hpp"

namespace {

using namespace channel_test;
using zavro_test::value_after;

constexpr double bed_slope = 0.001;
constexpr double manning = 0.03;
constexpr double length = 1000.0;  // m of channel

// A prismatic section: bottom width b (m) and side slope z; a rectangle
// 10 m wide unless a case says otherwise.
struct section {
    double b = 10.0, z = 0.0;
    double area(double y) const { return (b + z * y) * y; }
    double top(double y) const { return b + 2 * z * y; }
    // Discharge at depth y by Manning's law (SI).
    double q(double y) const {
        const double a = area(y), p = b + 2 * y * std::sqrt(1 + z * z);
        return a * std::pow(a / p, 2.0 / 3.0) / manning * std::sqrt(bed_slope);
    }
    // Normal depth by bisection on the closed form.
    double normal_depth(double q0) const {
        double lo = 0, hi = 20;
        for (int k = 0; k < 200; ++k) (q(0.5 * (lo + hi)) < q0 ? lo : hi) = 0.5 * (lo + hi);
        return 0.5 * (lo + hi);
    }
};

std::string fixed4(double v) { return zavro::format_text("%.4f", v); }

// The channel (bed 1 m below its cells at node 1, input node k at the
// upper edge of cell k) as a one-link channel file and its grid-stream file
// for a grid whose channel cells lie in column `column` of rows 1..cells
// (`along_rows`) or in row 1 of columns 1..cells. A break-point channel
// gives its section as four points with levels 1 cm apart.
void write_channel(const zavro_test::temp_dir& dir, double dx, int cells, bool along_rows, int column,
                   const section& x = {}, bool breakpoint = false) {
    std::string chn = zavro::format_text("ZAVRO_CHAN\nALPHA 1\nBETA 1\nTHETA 1\nLINKS 1\nMAXNODES %d\nCONNECT 1 0 0\n"
                                         "LINK 1\n%s\nDX %g\nNODES %d\nMANNINGS_N %g\n",
                                         cells + 1, breakpoint ? "BREAKPOINT" : "TRAPEZOID", dx, cells + 1, manning);
    for (int k = 1; k <= cells + 1; ++k) {
        chn += "NODE " + std::to_string(k) + "\nELEV " + fixed4(100.0 + bed_slope * (length - (k - 1) * dx)) + "\n";
        if (k > 1) continue;
        if (breakpoint)
            chn += zavro::format_text("NPAIRS 4\nNUM_INTERP 400\nX1 0 4\nX1 %g 0\nX1 %g 0\nX1 %g 4\n", 4 * x.z,
                                      4 * x.z + x.b, 8 * x.z + x.b);
        else
            chn += zavro::format_text("XSEC\nBOTTOM_WIDTH %g\nBANKFULL_DEPTH 3\nSIDE_SLOPE %g\n", x.b, x.z);
    }
    std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS " + std::to_string(cells) + "\n";
    for (int k = 1; k <= cells; ++k)
        gst += zavro::format_text("CELLIJ %d %d\nNUMNODES 1\nLINKNODE 1 %d 1.0\n", along_rows ? k : 1,
                                  along_rows ? column : k, k);
    zavro_test::write_file(dir / "c.chn", chn);
    zavro_test::write_file(dir / "c.gst", gst);
}

std::string grid_header(int rows, int cols, double cell) {
    return zavro::format_text("north: %g\nsouth: 0.0\neast: %g\nwest: 0.0\nrows: %d\ncols: %d\n", rows * cell,
                              cols * cell, rows, cols);
}

// The project cards every run here shares.
std::string project(int rows, int cols, double cell, int minutes, int step_s, const std::string& more) {
    return zavro::format_text("ZAVROPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elev.asc\nROWS %d\nCOLS %d\n"
                              "GRIDSIZE %g\nTOT_TIME %d\nTIMESTEP %d\nOUTROW %d\nOUTCOL %d\nOUTSLOPE %g\n"
                              "HYD_FREQ 1\nMAP_FREQ %d\nSTART_DATE 2000 1 1\nSTART_TIME 0 0\nMANNING_N 0.015\n"
                              "OVERTYPE explicit\nSUMMARY c.sum\nOUTLET_HYDRO c.otl\nCHAN_EXPLIC\n"
                              "CHANNEL_INPUT c.chn\nSTREAM_CELL c.gst\nQUIET\n",
                              rows, cols, cell, minutes, step_s, rows, cols, bed_slope, minutes) +
           more;
}

zavro_test::command_result run_in(const zavro_test::temp_dir& dir, const std::string& prj = "c.prj") {
    return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " " + prj + " 2>&1");
}

// Steady uniform flow: a channel of nodes `dx` apart, fed with Q0 by a point
// source at its first node and free at its outlet, settles at the normal
// depth of Manning's law, Q0 = A R^(2/3) S^(1/2) / n (n 0.03, S 0.001), with
// Q0 at every node, at the default settings (a 4 s step, MAX_COURANT_NUMBER
// 0.04). Before the stability limit 5 m3/s in a 10 m rectangle on 20 m
// nodes swung between 0.67 and 0.82 m at its head and carried up to
// 7.9 m3/s, and 20 m3/s on 50 m nodes between 3.5 and 25.9 m3/s. The limit
// there is 0.9 / (Q / (S T dx^2) + 5/3 v / dx) at the normal depth; 5 m3/s
// on 50 m nodes stays within the Courant cut and the limit leaves it alone.
// A surveyed trapezoid (bottom 5 m, side slope 1.5) takes its top width
// from its break-point table.
TEST(channel_step_limit, point_source_flow_settles_at_normal_depth_without_oscillating) {
    struct flow_case {
        double dx, q0;
        bool limited;
        section x;
        bool breakpoint;
    } cases[] = {{20, 5, true, {}, false},
                 {50, 20, true, {}, false},
                 {50, 5, false, {}, false},
                 {20, 5, true, {5.0, 1.5}, true}};
    for (const flow_case& c : cases) {
        SCOPED_TRACE(zavro::format_text("dx %g m, %g m3/s, %s", c.dx, c.q0, c.breakpoint ? "break-point" : "trapezoid"));
        zavro_test::temp_dir dir;
        const int cells = static_cast<int>(length / c.dx);
        std::string mask = grid_header(1, cells, c.dx), elev = mask;
        for (int k = 1; k <= cells; ++k) {
            mask += k < cells ? "1 " : "1\n";
            elev += fixed4(103.0 + bed_slope * (length - (k - 0.5) * c.dx)) + (k < cells ? " " : "\n");
        }
        zavro_test::write_file(dir / "mask.asc", mask);
        zavro_test::write_file(dir / "elev.asc", elev);
        write_channel(dir, c.dx, cells, false, 0, c.x, c.breakpoint);
        zavro_test::write_file(dir / "pts.txt", zavro::format_text("NUMPT 1\nPOINT 1 1 %g\nNRPDS 0\n", c.q0));
        // A trace of rain: the run needs a storm; it adds well under a litre.
        zavro_test::write_file(dir / "c.prj", project(1, cells, c.dx, 120, 4,
                                                      "PRECIP_UNIF\nRAIN_INTENSITY 0.000001\nRAIN_DURATION 1\n"
                                                      "CHAN_POINT_INPUT pts.txt\nCHAN_DISCHARGE q.lnk\n"
                                                      "CHAN_DEPTH d.lnk\n"));
        const auto run = run_in(dir);
        ASSERT_EQ(run.status, 0) << run.output;

        const double yn = c.x.normal_depth(c.q0);
        const auto depths = link_one_blocks(zavro_test::read_file(dir / "d.lnk"));
        const auto flows = link_one_blocks(zavro_test::read_file(dir / "q.lnk"));
        ASSERT_EQ(depths.size(), 121u);
        ASSERT_EQ(flows.size(), 121u);
        // Every minute of the last half hour and every node: the flow has
        // settled to a ten-thousandth (still closing in on the last digits
        // of the files' 5 decimals), and in the last minute to those digits.
        for (std::size_t b = 90; b < depths.size(); ++b) {
            ASSERT_EQ(depths[b].size(), static_cast<std::size_t>(cells));
            const bool last = b + 1 == depths.size();
            for (int j = 0; j < cells; ++j) {
                EXPECT_NEAR(depths[b][j], yn, last ? 1e-5 : 1e-4) << "minute " << b << " node " << j + 1;
                EXPECT_NEAR(flows[b][j], c.q0, last ? 2e-5 : 1e-4 * c.q0) << "minute " << b << " node " << j + 1;
            }
        }

        // The channel holds the normal-depth prism, and what it holds is
        // what the source gave less what left: the balances close.
        const std::string summary = zavro_test::read_file(dir / "c.sum");
        EXPECT_NEAR(value_after(summary, "final volume in channels (cu. m):"), c.x.area(yn) * length, 0.1);
        EXPECT_NEAR(value_after(summary, "mass conservation error:"), 0.0, 1e-6);
        EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);

        const double shortened = value_after(summary, "Sub-steps shortened by the stability limit=");
        if (!c.limited) {
            EXPECT_EQ(shortened, 0.0);
            EXPECT_EQ(summary.find("Stability limit at its tightest"), std::string::npos);
            continue;
        }
        EXPECT_GT(shortened, 0.0);
        const double v = c.q0 / c.x.area(yn);
        const double limit = 0.9 / (c.q0 / (bed_slope * c.x.top(yn) * c.dx * c.dx) + 5.0 / 3.0 * v / c.dx);
        EXPECT_NEAR(value_after(summary, "Stability limit at its tightest (s)="), limit, 1e-3 * limit);
        EXPECT_LE(value_after(summary, "Shortest explicit channel sub-step (s)="), limit);
        EXPECT_EQ(summary.find("Sub-steps the limit wanted below"), std::string::npos);
    }
}

// A plane draining into a channel along its edge: 40 columns of 20 m cells
// falling 0.01 towards the channel column, 50 rows along it falling 0.001,
// 36 mm/h for an hour on the impervious plane, the channel as above. Runs at
// TIMESTEP 5, 10 and 30 s follow the run at 1 s: the peak within 0.5 % and
// a minute, and every minute's discharge within 0.5, 1 and 2 % of the
// reference peak (measured 0.29, 0.55 and 1.45 %: the rising limb runs
// about half a step early, in part as the channel takes a pass's lateral
// inflow from the overland depths the pass has already moved one step on;
// while the bank weir moved a whole step's flow from the depth at the start
// of the step, 0.56, 1.17 and 3.41 %). Before the stability limit even the
// 1 s run swung by 30 % of its peak. Every balance closes, and one thread
// writes what all of them do.
TEST(channel_step_limit, plane_with_its_channel_converges_as_the_step_shrinks) {
    const int rows = 50, cols = 41;
    const double cell = 20.0;
    zavro_test::temp_dir dir;
    std::string mask = grid_header(rows, cols, cell), elev = mask;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            const char* sep = c < cols ? " " : "\n";
            mask += std::string("1") + sep;
            elev += fixed4(101.0 + bed_slope * (length - (r - 0.5) * cell) + 0.01 * cell * (cols - c)) + sep;
        }
    zavro_test::write_file(dir / "mask.asc", mask);
    zavro_test::write_file(dir / "elev.asc", elev);
    write_channel(dir, cell, rows, true, cols);
    const std::string storm = "PRECIP_UNIF\nRAIN_INTENSITY 36\nRAIN_DURATION 60\n";

    struct step_case {
        int step_s;
        double tolerance;  // share of the reference peak, every minute
    } cases[] = {{1, 0.0}, {5, 0.005}, {10, 0.01}, {30, 0.02}};
    std::vector<std::pair<double, double>> reference;
    double reference_peak = 0, reference_time = 0;
    for (const step_case& c : cases) {
        SCOPED_TRACE(zavro::format_text("TIMESTEP %d", c.step_s));
        zavro_test::write_file(dir / "c.prj", project(rows, cols, cell, 120, c.step_s, storm));
        const auto run = run_in(dir);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string summary = zavro_test::read_file(dir / "c.sum");
        EXPECT_NEAR(value_after(summary, "mass conservation error:"), 0.0, 1e-6);
        EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
        EXPECT_GT(value_after(summary, "Sub-steps shortened by the stability limit="), 0.0);

        const auto h = hydrograph_of(zavro_test::read_file(dir / "c.otl"));
        ASSERT_EQ(h.size(), 121u);
        const auto peak = *std::max_element(h.begin(), h.end(), [](auto a, auto b) { return a.second < b.second; });
        if (c.step_s == 1) {
            reference = h;
            reference_peak = peak.second;
            reference_time = peak.first;
            // Under steady rain the outflow rises towards i x A (36 mm/h on
            // 41 x 50 cells of 400 m2) and never past it.
            const double equilibrium = 36e-3 / 3600.0 * cols * rows * cell * cell;
            EXPECT_LT(reference_peak, equilibrium);
            EXPECT_GT(reference_peak, 0.9 * equilibrium);
            continue;
        }
        EXPECT_NEAR(peak.second, reference_peak, 0.005 * reference_peak);
        EXPECT_NEAR(peak.first, reference_time, 1.0);
        for (std::size_t k = 0; k < h.size(); ++k)
            EXPECT_NEAR(h[k].second, reference[k].second, c.tolerance * reference_peak) << "minute " << h[k].first;
    }

    // One thread against the machine's threads, at 10 s.
    zavro_test::write_file(dir / "c.prj", project(rows, cols, cell, 120, 10, storm));
    ASSERT_EQ(run_in(dir).status, 0);
    const std::string threads = zavro_test::read_file(dir / "c.otl");
    zavro_test::write_file(dir / "c.prj", project(rows, cols, cell, 120, 10, storm + "NUM_THREADS 1\n"));
    ASSERT_EQ(run_in(dir).status, 0);
    EXPECT_EQ(zavro_test::read_file(dir / "c.otl"), threads);
}

}  // namespace
