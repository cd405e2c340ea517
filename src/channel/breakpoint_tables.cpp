// Depth tables of the break-point (surveyed) cross-sections.
#include "channel/breakpoint_tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel/channel_state.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

constexpr int max_levels = 30000;       // depth levels a table may have
constexpr double min_level_step = 0.0001;  // m
constexpr double max_level_step = 1.0;     // m
constexpr int max_wet_intervals = 49;   // wet intervals of one level; one more is refused

// Points of one cross-section, 1-based views (index 0 unused).
struct section_points {
    const double* x;  // stations, m
    const double* z;  // elevations, m
    int count;
};

enum class level_fault { none, islands, equal_neighbours };

// Station where the segment from point a to point b crosses elevation h.
double crossing(const section_points& p, int a, int b, double h) {
    const double dz = p.z[b] - p.z[a];
    if (dz == 0.0) return p.x[a];  // a flat segment lying in the surface: its start
    return p.x[a] + (h - p.z[a]) * (p.x[b] - p.x[a]) / dz;
}

// Area, top width and wetted perimeter of the section at water-surface
// elevation h. Each wet interval is the polyline from its left edge at the
// surface through the points under water to its right edge at the surface;
// an interval open at either end of the section is closed by a vertical
// wall at the end point.
level_fault section_at_level(const section_points& p, double h, bool check_equal, double& area, double& width,
                             double& perimeter) {
    area = 0.0;
    width = 0.0;
    perimeter = 0.0;
    int intervals = 0;
    int next = 1;
    while (next <= p.count) {
        int entry = next;
        while (entry <= p.count && p.z[entry] > h) ++entry;
        if (entry > p.count) break;
        if (++intervals > max_wet_intervals) return level_fault::islands;
        if (entry > 1 && check_equal && p.z[entry - 1] == p.z[entry]) return level_fault::equal_neighbours;
        double px = entry == 1 ? p.x[1] : crossing(p, entry - 1, entry, h);
        double pz = h;
        const double left = px;
        int exit = entry + 1;
        while (exit <= p.count && p.z[exit] < h) ++exit;
        const int last_inside = std::min(exit - 1, p.count);
        for (int k = entry; k <= last_inside; ++k) {
            area += (p.x[k] - px) * 0.5 * ((h - pz) + (h - p.z[k]));
            perimeter += std::hypot(p.x[k] - px, p.z[k] - pz);
            px = p.x[k];
            pz = p.z[k];
        }
        const double right = exit <= p.count ? crossing(p, exit - 1, exit, h) : p.x[p.count];
        area += (right - px) * 0.5 * (h - pz);
        perimeter += std::hypot(right - px, h - pz);
        width += right - left;
        next = exit + 1;
    }
    return level_fault::none;
}

void print_islands_message(int link, bool leading_newlines) {
    stop_with_message(format_text("%sThere is a serious problem with a channel cross-section in\n"
                                  "link %d.  The cross-section interpolation routine has found\n"
                                  "that this cross-section is very jagged, with over 50 'islands'\n"
                                  "for certain depths.  Calculating cross-section properties in\n"
                                  "this case is very dubious.  Check your cross section, smooth\n"
                                  "it if necessary and try again.\n",
                                  leading_newlines ? "\n\n" : "", link));
}

// Console and summary file, whatever the quiet settings.
void warn(const std::string& text) { emit_run_warning(text); }

int stop() {
    raise_error(code_message_printed);
    return -1;
}

