// Pipe-section hydraulics against independent geometry (numerical
// integration of the section width), root finding by bisection, Manning's
// full-pipe capacity and the half-full circular pipe, and the grate inlets'
// weir and orifice laws.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "groundwater/pipe_sections.hpp"

namespace {

using namespace zavro;

constexpr double pi = 3.14159265358979323846;
constexpr double g = 9.81;

// Circular segment by Simpson integration of the water-surface width
// 2 sqrt(r^2 - (r - t)^2) over the depth: no trigonometry shared with the code.
double integrated_circular_area(double D, double y) {
    const double r = D / 2;
    const int n = 20000;
    const double h = y / n;
    auto width = [r](double t) { return 2 * std::sqrt(std::fmax(0.0, r * r - (r - t) * (r - t))); };
    double sum = width(0) + width(y);
    for (int i = 1; i < n; ++i) sum += (i % 2 ? 4 : 2) * width(i * h);
    return sum * h / 3;
}

// Circular segment by the central angle phi = 2 acos(1 - 2y/D).
struct segment {
    double area, perimeter, top;
};
segment circular_segment(double D, double y) {
    const double phi = 2 * std::acos(1 - 2 * y / D);
    return {D * D / 8 * (phi - std::sin(phi)), D * phi / 2, D * std::sin(phi / 2)};
}

double bisect(const std::function<double(double)>& f, double lo, double hi) {
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if ((f(mid) > 0) == (f(hi) > 0))
            hi = mid;
        else
            lo = mid;
    }
    return 0.5 * (lo + hi);
}

double manning_circular(double D, double n, double S, double y) {
    const segment s = circular_segment(D, y);
    return s.area * std::pow(s.area / s.perimeter, 2.0 / 3.0) * std::sqrt(S) / n;
}

TEST(pipe_section, circular_partial_depths_match_integrated_geometry) {
    for (double y : {0.05, 0.3, 0.5, 0.8, 0.99}) {
        const double D = 1.2;
        const pipe_section s = pipe_section_geometry(D, y * D, 0, pipe_circular);
        const segment ref = circular_segment(D, y * D);
        EXPECT_NEAR(s.area, integrated_circular_area(D, y * D), 1e-6) << "y/D " << y;
        EXPECT_NEAR(s.wet_per, ref.perimeter, 1e-12);
        EXPECT_NEAR(s.top_width, ref.top, 1e-12);
        EXPECT_NEAR(pipe_flow_area(pipe_circular, D, 0, y * D), s.area, 1e-12);
    }
    // Half full: the area is half the circle, the hydraulic radius that of the full pipe.
    const pipe_section half = pipe_section_geometry(2.0, 1.0, 0, pipe_circular);
    EXPECT_NEAR(hydraulic_radius(half), 0.5, 1e-12);
}

TEST(pipe_section, section_table_at_its_limits) {
    struct row {
        int type;
        double D, y, b, top, perimeter, area;
    };
    const row rows[] = {
        {pipe_circular, 1.0, -0.1, 0, 0, 0, 0},
        {pipe_circular, 1.0, 1.0, 0, 0, 3.1415926, 3.1415926 * 0.25},  // exactly full
        {pipe_circular, 1.0, 1.5, 0, 0, 3.1415926, 3.1415926 * 0.25},
        {pipe_rectangular, 1.0, -0.1, 2.0, 2.0, 2.0, 0},
        {pipe_rectangular, 1.0, 0.4, 2.0, 2.0, 2.8, 0.8},
        {pipe_rectangular, 1.0, 1.0, 2.0, 0, 6.0, 2.0},
        {pipe_arch, 1.0, 0.0, 2.0, 0, 0, 0},
        {7, 1.0, 0.5, 2.0, 0, 0, 0},  // no such section
    };
    for (const row& r : rows) {
        const pipe_section s = pipe_section_geometry(r.D, r.y, r.b, r.type);
        EXPECT_DOUBLE_EQ(s.top_width, r.top) << "type " << r.type << " y " << r.y;
        EXPECT_DOUBLE_EQ(s.wet_per, r.perimeter) << "type " << r.type << " y " << r.y;
        EXPECT_DOUBLE_EQ(s.area, r.area) << "type " << r.type << " y " << r.y;
    }
    // An arch fills monotonically and a depth beyond its rise is the full arch.
    double last = 0;
    for (double y = 0.1; y <= 1.0001; y += 0.1) {
        const double area = pipe_section_geometry(1.0, y, 2.0, pipe_arch).area;
        EXPECT_GT(area, last) << "y " << y;
        last = area;
    }
    EXPECT_DOUBLE_EQ(pipe_section_geometry(1.0, 3.0, 2.0, pipe_arch).area,
                     pipe_section_geometry(1.0, 1.0, 2.0, pipe_arch).area);
}

