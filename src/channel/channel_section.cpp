// Section geometry of the channel nodes.
#include "channel/channel_section.hpp"

#include <cmath>
#include <cstdio>

#include "channel/channel_state.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"

namespace zavro {

namespace {

// Areas just below zero are round-off of the routing, m2.
constexpr double negative_area_tolerance = 1e-4;

int stop_negative(const char* form, const char* what, int node, int link) {
    stop_with_message(format_text("In ex_section - %s\nprogram stopped for negative %s, node %d, link %d\n", form,
                                  what, node, link));
    return -1;
}

int stop_missing_table() {
    std::fputs("Error in section: Request for table beyond max. table number.\n", stderr);
    raise_error(code_message_printed);
    return -1;
}

struct trapezoid_values {
    double area, top_width, conveyance, dconveyance;
};

// Area, top width, conveyance and dK/dy of a trapezoid at depth y.
trapezoid_values trapezoid_at_depth(double y, double b, double z, double inv_n) {
    const double side = std::sqrt(z * z + 1.0);
    const double top = trapezoid_top_width(b, z, y);
    const double a = (y * z + b) * y;
    const double per = 2.0 * y * side + b;
    if (a <= 0.0 || per <= 0.0) return {0.0, top, 0.0, 0.0};
    const double k = std::pow(a / per, 2.0 / 3.0) * a * inv_n;
    // K = A^(5/3) P^(-2/3) / n; dA/dy = T, dP/dy = 2 sqrt(z^2 + 1).
    const double dk = (std::pow(a, 2.0 / 3.0) * (5.0 / 3.0) * std::pow(per, -2.0 / 3.0) * top -
                       std::pow(a, 5.0 / 3.0) * (2.0 / 3.0) * std::pow(per, -5.0 / 3.0) * 2.0 * side) *
                      inv_n;
    return {a, top, k, dk};
}

// Where a depth y >= 0 lies in a break-point table of n levels dh apart.
struct table_place {
    int level;  // 0: below the first level; n + 1: above the last; else the level at or below y
    double w;   // below: (y / dh)^(5/3); above: levels beyond the last; between: fraction of the level step
};

table_place place_in_table(double y, double dh, int n) {
    if (y < dh) return {0, std::pow(y / dh, 5.0 / 3.0)};
    if (y > n * dh) return {n + 1, (y - n * dh) / dh};
    const int h = static_cast<int>(y / dh);
    if (h >= n) return {n, 0.0};  // exactly the last level
    return {h, (y - h * dh) / dh};
}

// A column `v` of table t at `p`: as depth^(5/3) below the first level,
// linear between levels, extrapolated from the last two above the last.
double table_value(const matrix1& v, int t, int n, const table_place& p) {
    if (p.level == 0) return v[1][t] * p.w;
    if (p.level > n) return p.w * (v[n][t] - v[n - 1][t]) + v[n][t];
    if (p.level == n) return v[n][t];
    return v[p.level][t] + p.w * (v[p.level + 1][t] - v[p.level][t]);
}

}  // namespace

int ex_section(channel_state& c, int mode, matrix1& area) {
    if (mode != section_area_to_depth && mode != section_surface_to_area) return 0;
    int above_table = 0;
    for (int i = 1; i <= c.links; ++i) {
        const int type = c.ltype[i];
        const bool trapezoid = (type & link_trapezoid) != 0;
        const bool breakpoint = (type & link_breakpoint) != 0;
        if (!trapezoid && !breakpoint) continue;
        const int column = c.ldex[i];
        const double inv_n = c.inv_mannings_n[i];
        for (int j = 1; j <= c.nx[i]; ++j) {
            if (trapezoid) {
                const double b = c.bottom[j][column];
                const double z = c.sslope[j][column];
                if (mode == section_area_to_depth) {
                    double a = area[j][i];
                    double y = 0.0;
                    if (a < 0.0) {
                        if (a <= -negative_area_tolerance) return stop_negative("1", "area", j, i);
                        area[j][i] = a = 0.0;
                    }
                    if (a > 0.0) {
                        // The root of z y^2 + b y - A = 0 in the form without
                        // cancellation; z = 0 gives the rectangle's A / b.
                        y = 2.0 * a / (std::sqrt(4.0 * z * a + b * b) + b);
                    }
                    c.chan_depth[j][i] = y;
                    c.yp[j][i] = c.bel[j][i] + y;
                    c.conv[j][i] =
                        y > 0.0 ? std::pow(a / (2.0 * y * std::sqrt(z * z + 1.0) + b), 2.0 / 3.0) * a * inv_n : 0.0;
                } else {
                    const double y = c.yp[j][i] - c.bel[j][i];
                    if (y < 0.0) return stop_negative("1", "depth", j, i);
                    const trapezoid_values v = trapezoid_at_depth(y, b, z, inv_n);
                    area[j][i] = v.area;
                    c.topw[j][i] = v.top_width;
                    c.conv[j][i] = v.conveyance;
                    c.dconv[j][i] = v.dconveyance;
                }
                continue;
            }

            // Break-point node: look-up in its depth table.
            const int t = c.table_num[j][i];
            if (mode == section_area_to_depth) {
                const double a = area[j][i];
                if (a < 0.0) return stop_negative("4", "area", j, i);
                if (t < 1 || t > c.num_xsec_tables) return stop_missing_table();
                const double dh = c.ht_spc[t];
                const int n = c.numhts[t];
                double y = 0.0, k = 0.0;
                if (a == 0.0) {
                } else if (a < c.xarea[1][t]) {
                    // Below the first level the area grows as depth^(5/3).
                    const double g = std::pow(a / c.xarea[1][t], 0.6);
                    y = g * dh;
                    k = c.xk[1][t] * std::pow(g, 5.0 / 3.0);
                } else if (a > c.xarea[n][t]) {
                    y = (a - c.xarea[n][t]) * dh / (c.xarea[n][t] - c.xarea[n - 1][t]) + n * dh;
                    k = (y - n * dh) * (c.xk[n][t] - c.xk[n - 1][t]) / dh + c.xk[n][t];
                    above_table = 1;
                } else {
                    int h = n - 1;
                    for (int w = 1; w < n; ++w)
                        if (c.xarea[w][t] <= a && a < c.xarea[w + 1][t]) h = w;
                    y = (a - c.xarea[h][t]) / ((c.xarea[h + 1][t] - c.xarea[h][t]) / dh) + h * dh;
                    k = (c.xk[h + 1][t] - c.xk[h][t]) / dh * (y - h * dh) + c.xk[h][t];
                }
                c.chan_depth[j][i] = y;
                c.yp[j][i] = c.bel[j][i] + y;
                c.conv[j][i] = k;
            } else {
                const double y = c.yp[j][i] - c.bel[j][i];
                if (y < 0.0) return stop_negative("3", "depth", j, i);
                if (t < 1 || t > c.num_xsec_tables) return stop_missing_table();
                const double dh = c.ht_spc[t];
                const int n = c.numhts[t];
                const table_place p = place_in_table(y, dh, n);
                area[j][i] = table_value(c.xarea, t, n, p);
                c.topw[j][i] = table_value(c.xtw, t, n, p);
                c.conv[j][i] = table_value(c.xk, t, n, p);
                if (p.level == 0)
                    c.dconv[j][i] = 5.0 / 3.0 * std::pow(y, 2.0 / 3.0) * c.xk[1][t] / std::pow(dh, 5.0 / 3.0);
                else if (p.level < n)
                    c.dconv[j][i] = (c.xk[p.level + 1][t] - c.xk[p.level][t]) / dh;
                else
                    c.dconv[j][i] = (c.xk[n][t] - c.xk[n - 1][t]) / dh;
                if (p.level > n) above_table = 1;
            }
        }
    }
    if (above_table) c.xsec_table_exceeded = 1;
    return mode == section_area_to_depth ? above_table : 0;
}

namespace {

// Area or top width (`top`) of a trapezoidal or break-point node at `depth`
// by the law of mode 2; -1 for a negative depth, another link type or a
// node without a table.
double section_value_at_depth(const channel_state& c, int link, int node, double depth, bool top) {
    if (depth < 0.0) return -1.0;
    const int type = c.ltype[link];
    if ((type & link_trapezoid) != 0) {
        const int column = c.ldex[link];
        const double b = c.bottom[node][column], z = c.sslope[node][column];
        return top ? trapezoid_top_width(b, z, depth) : (depth * z + b) * depth;
    }
    if ((type & link_breakpoint) == 0) return -1.0;
    const int t = c.table_num[node][link];
    if (t < 1 || t > c.num_xsec_tables) return -1.0;
    const int n = c.numhts[t];
    return table_value(top ? c.xtw : c.xarea, t, n, place_in_table(depth, c.ht_spc[t], n));
}

}  // namespace

double section_area_at_depth(const channel_state& c, int link, int node, double depth) {
    return section_value_at_depth(c, link, node, depth, false);
}

double section_top_width_at_depth(const channel_state& c, int link, int node, double depth) {
    return section_value_at_depth(c, link, node, depth, true);
}

}  // namespace zavro