// Fills the level rows of table t from the points: levels 1..numhts[t] at
// the lowest elevation plus W x ht_spc[t].
int fill_table(channel_state& c, int t, const section_points& p, double inv_n, int chan_mesh, int link,
               bool reading) {
    double zmin = p.z[1];
    for (int k = 2; k <= p.count; ++k) zmin = std::min(zmin, p.z[k]);
    const int n = c.numhts[t];
    const double dh = c.ht_spc[t];
    for (int w = 1; w <= n; ++w) {
        const double h = zmin + w * dh;
        double a = 0, tw = 0, per = 0;
        const level_fault fault = section_at_level(p, h, reading, a, tw, per);
        if (fault == level_fault::islands) {
            print_islands_message(link, reading);
            return -1;
        }
        if (fault == level_fault::equal_neighbours) {
            emit_error_text(error_log_file,
                            format_text("Error in your channel (%d). Each Z values must be different from it's "
                                        "neighbor\n",
                                        link));
            pause_before_exit();
            return stop();
        }
        c.xarea[w][t] = a;
        c.xtw[w][t] = tw;
        c.xp[w][t] = per;
        c.xk[w][t] = per > 0.0 ? std::pow(a / per, 2.0 / 3.0) * a * inv_n : 0.0;
    }
    if (chan_mesh) {
        // Row W >= 2: sum over k < W of T_k dh (h_W - h_k) = dh^2 (W S0 - S1)
        // with S0 = sum T_k and S1 = sum k T_k, kept as running sums.
        c.xi1[1][t] = 0.5 * dh * dh * c.xtw[1][t];
        double s0 = 0.0, s1 = 0.0;
        for (int w = 2; w <= n; ++w) {
            s0 += c.xtw[w - 1][t];
            s1 += (w - 1) * c.xtw[w - 1][t];
            c.xi1[w][t] = dh * dh * (w * s0 - s1);
        }
        auto slope = [&](int lo, int hi) {
            const double da = c.xarea[hi][t] - c.xarea[lo][t];
            return da != 0.0 ? (c.xk[hi][t] - c.xk[lo][t]) / da : 0.0;
        };
        if (n == 1) {
            c.xdkda[1][t] = slope(0, 1);
        } else {
            c.xdkda[1][t] = slope(1, 2);
            for (int w = 2; w < n; ++w) c.xdkda[w][t] = 0.5 * (slope(w - 1, w) + slope(w, w + 1));
            c.xdkda[n][t] = slope(n - 1, n);
        }
    }
    return 0;
}

// Refuses a level count or level step outside the allowed ranges.
int check_levels(int n, double dh, int ordinal, int link) {
    if (n < 1 || n > max_levels) {
        emit_error_text(error_log_file, format_text("\n\nError: The number of interpolation points [%d] for table %d in link %d is invalid. "
                  "(Range is 1-30000.) \n",
                  n, ordinal, link));
        return stop();
    }
    if (!(dh >= min_level_step && dh <= max_level_step)) {
        emit_error_text(error_log_file, format_text("\n\nError: The interpolation distance [%6.5lf] produced by the number of interpolation points "
                  "[%d]\nfor table %d in link %d is invalid. (Range is 0.0001 to 1.0)\n",
                  dh, n, ordinal, link));
        return stop();
    }
    return 0;
}

// Value of table `t` at depth d, by its own level step.
double value_at_depth(const matrix1& v, const channel_state& c, int t, double d) {
    const double s = c.ht_spc[t];
    const int n = c.numhts[t];
    if (d > n * s) return v[n][t] + (d - n * s) * (v[n][t] - v[n - 1][t]) / s;
    if (d < s) return d / s * v[1][t];
    const int lo = std::min(static_cast<int>(d / s), n - 1);
    return v[lo][t] + (d - lo * s) / s * (v[lo + 1][t] - v[lo][t]);
}

// The table of node m between the tables of cross-section nodes k < m < j.
void interpolate_table(channel_state& c, int link, int m, int k, int j, int chan_mesh) {
    const int tm = c.table_num[m][link];
    const int tk = c.table_num[k][link];
    const int tj = c.table_num[j][link];
    const double dh = c.ht_spc[tk] + (c.ht_spc[tj] - c.ht_spc[tk]) * (m - k) / static_cast<double>(j - k);
    c.ht_spc[tm] = dh;
    const double weight = static_cast<double>(m - j) / (k - j);
    matrix1* columns[] = {&c.xarea, &c.xtw, &c.xk, &c.xp, &c.xi1, &c.xdkda};
    const int column_count = chan_mesh ? 6 : 4;
    for (int w = 1; w <= c.numhts[tm]; ++w) {
        const double d = w * dh;
        for (int q = 0; q < column_count; ++q) {
            const double vj = value_at_depth(*columns[q], c, tj, d);
            const double vk = value_at_depth(*columns[q], c, tk, d);
            (*columns[q])[w][tm] = vj + (vk - vj) * weight;
        }
    }
}