// A surcharged pipe keeps its own shape: a 1 x 2 m box running full carries
// 2 m2 over a 6 m perimeter, not the circle of diameter 1.
TEST(pipe_section, full_sections_are_each_shape_s_own) {
    const pipe_section box = pipe_full_section(pipe_rectangular, 1.0, 2.0);
    EXPECT_DOUBLE_EQ(box.area, 2.0);
    EXPECT_DOUBLE_EQ(box.wet_per, 6.0);
    EXPECT_DOUBLE_EQ(box.top_width, 0.01);

    const pipe_section arch = pipe_full_section(pipe_arch, 1.5, 2.0);
    const pipe_section arch_at_crown = pipe_section_geometry(1.5, 1.5, 2.0, pipe_arch);
    EXPECT_DOUBLE_EQ(arch.area, arch_at_crown.area);
    EXPECT_DOUBLE_EQ(arch.wet_per, arch_at_crown.wet_per);

    // Full circular pipe: R = D/4.
    const pipe_section circle = pipe_full_section(pipe_circular, 0.6, 0);
    EXPECT_NEAR(circle.area, pi * 0.09, 1e-5);
    EXPECT_DOUBLE_EQ(hydraulic_radius(circle), 0.15);
    EXPECT_DOUBLE_EQ(circle.top_width, 0.006);
}

// The water a pipe holds per metre: the circular segment below
// the crown, the full section and a slot of 0.01 D above it, nothing at or
// below the invert; and its rate of rise is the width of the water surface
// (checked by a central difference), continuous and above 0 wherever the
// pipe is wet, so that a depth follows from any volume.
TEST(pipe_storage, held_water_rises_with_depth_by_the_surface_width) {
    const double D = 0.8, b = 1.1;
    EXPECT_NEAR(pipe_stored_area(pipe_circular, D, 0, 0.3), circular_segment(D, 0.3).area, 1e-15);
    EXPECT_NEAR(pipe_stored_area(pipe_circular, D, 0, D), pi * D * D / 4, 1e-15);
    EXPECT_NEAR(pipe_stored_area(pipe_circular, D, 0, D + 2.0), pi * D * D / 4 + 0.01 * D * 2.0, 1e-15);
    EXPECT_NEAR(pipe_stored_area(pipe_rectangular, D, b, 0.5), 0.5 * b, 1e-15);
    EXPECT_NEAR(pipe_stored_area(pipe_rectangular, D, b, 3.0), D * b + 0.01 * D * 2.2, 1e-15);
    for (int type : {pipe_circular, pipe_arch, pipe_rectangular}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(pipe_stored_area(type, D, b, 0.0), 0.0);
        EXPECT_EQ(pipe_stored_area(type, D, b, -0.2), 0.0);
        double last = 0;
        for (double y = 0.002; y < 2.5 * D; y += 0.00137) {
            const double h = 1e-6;
            const double area = pipe_stored_area(type, D, b, y);
            EXPECT_GT(area, last) << y;
            last = area;
            if (std::fabs(y - D) < 2 * h) continue;  // the crown, where the width jumps to the slot
            const double rate = (pipe_stored_area(type, D, b, y + h) - pipe_stored_area(type, D, b, y - h)) / (2 * h);
            const double width = pipe_stored_width(type, D, b, y);
            EXPECT_NEAR(width, rate, 1e-5 * std::max(width, 1.0)) << y;
            EXPECT_GT(width, 0.0) << y;
        }
    }
    EXPECT_EQ(pipe_stored_area(7, D, b, 0.5), 0.0);
}

