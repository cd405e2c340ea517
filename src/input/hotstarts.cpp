// Hotstarts: the water a run starts with, taken from the end-of-run maps of
// an earlier run (overland depths, soil moisture) or from project values
// (uniform snow water equivalent, an initial water level). A hotstart value
// overrides what the parameter set-up put in the same array. The two maps a
// run writes for the next are read whole: one cut short is refused, never
// taken with zeros for the cells it lost.
#include <cfloat>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/setup_messages.hpp"
#include "input/setup_steps.hpp"
#include "overland/richards_hydraulics.hpp"

namespace zavro {

namespace {

// Anything this small is no water (m of depth or snow water equivalent).
constexpr double presence_tolerance = 1e-16;

vec1* destination(vec1& values) { return values.empty() ? nullptr : &values; }

// Water standing deeper than this on a cell is no overland flow, m: a map
// of ground elevations named as the depth map would otherwise start a flood
// of hundreds of metres.
constexpr double max_initial_overland_depth = 100.0;

// A depth map holds no negative depth: the overland schemes would move water
// (or the snow model melt snow) that is not there; nor a depth above
// `max_depth`. `what` names the map.
bool check_depths(const run_state& s, const vec1& depth, const char* what, const std::string& path,
                  double max_depth = DBL_MAX) {
    for (int k = 1; k <= s.num_cells && k <= depth.size(); ++k) {
        if (depth[k] >= 0.0 && depth[k] <= max_depth) continue;
        const std::string limit =
            max_depth < DBL_MAX ? format_text("lie within 0 to %g m", max_depth) : "be 0 or more";
        stop_with_message(format_text("Error: %s %s gives %s the depth %g m; a depth must %s.\n"
                                      "Program stopped.\n",
                                      what, path.c_str(), cell_text(s, k).c_str(), depth[k], limit.c_str()));
        return false;
    }
    return true;
}

// Soil moisture is a volume fraction no larger than the soil's pore space,
// and with redistribution no smaller than its residual content: the limits
// the infiltration set-up holds the moisture map and table to.
bool check_moisture(const run_state& s, const vec1& moisture, const std::string& path) {
    for (int k = 1; k <= s.num_cells && k <= moisture.size(); ++k) {
        const double m = moisture[k];
        const char* limit = nullptr;
        double bound = 0.0;
        if (!(m >= 0.0 && m <= 1.0)) {
            limit = "outside 0 to 1";
        } else if (k <= s.porosity.size() && m > s.porosity[k]) {
            limit = "above the porosity";
            bound = s.porosity[k];
        } else if (scheme_of(s).redistributes && k <= s.residual_sat.size() && m < s.residual_sat[k]) {
            limit = "below the residual saturation";
            bound = s.residual_sat[k];
        }
        if (limit == nullptr) continue;
        std::string text = format_text("Error: soil moisture hotstart %s gives %s the moisture %g, %s", path.c_str(),
                                       cell_text(s, k).c_str(), m, limit);
        if (bound != 0.0) text += format_text(" %g", bound);
        stop_with_message(text + ".\nProgram stopped.\n");
        return false;
    }
    return true;
}

}  // namespace

void read_snow_and_overland_hotstart(run_state& s) {
    const card_values& cards = s.project_input;
    const int n = s.num_cells;

    if (cards.init_swe_depth_mode > 0) {
        // Only the long-term snow model keeps a snow pack; an event run would
        // drop the snow without a word (and leave its water out of every
        // balance), so the card is refused.
        if (s.snow_swe.empty() || s.snow_swe_x10.empty()) return raise_error(371);
        if (cards.init_swe_depth_mode == 1) {
            setup_progress(s, format_text("reading initial snow swe map from file: %s\n", cards.init_swe_depth_path.c_str()),
                           console_rule::unless_super_quiet);
            if (!read_cell_map(s, s.init_swe_depth_file, cards.init_swe_depth_path, &s.snow_swe)) return;
            if (!check_depths(s, s.snow_swe, "initial snow water equivalent map", cards.init_swe_depth_path)) return;
        } else {
            if (!(cards.init_swe_depth >= 0.0))
                return stop_with_message(format_text("Error: INIT_SWE_DEPTH gives the snow water equivalent %g m; it "
                                                     "must be 0 or more.\nProgram stopped.\n",
                                                     cards.init_swe_depth));
            for (int k = 1; k <= n; ++k) s.snow_swe[k] = cards.init_swe_depth;
        }
        for (int k = 1; k <= n; ++k) s.snow_swe_x10[k] = 10.0 * s.snow_swe[k];
        s.snow_present = 1;
    }

    if (cards.ov_init_depth_given) {
        setup_progress(s, format_text("reading overland hotstart map from file: %s\n", cards.ov_init_depth_path.c_str()),
                       console_rule::unless_super_quiet);
        if (!read_cell_map(s, s.ov_init_depth_file, cards.ov_init_depth_path, destination(s.overland_depth),
                           default_map_value_bound, true))
            return;
        if (!check_depths(s, s.overland_depth, "overland hotstart", cards.ov_init_depth_path,
                          max_initial_overland_depth))
            return;
    }

    if (cards.init_elev_head_given) {
        // Cells at or above the level keep their depth.
        for (int k = 1; k <= n; ++k)
            if (cards.init_elev_head > s.elevation[k]) s.overland_depth[k] = cards.init_elev_head - s.elevation[k];
    }

    // The depth of the previous step starts equal to the depth (the array
    // exists only for the constituent models).
    if (!s.overland_depth_prev.empty())
        for (int k = 1; k <= n; ++k) s.overland_depth_prev[k] = s.overland_depth[k];

    if (s.long_term == 1) {
        for (int k = 1; k <= n; ++k) {
            if (s.overland_depth[k] > presence_tolerance) s.surface_water_present = 1;
            if (!s.snow_swe.empty() && s.snow_swe[k] > presence_tolerance) s.snow_present = 1;
        }
    }
}

void read_soil_moisture_hotstart(run_state& s) {
    const card_values& cards = s.project_input;
    // Said now rather than after the whole run: the hotstart asked for would
    // hold nothing.
    if (cards.write_sm_hotstart_given && s.surface_moisture.empty())
        return stop_with_message(format_text("Error: WRITE_SM_HOTSTART asks for the soil moisture hotstart %s, but "
                                             "no infiltration model is on, so the run keeps no soil moisture.\n"
                                             "Program stopped.\n",
                                             cards.write_sm_hotstart_path.c_str()));
    if (!cards.read_sm_hotstart_given) return;
    setup_progress(s, format_text("reading soil moisture hotstart map from file: %s\n", cards.read_sm_hotstart_path.c_str()),
                   console_rule::unless_super_quiet);
    // Without an infiltration model the run keeps no soil moisture: the map
    // is read and checked, and nothing takes it.
    if (!read_cell_map(s, s.read_sm_hotstart_file, cards.read_sm_hotstart_path, destination(s.surface_moisture),
                       default_map_value_bound, true))
        return;
    if (s.surface_moisture.empty()) return;
    if (!check_moisture(s, s.surface_moisture, cards.read_sm_hotstart_path)) return;
    for (int k = 1; k <= s.num_cells; ++k) {
        const double m = s.surface_moisture[k];
        if (scheme_of(s).solves_columns && !s.richards.THETA.empty()) {
            // The top node takes the moisture and the head that goes with it.
            s.richards.THETA[k][1] = m;
            head_from_moisture(s.richards, k, 1, s.richards.richards_c_option);
        }
        if (scheme_of(s).fixed_soil_moisture) s.moisture[k] = m;
        if (scheme_of(s).redistributes) s.moisture[k] = s.redist_surface_moisture[k] = s.redist_initial_moisture[k] = m;
        if (scheme_of(s).has_layers && !s.THETA_ML.empty()) s.THETA_ML[k][1] = m;
    }
}

}  // namespace zavro
