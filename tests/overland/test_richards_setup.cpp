// Set-up of the Richards columns from a layered soil record: node layout by
// layer, interface conductivities, the water table placed in the column
// (split node, hydrostatic heads, saturated bottom node, exfiltrating cell),
// aquifer nodes of short columns, and the refusals: too few nodes allocated,
// a column that ends above its water table, an iteration limit below 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "overland/richards_setup.hpp"
#include "richards_columns.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using zavro_test::three_layer_soil;

struct setup_case {
    int cells;
    richards_columns c;
    std::vector<soil_layer_record> soils{2, three_layer_soil()};
    std::vector<int> soiltype, num1{0, 5}, num2{0, 9}, num3{0, 13}, exfil;
    std::vector<double> elevation, elevgw, bottom, totaldz, avgks, roots, moisture;
    richards_setup_cells in;

    setup_case(int count, int nodes, int capacity, int water_table)
        : cells(count), soiltype(count + 1, 1), exfil(count + 1), elevation(count + 1, 100.0),
          elevgw(count + 1, 0.0), bottom(count + 1, 0.0), totaldz(count + 1), avgks(count + 1),
          roots(count + 1, 0.15), moisture(count + 1) {
        c.water_table_given = water_table;
        EXPECT_TRUE(allocate_richards_columns(c, count, capacity, 1));
        for (int k = 1; k <= count; ++k) c.numcells[k] = nodes;
        in.num_cells = count;
        in.gridsize = 10.0;
        in.soil_layer_block = soils.data();
        in.soiltype = soiltype.data();
        in.num1 = num1.data();
        in.num2 = num2.data();
        in.num3 = num3.data();
        in.elevation = elevation.data();
        in.elevgw = elevgw.data();
        in.bottom_elev = bottom.data();
        in.aquifer_delta_z = 0.1;
        in.root_depth = roots.data();
        in.moisture = moisture.data();
        in.yes_exfil = exfil.data();
        in.totaldz = totaldz.data();
        in.avgks = avgks.data();
    }
};

TEST(RichardsSetup, ColumnWithoutWaterTableFollowsTheSoilLayers) {
    setup_case s(1, 13, 15, 0);
    s.in.long_term = 1;
    // The summary lines go to a file of the test's own folder, removed with it.
    const zavro_test::temp_dir dir;
    const std::string path = (dir / "richards_setup_summary.txt").string();
    file_handle summary;
    summary.file = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(init_richards_soil_columns(s.c, s.in, &summary));
    std::fclose(summary.file);
    summary.file = nullptr;
    const richards_columns& c = s.c;
    EXPECT_EQ(c.numcells[1], 13);
    EXPECT_EQ(s.exfil[1], 0);
    EXPECT_DOUBLE_EQ(s.totaldz[1], 60.0);
    EXPECT_DOUBLE_EQ(s.avgks[1], (4.0 * 10 + 1.0 * 20 + 0.25 * 30) / 60.0);
    for (int j = 1; j <= 13; ++j) {
        const int layer = j <= 5 ? 0 : j <= 9 ? 1 : 2;
        EXPECT_EQ(c.DZ[1][j], s.soils[1].DZ[layer]) << "node " << j;
        EXPECT_EQ(c.THETA[1][j], s.soils[1].THETA[layer]) << "node " << j;
        // The head of every node gives back its initial content.
        richards_columns& m = s.c;
        const double theta = m.THETA[1][j];
        moisture_from_head(m, 1, j, richards_brooks_corey);
        EXPECT_NEAR(m.THETA[1][j], theta, 1e-12) << "node " << j;
    }
    // Interface nodes carry the harmonic mean of the two layers' conductivities.
    EXPECT_DOUBLE_EQ(c.KS[1][6], 7.0 / (2.0 / 4.0 + 5.0 / 1.0));
    EXPECT_DOUBLE_EQ(c.KS[1][10], 15.0 / (5.0 / 1.0 + 10.0 / 0.25));
    EXPECT_EQ(c.KS[1][9], 1.0);
    EXPECT_EQ(c.DZ[1][0], c.DZ[1][1]);
    // Root zone 15 cm: nodes 1-5 (10 cm) and node 6 (5 cm) cover it.
    const double root_water = 5 * 2.0 * 0.2 + 5.0 * 0.23;
    EXPECT_NEAR(s.moisture[1], root_water / 15.0, 1e-12);
    const double column_water = 5 * 2.0 * 0.2 + 4 * 5.0 * 0.23 + 3 * 10.0 * 0.26;  // nodes 1..12
    std::FILE* f = std::fopen(path.c_str(), "r");
    char text[256] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "Inital volume of water in root zone= %lf \n \nInital volume of water in soil column= %lf \n \n",
                  root_water, column_water);
    EXPECT_EQ(std::string(text, got), expected);
}

