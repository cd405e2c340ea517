// Seepage through stream beds: the per-metre exchange of single nodes
// against the bed-conductance formula worked by hand, a two-node reach with
// one gaining and one losing node, the surveyed-section width, and a run of
// the executable with an aquifer under a short stream
// (tests/fixtures/stream_aquifer) whose balances close, with Richards soil
// columns over a table the stream draws down too; and a pool left in
// still channels of a long-term run (tests/fixtures/standing_pool) that
// seeps into the aquifer at the groundwater steps while the channels rest,
// taking a tracer in it along at the pool's concentration.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "channel/channel_state.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "groundwater/aquifer_fixture.hpp"
#include "groundwater/stream_aquifer.hpp"
#include "simulation/stream_aquifer_exchange.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

// Bed conductivity 3.6 m/h (1e-3 m/s) through 0.5 m of bed: 2e-3 /s.
constexpr double krb = 3.6, mrb = 0.5, conductance = 1e-3 / 0.5;

TEST(stream_bed_exchange, single_nodes_against_the_bed_formula) {
    struct row {
        const char* what;
        bed_node n;
        bool water_table;
        double width_depth;  // m
        double per_metre;        // m2/s for a width of 3 m
    };
    const double P = 3.0;
    const row rows[] = {
        // head 0.3 m above the surface at 10.2 m, below the ground: gains
        {"gaining", {10.0, 0.2, 11.0, 10.5, 0.0}, true, 0.5, conductance * 0.3 * P},
        // head below the bed: the whole depth drives the loss
        {"losing", {10.0, 0.4, 11.0, 8.0, 0.0}, true, 0.4, -conductance * 0.4 * P},
        // head above the surface and above the ground: still gains
        {"artesian", {10.0, 0.2, 10.3, 10.6, 0.0}, true, 0.6, conductance * 0.4 * P},
        // head between the ground and the stream surface: nothing moves
        {"between ground and surface", {10.0, 0.5, 10.2, 10.3, 0.0}, true, 0.5, 0.0},
        // a dry bed over a water table below it
        {"dry over a low table", {10.0, 0.0, 11.0, 9.0, 0.0}, true, 0.0, 0.0},
        // a dry bed under a water table above it gains through the head's width
        {"dry under a high table", {10.0, 0.0, 11.0, 10.4, 0.0}, true, 0.4, conductance * 0.4 * P},
        // an aquifer under 1 cm thick gives nothing
        {"thin aquifer", {10.0, 0.0, 11.0, 10.4, 10.395}, true, 0.4, 0.0},
        // no water table: the beds only lose
        {"no water table", {10.0, 0.3, 11.0, 0.0, 0.0}, false, 0.3, -conductance * 0.3 * P},
        {"no water table, dry", {10.0, 0.0, 11.0, 0.0, 0.0}, false, 0.0, 0.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_NEAR(seepage_width_depth(r.n, r.water_table), r.width_depth, 1e-12);
        EXPECT_NEAR(bed_exchange_per_metre(r.n, krb, mrb, P, r.water_table), r.per_metre, 1e-15);
    }
}

// One trapezoidal link of two nodes over three cells. Node 1 lies in cell 1
// (share 0.6, head above the water surface: gains) and in cell 3 (share 0.4,
// not a stream cell of the aquifer: no exchange); node 2 lies in cell 2 (head
// below the bed: loses).
struct two_node_reach : ::testing::Test {
    std::unique_ptr<run_state> owner = init_run_state();
    run_state& s = *owner;

    void SetUp() override {
        error_state = error_record{};
        s.links = 1;
        s.num_cells = 3;
        alloc_int_vector(s.nx, 1, "nx");
        alloc_int_vector(s.og_nx1, 1, "og_nx1");
        alloc_int_vector(s.ltype, 1, "ltype");
        s.nx[1] = s.og_nx1[1] = 2;
        s.ltype[1] = link_trapezoid;
        for (matrix1* m : {&s.bel, &s.chan_depth, &s.bottom, &s.sslope, &s.Krb, &s.Mrb, &s.qriv})
            alloc_double_matrix_named(2, 1, *m, "reach");
        s.bel[1][1] = 10.0;
        s.bel[2][1] = 9.0;
        s.chan_depth[1][1] = 0.2;
        s.chan_depth[2][1] = 0.3;
        for (int j = 1; j <= 2; ++j) {
            s.bottom[j][1] = 2.0;
            s.sslope[j][1] = 1.5;
            s.Krb[j][1] = krb;
            s.Mrb[j][1] = mrb;
        }
        s.streamcells = 3;
        alloc_int_vector(s.gst_ncellsingrid, 3, "gst_ncellsingrid");
        alloc_int_matrix_named(s.gst_link, 3, 1, "gst_link");
        alloc_int_matrix_named(s.gst_node, 3, 1, "gst_node");
        alloc_int_matrix_named(s.gst_gnum, 3, 1, "gst_gnum");
        alloc_double_matrix_named(3, 1, s.gst_pct, "gst_pct");
        alloc_double_matrix_named(3, 1, s.gst_qriv, "gst_qriv");
        const int node[4] = {0, 1, 2, 1};
        const double share[4] = {0, 0.6, 1.0, 0.4};
        for (int r = 1; r <= 3; ++r) {
            s.gst_ncellsingrid[r] = 1;
            s.gst_link[r][1] = 1;
            s.gst_node[r][1] = node[r];
            s.gst_gnum[r][1] = r;
            s.gst_pct[r][1] = share[r];
        }
        alloc_double_vector(s.elevation, 3, "elevation");
        alloc_double_vector(s.elevgw, 3, "elevgw");
        alloc_double_vector(s.bottom_elev, 3, "bottom_elev");
        alloc_int_vector(s.gwbound, 3, "gwbound");
        const double ground[4] = {0, 11.0, 10.0, 11.0}, head[4] = {0, 10.5, 8.0, 10.5};
        const int code[4] = {0, 4, 4, 1};
        for (int k = 1; k <= 3; ++k) {
            s.elevation[k] = ground[k];
            s.elevgw[k] = head[k];
            s.bottom_elev[k] = 0.0;
            s.gwbound[k] = code[k];
        }
        s.stream_loss = 1;
        s.water_table_given = 1;
        s.gw_simulation = 1;
    }
};

TEST_F(two_node_reach, gaining_and_losing_nodes_by_hand) {
    ASSERT_EQ(compute_stream_aquifer_exchange(s), 1);
    // Node 1: top width at the head's 0.5 m above the bed, 2 x 0.5 x 1.5 + 2;
    // 0.3 m of head over the surface at 10.2 m.
    const double gain = conductance * 0.3 * (2 * 0.5 * 1.5 + 2.0);
    // Node 2: the 0.3 m depth over the width 2 x 0.3 x 1.5 + 2.
    const double loss = -conductance * 0.3 * (2 * 0.3 * 1.5 + 2.0);
    EXPECT_NEAR(s.gst_qriv[1][1], gain, 1e-15);
    EXPECT_NEAR(s.gst_qriv[2][1], loss, 1e-15);
    EXPECT_EQ(s.gst_qriv[3][1], 0.0);
    EXPECT_NEAR(s.qriv[1][1], 0.6 * gain, 1e-15);
    EXPECT_NEAR(s.qriv[2][1], loss, 1e-15);

    // Only the losing node left: state 2; the values of the last call are gone.
    s.elevgw[1] = 9.5;
    EXPECT_EQ(compute_stream_aquifer_exchange(s), 2);
    EXPECT_LT(s.qriv[1][1], 0.0);
    EXPECT_EQ(s.gst_qriv[3][1], 0.0);

    // Dry beds over a low water table: nothing can move.
    s.chan_depth[1][1] = s.chan_depth[2][1] = 0.0;
    EXPECT_EQ(compute_stream_aquifer_exchange(s), 0);
    EXPECT_EQ(s.qriv[1][1], 0.0);
    EXPECT_EQ(s.qriv[2][1], 0.0);
}

TEST_F(two_node_reach, without_stream_loss_nothing_is_computed) {
    s.stream_loss = 0;
    EXPECT_EQ(compute_stream_aquifer_exchange(s), 0);
    EXPECT_EQ(s.qriv[1][1], 0.0);
}

TEST_F(two_node_reach, break_point_width_and_a_table_beyond_those_read) {
    s.ltype[1] = link_breakpoint;
    alloc_int_matrix_named(s.table_num, 2, 1, "table_num");
    alloc_int_vector(s.numhts, 1, "numhts");
    alloc_double_vector(s.ht_spc, 1, "ht_spc");
    alloc_double_matrix_named(3, 1, s.xtw, "xtw");
    s.num_xsec_tables = 1;
    s.table_num[1][1] = s.table_num[2][1] = 1;
    s.numhts[1] = 3;
    s.ht_spc[1] = 0.5;
    s.xtw[1][1] = 4.0;
    s.xtw[2][1] = 5.0;
    s.xtw[3][1] = 7.0;
    // Below the first level the first width scales with (d / 0.5)^(5/3).
    EXPECT_NEAR(seepage_width(s, 1, 1, 0.25), 4.0 * std::pow(0.5, 5.0 / 3.0), 1e-12);
    EXPECT_NEAR(seepage_width(s, 1, 1, 0.75), 4.5, 1e-12);   // between levels 1 and 2
    EXPECT_NEAR(seepage_width(s, 1, 1, 1.5), 7.0, 1e-12);    // the last level
    EXPECT_NEAR(seepage_width(s, 1, 1, 2.0), 9.0, 1e-12);    // extrapolated past it

    s.table_num[2][1] = 2;
    EXPECT_EQ(compute_stream_aquifer_exchange(s), -1);
    EXPECT_EQ(error_state.fatal, 1);
    error_state = error_record{};
}

TEST(lake_bed_seepage, cells_against_the_bed_formula) {
    // 1e-5 m/s through 0.5 m of bed, per metre of a 10 m cell: 2e-4 m/s per m of head.
    const double rate = 1e-5 / 0.5 * 10.0;
    // Water table above the ground: follows the head against the lake surface.
    EXPECT_NEAR(lake_bed_seepage(101.0, 100.0, 100.5, 90.0, 1e-5, 0.5, 10.0, true, true), -0.5 * rate, 1e-15);
    // Water table below the ground: the ponded depth drives the loss.
    EXPECT_NEAR(lake_bed_seepage(101.0, 100.0, 95.0, 90.0, 1e-5, 0.5, 10.0, true, true), -1.0 * rate, 1e-15);
    // The lake surface at the ground with no water table above it: nothing.
    EXPECT_EQ(lake_bed_seepage(100.0, 100.0, 95.0, 90.0, 1e-5, 0.5, 10.0, true, true), 0.0);
    // A cell the aquifer does not exchange through, and no water table at all.
    EXPECT_EQ(lake_bed_seepage(101.0, 100.0, 100.5, 90.0, 1e-5, 0.5, 10.0, true, false), 0.0);
    EXPECT_NEAR(lake_bed_seepage(101.0, 100.0, 0.0, 0.0, 1e-5, 0.5, 10.0, false, false), -1.0 * rate, 1e-15);
}

// ---- the executable ----------------------------------------------------------

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::value_after;

const fs::path fixture = fs::path(ZAVRO_FIXTURES) / "stream_aquifer";

void copy_fixture(const zavro_test::temp_dir& dir) {
    fs::copy(fixture, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

zavro_test::command_result run_in(const zavro_test::temp_dir& dir) {
    return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " stream.prj 2>&1");
}

TEST(stream_aquifer_runs, a_gaining_and_a_losing_reach_close_every_balance) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "run.sum");

    // The western reach gains, the eastern one loses.
    const double gained = value_after(summary, "Total flux from gw to river=");
    const double lost = value_after(summary, "Total flux from river to gw=");
    EXPECT_GT(gained, 10.0);
    EXPECT_GT(lost, 10.0);

    // The aquifer: its storage change is the net input the solver applied,
    // nothing but the stream beds (no wells, leakage, recharge or boundaries).
    const double start = value_after(summary, "GW volume start =");
    const double end = value_after(summary, "GW volume end =");
    const double inputs = value_after(summary, "Total inputs to groundwater=");
    EXPECT_NEAR(start, 0.3 * 900.0 * 102.0, 0.005);
    EXPECT_NEAR(end - start, inputs, 0.015);
    // It lost what the channels took from it, less what they gave it (the
    // seepage of the last routing steps after the aquifer's last solve may
    // still be in transit).
    EXPECT_LT(std::fabs(inputs + (gained - lost)), 0.01 * gained);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);

    // The event counts the seepage of the last routing steps too, which the
    // channels hold and the aquifer takes at its next solve.
    EXPECT_EQ(zavro_test::expect_event_balances_close(summary), 1);
    // The whole watershed: rain and storage against discharge and storage.
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Mass balance error of surface components ="), 0.0, 1e-6);
    const double rain = value_after(summary, "Total amount of precip=");
    const double discharge = value_after(summary, "Total amount of discharge=");
    // The stream flows out although the rain alone could not feed it.
    EXPECT_GT(discharge, 10.0 * rain);
}