TEST(critical_depth, rectangular_closed_form_and_no_flow) {
    for (double Q : {0.01, 0.5, 3.0}) {
        const depth_result yc = superlink_crit_calc(pipe_rectangular, 2.0, 1.5, Q);
        ASSERT_TRUE(yc.found());
        EXPECT_NEAR(yc.depth, std::cbrt((Q / 1.5) * (Q / 1.5) / g), 1e-9) << "Q " << Q;
        // Froude number 1 at the critical depth.
        EXPECT_NEAR(Q / (1.5 * yc.depth) / std::sqrt(g * yc.depth), 1.0, 1e-9);
    }
    const depth_result none = superlink_crit_calc(pipe_rectangular, 2.0, 1.5, 0.0);
    ASSERT_TRUE(none.found());
    EXPECT_EQ(none.depth, 0.0);
}

TEST(critical_depth, circular_matches_a_bisection_root_of_froude_one) {
    const double D = 0.9;
    for (double Q : {0.02, 0.2, 0.8, 1.2}) {
        const double root = bisect(
            [&](double y) {
                const segment s = circular_segment(D, y);
                return Q * Q * s.top / (g * s.area * s.area * s.area) - 1;
            },
            1e-6, D - 1e-6);
        const depth_result yc = superlink_crit_calc(pipe_circular, D, 0, Q);
        ASSERT_TRUE(yc.found()) << "Q " << Q;
        EXPECT_NEAR(yc.depth, root, 1e-7) << "Q " << Q;
        // The sign of the flow does not matter.
        EXPECT_NEAR(superlink_crit_calc(pipe_circular, D, 0, -Q).depth, yc.depth, 1e-12);
    }
}

TEST(normal_depth, circular_matches_bisection_and_manning_closed_forms) {
    const double D = 0.8, n = 0.013, S = 0.002;
    // Manning's full-pipe capacity with R = D/4.
    const double q_full = (1 / n) * (pi * D * D / 4) * std::pow(D / 4, 2.0 / 3.0) * std::sqrt(S);

    // Half the full flow runs exactly half full (same R, half the area).
    const depth_result half = superlink_norm_calc(pipe_circular, D, 0, n, 0.5 * q_full, S);
    ASSERT_TRUE(half.found());
    EXPECT_NEAR(half.depth, D / 2, 1e-6);

    // Every flow below capacity against a bisection root on the rising branch;
    // 0.999 q_full lies near y/D = 0.81 (the tabulated 0.82 for Q = Q_full).
    for (double ratio : {0.001, 0.05, 0.3, 0.7, 0.95, 0.999}) {
        const double Q = ratio * q_full;
        const double root = bisect([&](double y) { return manning_circular(D, n, S, y) - Q; }, 1e-9, 0.9 * D);
        const depth_result yn = superlink_norm_calc(pipe_circular, D, 0, n, Q, S);
        ASSERT_TRUE(yn.found()) << "ratio " << ratio;
        EXPECT_NEAR(yn.depth, root, 1e-7) << "ratio " << ratio;
    }
    const depth_result near_full = superlink_norm_calc(pipe_circular, D, 0, n, 0.999 * q_full, S);
    EXPECT_NEAR(near_full.depth / D, 0.81, 0.01);

    // Chow's table of circular sections: the section factor A R^(2/3) / D^(8/3)
    // is 0.1558 half full and peaks at 0.3353 at y/D = 0.938, 1.076 times the
    // full-pipe value 0.3117.
    auto factor = [](double y_over_d) {
        const pipe_section s = pipe_section_geometry(1.0, y_over_d, 0, pipe_circular);
        return s.area * std::pow(hydraulic_radius(s), 2.0 / 3.0);
    };
    EXPECT_NEAR(factor(0.5), 0.1558, 5e-5);
    EXPECT_NEAR(factor(0.938), 0.3353, 5e-5);
    EXPECT_NEAR(factor(1.0), 0.3117, 5e-5);
    EXPECT_NEAR(factor(0.938) / factor(1.0), 1.076, 1e-3);

    // At and above the full-pipe capacity the pipe runs full.
    for (double ratio : {1.0, 1.05, 3.0})
        EXPECT_DOUBLE_EQ(superlink_norm_calc(pipe_circular, D, 0, n, ratio * q_full, S).depth, D) << ratio;
}

