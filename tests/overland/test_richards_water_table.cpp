// Re-layout of a Richards soil column under a moving water table: where the
// nodes end (the nodes above the table reach exactly down to it), the water
// the column gives to or takes from the saturated zone (column water plus
// release is conserved over any sequence of moves), the exfiltrating column,
// cells the groundwater holds at a given head, a table below the aquifer
// bottom, and a table below the deepest node the column can have.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "overland/richards_setup.hpp"
#include "overland/richards_water_table.hpp"
#include "richards_columns.hpp"

namespace {

using namespace zavro;
using zavro_test::three_layer_soil;

constexpr double ground = 100.0;

// One cell whose column the set-up builds under a table `depth` cm below the ground.
struct table_column {
    richards_columns c;
    std::vector<soil_layer_record> soils{2, three_layer_soil()};
    std::vector<int> soiltype{0, 1}, num1{0, 5}, num2{0, 9}, num3{0, 12}, numtot{0, 22}, exfil{0, 0}, gwbound{0, 0};
    std::vector<double> elevation{0, ground}, elevgw{0, 0}, bottom{0, 90.0}, totaldz{0, 0}, avgks{0, 0}, roots{0, 0},
        moisture{0, 0};
    water_table_cells cells;

    explicit table_column(double depth, int capacity = 25) {
        elevgw[1] = ground - depth / 100.0;
        c.water_table_given = 1;
        EXPECT_TRUE(allocate_richards_columns(c, 1, capacity, 1));
        c.numcells[1] = numtot[1];
        richards_setup_cells in;
        in.num_cells = 1;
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
        EXPECT_TRUE(init_richards_soil_columns(c, in, nullptr));

        cells.soil_layer_block = soils.data();
        cells.soiltype = soiltype.data();
        cells.num1 = num1.data();
        cells.num2 = num2.data();
        cells.num3 = num3.data();
        cells.numtot = numtot.data();
        cells.elevation = elevation.data();
        cells.elevgw = elevgw.data();
        cells.bottom_elev = bottom.data();
        cells.aquifer_delta_z = 0.1;
        cells.gwbound = gwbound.data();
        cells.yes_exfil = exfil.data();
    }

