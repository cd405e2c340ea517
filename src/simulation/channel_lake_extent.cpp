// Level, area and cells of the channel-network lakes from their volumes;
// lake evaporation.
#include "simulation/channel_lake_extent.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel/channel_lake_cells.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "groundwater/aquifer.hpp"
#include "quality/channel_constituents.hpp"
#include "quality/wash_load_routing.hpp"
#include "simulation/channel_sediment_step.hpp"

namespace zavro {

namespace {

constexpr double take_margin = 1e-7;         // m: a rating lake takes a cell this far below its level
constexpr double rating_water_floor = 1e-16; // m: surface water a rating lake takes in above this
constexpr double full_extent_rise = 999.9;   // m: the rise left to a lake holding every listed point

int cell_of_point(const run_state& s, int lake, int m) {
    return s.mask[s.lake_search[lake][1][m]][s.lake_search[lake][2][m]];
}

// With the aquifer simulated a lake's cells are its lake cells (code 7),
// through which the lake beds exchange; a cell given back takes back its
// code from before the lakes. Fixed-head cells keep their head and code.
void mark_aquifer_lake_cell(run_state& s, int cell, bool taken) {
    if (s.gw_simulation != 1 || s.gwbound.empty() || s.og_gwbound_type.empty()) return;
    if (gw_fixed_head(s.og_gwbound_type[cell])) return;
    s.gwbound[cell] = taken ? 7 : s.og_gwbound_type[cell];
}

void release_cell(run_state& s, int lake, int cell, bool rating) {
    s.lake_mask[cell] = 0;
    mark_aquifer_lake_cell(s, cell, false);
    s.new_flooded_grid[cell] = -1;
    s.overland_depth[cell] = 0.0;
    if (rating) print_out("Removing cell %d from lake %d \n", cell, lake);
    else print_out("Removing cell %d from lake\n", cell);
}

// Takes `cell` into `lake`; returns the surface water it brings, m3.
double take_cell(run_state& s, int lake, int cell, bool rating) {
    if (!rating && s.lake_mask[cell] >= 1) {
        // The cell keeps the other lake's number; the run stops after the step.
        fail_with_message("Your lake has potentially merged with another lake.....\n"
                          "Current ZAVRO formulation is not up for this. Will be soon.\n"
                          "ZAVRO Terminating.\n");
    } else {
        s.lake_mask[cell] = lake;
    }
    s.new_flooded_grid[cell] = 1;
    mark_aquifer_lake_cell(s, cell, true);
    const double depth = s.overland_depth[cell];
    double water = 0.0;  // m3
    if (depth > (rating ? rating_water_floor : 0.0)) {
        water = s.gridsize * depth * s.gridsize;
        s.lake_in_dv[lake] += water;
    }
    move_cell_sediment_into_lake(wash_load_view_of(s), s.soil_erosion_given, lake, cell);
    if (s.chan_con_trans) move_cell_constituents_to_lake(s, s, s, cell, lake);
    print_out("Lake %d is taking cell %d with depth %lf\n", lake, cell, depth);
    s.overland_depth[cell] = 0.0;
    return water;
}

void warn_full_extent(run_state& s, int lake) {
    if (s.lake_extent_warned) return;
    s.lake_extent_warned = 1;
    const int last = s.numpts[lake];
    const std::string text = format_text(
        "Warning: Lake #%d has reached your specified maximum areal extent\n"
        "This likely means you should increase the maximum water surface elevation\n"
        "The last grid cell coordinates defined in your input file are: [%d][%d] \n",
        lake, s.lake_search[lake][1][last], s.lake_search[lake][2][last]);
    give_run_warning(s, text);
    if (s.summary_file.file != nullptr) std::fprintf(s.summary_file.file, "\n%s\n", text.c_str());
}

void update_rating_lake(run_state& s, int j, double& V, double W, double& P, double& S, int& n) {
    P = interp_lake_rating(j, V, s.numrate[j], s.lake_rate_volume, s.lake_rate_elev);
    S = interp_lake_rating(j, V, s.numrate[j], s.lake_rate_volume, s.lake_rate_area);
    if (s.yes_static_lake[j] == 1) return;
    if (W < 0.0) {
        // Any listed point may hold one of the lake's cells.
        for (int m = 1; m <= s.numpts[j]; ++m) {
            const int c = cell_of_point(s, j, m);
            if (c < 1 || s.lake_mask[c] != j || !(P < s.elevation[c])) continue;
            release_cell(s, j, c, true);
            --n;
        }
        return;
    }
    double taken = 0.0;  // m3: shows in the level at the next update
    for (int m = 1; m <= s.numpts[j]; ++m) {
        const int c = cell_of_point(s, j, m);
        if (c < 1 || s.lake_mask[c] != 0 || !(P - s.elevation[c] > take_margin)) continue;
        taken += take_cell(s, j, c, true);
        ++n;
    }
    V += taken;
}

void update_sequence_lake(run_state& s, int j, double& V, double W, double& P, double& S, int& n) {
    const double A = s.gridsize * s.gridsize;
    P = s.lake_elev[j];
    double X = s.lake_area[j];
    if (W < 0.0) {
        for (;;) {
            if (n < 1) break;
            const int c = cell_of_point(s, j, n);
            const double Z = std::fabs(W / X);
            const double d = P - s.elevation[c];
            if (Z < d) {
                P -= Z;
                break;
            }
            release_cell(s, j, c, false);
            W += d * X;
            --n;
            P -= d;
            if (W >= 0.0) break;
            X = n * A;
            if (!(X > 0.0)) break;  // every cell given back: the level stays at the last ground
        }
    } else if (W > 0.0) {
        for (;;) {
            int c = 0;
            double Q = 0.0;
            if (n < s.numpts[j]) {
                c = cell_of_point(s, j, n + 1);
                Q = s.elevation[c] - P;
            } else {
                c = cell_of_point(s, j, s.numpts[j]);
                Q = full_extent_rise;
                warn_full_extent(s, j);
            }
            if (X > 0.0 && W / X < Q + take_margin) {
                P += W / X;
                break;
            }
            if (n >= s.numpts[j]) {
                // Holding every point and rising more than the full-extent rise:
                // the rest rises over the same area.
                P += X > 0.0 ? W / X : 0.0;
                break;
            }
            W -= Q * X;
            const double water = take_cell(s, j, c, false);
            W += water;
            V += water;
            P += Q;
            X = (n + 1) * A;
            ++n;
            if (W <= 0.0) break;
        }
    }
    S = n * A;
}

}  // namespace

void update_lake_extent_from_cell_lists(run_state& s) {
    const int cells = s.num_cells;
    int* const flooded = s.new_flooded_grid.data();
#pragma omp parallel for schedule(static) if (cells >= min_parallel_cells)
    for (int c = 1; c <= cells; ++c) flooded[c] = 0;

    // Lakes one after the other: a cell two lakes reach goes to the first.
    for (int j = 1; j <= s.num_lakes; ++j) {
        double V = s.lake_volume[j];
        int n = s.lake_cells[j];
        const double W = V - s.prevlake_volume[j];
        double P = 0.0, S = 0.0;
        if (s.yes_defined_curve_lake[j] == 1) update_rating_lake(s, j, V, W, P, S, n);
        else update_sequence_lake(s, j, V, W, P, S, n);
        s.lake_volume[j] = s.prevlake_volume[j] = V;
        s.lake_area[j] = S;
        s.lake_elev[j] = P;
        s.lake_cells[j] = n;
    }
    if (s.chan_con_trans) update_lake_concentrations(s, s.lake_volume, s.num_constituents, s.num_lakes);
}

void apply_lake_evaporation(run_state& s, double air_temp_c, double rel_humidity_pct, double wind_speed_ms) {
    const double u = wind_speed_ms * 0.001 * 86400.0;  // km/day
    const double T = air_temp_c;
    const double es = tetens_es0_hpa * std::exp(tetens_a * T / (T + tetens_b_celsius));  // hPa
    const double RH = rel_humidity_pct;
    double evaporated = 0.0;  // m3 over all lakes
    for (int j = 1; j <= s.num_lakes; ++j) {
        const double a = s.lake_area[j];  // m2
        const double E = std::pow(std::max(a / 1000000.0, 1e-6), -0.05) * 1.69e-4 * u * (1.0 - RH / 100.0) * es /
                         24.0 * a / 100.0;  // m3 in the hour
        if (s.lake_volume[j] > E) {
            s.lake_volume[j] -= E;
            s.cumulative_lake_evap[j] += E;
            evaporated += E;
        } else {
            s.cumulative_lake_evap[j] += s.lake_volume[j];
            evaporated += s.lake_volume[j];
            s.lake_volume[j] = 0.0;
        }
    }
    s.volume_of_lake_evap += evaporated;
    lake_sediment_after_evaporation(wash_load_view_of(s));  // before a dried lake gives its cells back
    update_lake_extent_from_cell_lists(s);
}

}  // namespace zavro