TEST(normal_depth, rectangular_matches_bisection) {
    const double D = 1.5, b = 2.0, n = 0.015, S = 0.001;
    auto flow = [&](double y) { return (1 / n) * y * b * std::pow(y * b / (2 * y + b), 2.0 / 3.0) * std::sqrt(S); };
    for (double Q : {0.01, 0.4, 1.5, 2.5}) {
        const double root = bisect([&](double y) { return flow(y) - Q; }, 1e-9, D);
        const depth_result yn = superlink_norm_calc(pipe_rectangular, D, b, n, Q, S);
        ASSERT_TRUE(yn.found()) << "Q " << Q;
        EXPECT_NEAR(yn.depth, root, 1e-7) << "Q " << Q;
    }
    EXPECT_DOUBLE_EQ(superlink_norm_calc(pipe_rectangular, D, b, n, 2 * flow(D), S).depth, D);
}

TEST(normal_depth, refusals_carry_no_value_of_an_earlier_pipe) {
    struct row {
        int type;
        double slope;
        depth_status expected;
    };
    const row rows[] = {
        {pipe_circular, 0.0, depth_status::no_slope},
        {pipe_circular, -0.01, depth_status::no_slope},
        {pipe_rectangular, 0.0, depth_status::no_slope},
        {pipe_arch, 0.01, depth_status::unsupported_section},
        {9, 0.01, depth_status::unsupported_section},
    };
    for (const row& r : rows) {
        const depth_result yn = superlink_norm_calc(r.type, 1.0, 1.0, 0.013, 0.3, r.slope);
        EXPECT_EQ(yn.status, r.expected) << "type " << r.type << " slope " << r.slope;
        EXPECT_FALSE(yn.found());
    }
    EXPECT_EQ(superlink_crit_calc(pipe_arch, 1.0, 1.0, 0.3).status, depth_status::unsupported_section);
    // A pipe read without a height, or a box without a width, has no depth either.
    EXPECT_EQ(superlink_crit_calc(pipe_rectangular, 1.0, 0.0, 0.3).status, depth_status::unsupported_section);
    EXPECT_EQ(superlink_crit_calc(pipe_circular, 0.0, 0.0, 0.3).status, depth_status::unsupported_section);
    EXPECT_EQ(superlink_norm_calc(pipe_circular, -1.0, 0.0, 0.013, 0.3, 0.01).status,
              depth_status::unsupported_section);
    EXPECT_EQ(superlink_norm_calc(pipe_circular, 1.0, 0, 0.0, 0.3, 0.01).status, depth_status::no_slope);
}

