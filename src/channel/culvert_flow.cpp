// Discharge through a culvert barrel (round, oval or box) for given upstream and downstream water levels.
#include "channel/culvert_flow.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "channel/structure_records.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

constexpr double pi_value = 3.1415926;
constexpr double two_g = 19.62;  // m/s2
constexpr double g_accel = 9.81;  // m/s2

// Head over the rise at which a barrel is taken to flow full.
constexpr double full_barrel_ratio = 1.5;

// Area and hydraulic radius of a full barrel.
struct full_barrel {
    double area = 0;    // m2
    double radius = 0;  // hydraulic radius, m
};

full_barrel full_barrel_of(int shape, double D, double B) {
    switch (shape) {
    case culvert_circular: return {D * pi_value * D * 0.25, D * 0.25};
    case culvert_oval: return {0.788 * B * D, D * 0.299};
    case culvert_box: return {B * D, B * D / (2.0 * B + 2.0 * D)};
    default: return {};
    }
}

// Discharge of a barrel whose head `head` drives the flow against the exit
// velocity head and the Manning friction of the whole barrel:
// head = V2/2g + n2 L V2 / R^(4/3).
double barrel_friction_flow(double area, double radius, double n, double L, double head) {
    if (area <= 0 || radius <= 0 || head <= 0) return 0;
    return area * std::sqrt(head / (n * n * L / std::pow(radius, 4.0 / 3.0) + inverse_two_g));
}

void print_text(const std::string& text) { emit_error_text(error_log_file, text); }

}  // namespace

int culvert_shape(int type) {
    switch (type) {
    case structure_round_culvert: return culvert_circular;
    case structure_oval_culvert: return culvert_oval;
    case structure_rect_culvert: return culvert_box;
    default: return 0;
    }
}

double culvert_rise(const structure_element& e) {
    return e.type == structure_round_culvert ? e.width : e.height;
}

bool culvert_downinvert_given(const structure_element& e) { return std::fabs(e.downinvert) >= 1e-4; }

double culvert_outlet_invert(const structure_element& e) {
    if (culvert_downinvert_given(e)) return e.downinvert;
    return e.upinvert - e.length * e.slope;
}

culvert_section_values culvert_section(double D, double y, double B, int shape) {
    culvert_section_values s;
    switch (shape) {
    case culvert_circular: {
        if (y < 0) return s;
        if (y >= D) {
            s.area = D * pi_value * D * 0.25;
            s.perimeter = pi_value * D;
            return s;
        }
        const double r = D * 0.5;
        const double theta = std::acos((r - y) / r);
        s.area = r * r * theta - (r - y) * r * std::sin(theta);
        s.perimeter = theta * D;
        s.top_width = D * std::sin(theta);
        return s;
    }
    case culvert_oval: {
        if (y <= 0) return s;
        const double Y = std::min(y / D, 1.0);
        const double Y2 = Y * Y, Y3 = Y2 * Y, Y4 = Y3 * Y;
        s.area = (0.450552317 * Y2 + 0.850625935 * Y - 0.0265118802 - 0.48046422 * Y3) * D * B;
        const double radius =
            (1.1666329 * Y - 0.0382820242 - 1.32389992 * Y2 + 1.04200851 * Y3 - 0.526837711 * Y4) * D;
        s.perimeter = radius != 0 ? s.area / radius : 0;
        s.top_width = (3.13077957 * Y + 0.656758295 - 9.66782176 * Y2 + 11.9256017 * Y3 - 5.88560436 * Y4) * B;
        return s;
    }
    case culvert_box:
        if (y < 0) {
            s.perimeter = B;
            s.top_width = B;
        } else if (y >= D) {
            s.area = B * D;
            s.perimeter = 2.0 * D + 2.0 * B;
        } else {
            s.area = B * y;
            s.perimeter = 2.0 * y + B;
            s.top_width = B;
        }
        return s;
    default: return s;
    }
}

double culvert_flow_area(int shape, double D, double B, double y) {
    if (shape == culvert_circular) {
        if (y <= 0) return 0;
        return culvert_section(D, std::min(y, D), B, culvert_circular).area;
    }
    if (shape == culvert_box) return std::max(B * y, 0.0);
    return 0;
}