// The exchange series (OUT_GWFLUX_LOCATION) of the four stream nodes: each
// line is the mean exchange over its interval (m3/s, positive from the
// aquifer), so its values times the interval, summed, give what the summary
// books, at every step, and no line in a flowing stream reads 0 because the
// aquifer did not solve at it (it solves every 10 minutes, the lines come
// every 5).
TEST(stream_aquifer_runs, the_exchange_series_gives_the_summarys_volumes_at_every_step) {
    for (const int step : {1, 10, 30}) {
        SCOPED_TRACE(step);
        zavro_test::temp_dir dir;
        copy_fixture(dir);
        std::string project = read_file(dir / "stream.prj");
        project.replace(project.find("TIMESTEP           10"), 21, "TIMESTEP           " + std::to_string(step));
        zavro_test::write_file(dir / "nodes.loc", "4\n1 1\n1 2\n1 3\n1 4\n");
        zavro_test::write_file(dir / "stream.prj",
                               project + "IN_GWFLUX_LOCATION nodes.loc\nOUT_GWFLUX_LOCATION nodes.gwf\n");
        const auto run = run_in(dir);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string summary = read_file(dir / "run.sum");
        const auto rows = zavro_test::number_rows(read_file(dir / "nodes.gwf"));
        ASSERT_EQ(rows.size(), 37u);  // minute 0, then every 5 minutes for 3 hours
        double gained = 0, lost = 0, last_minute = 0;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            ASSERT_EQ(rows[r].size(), 5u);
            const double seconds = (rows[r][0] - last_minute) * 60.0;
            last_minute = rows[r][0];
            EXPECT_DOUBLE_EQ(seconds, 300.0);
            // The western nodes gain all along, the eastern ones lose.
            EXPECT_GT(rows[r][1], 0.0) << "minute " << rows[r][0];
            EXPECT_GT(rows[r][2], 0.0) << "minute " << rows[r][0];
            EXPECT_LT(rows[r][4], 0.0) << "minute " << rows[r][0];
            for (int node = 1; node <= 4; ++node) {
                const double v = rows[r][node] * seconds;
                (v > 0 ? gained : lost) += std::fabs(v);
            }
        }
        // The series rounds each mean to 1e-6 m3/s: 0.3 m3 per node and line at most.
        EXPECT_NEAR(gained, value_after(summary, "Total flux from gw to river="), 0.005 * gained);
        EXPECT_NEAR(lost, value_after(summary, "Total flux from river to gw="), 0.005 * gained);
    }
}