    int move_to(double depth) {
        elevgw[1] = ground - depth / 100.0;
        return locate_water_table_in_column(c, c.work[0], cells, 1);
    }
    double water() const {
        double sum = 0;
        for (int l = 1; l <= c.numcells[1] - 1; ++l) sum += c.THETA[1][l] * c.DZ[1][l];
        return sum;
    }
    double depth_above_table() const {
        double sum = 0;
        for (int l = 1; l <= c.numcells[1] - 1; ++l) sum += c.DZ[1][l];
        return sum;
    }
    // Every node's state, to show that nothing changed.
    std::vector<double> snapshot() const {
        std::vector<double> s{static_cast<double>(c.numcells[1]), static_cast<double>(exfil[1])};
        for (int j = 0; j <= c.max_nodes; ++j) s.insert(s.end(), {c.DZ[1][j], c.THETA[1][j], c.PHEAD[1][j]});
        return s;
    }
};

TEST(RichardsWaterTable, NodesEndAtTheTableWithOneSaturatedNodeBelow) {
    struct layout_case {
        double depth;  // cm below the ground
        int nodes;     // N
        double above;  // thickness of node N-1, cm
        double saturated;  // content of the bottom node: theta_s of the table's layer
    };
    const layout_case cases[] = {
        {7.5, 5, 1.5, 0.45},        // in layer 1: three 2 cm nodes and a cut one of 1.5 cm
        {6.6, 4, 2.6, 0.45},        // a cut node thinner than half the node above joins it
        {30.0, 10, 5.0, 0.41},      // at the foot of layer 2: no cut node
        {30.0001, 10, 5.0001, 0.41},  // a sliver below the layer joins the node above
        {33.0, 11, 3.0, 0.41},      // a cut node of more than half the node above stays
        {32.0, 10, 7.0, 0.41},      // a thinner one joins the node above
        {75.0, 15, 5.0, 0.41},      // among the aquifer nodes (theta_s of layer 3)
    };
    for (const layout_case& t : cases) {
        SCOPED_TRACE(t.depth);
        table_column col(50.0);
        ASSERT_EQ(col.move_to(t.depth), 0);
        const int n = col.c.numcells[1];
        EXPECT_EQ(n, t.nodes);
        EXPECT_NEAR(col.c.DZ[1][n - 1], t.above, 1e-9);
        EXPECT_NEAR(col.depth_above_table(), t.depth, 1e-9);
        EXPECT_DOUBLE_EQ(col.c.THETA[1][n], t.saturated);
        EXPECT_EQ(col.c.PHEAD[1][n], 0.5 * col.c.DZ[1][n]);
        EXPECT_EQ(col.exfil[1], 0);
        EXPECT_EQ(col.c.DZ[1][0], col.c.DZ[1][1]);
    }
}

// Placed again where it stands, a table leaves its nodes and their contents
// as they are, also where the node above it was cut thinner than half the
// node above that: the column neither gives nor takes water at every placement.
TEST(RichardsWaterTable, TableThatHasNotMovedLeavesTheColumnAsItIs) {
    for (const double depth : {6.6, 32.0, 52.0, 75.0}) {
        SCOPED_TRACE(depth);
        table_column col(50.0);
        ASSERT_EQ(col.move_to(depth), 0);
        const int n = col.c.numcells[1];
        std::vector<double> dz, theta;
        for (int l = 1; l <= n; ++l) {
            dz.push_back(col.c.DZ[1][l]);
            theta.push_back(col.c.THETA[1][l]);
        }
        for (int again = 0; again < 3; ++again) {
            ASSERT_EQ(col.move_to(depth), 0);
            EXPECT_EQ(col.c.gw_column_release[1], 0.0);
            ASSERT_EQ(col.c.numcells[1], n);
            for (int l = 1; l <= n; ++l) {
                EXPECT_EQ(col.c.DZ[1][l], dz[l - 1]) << l;
                EXPECT_NEAR(col.c.THETA[1][l], theta[l - 1], 1e-15) << l;
            }
        }
    }
}

TEST(RichardsWaterTable, RisingTableReleasesTheWaterOfTheRemovedNodes) {
    table_column col(75.0);
    const int old_n = col.c.numcells[1];
    ASSERT_EQ(old_n, 15);
    double removed = 0;
    for (int l = 10; l <= old_n - 1; ++l) removed += col.c.THETA[1][l] * col.c.DZ[1][l];
    std::vector<double> kept;
    for (int l = 1; l <= 9; ++l) kept.push_back(col.c.THETA[1][l]);

    ASSERT_EQ(col.move_to(30.0), 0);
    ASSERT_EQ(col.c.numcells[1], 10);
    EXPECT_NEAR(col.c.gw_column_release[1], removed, 1e-12);
    for (int l = 1; l <= 9; ++l) EXPECT_EQ(col.c.THETA[1][l], kept[l - 1]) << l;
}

TEST(RichardsWaterTable, FallingTableSpreadsTheWaterAboveTheOldTable) {
    table_column col(30.0);
    ASSERT_EQ(col.c.numcells[1], 10);
    const double node9 = col.c.THETA[1][9] * col.c.DZ[1][9];
    const double before = col.water();
    std::vector<double> heads(10);
    for (int l = 1; l <= 9; ++l) heads[l] = col.c.PHEAD[1][l];

    ASSERT_EQ(col.move_to(75.0), 0);
    const int n = col.c.numcells[1];
    ASSERT_EQ(n, 15);
    // Node 9's water (2.1 cm) spread over the 50 cm down to the new table would leave the soil
    // near its residual content; the drained soil keeps the content of its hydrostatic head
    // above the new table, drawn from the saturated zone.
    double spread = 0, above = 0;
    for (int l = n - 1; l >= 9; --l) {
        spread += col.c.THETA[1][l] * col.c.DZ[1][l];
        above += col.c.DZ[1][l];
        EXPECT_LE(col.c.PHEAD[1][l], -(above - col.c.DZ[1][l]) + 1e-9) << l;  // not above hydrostatic at its top
        EXPECT_GE(col.c.PHEAD[1][l], -(above - 0.5 * col.c.DZ[1][l]) - 1e-9) << l;  // nor drier than at its centre
        EXPECT_LT(col.c.THETA[1][l], col.c.THETAS[1][l]) << l;
    }
    EXPECT_LT(col.c.gw_column_release[1], 0.0);
    EXPECT_NEAR(spread + col.c.gw_column_release[1], node9, 1e-12);
    EXPECT_NEAR(col.water() + col.c.gw_column_release[1], before, 1e-12);
    for (int l = 1; l <= 8; ++l) EXPECT_EQ(col.c.PHEAD[1][l], heads[l]) << l;
}

// A table falling a millimetre at a time stays within the node above it:
// without water given from the saturated zone that node's own water thins
// over its growing thickness, but never to the residual content (which gave
// an unbounded suction and NaN fluxes): below three quarters of saturation it
// draws water up to the hydrostatic head at its top. Water the aquifer's
// solve gives the soil it leaves behind joins the node and counts as taken.
TEST(RichardsWaterTable, TableFallingByMillimetresKeepsTheNodeAboveItBounded) {
    for (const double given_per_cm : {0.0, 0.3}) {
        SCOPED_TRACE(given_per_cm);
        table_column col(76.0);
        const double start = col.water();
        double released = 0;
        for (int step = 1; step <= 600; ++step) {
            col.elevgw[1] = ground - (76.0 + 0.1 * step) / 100.0;
            const double given = given_per_cm * 0.1;  // cm
            ASSERT_EQ(locate_water_table_in_column(col.c, col.c.work[0], col.cells, 1, given), 0);
            released += col.c.gw_column_release[1];
            const int n = col.c.numcells[1];
            const int l = n - 1;
            ASSERT_GT(col.c.THETA[1][l], 0.5 * col.c.THETAS[1][l]) << step;
            ASSERT_TRUE(std::isfinite(col.c.PHEAD[1][l])) << step;
            ASSERT_NEAR(col.water() + released, start, 1e-9) << step;
            ASSERT_NEAR(col.depth_above_table(), 76.0 + 0.1 * step, 1e-9) << step;
        }
        // The given water stayed in the soil: the column took at least what it was given.
        EXPECT_LE(released, -given_per_cm * 60.0 + 1e-9);
    }
}

TEST(RichardsWaterTable, ColumnWaterPlusReleaseIsConservedOverAnySequenceOfMoves) {
    table_column col(40.0);
    const double start = col.water();
    double released = 0;
    const double depths[] = {55.0, 12.0, 12.5, 140.0, 3.0, 0.0, 25.0, 64.0, 61.0, 61.0, 7.0, 150.0, 33.3};
    for (double depth : depths) {
        SCOPED_TRACE(depth);
        ASSERT_EQ(col.move_to(depth), 0);
        released += col.c.gw_column_release[1];
        EXPECT_NEAR(col.water() + released, start, 1e-10);
        if (col.c.numcells[1] > 1) {
            EXPECT_NEAR(col.depth_above_table(), depth, 1e-9);
        }
        for (int l = 1; l <= col.c.numcells[1] - 1; ++l) {
            EXPECT_LE(col.c.THETA[1][l], col.c.THETAS[1][l]) << l;
            EXPECT_TRUE(std::isfinite(col.c.PHEAD[1][l])) << l;
        }
    }
}

// The cell fields of a column step for the one cell of a table column, under
// 2 cm of ponded water.
struct ponded_cell : zavro_test::column_surface {
    explicit ponded_cell(table_column& col) : column_surface(1) {
        depth[1] = 0.02;
        cells.yes_exfil = col.exfil.data();
    }
};

TEST(RichardsWaterTable, ColumnStepsAfterARelayoutCloseTheirBalance) {
    // Columns re-laid from a table 30 cm down, 2 cm of ponded water, half an hour of infiltration,
    // a second move of the table, then drainage. Column storage change = infiltration - drainage
    // to the table - water released to the saturated zone, to round-off at every step.
    for (double depth : {75.0, 40.0, 12.5}) {
        SCOPED_TRACE(depth);
        table_column col(30.0);
        ASSERT_EQ(col.move_to(depth), 0);
        double released = col.c.gw_column_release[1];
        richards_hydraulics_brooks_corey(1, col.c);
        col.c.dtr[1] = 0.01;
        ponded_cell surface(col);
        const std::vector<double>& pond = surface.depth;
        const std::vector<double>& inf_rich = surface.inf_rich;
        const std::vector<double>& recharge = surface.recharge;
        richards_cells& cells = surface.cells;
        const double before = col.water() + released;
        double upward = 0.0;  // m
        for (int step = 0; step < 30; ++step) {
            if (step == 6) {
                ASSERT_EQ(col.move_to(depth + 10.0), 0);
                released += col.c.gw_column_release[1];
                richards_hydraulics_brooks_corey(1, col.c);
            }
            upward += solve_richards_column(300.0, col.c, cells);
            EXPECT_NEAR(col.water() + released - before - (100.0 * inf_rich[1] - recharge[1]), 0.0, 1e-9 * before)
                << "step " << step;
        }
        EXPECT_GT(inf_rich[1], 0.0);
        // The pond went into the soil; water a saturated top node pushed back up through the
        // emptied surface left upwards.
        EXPECT_NEAR(pond[1] + inf_rich[1] + upward, 0.02, 1e-12);  // m
        for (int l = 1; l <= col.c.numcells[1] - 1; ++l) {
            EXPECT_GT(col.c.PHEAD[1][l], -1e4) << l;
            EXPECT_GE(col.c.THETA[1][l], col.c.THETAR[1][l]) << l;
            EXPECT_LE(col.c.THETA[1][l], col.c.THETAS[1][l] + 1e-9) << l;
        }
    }
}

// The soil law's results a column step keeps for its nodes do not outlive a
// re-layout, which may put another soil at a node (a stale result changes the
// step, as the solver's soil-change test shows).
TEST(RichardsWaterTable, RelayoutForgetsWhatTheSoilLawGaveTheOldNodes) {
    table_column col(30.0);
    richards_hydraulics_brooks_corey(1, col.c);
    col.c.dtr[1] = 0.01;
    ponded_cell surface(col);
    solve_richards_column(300.0, col.c, surface.cells);
    ASSERT_TRUE(col.c.memo_held[1]);
    ASSERT_EQ(col.move_to(75.0), 0);
    EXPECT_FALSE(col.c.memo_held[1]);
}

TEST(RichardsWaterTable, TableAtTheGroundLeavesOneSaturatedExfiltratingNode) {
    for (double height : {0.0, 0.25}) {  // m above the ground
        SCOPED_TRACE(height);
        table_column col(50.0);
        const double before = col.water();
        ASSERT_GT(before, 0.0);
        col.elevgw[1] = ground + height;
        ASSERT_EQ(locate_water_table_in_column(col.c, col.c.work[0], col.cells, 1), 0);
        EXPECT_EQ(col.c.numcells[1], 1);
        EXPECT_EQ(col.exfil[1], 1);
        EXPECT_EQ(col.c.DZ[1][1], 2.0);
        EXPECT_EQ(col.c.THETA[1][1], col.c.THETAS[1][1]);
        EXPECT_NEAR(col.c.PHEAD[1][1], 100.0 * height + 1.0, 1e-9);
        // The column's water joins the saturated zone.
        EXPECT_NEAR(col.c.gw_column_release[1], before, 1e-12);

        // Falling again, the nodes above the table take hydrostatic contents from the saturated zone.
        ASSERT_EQ(col.move_to(20.0), 0);
        EXPECT_EQ(col.exfil[1], 0);
        EXPECT_NEAR(col.c.gw_column_release[1], -col.water(), 1e-12);
        const int n = col.c.numcells[1];
        EXPECT_NEAR(col.c.PHEAD[1][1], -(20.0 - 0.5 * col.c.DZ[1][1]), 1e-9);
        EXPECT_NEAR(col.c.PHEAD[1][n - 1], -0.5 * col.c.DZ[1][n - 1], 1e-9);
    }
    // A table less than a top node below the ground is exfiltrating too.
    table_column col(50.0);
    ASSERT_EQ(col.move_to(1.5), 0);
    EXPECT_EQ(col.c.numcells[1], 1);
    EXPECT_EQ(col.exfil[1], 1);
}

TEST(RichardsWaterTable, CellsHeldByTheGroundwaterBoundaryAreLeftAlone) {
    for (int type : {2, 5}) {
        table_column col(50.0);
        col.c.gw_column_release[1] = 3.0;
        col.gwbound[1] = type;
        const std::vector<double> before = col.snapshot();
        ASSERT_EQ(col.move_to(10.0), 0);
        EXPECT_EQ(col.snapshot(), before) << type;
        EXPECT_EQ(col.c.gw_column_release[1], 0.0) << type;
    }
}

TEST(RichardsWaterTable, TableBelowTheAquiferBottomHoldsTheBottomNodeAboveIt) {
    table_column col(50.0);
    col.bottom[1] = ground - 1.2;  // the aquifer ends 120 cm down
    ASSERT_EQ(col.move_to(150.0), 0);
    const int n = col.c.numcells[1];
    EXPECT_EQ(n, 19);
    EXPECT_NEAR(col.depth_above_table(), 120.0, 1e-9);
    // The bottom node's centre lies 25 cm above the table: a suction, not a pressure.
    EXPECT_NEAR(col.c.PHEAD[1][n], -25.0, 1e-9);
    EXPECT_LT(col.c.THETA[1][n], col.c.THETAS[1][n]);
}

TEST(RichardsWaterTable, TableBelowTheLastNodeStopsTheRunAndKeepsTheColumn) {
    table_column col(50.0);
    const std::vector<double> before = col.snapshot();
    const double release = col.c.gw_column_release[1];
    const int code = col.move_to(200.0);  // the 22 nodes reach 160 cm
    EXPECT_EQ(code, 181);
    EXPECT_EQ(col.snapshot(), before);
    EXPECT_EQ(col.c.gw_column_release[1], release);

    testing::internal::CaptureStderr();
    report_water_table_refusal(code, col.c, col.cells, 1);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Error: The water table of cell 1 fell to 98.000 m, below the last node (22) of its "
                       "Richards soil column."),
              std::string::npos)
        << out;
    EXPECT_EQ(error_state.fatal, 1);
    error_state.fatal = 0;

    // Nodes with properties beyond the allocated columns are refused before anything is written.
    table_column small(50.0);
    small.numtot[1] = 30;
    EXPECT_EQ(small.move_to(20.0), 180);
    testing::internal::CaptureStderr();
    report_water_table_refusal(180, small.c, small.cells, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cell 1 needs 30 nodes, more than the 25 nodes"),
              std::string::npos);
    error_state.fatal = 0;
}

}  // namespace