// Elevation of the polyline at station s: on the segment that ends at the
// first point at or beyond s.
double elevation_at_station(const breakpoint_xsec& xs, double s) {
    const int count = static_cast<int>(xs.x.size());
    for (int i = 0; i < count; ++i) {
        if (xs.x[i] < s) continue;
        if (i == 0 || xs.x[i] == xs.x[i - 1]) return xs.z[i];
        return xs.z[i - 1] + (s - xs.x[i - 1]) * (xs.z[i] - xs.z[i - 1]) / (xs.x[i] - xs.x[i - 1]);
    }
    return xs.z[count - 1];
}

int build_erodible(channel_state& c, const breakpoint_link_input& in, int chan_mesh) {
    const int link = in.link;
    const int ordinal = c.bplink[link];
    const int t1 = c.table_num[1][link];
    const int points = c.numpairs[t1];
    std::vector<char> has_set(static_cast<std::size_t>(in.nx1) + 1, 0);
    for (std::size_t q = 0; q < in.xsecs.size(); ++q) {
        const breakpoint_xsec& xs = in.xsecs[q];
        const auto [xlo, xhi] = std::minmax_element(xs.x.begin(), xs.x.end());
        const auto [zlo, zhi] = std::minmax_element(xs.z.begin(), xs.z.end());
        if (check_levels(c.numhts[t1], (*zhi - *zlo) / c.numhts[t1], static_cast<int>(q) + 1, link) != 0)
            return -1;
        const double xmin = *xlo, xmax = *xhi;
        double* const xs_out = c.xbp_lnn[ordinal][xs.node];
        double* const zs_out = c.ybp_lnn[ordinal][xs.node];
        for (int p = 1; p <= points; ++p) {
            const double s = xmin + (xmax - xmin) * (p - 1) / (points - 1);
            xs_out[p] = s;
            if (p == 1) {
                zs_out[p] = xs.z.front();  // the first point lies at or beyond the lowest station
            } else if (p == points) {
                zs_out[p] = xs.z[std::min<std::size_t>(points, xs.z.size()) - 1];
            } else {
                zs_out[p] = elevation_at_station(xs, s);
            }
        }
        has_set[xs.node] = 1;
    }
    auto copy_set = [&](int to, int from) {
        for (int p = 1; p <= points; ++p) {
            c.xbp_lnn[ordinal][to][p] = c.xbp_lnn[ordinal][from][p];
            c.ybp_lnn[ordinal][to][p] = c.ybp_lnn[ordinal][from][p];
        }
    };
    const int first = in.first_xsec_node, last = in.last_xsec_node;
    for (int m = 1; m <= in.nx1; ++m) {
        if (has_set[m]) continue;
        if (in.xsecs.size() == 1) {
            copy_set(m, in.xsecs.front().node);
        } else if (m < first) {
            copy_set(m, first);
        } else if (m > last) {
            copy_set(m, last);
        } else {
            int k = m - 1, j = m + 1;
            while (k > first && !has_set[k]) --k;
            while (j < last && !has_set[j]) ++j;
            const double weight = static_cast<double>(m - k) / (j - k);
            for (int p = 1; p <= points; ++p) {
                c.xbp_lnn[ordinal][m][p] = c.xbp_lnn[ordinal][k][p] +
                                           (c.xbp_lnn[ordinal][j][p] - c.xbp_lnn[ordinal][k][p]) * weight;
                c.ybp_lnn[ordinal][m][p] = c.ybp_lnn[ordinal][k][p] +
                                           (c.ybp_lnn[ordinal][j][p] - c.ybp_lnn[ordinal][k][p]) * weight;
            }
        }
    }
    for (int m = 1; m <= in.nx1; ++m)
        if (compute_xsec_table(c, chan_mesh, link, m, in.inv_n) != 0) return -1;
    return 0;
}

}  // namespace