TEST(stream_aquifer_runs, without_a_water_table_the_beds_only_lose_and_the_loss_leaves_the_balance) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    std::string kept;
    std::istringstream lines(read_file(dir / "stream.prj"));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("WATER_TABLE", 0) == 0 || line.rfind("AQUIFER_BOTTOM", 0) == 0 || line.rfind("GW_", 0) == 0)
            continue;
        if (line.rfind("RAIN_INTENSITY", 0) == 0) line = "RAIN_INTENSITY     50.0";
        kept += line + "\n";
    }
    zavro_test::write_file(dir / "stream.prj", kept + "STREAM_LOSS\n");
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "run.sum");
    const double lost = value_after(summary, "Total flux from river to gw=");
    EXPECT_GT(lost, 1.0);
    EXPECT_EQ(summary.find("Total flux from gw to river="), std::string::npos);
    // The one event's block books the same loss, and no gain.
    EXPECT_NEAR(value_after(summary, "volume of water from chan to gw:"), lost, 0.06);
    EXPECT_EQ(value_after(summary, "volume of gw to chan:"), 0.0);
    // Rain = discharge + bed loss + what is left on the surface and in the channels.
    const double left = value_after(summary, "Final volume on surface=") +
                        value_after(summary, "Final volume in channels=");
    EXPECT_NEAR(value_after(summary, "Total amount of precip="),
                value_after(summary, "Total amount of discharge=") + lost + left, 0.03);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Mass balance error of surface components ="), 0.0, 1e-6);
}