int crit_calc(int shape, double D, double B, double Q, double& yc) {
    if (shape == culvert_box) {
        yc = std::pow((Q / B) * (Q / B) / g_accel, 0.3333333333333);
        return 0;
    }
    if (shape != culvert_circular) {
        store_error(123);
        error_state.fatal = 1;
        return 123;
    }
    // Critical flow: A^1.5 / T^0.5 = Q / sqrt(g), solved for g = r - y, the
    // height of the centre above the water surface.
    const double r = D * 0.5;
    const double target = Q / std::sqrt(g_accel);
    double gc = 0.001;
    for (int iteration = 0; iteration < 1000; ++iteration) {
        const double h = std::sqrt(r * r - gc * gc);  // half the top width
        const double area = r * r * std::acos(gc / r) - gc * h;
        const double top = 2.0 * h;
        const double f = std::pow(area, 1.5) / std::sqrt(top) - target;
        const double d_area = -2.0 * h;
        const double d_top = -2.0 * gc / h;
        const double df = 1.5 * std::sqrt(area / top) * d_area - 0.5 * std::pow(area, 1.5) / std::pow(top, 1.5) * d_top;
        double next = gc - f / df;
        if (next < -r) next = 0.001 - r;
        if (next > r) next = r - 0.001;
        const double change = std::fabs(next - gc);
        gc = next;
        if (change <= 1e-8) {
            yc = r - gc;
            return 0;
        }
    }
    yc = r - gc;
    store_error(122);
    error_state.fatal = 1;
    return 122;
}

double short_culvert_residual(const short_culvert_params& p, double Q) {
    double yc = 0;
    crit_calc(p.shape, p.D, p.B, Q, yc);
    const double area = culvert_flow_area(p.shape, p.D, p.B, yc);
    return Q - area * p.Cd * std::sqrt(two_g) * std::sqrt(std::max(p.HW - yc, 0.0));
}

double zbrent(residual_function f, const void* params, double x1, double x2, double tol) {
    constexpr int max_iterations = 100;
    constexpr double eps = 3.0e-8;
    double a = x1, b = x2, c = x2, d = 0, e = 0;
    double fa = f(params, a), fb = f(params, b);
    if ((fa > 0 && fb > 0) || (fa < 0 && fb < 0)) {
        print_text("Problem in ZBRENT root finder\n");
        print_text("Root must be bracketed\n");
        return culvert_failure;
    }
    double fc = fb;
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
            c = a;
            fc = fa;
            e = d = b - a;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tol1 = 2.0 * eps * std::fabs(b) + 0.5 * tol;
        const double xm = 0.5 * (c - b);
        if (std::fabs(xm) <= tol1 || fb == 0) return b;
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            // Inverse quadratic interpolation, or the secant when a = c.
            const double s = fb / fa;
            double p, q;
            if (a == c) {
                p = 2.0 * xm * s;
                q = 1.0 - s;
            } else {
                const double qa = fa / fc;
                const double rb = fb / fc;
                p = s * (2.0 * xm * qa * (qa - rb) - (b - a) * (rb - 1.0));
                q = (qa - 1.0) * (rb - 1.0) * (s - 1.0);
            }
            if (p > 0) q = -q;
            p = std::fabs(p);
            const double min1 = 3.0 * xm * q - std::fabs(tol1 * q);
            const double min2 = std::fabs(e * q);
            if (2.0 * p < std::min(min1, min2)) {
                e = d;
                d = p / q;
            } else {
                d = xm;  // bisection
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        b += std::fabs(d) > tol1 ? d : std::copysign(tol1, xm);
        fb = f(params, b);
    }
    print_text("Maximum number of iterations exceeded in ZBRENT\n");
    return culvert_failure;
}

