// The Sacramento step against its own balance and against the closed forms of
// linear-reservoir drainage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "hydromet/conceptual_models.hpp"

namespace {

using zavro::sacramento_basin;

sacramento_basin typical_basin() {
    sacramento_basin b;
    b.uztwm = 50, b.uzfwm = 40, b.uzk = 0.3, b.zperc = 40, b.rexp = 1.8;
    b.lztwm = 130, b.lzfsm = 25, b.lzfpm = 60, b.lzsk = 0.05, b.lzpk = 0.01, b.pfree = 0.2, b.saved = 0;
    b.uztwc = 20, b.uzfwc = 10, b.lztwc = 60, b.lzfsc = 10, b.lzfpc = 30;
    b.base_percolation = b.lzpk * b.lzfpm + b.lzsk * b.lzfsm;
    return b;
}

double storage(const sacramento_basin& b) { return b.uztwc + b.uzfwc + b.lztwc + b.lzfsc + b.lzfpc; }

// A small deterministic generator: storms of up to 60 mm on about one step in
// six, dry steps otherwise.
struct weather {
    std::uint64_t state = 12345;
    double uniform() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

struct stress_case {
    const char* name;
    void (*change)(sacramento_basin&);
};

TEST(SacramentoStep, BalanceClosesAndStoresStayWithinCapacityOverALongRecord) {
    const stress_case cases[] = {
        {"typical", [](sacramento_basin&) {}},
        // Primary store empty, supplemental full: the primary share of free
        // percolation exceeds 1 before it is limited.
        {"primary empty", [](sacramento_basin& b) { b.lzfpm = 300, b.lzfsm = 5, b.lzfpc = 0, b.lzfsc = 5, b.pfree = 0.9; }},
        // Both lower free stores full and the tension store not: 0/0 in the share.
        {"free stores full", [](sacramento_basin& b) { b.lzfpc = b.lzfpm, b.lzfsc = b.lzfsm, b.lztwc = 10, b.pfree = 1; }},
        // Strong percolation that would take all upper free water at once.
        {"fierce percolation", [](sacramento_basin& b) { b.zperc = 400, b.rexp = 0.5, b.lzpk = 0.5, b.lzfpc = 0; }},
        {"no supplemental store", [](sacramento_basin& b) { b.lzfsm = 0, b.lzfsc = 0; }},
        {"no upper free store", [](sacramento_basin& b) { b.uzfwm = 0, b.uzfwc = 0; }},
        {"no capacities at all", [](sacramento_basin& b) { b = sacramento_basin{}; b.uzk = 0.3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sacramento_basin b = typical_basin();
        c.change(b);
        b.base_percolation = b.lzpk * b.lzfpm + b.lzsk * b.lzfsm;
        weather w;
        const double start = storage(b);
        double in = 0, out = 0, evap = 0;
        for (int step = 0; step < 20000; ++step) {
            const double x = w.uniform() < 0.16 ? 60.0 * w.uniform() : 0.0;
            double et = 0.4 * w.uniform(), extra = -1;
            zavro::sacramento_soil_moisture_step(b, et, x, extra);
            in += x, out += b.outflow, evap += et;
            ASSERT_EQ(extra, 0.0);
            ASSERT_TRUE(std::isfinite(storage(b)) && std::isfinite(b.outflow)) << "step " << step;
            ASSERT_GE(et, 0.0);
            ASSERT_GE(b.outflow, 0.0);
            const double tol = 1e-9;
            ASSERT_TRUE(b.uztwc >= -tol && b.uztwc <= b.uztwm + tol) << "step " << step << " uztwc " << b.uztwc;
            ASSERT_TRUE(b.uzfwc >= -tol && b.uzfwc <= b.uzfwm + tol) << "step " << step << " uzfwc " << b.uzfwc;
            ASSERT_TRUE(b.lztwc >= -tol && b.lztwc <= b.lztwm + tol) << "step " << step << " lztwc " << b.lztwc;
            ASSERT_TRUE(b.lzfsc >= -tol && b.lzfsc <= b.lzfsm + tol) << "step " << step << " lzfsc " << b.lzfsc;
            ASSERT_TRUE(b.lzfpc >= -tol && b.lzfpc <= b.lzfpm + tol) << "step " << step << " lzfpc " << b.lzfpc;
        }
        ASSERT_GT(in, 5e4);
        // Balance computed outside the step, and the step's own residual.
        EXPECT_NEAR(start + in - evap - out - storage(b), 0.0, 1e-12 * in);
        EXPECT_NEAR(b.residual, 0.0, 1e-12 * in);
    }
}

TEST(SacramentoStep, WithoutInputTheBaseflowRecedesGeometrically) {
    sacramento_basin b = typical_basin();
    b.uzfwc = 0, b.lztwc = b.lztwm;  // no free water above, lower tension full: nothing but drainage
    const double P0 = b.lzfpc, S0 = b.lzfsc;
    double drained = 0;
    for (int n = 1; n <= 200; ++n) {
        double et = 0, extra = 0;
        zavro::sacramento_soil_moisture_step(b, et, 0.0, extra);
        drained += b.outflow;
        ASSERT_NEAR(b.lzfpc, P0 * std::pow(1 - b.lzpk, n), 1e-12 * P0);
        ASSERT_NEAR(b.lzfsc, S0 * std::pow(1 - b.lzsk, n), 1e-12 * S0);
    }
    EXPECT_NEAR(drained, P0 + S0 - b.lzfpc - b.lzfsc, 1e-12);
    EXPECT_NEAR(b.residual, 0.0, 1e-12);
}

TEST(SacramentoStep, DrainageOfAStepDoesNotDependOnItsNumberOfIncrements) {
    // Without upper free water every millimetre above the tension store runs
    // off, so the outflow is the runoff plus the lower zone's drainage; the
    // increments (here 23 mm gives five) must drain exactly a whole step's rate.
    for (const double x : {0.0, 3.0, 23.0, 212.0}) {
        SCOPED_TRACE(x);
        sacramento_basin b = typical_basin();
        b.uzfwm = 0, b.uzfwc = 0, b.uztwc = b.uztwm, b.lztwc = b.lztwm;
        const double P0 = b.lzfpc, S0 = b.lzfsc;
        double et = 0, extra = 0;
        zavro::sacramento_soil_moisture_step(b, et, x, extra);
        EXPECT_NEAR(b.outflow, x + P0 * b.lzpk + S0 * b.lzsk, 1e-12 * (1 + x));
        EXPECT_NEAR(b.lzfpc, P0 * (1 - b.lzpk), 1e-12);
    }
}

TEST(SacramentoStep, DemandBeyondTheTensionStoreIsTakenFromFreeWaterAndReportedAsTaken) {
    sacramento_basin b = typical_basin();
    b.lztwc = b.lztwm;
    const double before = storage(b);
    double et = 80.0, extra = 0;  // more than uztwm
    zavro::sacramento_soil_moisture_step(b, et, 0.0, extra);
    EXPECT_EQ(b.uztwc, 0.0);
    EXPECT_NEAR(et, 20.0 + 10.0, 1e-12);  // all tension water and all upper free water
    EXPECT_NEAR(before - storage(b), et + b.outflow, 1e-12);
}

}  // namespace