// A fixed depth at the outlet (HEAD_BOUND) over the losing eastern reach:
// the outlet node keeps its area and passes on all that reaches it, its bed
// loss included, so what its bed gives the aquifer is taken from the outlet
// flow (which turns negative: the water beyond the outlet feeds the loss).
// The aquifer, the event and the run all close.
TEST(stream_aquifer_runs, a_fixed_depth_outlet_over_a_losing_bed_closes_every_balance) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    zavro_test::write_file(dir / "stream.prj", read_file(dir / "stream.prj") + "HEAD_BOUND\nBOUND_DEPTH        0.3\n");
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "run.sum");
    // The outlet node alone loses at least 0.3 m x 3.6/3600/1 /s x (2 + 2 x 0.3) m
    // wetted width x 30 m = 0.0234 m3/s over the three hours, far more than
    // the rain brings.
    const double lost = value_after(summary, "Total flux from river to gw=");
    EXPECT_GT(lost, 0.0234 * 3 * 3600.0);
    EXPECT_EQ(zavro_test::expect_event_balances_close(summary), 1);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Mass balance error of surface components ="), 0.0, 1e-6);
}

TEST(stream_aquifer_runs, a_bed_without_thickness_is_refused_naming_the_link) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    std::string project = read_file(dir / "stream.prj");
    project.replace(project.find("M_RIVER            1.0"), 22, "M_RIVER            0.0");
    zavro_test::write_file(dir / "stream.prj", project);
    const auto run = run_in(dir);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("link 1 of the channel input file has a stream bed of conductivity 3.6 m/h and "
                              "thickness 0 m"),
              std::string::npos)
        << run.output;
}

