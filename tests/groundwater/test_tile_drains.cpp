// Tile drains: Moody's equivalent depth against the exact series of the
// Hooghoudt problem, the steady drain-spacing equation, Kirkham's equation,
// and the exchange over a small network of two pipes under three cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/base/error_state.hpp"
#include "groundwater/tile_drains.hpp"

namespace {

using namespace zavro;

constexpr double pi = 3.14159265358979323846;

// Exact equivalent depth of a drain of radius r over an impervious layer d
// below it (van der Molen and Wesseling):
//   d_e = (pi L / 8) / (ln(L / (pi r)) + F(x)),  x = 2 pi d / L,
//   F(x) = sum over odd n of 4 exp(-2 n x) / (n (1 - exp(-2 n x))).
double exact_equivalent_depth(double d, double L, double r) {
    const double x = 2 * pi * d / L;
    double F = 0;
    for (int n = 1; n < 2000; n += 2) F += 4 * std::exp(-2 * n * x) / (n * (1 - std::exp(-2 * n * x)));
    return (pi * L / 8) / (std::log(L / (pi * r)) + F);
}

TEST(tile_drain, moody_equivalent_depth_follows_the_exact_series) {
    // Moody's approximation is known to hold within a few per cent.
    for (double L : {5.0, 10.0, 20.0, 50.0, 100.0})
        for (double d : {0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0})
            for (double r : {0.05, 0.1}) {
                const double de = hooghoudt_equivalent_depth(d, L, r);
                EXPECT_NEAR(de / exact_equivalent_depth(d, L, r), 1.0, 0.06) << "L " << L << " d " << d << " r " << r;
            }
    // d/L = 0.3 takes the deep form; the shallow form just below it is close.
    const double deep = hooghoudt_equivalent_depth(6.0, 20.0, 0.1);
    EXPECT_DOUBLE_EQ(deep, 3.14 * 20.0 / (8 * (std::log(200.0) - 1.15)));
    EXPECT_NEAR(hooghoudt_equivalent_depth(5.999, 20.0, 0.1) / deep, 1.0, 0.05);
    // A drain on the aquifer bottom has no layer below it.
    EXPECT_EQ(hooghoudt_equivalent_depth(0.0, 20.0, 0.1), 0.0);
}

// Hooghoudt's steady drain-spacing equation L^2 = (8 K d_e h + 4 K h^2) / q:
// at the spacing that it gives for a recharge q, each drain carries q times
// the strip it drains (spacing x length).
TEST(tile_drain, hooghoudt_drain_carries_the_recharge_of_its_strip) {
    const double K = 0.8 / 24, q = 0.007 / 24;  // m/h: 0.8 m/d and 7 mm/d
    const double h = 0.8, d = 5.0, r = 0.1, length = 120.0, share = 1.0;
    double L = 50;
    for (int i = 0; i < 200; ++i)
        L = std::sqrt((8 * K * hooghoudt_equivalent_depth(d, L, r) * h + 4 * K * h * h) / q);
    EXPECT_GT(L, 30.0);
    EXPECT_LT(L, 90.0);
    const double inflow = hooghoudt_tile_inflow(K, L, 2 * r, d, h, share, length);  // m3/s
    EXPECT_NEAR(inflow * 3600 / (L * length), q, 1e-12);
    // Half the cell drained by this pipe: half the inflow.
    EXPECT_NEAR(hooghoudt_tile_inflow(K, L, 2 * r, d, h, 0.5, length), 0.5 * inflow, 1e-18);
}

// Kirkham: (2 dh F + dh^2) (K / a) 2 / 3600 x share x length, a = L/2,
// F = (3.14 a / 8) / (ln(a / (3.14 dia / 2)) + sum of three exponential terms);
// reference values worked out by hand from that formula.
TEST(tile_drain, kirkham_matches_its_formula_and_hooghoudt_in_magnitude) {
    EXPECT_NEAR(kirkham_factor(5.0, 20.0, 0.1), 0.9431463543651877, 1e-12);
    EXPECT_NEAR(kirkham_factor(1.0, 20.0, 0.1), 0.6710606433764953, 1e-12);
    EXPECT_NEAR(kirkham_tile_inflow(0.036, 20.0, 0.1, 5.0, 0.4, 0.7, 50.0), 6.401619584445051e-05, 1e-17);

    // The same drain by both equations: within a factor of three.
    for (double L : {10.0, 20.0, 40.0})
        for (double d : {0.5, 2.0, 8.0}) {
            const double k = kirkham_tile_inflow(0.036, L, 0.1, d, 0.4, 1.0, 50.0);
            const double hh = hooghoudt_tile_inflow(0.036, L, 0.1, d, 0.4, 1.0, 50.0);
            EXPECT_GT(k / hh, 1.0 / 3) << "L " << L << " d " << d;
            EXPECT_LT(k / hh, 3.0) << "L " << L << " d " << d;
        }
}

// One superlink of two input pipes (nodes 1..3) under cells 1..3, ground at
// 100 m, inverts 1.5 m below, 0.1 m of water in the pipes, aquifer bottom at
// 93.5 m. Record 1: cell 1 with 60 % of pipe 1; record 2: cell 2 with 40 % of
// pipe 1 and all of pipe 2.
struct drained_field {
    ivec1 ncells = ivec1::zeroed(2);
    imatrix1 link = zeroed_int(2, 2), node = zeroed_int(2, 2), gnum = zeroed_int(2, 2);
    matrix1 pct = zeroed(2, 2);
    matrix1 conductivity = zeroed(4, 2), spacing = zeroed(4, 2), dia = zeroed(4, 2), dx = zeroed(4, 2);
    matrix1 depth = zeroed(4, 2), zinv = zeroed(4, 2);
    imatrix1 node_gnum = zeroed_int(4, 2), otc_node = zeroed_int(4, 2), otc_pipe = zeroed_int(4, 2);
    vec1 elevgw = vec1::zeroed(3), bottom = vec1::zeroed(3), ground = vec1::zeroed(3);
    matrix1 tile_flow = zeroed(4, 2);
    vec1 q_grid = vec1::zeroed(3);
    int c_opt = 0, drainmod = 1;

