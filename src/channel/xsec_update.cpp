// The channel bed update of erodible break-point links, at the end of every
// event of a run with channel sediment routing.
#include "channel/xsec_update.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "channel/breakpoint_tables.hpp"
#include "channel/channel_state.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;
constexpr int max_wet_intervals = 49;
constexpr int max_iterations = 500;
constexpr double volume_tolerance = 1e-5;  // relative

int stop_lines(const std::string& text) {
    stop_with_message(text);
    return -1;
}

// Wet intervals of the point set at water-surface elevation `level`: pairs
// of (last dry point before the interval, last point of the interval).
// False when the section has more intervals than a table allows.
bool wet_intervals(const double* z, int count, double level, std::vector<std::pair<int, int>>& out) {
    out.clear();
    bool wet = z[1] <= level;
    int left = 1;
    for (int p = 2; p <= count; ++p) {
        if (!wet) {
            if (z[p] <= level) {
                wet = true;
                left = p - 1;
            }
        } else if (z[p] >= level) {
            out.emplace_back(left, p);
            wet = false;
        }
        if (static_cast<int>(out.size()) > max_wet_intervals) return false;
    }
    if (wet) out.emplace_back(left, count);
    return static_cast<int>(out.size()) <= max_wet_intervals;
}

// Bed update of computational node i of erodible break-point link `link`.
// Returns 0, or -1 after a stop.
int update_node(channel_state& s, channel_bed_store& bed, int link, int i, std::vector<double>& z,
                std::vector<std::pair<int, int>>& wet) {
    const int b = s.bplink[link], t = s.table_num[i][link], count = s.numpairs[t];
    const double dh = s.ht_spc[t], dx = s.node_spacing[link], solid = 1.0 - bed.sed_porosity;
    double volume = (s.ch_sand_vol0[b][i] - bed.ch_sand_vol[i][link][0]) / solid;  // m3 of bed, > 0 erosion
    if (!(std::fabs(volume) > tiny)) return 0;
    if (volume > tiny && bed.new_bel[i][link] <= bed.min_bel[i][link]) return 0;

    const double* const x = s.xbp_lnn[b][i];
    const double* const z0 = s.ybp_lnn[b][i];
    double zmin = z0[1];
    for (int p = 1; p <= count; ++p) {
        z[p] = z0[p];
        zmin = std::min(zmin, z0[p]);
    }
    const double depth = s.max_yp[b][i] - s.bel[i][link];  // m
    if (depth < 0.0)
        return stop_lines(format_text("In ex_section - 3\nprogram stopped for negative depth, node %d, link %d\n",
                                      i, link));
    if (!(depth > tiny) || !(dh > 0.0)) return 0;  // no water has stood on the bed: nothing to spread over

    const int level = std::min(s.numhts[t], static_cast<int>(depth / dh) + 1);
    double change = volume / (s.xtw[level][t] * dx);  // m, first estimate at the thalweg
    if (std::fabs(change) > depth) {
        give_run_warning("In xsec_update - 3\n"
                         "It is impossible that change of stream bed elevation is greater than maximum channel "
                         "depth\n"
                         "Setting the change in stream bed elevation equal to the depth of the channel\n");
        change = change < -tiny ? -depth : depth;
        volume = s.xtw[level][t] * dx * change;
    }
    if (!wet_intervals(z0, count, zmin + level * dh, wet))
        return stop_lines(format_text("There is a serious problem with a channel cross-section in\n"
                                      "link %d.  The cross-section interpolation routine has found\n"
                                      "that this cross-section is very jagged, with over 50 'islands'\n"
                                      "for certain depths.  Calculating cross-section properties in\n"
                                      "this case is very dubious.  Check your cross section, smooth\n"
                                      "it if necessary and try again.\n",
                                      link));

    const bool deposition = volume < 0.0;
    double moved = 0;  // m3
    for (int iteration = 1;; ++iteration) {
        if (iteration > max_iterations)
            return stop_lines(format_text("In xsec_update- \nprogram stopped for difficulty in convergence, node %d, "
                                          "link %d\n",
                                          i, link));
        moved = 0;
        double perimeter = 0;  // m
        for (const auto& [left, right] : wet) {
            z[left] = z0[left];
            for (int l = left + 1; l <= right; ++l) {
                const double r = std::min(1.0, (z0[l] - zmin) / depth);
                z[l] -= (deposition ? 1.0 - std::sqrt(r) : 1.0 - r) * change;
                moved += ((z0[l] - z[l]) + (z0[l - 1] - z[l - 1])) * (x[l] - x[l - 1]) * 0.5 * dx;
                perimeter += std::hypot(z[l] - z[l - 1], x[l] - x[l - 1]);
            }
        }
        if (!(perimeter > tiny)) return 0;  // nothing wetted to move
        change = (volume - moved) / (perimeter * dx);
        if (!(std::fabs((moved - volume) / volume) > volume_tolerance)) break;
    }

    double new_min = z[1];
    for (int p = 2; p <= count; ++p) new_min = std::min(new_min, z[p]);
    bed.new_bel[i][link] = std::max(bed.new_bel[i][link] + new_min - zmin, bed.min_bel[i][link]);
    // What was applied leaves the reference; a capped change keeps the rest.
    s.ch_sand_vol0[b][i] -= volume * solid;

    if (bed.adjust_channel_bed == 1) {
        for (int p = 1; p <= count; ++p) s.ybp_lnn[b][i][p] = z[p];
        s.bel[i][link] = bed.new_bel[i][link];
        // A deposit capped at the deepest water can still lift the thalweg of
        // a section narrower than its top width above that water: the highest
        // water follows the bed, so that a later event measures a depth and
        // does not stop on a negative one.
        s.max_yp[b][i] = std::max(s.max_yp[b][i], s.bel[i][link]);
        if (compute_xsec_table(s, bed.chan_mesh, link, i, s.inv_mannings_n[link]) != 0) return -1;
    }
    return 0;
}

}  // namespace

int xsec_update(channel_state& s, channel_bed_store& bed) {
    if (bed.ch_sand_vol.empty() || s.ch_sand_vol0.empty() || bed.new_bel.empty()) return 0;
    if (bed.min_bel.empty()) {
        alloc_double_matrix_named(s.maxnodes_plus_one, s.links_plus_one, bed.min_bel, "min_bel");
        for (int l = 1; l <= s.links; ++l)
            for (int j = 1; j <= s.maxnodes_plus_one; ++j) bed.min_bel[j][l] = s.bel[j][l] - s.max_eros[j][l];
    }
    std::vector<double> z(static_cast<std::size_t>(s.max_number_of_xsec_pairs) + 1, 0.0);
    std::vector<std::pair<int, int>> wet;
    wet.reserve(max_wet_intervals + 1);
    for (int link = 1; link <= s.links; ++link) {
        const int type = s.ltype[link];
        if ((type & link_breakpoint) == 0 || (type & link_erodible) == 0 || s.bplink[link] < 1) continue;
        for (int i = 1; i <= s.nx[link]; ++i)
            if (update_node(s, bed, link, i, z, wet) != 0) return -1;
    }
    return 0;
}

}  // namespace zavro
