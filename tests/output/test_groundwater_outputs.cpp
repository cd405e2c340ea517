// The groundwater writers at function level: the stream-aquifer exchange
// series turns the volume exchanged at each listed node since its last line
// into the mean discharge over that interval and starts the listed volumes
// again, and the
// recharge maps show the cumulative recharge and its increment between two
// map output times.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "output/groundwater_outputs.hpp"
#include "output/map_output.hpp"
#include "output/output_steps.hpp"
#include "output_test_grid.hpp"

namespace {

using namespace output_test;
namespace fs = std::filesystem;

class GwfluxSeries : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        alloc_double_matrix_named(3, 2, s.av_qriv, "av_qriv");  // nodes 1..3 of links 1..2
        s.node_spacing = vec1::zeroed(2);
        s.node_spacing[1] = 20.0;  // m
        s.node_spacing[2] = 50.0;
        // Link 2 node 3 listed twice, then link 1 node 1.
        s.num_gwflux_locations = 3;
        s.gwflink = ivec1::zeroed(3);
        s.gwfnode = ivec1::zeroed(3);
        const int links[] = {2, 2, 1}, nodes[] = {3, 3, 1};
        for (int i = 1; i <= 3; ++i) s.gwflink[i] = links[i - 1], s.gwfnode[i] = nodes[i - 1];
        // The last line at minute 15, this one at 20: 300 s. Link 2 node 3
        // gained 15 m3 from the aquifer, link 1 node 1 lost 12 m3 to it;
        // link 2 node 2 is not listed.
        s.gwflux_line_time = 15.0;
        s.elapsed_time = 20.0;
        s.av_qriv[3][2] = 15.0;
        s.av_qriv[1][1] = -12.0;
        s.av_qriv[2][2] = 7.0;
        open(s.out_gwflux_location_file, "gwflux.out");
    }
};

TEST_F(GwfluxSeries, mean_exchange_per_node_and_the_listed_sums_cleared) {
    struct {
        int cfs;
        const char* line;
    } cases[] = {
        // 15 m3 / 300 s = 0.05 m3/s; -12 m3 / 300 s = -0.04 m3/s.
        {0, "   20.00000000     0.050000     0.050000    -0.040000 \n"},
        {1, "   20.00000000     1.765733     1.765733    -1.412587 \n"},
    };
    std::string expected;
    for (const auto& c : cases) {
        s.qout_cfs = c.cfs;
        s.gwflux_line_time = 15.0;
        s.av_qriv[3][2] = 15.0;
        s.av_qriv[1][1] = -12.0;
        write_gwflux_location_series(s);
        expected += c.line;
        EXPECT_EQ(written(s.out_gwflux_location_file, "gwflux.out"), expected) << c.cfs;
        EXPECT_EQ(s.av_qriv[3][2], 0.0);
        EXPECT_EQ(s.av_qriv[1][1], 0.0);
        EXPECT_EQ(s.av_qriv[2][2], 7.0);  // not listed: left to accumulate
        EXPECT_EQ(s.gwflux_line_time, 20.0);
    }
    // An interval without exchange writes zeros; so does a second line at
    // the same time (no interval to take a mean over).
    s.qout_cfs = 0;
    s.elapsed_time = 25.0;
    write_gwflux_location_series(s);
    s.av_qriv[3][2] = 1.0;
    write_gwflux_location_series(s);
    EXPECT_EQ(written(s.out_gwflux_location_file, "gwflux.out"),
              expected + "   25.00000000     0.000000     0.000000     0.000000 \n" +
                  "   25.00000000     0.000000     0.000000     0.000000 \n");
}

class RechargeMaps : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        s.north = 90.0;
        s.east = 120.0;
        s.map_freq = 2;
        s.map_ascii_frames = 1;
        fs::create_directories(dir / "maps");
        s.gw_recharge_cum_given = s.gw_recharge_inc_given = s.gw_output_given = 1;
        s.gw_recharge_cum_path = s.gw_recharge_inc_path = s.gw_output_path = path("maps");
        s.gw_recharge_cm = vec1::zeroed(s.num_cells);
        s.elevgw = vec1::zeroed(s.num_cells);
        for (int c = 1; c <= s.num_cells; ++c) s.elevgw[c] = 97.0 + 0.25 * c;
    }
    std::string frame(const std::string& name) { return zavro_test::read_file(dir / "maps" / name); }
};

TEST_F(RechargeMaps, cumulative_and_incremental_recharge_and_heads_per_frame) {
    setup_map_outputs(s);
    ASSERT_EQ(error_state.code, 0);
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    s.gw_recharge_cm[3] = 0.5;  // cm, row 1 column 3
    s.step_count = 1;
    write_output_maps(s);
    s.gw_recharge_cm[3] = 1.25;
    s.gw_recharge_cm[11] = 2.0;  // row 3 column 4
    s.step_count = 3;
    write_output_maps(s);
    out.finish();
    ASSERT_EQ(error_state.code, 0);

    // The first increment is the whole recharge so far.
    const std::string row1_first = "\n0.0000 0.0000 0.5000 0.0000 \n";
    EXPECT_NE(frame("gwrechargecum.0001.asc").find(row1_first), std::string::npos);
    EXPECT_NE(frame("gwrechargeinc.0001.asc").find(row1_first), std::string::npos);
    const std::string cum = frame("gwrechargecum.0002.asc"), inc = frame("gwrechargeinc.0002.asc");
    EXPECT_NE(cum.find("\n0.0000 0.0000 1.2500 0.0000 \n"), std::string::npos) << cum;
    EXPECT_NE(cum.find("\n0.0000 0.0000 0.0000 2.0000 \n"), std::string::npos) << cum;
    EXPECT_NE(inc.find("\n0.0000 0.0000 0.7500 0.0000 \n"), std::string::npos) << inc;
    EXPECT_NE(inc.find("\n0.0000 0.0000 0.0000 2.0000 \n"), std::string::npos) << inc;
    // Heads of cells 1..4 in the first row, the position outside the watershed in the second.
    const std::string head = frame("gw_head.0002.asc");
    EXPECT_NE(head.find("\n97.2500 97.5000 97.7500 98.0000 \n98.2500 -9999.99 98.5000 98.7500 \n"),
              std::string::npos)
        << head;
}

TEST_F(RechargeMaps, runs_without_a_recharge_array_map_zero_recharge) {
    s.gw_recharge_cm = vec1{};
    s.gw_output_given = 0;
    setup_map_outputs(s);
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    s.step_count = 1;
    write_output_maps(s);
    out.finish();
    ASSERT_EQ(error_state.code, 0);
    EXPECT_NE(frame("gwrechargeinc.0001.asc").find("\n0.0000 0.0000 0.0000 0.0000 \n"), std::string::npos);
}

}  // namespace
