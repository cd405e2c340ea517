// Overland point sources: water added to the surface of single cells at the
// rates of the point-source file, on the overland constituent schedule.
// Depths m, volumes m3, rates m3/s.
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "input/overland_point_source_file.hpp"
#include "input/quality_steps.hpp"
#include "overland/green_ampt.hpp"
#include "simulation/process_steps.hpp"
#include "simulation/soil_moisture_rebuild.hpp"

namespace zavro {

namespace {

// The infiltration is pulled forward onto water that fell on a quiet
// surface: with Green-Ampt redistribution not yet started this event, every
// cell starts a fresh wetting profile from the soil's moisture, and the water
// the soil accounting drained or evaporated since is booked.
void start_redistribution(run_state& s) {
    const double area = s.gridsize * s.gridsize;
    const bool accounting = s.long_term && !s.unsat_depth.empty() && !s.top_layer_water.empty();
    for (int j = 1; j <= s.num_cells; ++j) {
        if (accounting) s.moisture[j] = redist_moisture_from_accounting(s, j);
        s.iter_pond_1[j] = s.iter_i_less_k[j] = s.no_wat_prof[j] = s.iter_n[j] = 0;
        s.redist_front_work[j] = 0;
        s.redist_surface_moisture[j] = s.redist_initial_moisture[j] = s.moisture[j];
        if (!s.gw_simulation && !s.downward_flux_cm.empty()) {
            s.total_downward_flux_from_unsaturated_zone += s.downward_flux_cm[j] / 100.0 * area;
            s.downward_flux_cm[j] = 0;
        }
        if (!s.direct_evap_cm.empty()) {
            s.total_direct_evaporation += s.direct_evap_cm[j] / 100.0 * area;
            s.direct_evap_cm[j] = 0;
        }
    }
    s.redist_initialised = 1;
}

}  // namespace

void read_overland_point_source_rates(run_state& s) {
    if (!s.ov_point_source_given) return;
    // The sources are applied on the schedule of the overland constituents
    // only: without them the card's water would be ignored.
    if (!s.ov_con_trans)
        return stop_with_message(
            "Error: the OV_POINT_SOURCE card needs overland constituent transport (OV_CON_TRANS): the overland "
            "point sources are applied on its schedule.\n");
    // Looked for where every input is: the working, project and output folders.
    std::string path;
    if (!locate_file_name(s.ov_point_source_path, "r", path)) path = s.ov_point_source_path;
    read_overland_point_sources(path, s.mask, s.rows, s.cols, s.num_cells, s.ov_point_rates);
}

void apply_overland_point_sources(run_state& s) {
    if (!s.ov_con_trans || !s.ov_point_source_given || s.ov_point_rates.empty()) return;
    if (!due_now(s, s.constituent_next)) return;
    const double dt = elapsed_seconds(s, s.constituent_last);
    const double area = s.gridsize * s.gridsize;
    const int* const boundary_type = s.ov_boundary && !s.boundary_type.empty() ? s.boundary_type.data() : nullptr;
    for (int j = 1; j <= s.num_cells; ++j) {
        const double v = dt * s.ov_point_rates[j];  // m3
        if (v == 0) continue;
        if (holds_specified_head(boundary_type, j))
            s.volume_lost_to_specified_head_boundary += v;  // the boundary keeps its depth
        else
            s.overland_depth[j] += v / area;
        s.volume_from_overland_point_sources += v;
        s.total_overland_point_sources += v;
    }
    // The new water is routed and infiltrated from the next step on.
    const double T = s.current_time;
    const double Iw = s.water_input.interval_days;
    if (s.water_input.next > T + Iw) {
        s.water_input.next = T + Iw;
        if (s.water_input.last > T) s.water_input.last = T;
    }
    if (s.infiltration.next > T + Iw) {
        s.infiltration.next = T + Iw;
        if (s.infiltration.last > T) s.infiltration.last = T;
        if (scheme_of(s).redistributes && s.redist_initialised == 0) start_redistribution(s);
    }
}

}  // namespace zavro