TEST(stream_aquifer_runs, batch_runs_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    copy_fixture(batch);
    copy_fixture(fresh);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "stream.prj", {"run.sum", "run.otl"});
}

// ---- Richards soil columns over the aquifer beside the stream -------------------

// The fixture with its water table 0.5 m under the ground everywhere (every
// stream node gains at first) and Richards soil columns of one soil (a
// loam: three layers of `layers`, aquifer nodes of 0.25 m below them), run
// at `step` seconds.
void make_richards_project(const zavro_test::temp_dir& dir, const std::string& layers, int step) {
    copy_fixture(dir);
    const std::string header = "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n";
    zavro_test::write_file(dir / "maps/water_table.asc", header +
                                                             "100.5 100.3 100.1 99.9\n"
                                                             "100.0 99.8 99.6 99.4\n"
                                                             "100.5 100.3 100.1 99.9\n");
    zavro_test::write_file(dir / "maps/soils.idx", header + "1 1 1 1\n1 1 1 1\n1 1 1 1\n");
    zavro_test::write_file(dir / "soils.txt", "1 0\n1\n" + layers);
    std::string project = read_file(dir / "stream.prj");
    project.replace(project.find("TIMESTEP           10"), 21, "TIMESTEP           " + std::to_string(step));
    zavro_test::write_file(dir / "stream.prj", project +
                                                   "INF_RICHARDS\nSOIL_TYPE_MAP maps/soils.idx\n"
                                                   "SOIL_LAYER_INPUT_FILE soils.txt\nRICHARDS_C_OPTION brooks\n"
                                                   "AQUIFER_DELTA_Z 0.25\n");
}

