// Discharge of the hydraulic structures of a channel network.
#include "channel/structure_flow.hpp"

#include <algorithm>
#include <cmath>

#include "channel/culvert_flow.hpp"
#include "channel/structure_records.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/elevation_series.hpp"
#include "core/base/time_series.hpp"

namespace zavro {

namespace {

constexpr double two_g = 19.62;  // m/s2

// Below this, a level is no higher than its bed or invert: the side is dry.
constexpr double dry_tolerance = 1e-16;

// Level difference below which the submerged weir law takes the linear form
// of its square root, m.
constexpr double weir_linear_difference = 0.01;

double coefficient_by_direction(const structure_element& e, double upstream_level, double downstream_level) {
    return upstream_level > downstream_level ? e.forward_coeff : e.reverse_coeff;
}

double signed_by_direction(double q, double upstream_level, double downstream_level) {
    return upstream_level > downstream_level ? q : -q;
}

}  // namespace

double weir_flow(const structure_element& e, double upstream_level, double downstream_level) {
    const double crest = e.upinvert;
    if (upstream_level < crest && downstream_level < crest) return 0;
    const double Cd = coefficient_by_direction(e, upstream_level, downstream_level);
    const double L = e.length;
    const double hi = std::max(upstream_level, downstream_level);
    const double lo = std::min(upstream_level, downstream_level);
    const double H = hi - crest;  // head of the upper side over the crest
    const double h = lo - crest;  // head of the lower side over the crest
    double q;
    if (h < 2.0 / 3.0 * H)
        q = std::sqrt(H * H * H * two_g / 3.0) * (2.0 / 3.0) * Cd * L;
    else if (hi - lo < weir_linear_difference)
        // sqrt(2g dh) replaced by sqrt(2g / 0.01) dh: equal at 0.01 m, and a
        // finite slope as the levels meet.
        q = std::sqrt(1962.0) * Cd * L * h * (hi - lo);
    else
        q = std::sqrt((hi - lo) * two_g) * Cd * L * h;
    return signed_by_direction(q, upstream_level, downstream_level);
}

double sag_weir_flow(const structure_element& e, double upstream_level, double downstream_level) {
    const double z = e.upinvert;
    if (upstream_level <= z && downstream_level <= z) return 0;
    const double L = e.length;
    const double s1 = e.width;
    const double s2 = e.height;
    const double c = (s2 - s1) / (2.0 * L);
    if (!(c > 0)) return 0;  // a crest without a low point has no sag-weir law
    const double Cd = coefficient_by_direction(e, upstream_level, downstream_level);
    const double x0 = -s1 / (2.0 * c);
    const double z0 = z - c * x0 * x0 - s1 * x0;
    const double hi = std::max(upstream_level, downstream_level);
    const double m = std::sqrt(4.0 * c * (hi - z0) + s1 * s1);
    const double q = std::sqrt(two_g) * Cd / c *
                     (m * std::sqrt(hi - z) * 2.0 * (s1 * s1 - 4.0 * c * (z0 + z - 2.0 * hi)) / c * 0.03125);
    return signed_by_direction(q, upstream_level, downstream_level);
}

bool calibrate_culvert_coeff(structure_element& e, int number, int link) {
    const double rise = culvert_rise(e);
    const double tail = culvert_outlet_invert(e);
    e.culvert_coeff = 1.07;
    const culvert_flow_result full = culv_flow(e, number, e.upinvert + 1.5 * rise, tail);
    if (full.flow == culvert_failure) {
        stop_with_message(format_text("Error in link number: %d ", link));
        return false;
    }
    const culvert_flow_result inlet = culv_flow(e, number, e.upinvert + 1.49 * rise, tail);
    if (inlet.flow == culvert_failure) {
        stop_with_message(format_text("Error in link number %d: ", link));
        return false;
    }
    const double head = 1.49 * rise - inlet.depth;
    const double denominator = inlet.area * std::sqrt(std::max(head, 0.0) * two_g);
    e.culvert_coeff = denominator > 0 ? full.flow / denominator : 0.99;
    if (e.culvert_coeff > 1.0) e.culvert_coeff = 0.99;
    return true;
}

double structure_link_flow(int link, const structure_link& s, structure_element* elements,
                           const structure_levels& levels, double sub_step, double time) {
    const double Hu = levels.upstream_level;
    const double Hd = levels.downstream_level;
    if (Hu - levels.upstream_bed < dry_tolerance && Hd - levels.downstream_bed < dry_tolerance) return 0;

    double sum = 0;
    for (int k = s.first; k <= s.last; ++k) {
        structure_element& e = elements[k];
        switch (e.type) {
        case structure_weir: sum += weir_flow(e, Hu, Hd); break;
        case structure_sag_weir: sum += sag_weir_flow(e, Hu, Hd); break;
        case structure_round_culvert:
        case structure_oval_culvert:
        case structure_rect_culvert: {
            if (Hu - e.upinvert < dry_tolerance && Hd - culvert_outlet_invert(e) < dry_tolerance) break;
            if (!calibrate_culvert_coeff(e, k, link)) break;
            const culvert_flow_result r = culv_flow(e, k, Hu, Hd);
            if (r.flow == culvert_failure) {
                stop_with_message(format_text("Error in link number %d: ", link));
                break;
            }
            sum += r.flow;
            break;
        }
        case structure_rating_curve: sum += elevation_series_value_at(Hu, e.elev_series); break;
        case structure_scheduled_release: sum += time_series_value_at(time, e.flow_series); break;
        case structure_rule_curve: sum += elevation_series_step_at(Hu, e.elev_series); break;
        default: break;
        }
    }

    // No node or lake gives more than it holds over the sub-step: a crest
    // below a lake's lowest level passes the lake's water, not more.
    const double upstream_volume = std::max(levels.upstream_volume, 0.0);
    if (sum > 0 && sum > upstream_volume / sub_step) sum = upstream_volume / sub_step;
    if (sum < -1e-16 && -sum * sub_step > levels.downstream_volume) sum = -levels.downstream_volume / sub_step;
    return sum;
}

}  // namespace zavro