culvert_flow_result culv_flow(const structure_element& e, int number, double a, double b) {
    const double D = culvert_rise(e);
    const double B = e.width;
    const double L = e.length;
    const double n = e.rough_coeff;
    const int shape = culvert_shape(e.type);
    culvert_flow_result result;
    result.depth = D;
    result.area = 3.14 * D * D * 0.5;

    if (L < 1e-4) {
        print_text("Problem in culv_flow (ex_flow_route).  The culvert barrel length\n");
        print_text(format_text("in culvert number %d is 0.0.  This is not possible. Program terminated.\n", number));
        result.flow = culvert_failure;
        return result;
    }

    double z_in = e.upinvert;
    double z_out = culvert_outlet_invert(e);
    double S = culvert_downinvert_given(e) ? (z_in - z_out) / L : e.slope;
    double Cd = a > b ? e.forward_coeff : e.reverse_coeff;
    double sign = 1.0;
    if (!(a > b)) {  // reverse flow, also at equal levels: the ends swap
        std::swap(a, b);
        std::swap(z_in, z_out);
        sign = -1.0;
        S = -S;
    }
    if (z_in > a || z_out > a) {
        result.flow = sign * 0.0;
        return result;
    }

    const double HW = a - z_in;  // headwater over the inlet invert
    const double TW = b - z_out; // tailwater over the outlet invert
    const double dH = a - b;
    const double F = S > 0.01 ? HW / D : (a - z_out) / D;
    const full_barrel full = full_barrel_of(shape, D, B);
    double Q = 0;

    if (L > 40.0 * D && S < 0.01) {
        // Long mild barrel: the friction of the barrel governs.
        const bool submerged_outlet = !(D > TW && b > z_out) && !(b <= z_out + 1e-6);
        if (F < full_barrel_ratio && !submerged_outlet) {
            double y = 0;
            if (D > TW && b > z_out) y = (0.7 * HW + TW) * 0.5;
            if (b <= z_out + 1e-6) y = HW * 0.5;
            const culvert_section_values sec = culvert_section(D, y, B, shape);
            if (sec.area > 0 && sec.perimeter > 0)
                Q = barrel_friction_flow(sec.area, sec.area / sec.perimeter, n, L, dH);
        } else if (F < full_barrel_ratio) {
            // The outlet is under water: the barrel runs full on the head
            // difference, as it does once the headwater is higher.
            Q = barrel_friction_flow(full.area, full.radius, n, L, dH);
        } else {
            const double centre = D * 0.5 + z_out;
            Q = barrel_friction_flow(full.area, full.radius, n, L, b > centre ? dH : a - centre);
        }
    } else if (F < full_barrel_ratio && b < 0.7 * HW + z_out) {
        // Inlet control.
        const double E = S > 0.01 ? HW : a - z_out;
        if (E >= 0.01) {
            if (shape == culvert_circular) {
                double cd = Cd;
                if (e.culvert_coeff >= 0.01)
                    cd = (1.0 - F / full_barrel_ratio) * Cd + F * e.culvert_coeff / full_barrel_ratio;
                const double Qe = culvert_flow_area(shape, D, B, std::min(D, E)) * cd * std::sqrt(two_g) *
                                  std::sqrt(D > E ? E / 3.0 : 0.4 * E);
                double yc = 0;
                crit_calc(shape, D, B, Qe, yc);
                result.area = culvert_flow_area(shape, D, B, yc);
                const short_culvert_params p{shape, D, B, cd, E};
                // A residual that is not negative at the search's floor means
                // the inlet passes less than 1e-4 m3/s: a trickle taken as 0,
                // as a head below 0.01 m is.
                if (short_culvert_residual(p, 1e-4) >= 0) {
                    result.flow = sign * 0.0;
                    return result;
                }
                Q = zbrent([&p](double q) { return short_culvert_residual(p, q); }, 1e-4, Qe, 1e-4);
                if (Q == culvert_failure) {
                    print_text("Problem in zbrent (ex_flow_route). Hydraulic short culvert routine \n");
                    print_text(format_text("The flow cannot be determine in culvert number %d\n", number));
                    result.flow = culvert_failure;
                    return result;
                }
                crit_calc(shape, D, B, Q, yc);
                result.depth = yc;
            } else if (shape == culvert_box) {
                const double y = 2.0 * E / 3.0;
                Q = std::sqrt(E - y) * (y * B) * e.culvert_coeff * std::sqrt(two_g);
                result.area = y * B;
                result.depth = y;
            }
            // An oval barrel has no inlet-control law: it passes nothing here.
        }
    } else if (F < full_barrel_ratio && b < D + z_out) {
        // Tailwater inside the barrel: flow on the head difference through
        // the wetted section at the outlet.
        const culvert_section_values sec = culvert_section(D, TW, B, shape);
        Q = std::sqrt(dH * two_g) * sec.area * Cd;
    } else if (F >= 1.0 && D <= TW) {
        // Outlet under water: entrance and exit losses in Cd, barrel friction
        // beyond 15 m.
        double M = 1.0;
        if (L > 15.0) M = 1.0 + two_g * Cd * Cd * n * n * L / std::pow(full.radius, 4.0 / 3.0);
        Q = std::sqrt(dH * 2.0 * g_accel / M) * full.area * Cd;
    } else if (F >= full_barrel_ratio && b < D + z_out) {
        // Free outlet: orifice flow on the smaller of the head on the inlet
        // and the head over the outlet crown.
        Q = std::min(Cd * full.area * std::sqrt(two_g) * std::sqrt(HW),
                     Cd * full.area * std::sqrt((a - (D + z_out)) * two_g));
    }
    result.flow = sign * Q;
    return result;
}

bool warn_oval_inlet_control(const structure_element& e, int number, int link) {
    if (e.type != structure_oval_culvert || e.length < 1e-4) return false;
    const double D = culvert_rise(e);
    const double S = culvert_downinvert_given(e) ? (e.upinvert - e.downinvert) / e.length : e.slope;
    const bool long_mild = e.length > 40.0 * D && S < 0.01 && -S < 0.01;
    if (long_mild) return false;
    const std::string text = format_text("Warning: oval culvert number %d in link %d passes no water while its inlet\n"
                                         "controls the flow (headwater below 1.5 times its rise with a free outlet).\n",
                                         number, link);
    emit_warning_text(error_log_file, text);
    keep_run_warning(text);
    return true;
}

}  // namespace zavro