// The stream draws the table under its cells below the soil layers within
// minutes. A falling table leaves the soil above it nearly saturated (a
// capillary fringe of about 15 cm): the aquifer gives only its specific
// yield, and the soil keeps the rest of the band's water, taken from the
// aquifer in the same solve. (Once the re-laid column spread its own water
// over the band, drying its lowest node step by step down to the residual
// content: "a flux of the Richards soil column of cell 5 is not a number",
// then "elevgw NaN", at every step; with a deeper column, an outlet that
// depended on the step.) Every balance closes and the outlet's peak
// converges as the step shrinks.
TEST(stream_aquifer_runs, richards_columns_over_a_table_the_stream_draws_down_converge_and_close) {
    const struct {
        const char* name;
        std::string layers;  // per layer: Ks, theta_s, theta_r, theta_i, wp, fc, thickness, lambda, hb, node spacing
    } columns[] = {
        {"0.6 m column",
         "1.09 0.453 0.041 0.15 0.085 0.19 10 0.322 14.66 1.0\n"
         "0.80 0.450 0.041 0.16 0.085 0.19 20 0.322 14.66 2.0\n"
         "0.50 0.440 0.041 0.17 0.085 0.19 30 0.322 14.66 5.0\n"},
        {"3 m column",
         "1.09 0.453 0.041 0.15 0.085 0.19 50 0.322 14.66 2.0\n"
         "0.80 0.450 0.041 0.16 0.085 0.19 100 0.322 14.66 5.0\n"
         "0.50 0.440 0.041 0.17 0.085 0.19 150 0.322 14.66 10.0\n"},
    };
    for (const auto& column : columns) {
        SCOPED_TRACE(column.name);
        double first_peak = 0;
        for (const int step : {1, 5, 10}) {
            SCOPED_TRACE(step);
            zavro_test::temp_dir dir;
            make_richards_project(dir, column.layers, step);
            const auto run = run_in(dir);
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output.find("not a number"), std::string::npos) << run.output;
            const std::string summary = read_file(dir / "run.sum");
            for (const char* line : {"Mass balance error of surface components =", "Overall mass balance error =",
                                     "Mass balance error of channels =", "Mass balance error of aquifer =",
                                     "Mass balance error of soils =", "Richard equation mass balance error"})
                EXPECT_NEAR(value_after(summary, line), 0.0, 1e-4) << line << "\n" << summary;
            aquifer_fixture::expect_aquifer_and_overall_balances_close(summary);
            EXPECT_EQ(zavro_test::expect_event_balances_close(summary), 1);
            // The soil kept water of the fallen table, and the stream gained.
            EXPECT_LT(value_after(summary, "Sat/unsat. trickery (into gw) ="), -10.0);
            EXPECT_GT(value_after(summary, "Total flux from gw to river="), 10.0);
            const double peak = value_after(summary, "Event peak discharge (cubic meters per second):");
            if (step == 1) {
                first_peak = peak;
                EXPECT_GT(peak, 0.01);
            } else {
                EXPECT_NEAR(peak, first_peak, 0.05 * first_peak);
            }
        }
    }
}

// ---- a pool in still channels ------------------------------------------------

const fs::path pool_fixture = fs::path(ZAVRO_FIXTURES) / "standing_pool";

// Runs the standing pool copied into `dir` with `cards` appended and the
// channel depths written every 5 minutes to pool.dep.
zavro_test::command_result run_pool(const zavro_test::temp_dir& dir, const std::string& cards) {
    zavro_test::write_file(dir / "pool.prj", read_file(dir / "pool.prj") + "CHAN_DEPTH pool.dep\n" + cards);
    return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pool.prj 2>&1");
}

// The depth of node 2 in every block of the link/node depth file, one block
// per 5 minutes from the start: "TS n", then "4" and a "1 depth" pair per node.
std::vector<double> pool_depths(const std::string& file) {
    std::vector<double> depths;
    std::istringstream in(file);
    for (std::string word; in >> word;) {
        if (word != "TS") continue;
        int block = 0, nodes = 0, one = 0;
        double first = 0, second = 0;
        in >> block >> nodes >> one >> first >> one >> second;
        depths.push_back(second);
    }
    return depths;
}