TEST(RichardsSetup, WaterTableSplitsTheNodeItCutsAndSaturatesTheBottom) {
    // Table 27 cm below the ground: node 9 (25-30 cm) is cut to 2 cm, node 10 becomes the
    // saturated bottom node; every node above holds the hydrostatic head of its centre.
    setup_case s(1, 22, 24, 1);
    s.elevgw[1] = 99.73;
    ASSERT_TRUE(init_richards_soil_columns(s.c, s.in, nullptr));
    const richards_columns& c = s.c;
    EXPECT_EQ(c.numcells[1], 10);
    EXPECT_EQ(s.exfil[1], 0);
    EXPECT_NEAR(c.DZ[1][9], 2.0, 1e-9);
    EXPECT_NEAR(c.PHEAD[1][9], -1.0, 1e-9);
    EXPECT_NEAR(c.PHEAD[1][1], -26.0, 1e-9);
    EXPECT_NEAR(c.PHEAD[1][6], -(27.0 - 12.5), 1e-9);
    EXPECT_EQ(c.PHEAD[1][10], 5.0);
    EXPECT_EQ(c.THETA[1][10], c.THETAS[1][10]);
}

TEST(RichardsSetup, WaterTableAtTheGroundLeavesOneSaturatedExfiltratingNode) {
    setup_case s(1, 22, 24, 1);
    s.elevgw[1] = 100.05;
    ASSERT_TRUE(init_richards_soil_columns(s.c, s.in, nullptr));
    EXPECT_EQ(s.c.numcells[1], 1);
    EXPECT_EQ(s.exfil[1], 1);
    EXPECT_NEAR(s.c.PHEAD[1][1], 1.0 + 5.0, 1e-9);
    EXPECT_EQ(s.c.THETA[1][1], s.c.THETAS[1][1]);
}

// Eight nodes with groundwater simulated (nodes N-10..N-2 would start below node 1): layers of
// 2 x 2, 2 x 5 and 2 x 10 cm and two aquifer nodes of 10 cm, 54 cm in all.
setup_case short_column(double table) {
    setup_case s(2, 8, 8, 1);
    s.in.gw_simulation = 1;
    s.num1 = {0, 2};
    s.num2 = {0, 4};
    s.num3 = {0, 6};
    s.elevgw = {0.0, table, table};
    s.in.num1 = s.num1.data();
    s.in.num2 = s.num2.data();
    s.in.num3 = s.num3.data();
    s.in.elevgw = s.elevgw.data();
    return s;
}

TEST(RichardsSetup, AquiferNodesOfAShortColumnStayInsideIt) {
    setup_case s = short_column(99.6);  // 40 cm down: node 7 is cut, node 8 is the bottom
    ASSERT_TRUE(init_richards_soil_columns(s.c, s.in, nullptr));
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(s.c.numcells[k], 8);
        EXPECT_EQ(s.c.THETAS[k][0], 0.75) << "cell " << k;  // node 0 copies node 1
        for (int j = 1; j <= 6; ++j) EXPECT_EQ(s.c.THETAS[k][j], 0.75) << "cell " << k << " node " << j;
        EXPECT_EQ(s.c.THETAS[k][7], 0.8);
        EXPECT_EQ(s.c.THETAS[k][8], 1.0);
        EXPECT_EQ(s.c.KS[k][8], 1e-6);
        EXPECT_NEAR(s.bottom[k], -1.0, 1e-12);  // lowered by 10 aquifer nodes
    }
}

TEST(RichardsSetup, ColumnEndingAboveItsWaterTableIsRefused) {
    for (double table : {99.0, 99.5}) {  // below the column; within its last node, with no node left below
        setup_case s = short_column(table);
        ASSERT_FALSE(init_richards_soil_columns(s.c, s.in, nullptr)) << table;
        EXPECT_EQ(error_state.code, 163);
        EXPECT_EQ(error_state.row, 1);
        EXPECT_EQ(error_state.col, 1);
        error_state.code = 0;
    }
}

TEST(RichardsSetup, RefusesWhatTheColumnsCannotHoldOrSolve) {
    setup_case s(1, 13, 12, 0);  // the soil table needs 13 nodes, 12 are allocated
    EXPECT_FALSE(init_richards_soil_columns(s.c, s.in, nullptr));
    EXPECT_EQ(error_state.code, 164);
    EXPECT_EQ(error_message_text(error_state),
              "Error: The Richards soil column of cell 1 needs 13 nodes, more than the 12 nodes allocated per column.\n");
    error_state.code = 0;

    for (int limit : {0, -3}) {
        s.c.richards_iter_max = limit;
        EXPECT_FALSE(check_richards_settings(s.c));
        EXPECT_EQ(error_state.code, 162);
        EXPECT_EQ(error_state.row, limit);
        error_state.code = 0;
    }
    s.c.richards_iter_max = 1;
    EXPECT_TRUE(check_richards_settings(s.c));
}

}  // namespace
