// The two linear groundwater reservoirs: closed-form recession, the split of
// recharge, and the balance of storage, recharge and outflow.
#include <gtest/gtest.h>

#include <cmath>

#include "hydromet/conceptual_models.hpp"

namespace {

using zavro::conceptual_gw_stores;

conceptual_gw_stores stores(double slow_max, double fast_max, double slow, double fast) {
    conceptual_gw_stores g;
    g.slow_max = slow_max, g.fast_max = fast_max, g.slow_rate = 0.01, g.fast_rate = 0.2;
    g.slow_content = slow, g.fast_content = fast;
    return g;
}

TEST(ConceptualGroundwater, WithoutRechargeEachStoreRecedesAsALinearReservoir) {
    conceptual_gw_stores g = stores(100, 50, 80, 30);
    double total = 0;
    for (int n = 1; n <= 300; ++n) {
        double q1 = 0, q2 = 0;
        const double expected_q = g.slow_content * 0.01 + g.fast_content * 0.2;
        const double q = zavro::conceptual_gw_step(0.0, g, q1, q2);
        ASSERT_DOUBLE_EQ(q, expected_q);
        ASSERT_DOUBLE_EQ(q, q1 + q2);
        total += q;
        ASSERT_NEAR(g.slow_content, 80 * std::pow(0.99, n), 1e-12);
        ASSERT_NEAR(g.fast_content, 30 * std::pow(0.8, n), 1e-12);
    }
    EXPECT_NEAR(total, 110 - g.slow_content - g.fast_content, 1e-12);
}

TEST(ConceptualGroundwater, RechargeIsSplitByTheStoresDeficits) {
    struct split_case {
        const char* name;
        conceptual_gw_stores g;
        double x, slow_after, fast_after;
    };
    // Contents are those after the step's outflow where it matters: rates 0.
    auto at_rest = [](conceptual_gw_stores g) { g.slow_rate = g.fast_rate = 0; return g; };
    const split_case cases[] = {
        {"equal capacities, both half full: even split", at_rest(stores(100, 100, 50, 50)), 10, 55, 55},
        {"slow store overfilled: the rest goes fast", at_rest(stores(100, 100, 90, 100)), 40, 100, 130},
        // The fast share would be 1.8: the slow store must not give water up.
        {"fast share above one", at_rest(stores(10, 90, 10, 0)), 5, 10, 5},
        {"both full: all to the fast store", at_rest(stores(10, 10, 10, 10)), 4, 10, 14},
        {"no capacities: all to the fast store", at_rest(stores(0, 0, 0, 0)), 4, 0, 4},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        double q1 = -1, q2 = -1;
        EXPECT_EQ(zavro::conceptual_gw_step(c.x, c.g, q1, q2), 0.0);
        EXPECT_NEAR(c.g.slow_content, c.slow_after, 1e-12);
        EXPECT_NEAR(c.g.fast_content, c.fast_after, 1e-12);
    }
}

TEST(ConceptualGroundwater, StorageRechargeAndOutflowBalanceOverALongRecord) {
    conceptual_gw_stores g = stores(40, 20, 20, 0);
    const double start = g.slow_content + g.fast_content;
    double in = 0, out = 0;
    for (int step = 0; step < 5000; ++step) {
        const double x = (step % 7 == 0) ? 25.0 : (step % 3 == 0 ? 0.5 : 0.0);
        double q1 = 0, q2 = 0;
        out += zavro::conceptual_gw_step(x, g, q1, q2);
        in += x;
        ASSERT_GE(g.slow_content, 0.0);
        ASSERT_LE(g.slow_content, g.slow_max + 1e-12);
        ASSERT_GE(g.fast_content, 0.0);
    }
    EXPECT_NEAR(start + in - out - g.slow_content - g.fast_content, 0.0, 1e-12 * in);
}

}  // namespace