int build_breakpoint_xsec_tables(channel_state& c, const breakpoint_link_input& in, int& next_table, int chan_mesh) {
    const int link = in.link;
    const std::vector<breakpoint_xsec>& xsecs = in.xsecs;
    const int t = next_table;

    if ((in.ltype & link_erodible) != 0) {
        for (int j = 1; j <= in.nx1; ++j) {
            c.table_num[j][link] = t + j - 1;
            c.numpairs[t + j - 1] = xsecs.front().npairs;
            c.numhts[t + j - 1] = xsecs.front().num_interp;
        }
        next_table = t + in.nx1;
        return build_erodible(c, in, chan_mesh);
    }

    int pairs = xsecs.front().npairs;
    int levels = xsecs.front().num_interp;
    if (xsecs.size() > 1) {
        const breakpoint_xsec& a = xsecs[0];
        const breakpoint_xsec& b = xsecs[1];
        if (a.npairs != b.npairs) {
            warn(format_text("\n\nWARNING!!!! When using two break-point cross-sections the number of pairs \n"
                      "            must be equal, which they are not for link %d.\n\n",
                      link));
            if (b.npairs > a.npairs)
                warn(format_text("  ---> Disregarding the last %d pairs of the second cross-section. <---\n\n",
                          b.npairs - a.npairs));
            else
                warn(format_text("  ---> Disregarding the last %d pairs of the first cross-section. <---\n\n",
                          a.npairs - b.npairs));
        }
        if (a.num_interp != b.num_interp)
            warn(format_text("\nUsing the greater of the two number of interpolation points \n"
                      "for both cross-section in link %d.\n",
                      link));
        pairs = std::min(a.npairs, b.npairs);
        levels = std::max(a.num_interp, b.num_interp);
    }

    // Numbering: one table for a single cross-section; otherwise nodes up to
    // the first cross-section node share the first table, each node up to the
    // last cross-section node gets its own, and later nodes share the last.
    int table = t;
    for (int j = 1; j <= in.nx1; ++j) {
        if (xsecs.size() > 1 && j > in.first_xsec_node && j <= in.last_xsec_node) ++table;
        c.table_num[j][link] = table;
        c.numpairs[table] = pairs;
        c.numhts[table] = levels;
    }
    next_table = table + 1;

    std::vector<char> carries(static_cast<std::size_t>(in.nx1) + 1, 0);
    for (std::size_t q = 0; q < xsecs.size(); ++q) {
        const breakpoint_xsec& xs = xsecs[q];
        const int tq = c.table_num[xs.node][link];
        const int count = std::min(c.numpairs[tq], static_cast<int>(xs.x.size()));
        section_points p{xs.x.data() - 1, xs.z.data() - 1, count};
        const auto [zlo, zhi] = std::minmax_element(xs.z.begin(), xs.z.begin() + count);
        const int n = c.numhts[tq];
        const double dh = n > 0 ? (*zhi - *zlo) / n : 0.0;
        if (check_levels(n, dh, static_cast<int>(q) + 1, link) != 0) return -1;
        c.ht_spc[tq] = dh;
        if (fill_table(c, tq, p, in.inv_n, chan_mesh, link, true) != 0) return -1;
        carries[xs.node] = 1;
    }

    if (xsecs.size() > 1 && in.last_xsec_node > in.first_xsec_node + 1) {
        for (int m = in.first_xsec_node + 1; m < in.last_xsec_node; ++m) {
            if (carries[m]) continue;
            int k = m - 1, j = m + 1;
            while (k > in.first_xsec_node && !carries[k]) --k;
            while (j < in.last_xsec_node && !carries[j]) ++j;
            interpolate_table(c, link, m, k, j, chan_mesh);
        }
    }
    return 0;
}

int compute_xsec_table(channel_state& c, int chan_mesh, int link, int node, double inv_n) {
    const int t = c.table_num[node][link];
    const int ordinal = c.bplink[link];
    const int count = c.numpairs[t];
    section_points p{c.xbp_lnn[ordinal][node], c.ybp_lnn[ordinal][node], count};
    double zmin = p.z[1], zmax = p.z[1];
    for (int k = 2; k <= count; ++k) {
        zmin = std::min(zmin, p.z[k]);
        zmax = std::max(zmax, p.z[k]);
    }
    c.ht_spc[t] = (zmax - zmin) / c.numhts[t];
    return fill_table(c, t, p, inv_n, chan_mesh, link, false);
}

}  // namespace zavro