// The pool (bottom 2 m, side slopes 1, 0.2 m deep: 0.44 m2 over 30 m, 13.2
// m3) loses through its bed y x 1e-3 /s x (2y + 2) m per metre while the
// water table lies below the bed. The first routing step (10 s) takes 0.144
// m3 and the channels rest: y = 0.19800 m. Each groundwater step then takes
// the loss of its whole interval from the pool at its depth: after 600 s
// 13.056 - 0.19800 x 1e-3 x 2.39600 x 30 x 600 = 4.5167 m3 (y = 0.07264 m),
// after the next 1.7117 m3 (y = 0.02813 m). A 3,600 s step would take 51 m3:
// the node loses exactly what it holds and keeps area 0. Either way the
// channels give the aquifer the 13.2 m3 the pool held, and every book closes.
TEST(standing_pool_runs, a_pool_in_resting_channels_seeps_into_the_aquifer_step_by_step) {
    struct row {
        int gw_timestep;                 // s
        std::vector<double> expected;    // node 2 depth, m, at 0, 5, 10, ... minutes
    };
    const row rows[] = {
        {600, {0.2, 0.198, 0.07264, 0.07264, 0.02813, 0.02813}},
        {3600, {0.2, 0.198, 0.198, 0.198, 0.198, 0.198, 0.198, 0.198, 0.198, 0.198, 0.198, 0.198, 0.0, 0.0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.gw_timestep);
        zavro_test::temp_dir dir;
        fs::copy(pool_fixture, dir.path(), fs::copy_options::recursive);
        const auto run = run_pool(dir, "GW_TIMESTEP " + std::to_string(r.gw_timestep) + "\n");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<double> depths = pool_depths(read_file(dir / "pool.dep"));
        ASSERT_GE(depths.size(), r.expected.size());
        for (std::size_t k = 0; k < r.expected.size(); ++k) EXPECT_NEAR(depths[k], r.expected[k], 6e-6) << k;
        EXPECT_EQ(depths.back(), 0.0);
        const std::string summary = read_file(dir / "pool.sum");
        EXPECT_NEAR(value_after(summary, "Initial volume in channels="), 13.2, 0.005);
        EXPECT_EQ(value_after(summary, "Final volume in channels="), 0.0);
        EXPECT_NEAR(value_after(summary, "Total flux from river to gw="), 13.2, 0.005);
        EXPECT_EQ(value_after(summary, "Total amount of discharge="), 0.0);
        EXPECT_EQ(value_after(summary, "Mass balance error of channels ="), 0.0);
        EXPECT_EQ(value_after(summary, "Mass balance error of aquifer ="), 0.0);
        EXPECT_EQ(value_after(summary, "Overall mass balance error ="), 0.0);
    }
}

// A deep, wide pool (bottom 20 m, 0.95 m deep over a bed at 97.85 m: some
// 600 m3) that its first groundwater step empties: the scaled loss comes
// back to the volume only within rounding, which once read as a negative
// area and stopped the run ("Error undating channels ..."). The node keeps
// area 0, and the books close.
TEST(standing_pool_runs, a_deep_pool_emptied_in_one_step_keeps_area_zero_and_the_run_goes_on) {
    zavro_test::temp_dir dir;
    fs::copy(pool_fixture, dir.path(), fs::copy_options::recursive);
    std::string channels = read_file(dir / "stream.chn");
    const std::pair<const char*, const char*> edits[] = {
        {"BOTTOM_WIDTH 2", "BOTTOM_WIDTH 20"}, {"ELEV 100.3", "ELEV 102.0"}, {"ELEV 98.3", "ELEV 96.2"}};
    for (const auto& [from, to] : edits) channels.replace(channels.find(from), std::string(from).size(), to);
    zavro_test::write_file(dir / "stream.chn", channels);
    zavro_test::write_file(dir / "pool.dht", "1 1 99.1\n2 1 98.80\n3 1 99.2\n4 1 98.8\n");
    const auto run = run_pool(dir, "GW_TIMESTEP 3600\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Error undating"), std::string::npos);
    const std::vector<double> depths = pool_depths(read_file(dir / "pool.dep"));
    ASSERT_GE(depths.size(), 13u);
    EXPECT_GT(depths[11], 0.9);  // 55 minutes: resting, still full
    EXPECT_EQ(depths[12], 0.0);  // 60 minutes: the first groundwater step emptied it
    const std::string summary = read_file(dir / "pool.sum");
    EXPECT_GT(value_after(summary, "Initial volume in channels="), 550.0);
    EXPECT_EQ(value_after(summary, "Mass balance error of channels ="), 0.0);
    EXPECT_EQ(value_after(summary, "Mass balance error of aquifer ="), 0.0);
    EXPECT_EQ(value_after(summary, "Overall mass balance error ="), 0.0);
}


