// The explicit routing against the kinematic wave on an impermeable plane
// under steady uniform rain, and the volume balance of every call.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_overland_grid.hpp"

namespace overland_test {
namespace {

// A plane 600 m long (30 cells of 20 m in one row), slope S 0.01, Manning n
// 0.03, rain i 50 mm/h, the outlet at its lower end draining at normal depth.
// Kinematic wave: time to equilibrium t_e = (L n / (S^0.5 i^(2/3)))^(3/5);
// before it the outlet carries q(t) = (S^0.5 / n) (i t)^(5/3) per metre of
// width, after it Q = i x A.
struct plane_run {
    static constexpr int cells = 30;
    static constexpr double dx = 20.0, slope = 0.01, manning = 0.03;
    static constexpr double rain = 0.050 / 3600.0;  // m/s
    static constexpr double dt = 5.0;               // s

    std::vector<double> time, discharge;  // end of each call, s; outlet m3/s
    double worst_balance = 0;             // largest |in - out - storage change| of a call, m3

    explicit plane_run(double duration) {
        test_grid g(1, cells, dx, slope, 0.0, manning);
        g.outslope = slope;
        for (double t = dt; t <= duration + 1e-9; t += dt) {
            for (int k = 1; k <= g.n; ++k) g.h[k] += rain * dt;
            const double stored = g.surface_volume();
            const double out = g.route(dt);
            worst_balance = std::max(worst_balance, std::fabs(stored - out - g.surface_volume()));
            time.push_back(t);
            discharge.push_back(out / dt);
        }
    }

    static double equilibrium_time() {
        const double length = cells * dx;
        return std::pow(length * manning / (std::sqrt(slope) * std::pow(rain, 2.0 / 3.0)), 0.6);
    }
    static double rising_limb(double t) { return dx * std::sqrt(slope) / manning * std::pow(rain * t, 5.0 / 3.0); }
    double when(double t) const {
        for (std::size_t k = 0; k < time.size(); ++k)
            if (time[k] >= t - 1e-9) return time[k];
        return time.back();
    }
    double at(double t) const {
        for (std::size_t k = 0; k < time.size(); ++k)
            if (time[k] >= t - 1e-9) return discharge[k];
        return discharge.back();
    }
};

// Tolerances: the scheme is a diffusive wave on a grid, explicit in time. The
// outlet drains at normal depth after the transfers of each sub-step, from
// the depth they leave it; while the whole plane holds the uniform depth i t
// of the rising limb its inflow and outflow balance at that depth, and it
// passes the closed form's q(t) (to 1e-5 at t_e/4 and t_e/2),
// and at 3 t_e/4 the diffusive term, which rounds the corner at t_e, takes
// 0.1 % off; we allow 0.5 %. The corner itself (Q is 92 % of i A at t_e) is
// not compared. From 2 t_e the outlet passes the rain of the whole plane to
// 0.1 %.
TEST(overland_verification, tilted_plane_reaches_the_kinematic_wave_equilibrium) {
    const double te = plane_run::equilibrium_time();
    ASSERT_NEAR(te, 1977.0, 5.0);
    const plane_run run(4.0 * te);

    for (double fraction : {0.25, 0.5, 0.75}) {
        const double t = fraction * te;
        SCOPED_TRACE(fraction);
        EXPECT_NEAR(run.at(t) / plane_run::rising_limb(run.when(t)), 1.0, 0.005);
    }
    const double equilibrium = plane_run::rain * plane_run::cells * plane_run::dx * plane_run::dx;
    EXPECT_NEAR(run.at(2.0 * te) / equilibrium, 1.0, 0.001);
    EXPECT_NEAR(run.at(4.0 * te) / equilibrium, 1.0, 1e-6);
    // Every call: water stored before it = water stored after + outflow.
    EXPECT_LT(run.worst_balance, 1e-10);
}

}  // namespace
}  // namespace overland_test