    static matrix1 zeroed(int r, int c) {
        matrix1 m = matrix1::uninitialised(r, c);
        std::memset(m.data(), 0, m.element_count() * sizeof(double));
        return m;
    }
    static imatrix1 zeroed_int(int r, int c) {
        imatrix1 m = imatrix1::uninitialised(r, c);
        std::memset(m.data(), 0, m.element_count() * sizeof(int));
        return m;
    }

    drained_field() {
        ncells[1] = 1;
        ncells[2] = 2;
        link[1][1] = 1, node[1][1] = 1, gnum[1][1] = 1, pct[1][1] = 0.6;
        link[2][1] = 1, node[2][1] = 1, gnum[2][1] = 2, pct[2][1] = 0.4;
        link[2][2] = 1, node[2][2] = 2, gnum[2][2] = 2, pct[2][2] = 1.0;
        for (int p = 1; p <= 3; ++p) {
            conductivity[p][1] = 3.6;  // cm/h
            spacing[p][1] = 20;
            dia[p][1] = 0.1;
            otc_pipe[p][1] = p;
        }
        dx[1][1] = 50;
        dx[2][1] = 40;
        for (int n = 1; n <= 3; ++n) {
            zinv[n][1] = 98.5;
            depth[n][1] = 0.1;
            node_gnum[n][1] = n;
            otc_node[n][1] = n;
            ground[n] = 100;
            bottom[n] = 93.5;
            elevgw[n] = 99.0;
        }
    }
    tile_drain_network net() const {
        return {2, ncells, link, node, gnum, pct, conductivity, spacing, dia, dx,
                depth, zinv, node_gnum, otc_node, otc_pipe, c_opt, drainmod};
    }
    int exchange() { return exchange_tile_aquifer(net(), {elevgw, bottom, ground}, tile_flow, q_grid); }
};

class tile_exchange : public ::testing::Test {
protected:
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override { error_state = error_record{}; }
};

TEST_F(tile_exchange, each_pipe_collects_what_its_cells_lose) {
    for (int drainmod : {1, 0}) {
        drained_field f;
        f.drainmod = drainmod;
        ASSERT_EQ(f.exchange(), 1);
        // The water table stands 0.4 m above the water in the drain, the drain 5 m above the bottom.
        auto q = [&](double share, double length) {
            return drainmod ? hooghoudt_tile_inflow(0.036, 20, 0.1, 5.0, 0.4, share, length)
                            : kirkham_tile_inflow(0.036, 20, 0.1, 5.0, 0.4, share, length);
        };
        // Two records naming pipe 1 add up to the whole pipe.
        EXPECT_NEAR(f.tile_flow[1][1], q(1.0, 50), 1e-15);
        EXPECT_NEAR(f.tile_flow[2][1], q(1.0, 40), 1e-15);
        EXPECT_NEAR(f.q_grid[1], q(0.6, 50), 1e-15);
        EXPECT_NEAR(f.q_grid[2], q(0.4, 50) + q(1.0, 40), 1e-15);
        EXPECT_EQ(f.q_grid[3], 0.0);
        EXPECT_NEAR(f.tile_flow[1][1] + f.tile_flow[2][1], f.q_grid[1] + f.q_grid[2], 1e-15);
        EXPECT_EQ(error_state.code, 0);
    }
}

TEST_F(tile_exchange, nothing_flows_without_head_conductivity_or_spacing) {
    // Water table exactly at the water in the drain (98.6 m): the routine says nothing
    // stands above a drain and clears last step's pipe inflows.
    drained_field level;
    for (int c = 1; c <= 3; ++c) level.elevgw[c] = 98.5 + 0.1;
    level.tile_flow[1][1] = 5.0;
    EXPECT_EQ(level.exchange(), 0);
    EXPECT_EQ(level.tile_flow[1][1], 0.0);
    EXPECT_EQ(level.q_grid[1] + level.q_grid[2], 0.0);

    // A tight pipe (no conductivity) or no spacing: that pipe takes nothing, no error.
    drained_field tight;
    tight.conductivity[2][1] = 0;
    tight.spacing[1][1] = 0;
    EXPECT_EQ(tight.exchange(), 1);
    EXPECT_EQ(tight.tile_flow[1][1], 0.0);
    EXPECT_EQ(tight.tile_flow[2][1], 0.0);
    EXPECT_EQ(error_state.code, 0);
}

TEST_F(tile_exchange, computational_pipes_lend_their_properties_and_nodes) {
    // Subdivided network: input pipe 2 starts at computational pipe 3 and node 3,
    // ends at node 4; its properties are those of computational pipe 3.
    drained_field f;
    f.c_opt = 1;
    f.otc_pipe[2][1] = 3;
    f.otc_node[2][1] = 3;
    f.otc_node[3][1] = 4;
    f.zinv[4][1] = 98.5;
    f.depth[4][1] = 0.1;
    f.node_gnum[4][1] = 3;
    f.conductivity[2][1] = 0;   // would stop pipe 2 if read by input number
    f.conductivity[3][1] = 7.2;
    ASSERT_EQ(f.exchange(), 1);
    EXPECT_NEAR(f.tile_flow[2][1], hooghoudt_tile_inflow(0.072, 20, 0.1, 5.0, 0.4, 1.0, 40), 1e-15);
}

TEST_F(tile_exchange, drain_below_the_aquifer_bottom_is_refused) {
    drained_field f;
    f.bottom[2] = 99.0;  // above the drain under cell 2
    f.elevgw[2] = 99.5;
    EXPECT_EQ(f.exchange(), 1);
    EXPECT_EQ(error_state.code, 276);
    EXPECT_EQ(error_state.row, 1);  // superlink
    EXPECT_EQ(error_state.col, 1);  // pipe
    EXPECT_EQ(error_state.what, "1");
    EXPECT_NE(error_message_text(error_state).find("superlink 1\npipe 1 (computational node 1)"), std::string::npos);
    EXPECT_FALSE(is_warning_code(276));
}

}  // namespace
