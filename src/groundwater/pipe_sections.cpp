// Geometry of a drain-pipe section at a water depth, its critical and normal depths for a flow, the end relations
// of a superlink built on them, and the capture of surface water by grate inlets.
#include "groundwater/pipe_sections.hpp"

#include <algorithm>
#include <cmath>

namespace zavro {

namespace {

constexpr double section_pi = 3.1415926;  // the section table's value of pi
constexpr double full_pipe_pi = 3.14159;  // the network solution's value for a full circular pipe

// Arch sections: area, top width and hydraulic radius as polynomials of the
// rise ratio rho = y/D (1 for a full arch).
double arch_area(double rho, double D, double b) {
    return (-0.0265118802 + 0.850625935 * rho + 0.450552317 * rho * rho - 0.48046422 * rho * rho * rho) * D * b;
}
double arch_top_width(double rho, double b) {
    const double r2 = rho * rho;
    return (0.656758295 + 3.13077957 * rho - 9.66782176 * r2 + 11.9256017 * r2 * rho - 5.88560436 * r2 * r2) * b;
}
double arch_radius_ratio(double rho) {
    const double r2 = rho * rho;
    return -0.0382820242 + 1.1666329 * rho - 1.32389992 * r2 + 1.04200851 * r2 * rho - 0.526837711 * r2 * r2;
}

// Circular segment of a pipe of radius r at depth y (0 < y < 2r): half-angle
// theta of the wetted arc measured from the invert.
double segment_angle(double r, double y) { return std::acos((r - y) / r); }
// Its sine, sqrt(y (2r - y)) / r, without the angle.
double segment_sine(double r, double y) { return std::sqrt(y * (2 * r - y)) / r; }

// Manning flow (1/n) A R^(2/3) sqrt(S) = k A^(5/3) P^(-2/3) at depth y below
// the crown, and its derivative in y; circular or rectangular open section.
struct manning_value {
    double flow;
    double slope;
};

manning_value manning_flow(int type, double D, double b, double k, double y) {
    double A, P, dA, dP;
    if (type == pipe_circular) {
        const double r = D / 2;
        const double theta = segment_angle(r, y);
        const double s = segment_sine(r, y);
        A = r * r * theta - (r - y) * r * s;
        P = D * theta;
        dA = D * s;
        dP = 2 / s;
    } else {
        A = y * b;
        P = 2 * y + b;
        dA = b;
        dP = 2;
    }
    const double R = A / P;
    const double R23 = std::cbrt(R * R);
    return {k * A * R23, k * ((5.0 / 3.0) * R23 * dA - (2.0 / 3.0) * R23 * R * dP)};
}

// A section with a height (and, rectangular, a width) to hold a depth in.
bool depth_section(int type, double D, double b) {
    if (type == pipe_circular) return D > 0;
    if (type == pipe_rectangular) return D > 0 && b > 0;
    return false;
}

}  // namespace

pipe_section pipe_section_geometry(double D, double y, double b, int type) {
    pipe_section s;
    switch (type) {
    case pipe_circular:
        if (y < 0) return s;
        if (y >= D) {
            s.wet_per = section_pi * D;
            s.area = section_pi * D * D * 0.25;
            return s;
        }
        {
            const double r = D / 2;
            const double theta = segment_angle(r, y), sine = segment_sine(r, y);
            s.top_width = D * sine;
            s.wet_per = D * theta;
            s.area = r * r * theta - (r - y) * r * sine;
        }
        return s;
    case pipe_arch: {
        if (y <= 0) return s;
        const double rho = y >= D ? 1.0 : y / D;
        s.top_width = arch_top_width(rho, b);
        s.area = arch_area(rho, D, b);
        s.wet_per = s.area / (arch_radius_ratio(rho) * D);
        return s;
    }
    case pipe_rectangular:
        if (y < 0) {
            s.top_width = b;
            s.wet_per = b;
        } else if (y >= D) {
            s.wet_per = 2 * D + 2 * b;
            s.area = D * b;
        } else {
            s.top_width = b;
            s.wet_per = 2 * y + b;
            s.area = y * b;
        }
        return s;
    default:
        return s;
    }
}

double pipe_flow_area(int type, double D, double b, double y) {
    if (type == pipe_circular) {
        const double r = D / 2;
        const double theta = segment_angle(r, y);
        return r * r * theta - segment_sine(r, y) * (r - y) * r;
    }
    if (type == pipe_rectangular) return b * y;
    return 0;
}

pipe_section pipe_full_section(int type, double D, double b) {
    pipe_section s;
    switch (type) {
    case pipe_circular:
        s.area = full_pipe_pi * D * D * 0.25;
        s.wet_per = full_pipe_pi * D;
        break;
    case pipe_arch:
        s.area = arch_area(1.0, D, b);
        s.wet_per = s.area / (arch_radius_ratio(1.0) * D);
        break;
    case pipe_rectangular:
        s.area = D * b;
        s.wet_per = 2 * D + 2 * b;
        break;
    default:
        return s;
    }
    s.top_width = pipe_slot_fraction * D;
    return s;
}

namespace {

constexpr double pi = 3.14159265358979323846;

// d(area)/d(rho) of the arch table, divided by D b.
double arch_area_rate(double rho) { return 0.850625935 + 0.901104634 * rho - 1.44139266 * rho * rho; }

// The arch below its crown: the table's area, or a film as wide as the
// table's invert width where that holds more.
double arch_stored_area(double D, double b, double y) {
    return std::max(arch_area(y / D, D, b), arch_top_width(0, b) * y);
}

}  // namespace

double pipe_stored_area(int type, double D, double b, double y) {
    if (!(y > 0) || !(D > 0)) return 0;
    double full;
    switch (type) {
    case pipe_circular: {
        const double r = D / 2;
        if (y < D) {
            return r * r * segment_angle(r, y) - (r - y) * r * segment_sine(r, y);
        }
        full = pi * r * r;
        break;
    }
    case pipe_arch:
        if (y < D) return arch_stored_area(D, b, y);
        full = arch_area(1.0, D, b);
        break;
    case pipe_rectangular:
        if (y < D) return b * y;
        full = D * b;
        break;
    default:
        return 0;
    }
    return full + pipe_slot_fraction * D * (y - D);
}

double pipe_stored_width(int type, double D, double b, double y) {
    if (!(y > 0) || !(D > 0)) return 0;
    const bool known = type == pipe_circular || type == pipe_arch || type == pipe_rectangular;
    if (y >= D) return known ? pipe_slot_fraction * D : 0;
    switch (type) {
    case pipe_circular: {
        const double r = D / 2;
        return D * segment_sine(r, y);
    }
    case pipe_arch:
        return arch_area(y / D, D, b) >= arch_top_width(0, b) * y ? arch_area_rate(y / D) * b : arch_top_width(0, b);
    case pipe_rectangular:
        return b;
    default:
        return 0;
    }
}

double hydraulic_radius(const pipe_section& section) {
    return section.wet_per > 0 ? section.area / section.wet_per : 0.0;
}

depth_result superlink_crit_calc(int type, double D, double b, double Q) {
    depth_result result;
    if (!depth_section(type, D, b)) return result;  // unsupported_section
    Q = std::fabs(Q);
    if (Q == 0) return {depth_status::found, 0.0};

    if (type == pipe_rectangular) {
        const double q = Q / b;
        return {depth_status::found, std::pow(q * q / superlink_gravity, 0.3333333333333)};
    }

    // Circular: Newton on z, the height of the water surface above the pipe
    // axis counted downward (y = r - z), for A^1.5 / T^0.5 = Q / sqrt(g).
    const double r = D / 2;
    const double target = Q / std::sqrt(superlink_gravity);
    double z = 0.001;
    for (int iteration = 0; iteration < 10000; ++iteration) {
        const double y = r - z;
        const double A = pipe_flow_area(pipe_circular, D, b, y);
        const double root = std::sqrt(r * r - z * z);
        const double T = 2 * root;
        const double dA = -T;
        const double dT = -2 * z / root;
        const double A15 = A * std::sqrt(A);  // A^1.5
        const double f = A15 / std::sqrt(T) - target;
        const double df = 1.5 * std::sqrt(A / T) * dA - 0.5 * A15 / (T * std::sqrt(T)) * dT;
        double z_new = z - f / df;
        if (z_new < -r) z_new = 0.001 - r;
        if (z_new > r) z_new = r - 0.001;
        if (std::isnan(z_new)) break;
        const bool settled = std::fabs(z_new - z) <= 1e-8;
        z = z_new;
        if (settled) return {depth_status::found, r - z};
    }
    result.status = depth_status::no_convergence;
    return result;
}

depth_result superlink_norm_calc(int type, double D, double b, double n, double Q, double S) {
    depth_result result;
    if (!depth_section(type, D, b)) return result;  // unsupported_section
    if (!(S > 0) || !(n > 0)) {
        result.status = depth_status::no_slope;
        return result;
    }
    Q = std::fabs(Q);
    if (Q == 0) return {depth_status::found, 0.0};

    const double k = std::sqrt(S) / n;
    // Capacity of the section as its depth reaches D: the one root of
    // flow(y) = Q lies in (0, D) for every smaller flow.
    double capacity;
    if (type == pipe_circular) {
        const pipe_section full = pipe_section_geometry(D, D, b, pipe_circular);
        capacity = k * full.area * std::cbrt(std::pow(full.area / full.wet_per, 2));
    } else {
        capacity = manning_flow(type, D, b, k, D).flow;
    }
    if (Q >= capacity) return {depth_status::found, D};

    double lo = 0, hi = D;
    double y = type == pipe_circular ? D / 4 : D / 2;
    for (int iteration = 0; iteration < 1000; ++iteration) {
        const manning_value m = manning_flow(type, D, b, k, y);
        const double f = m.flow - Q;
        if (f < 0)
            lo = y;
        else
            hi = y;
        double y_new = y - f / m.slope;
        // A Newton step that leaves the bracket (or meets a flat spot) bisects.
        if (!(y_new > lo && y_new < hi)) y_new = 0.5 * (lo + hi);
        const bool settled = std::fabs(y_new - y) <= 1e-8;
        y = y_new;
        if (settled) return {depth_status::found, y};
    }
    result.status = depth_status::no_convergence;
    return result;
}

namespace {

// Depth of a free outfall: the smaller of critical and normal depth, the
// critical depth alone when no normal depth exists.
double outfall_depth(const depth_result& yc, const depth_result& yn) {
    return yn.found() ? std::min(yc.depth, yn.depth) : yc.depth;
}

}  // namespace

end_condition superlink_upstream_condition(double Qu, double H, double z, const depth_result& yc,
                                           const depth_result& yn) {
    end_condition e;
    if (Qu < 0 && yc.found() && yc.depth > H - z) {
        e.gamma = 0;
        e.delta = 0;
        e.epsilon = std::fabs(Qu) < 1e-11 ? 0.0 : outfall_depth(yc, yn) / Qu;
    } else {
        e.gamma = 1;
        e.delta = -z;
        e.epsilon = 0;
    }
    return e;
}

end_condition superlink_downstream_condition(double Qd, double H, double z, const depth_result& yc,
                                             const depth_result& yn, double A_d, double lambda) {
    end_condition e;
    if (Qd > 0 && yc.found() && yc.depth > H - z) {
        e.gamma = 0;
        e.delta = 0;
        e.epsilon = std::fabs(Qd) < 1e-11 ? 0.0 : outfall_depth(yc, yn) / Qd;
    } else {
        e.gamma = 1;
        e.delta = -z;
        const double denominator = 2 * superlink_gravity * lambda * lambda * A_d * A_d;
        e.epsilon = std::fabs(denominator) < 1e-9 ? 0.0 : std::fabs(Qd) / denominator;
    }
    return e;
}

double inlet_capture_flow(double depth, double grate_side, double grate_dia, int grates, double cell_area,
                          double dt) {
    if (!(depth > 1e-8) || grates <= 0 || !(dt > 0)) return 0;
    const double h_ft = 3.28 * depth;
    const double q_weir = 3.0 * (3 * 3.28 * grate_side) * std::pow(h_ft, 1.5);                   // ft3/s
    const double q_orifice = 0.67 * (0.785 * grate_dia * grate_dia * 10.764) * std::sqrt(64.4 * h_ft);  // ft3/s
    double q;
    if (h_ft <= 0.4)
        q = q_weir;
    else if (h_ft >= 1)
        q = q_orifice;
    else
        q = std::min(q_weir, q_orifice);
    const double captured = grates * q * 0.02832;  // m3/s
    return std::min(captured, cell_area * depth / dt);
}

}  // namespace zavro