// A tracer at 1000 g/m3 in the pool (and nowhere else: no rain, none on the
// ground, none in the aquifer): the water that seeps takes the node's
// concentration with it, so the pool keeps 1000 g/m3 as it drains, whether
// each groundwater step takes part of it (600 s: down to micrometres, none
// of it scaled) or a 3,600 s step empties it (its loss scaled to what it
// holds). The 13.2 kg it held leave with the 13.2 m3 to the aquifer; none is
// left behind in the dry node, none concentrates in the shrinking pool.
TEST(standing_pool_runs, a_tracer_leaves_the_pool_with_the_seeping_water_at_its_concentration) {
    const double conc = 1000.0;  // g/m3
    for (const int gw_timestep : {600, 3600}) {
        SCOPED_TRACE(gw_timestep);
        zavro_test::temp_dir dir;
        fs::copy(pool_fixture, dir.path(), fs::copy_options::recursive);
        std::string project = read_file(dir / "pool.prj");
        project.replace(project.find("soils.cmt"), 9, "tracer.cmt");
        zavro_test::write_file(dir / "pool.prj", project);
        zavro_test::write_file(dir / "pool.loc", "1\n1 2\n");  // node 2 of link 1, the pool
        const auto run = run_pool(dir, "GW_TIMESTEP " + std::to_string(gw_timestep) +
                                           "\nOV_CON_TRANS\nCHAN_CON_TRANS\nINIT_CHAN_CONC 1000\n"
                                           "IN_HYD_LOCATION pool.loc\nOUT_HYD_LOCATION pool.hyd\n"
                                           "OUT_CON_LOCATION pool.con\n");
        ASSERT_EQ(run.status, 0) << run.output;

        // The pool's concentration every 5 minutes: 1000 g/m3 while it holds
        // water, 0 once the emptied node has given up its mass.
        std::istringstream series(read_file(dir / "pool.con"));
        std::vector<double> pool;
        for (double t = 0, c = 0; series >> t >> c;) pool.push_back(c);
        ASSERT_GE(pool.size(), 30u);
        int wet = 0;
        for (std::size_t k = 0; k < pool.size(); ++k) {
            if (pool[k] != 0.0) ++wet;
            EXPECT_TRUE(pool[k] == 0.0 || std::fabs(pool[k] - conc) < 1e-6) << k << ": " << pool[k];
        }
        EXPECT_GE(wet, 12);
        // At 600 s the node still holds micrometres of water at the end (a
        // dry node would read 0); at 3,600 s it was emptied an hour in.
        EXPECT_EQ(pool.back(), gw_timestep == 600 ? conc : 0.0);

        const std::string summary = read_file(dir / "pool.sum");
        const double seeped = value_after(summary, "Total flux from river to gw=");  // m3
        EXPECT_NEAR(seeped, 13.2, 0.005);
        const std::string channel = summary.substr(summary.find("Channel Transport Summaries"));
        const std::string global = summary.substr(summary.find("Global Transport Summaries"));
        EXPECT_NEAR(value_after(channel, "Initial Mass in Channels"), 13.2, 0.005);  // kg
        EXPECT_EQ(value_after(channel, "Final Mass in Channels"), 0.0);
        EXPECT_NEAR(value_after(channel, "Groundwater mass gain/loss"), -seeped * conc / 1000.0, 0.011);
        EXPECT_EQ(value_after(channel, "Dissolved mass balance error"), 0.0);
        EXPECT_NEAR(value_after(global, "Flux from GW to streams"), -seeped * conc / 1000.0, 0.011);
        EXPECT_EQ(value_after(global, "Contam mass balance error"), 0.0);
        EXPECT_EQ(summary.find("ran dry was removed"), std::string::npos);
    }
}

}  // namespace