// y_end = gamma H + epsilon Q + delta at the two ends of a superlink.
TEST(end_condition, free_outfall_and_its_fallbacks) {
    const depth_result yc{depth_status::found, 0.4};
    const depth_result yn{depth_status::found, 0.3};
    const depth_result no_slope{depth_status::no_slope, 0};
    const depth_result arch{depth_status::unsupported_section, 0};
    const double z = 10.0, A_d = 0.5, lambda = 1.0;

    // Downstream free outfall: junction water 0.1 m above the invert, below yc.
    end_condition e = superlink_downstream_condition(0.2, 10.1, z, yc, yn, A_d, lambda);
    EXPECT_EQ(e.gamma, 0);
    EXPECT_EQ(e.delta, 0);
    EXPECT_DOUBLE_EQ(e.epsilon * 0.2, 0.3);  // the end depth is min(yc, yn)

    // No normal depth (flat pipe): the critical depth alone.
    e = superlink_downstream_condition(0.2, 10.1, z, yc, no_slope, A_d, lambda);
    EXPECT_DOUBLE_EQ(e.epsilon * 0.2, 0.4);

    // No critical depth: no free-outfall test, the junction head and the default loss factor.
    e = superlink_downstream_condition(0.2, 10.1, z, arch, yn, A_d, lambda);
    EXPECT_EQ(e.gamma, 1);
    EXPECT_EQ(e.delta, -z);
    EXPECT_DOUBLE_EQ(e.epsilon, 0.2 / (2 * 9.81 * A_d * A_d));

    // Submerged outfall (junction water above yc) and no previous flow follow the head.
    e = superlink_downstream_condition(0.2, 11.0, z, yc, yn, A_d, lambda);
    EXPECT_EQ(e.gamma, 1);
    e = superlink_downstream_condition(0.0, 10.1, z, yc, yn, A_d, lambda);
    EXPECT_EQ(e.gamma, 1);
    EXPECT_EQ(e.epsilon, 0);

    // Upstream: a free outfall only for flow leaving upstream (Qu < 0).
    e = superlink_upstream_condition(-0.2, 10.1, z, yc, yn);
    EXPECT_EQ(e.gamma, 0);
    EXPECT_DOUBLE_EQ(e.epsilon * -0.2, 0.3);
    e = superlink_upstream_condition(0.2, 10.1, z, yc, yn);
    EXPECT_EQ(e.gamma, 1);
    EXPECT_EQ(e.delta, -z);
    EXPECT_EQ(e.epsilon, 0);
    e = superlink_upstream_condition(-0.2, 10.1, z, arch, yn);
    EXPECT_EQ(e.gamma, 1);
}

// Grate inlets: weir flow Q = 3.0 (3 s) h^1.5 and orifice flow
// Q = 0.67 (pi d^2 / 4) sqrt(2 g h), in feet, converted to m3/s.
TEST(inlet_capture, weir_orifice_and_the_water_on_the_cell) {
    const double ft = 3.28, cfs = 0.02832;
    const double area = 100.0, dt = 10.0;

    // 0.1 m of water on a grate of side 0.5 m: shallow, weir flow.
    const double h = 0.1 * ft;
    const double weir = 3.0 * (3 * 0.5 * ft) * std::pow(h, 1.5) * cfs;
    EXPECT_NEAR(inlet_capture_flow(0.1, 0.5, 0.6, 1, area, dt), weir, 1e-12);
    // Three grates take three times as much, until the cell runs dry.
    EXPECT_NEAR(inlet_capture_flow(0.1, 0.5, 0.6, 3, area, dt), 3 * weir, 1e-12);
    EXPECT_NEAR(inlet_capture_flow(0.1, 0.5, 0.6, 3, 1.0, dt), 1.0 * 0.1 / dt, 1e-15);

    // 0.5 m deep (1.64 ft): orifice flow.
    const double deep = 0.5 * ft;
    const double orifice = 0.67 * (0.785 * 0.6 * 0.6 * 10.764) * std::sqrt(64.4 * deep) * cfs;
    EXPECT_NEAR(inlet_capture_flow(0.5, 0.5, 0.6, 1, area, dt), orifice, 1e-12);

    // Dry, negative or undefined depths capture nothing and never give NaN.
    for (double depth : {0.0, 1e-9, -0.05, std::nan("")}) {
        const double q = inlet_capture_flow(depth, 0.5, 0.6, 2, area, dt);
        EXPECT_EQ(q, 0.0) << "depth " << depth;
    }
}

}  // namespace
