// The two main-loop steps of the constituents bound to sediment: over the
// cells once per overland constituent interval, along the channels after
// every channel sediment routing. Each moves the bound mass with the
// sediment, repartitions every water body and hands the change of the
// dissolved part to the dissolved transport as a pending source.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel/channel_routing.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "quality/sediment_bound_constituents.hpp"
#include "quality/wash_load_routing.hpp"
#include "simulation/channel_sediment_step.hpp"
#include "simulation/process_steps.hpp"
#include "simulation/sediment_constituent_steps.hpp"

namespace zavro {

namespace {

constexpr double present = 1e-16;

bool has_row(const array2d<double>& t, int c) { return t.count >= c && t.rows != nullptr && t.rows[c] != nullptr; }

bool overland_tables_made(const run_state& s) {
    return s.ov_sed && s.num_sed >= 1 && !s.ov_sed_vol_qsx.empty() && !s.ov_sed_vol_susp.empty() &&
           !s.ov_bound_conc.empty() && !s.ov_sed_vol_eroded.empty() && s.ov_tot_mass.count >= s.num_constituents;
}

// The step's suspended volumes from the pools: column 0 the fine classes.
void take_suspended_volumes(run_state& s) {
    const overland_sediment& ov = *s.ov_sed;
    for (int i = 1; i <= s.num_cells; ++i) {
        double fine_sum = 0;
        for (int k = 1; k <= s.num_sed; ++k) {
            s.ov_sed_vol_susp[i][k] = ov.vol_sed[i][k][2];
            if (s.sand.empty() || !s.sand[k]) fine_sum += ov.vol_sed[i][k][2];
        }
        s.ov_sed_vol_susp[i][0] = fine_sum;
    }
}

void clear_step_volumes(run_state& s) {
    for (matrix1* m : {&s.ov_sed_vol_eroded, &s.ov_sed_vol_deposited, &s.ov_sed_vol_qsx, &s.ov_sed_vol_qsy})
        std::fill_n(m->data(), m->element_count(), 0.0);
    if (!s.chan_explic && !s.ov_sed_outlet_step.empty())
        std::fill_n(s.ov_sed_outlet_step.data(), s.ov_sed_outlet_step.size() + 1, 0.0);
}

// The flat slot of the wash-load face that crosses structure link `s`: the
// last node of the first routed link upstream of it, or node 1 of the
// structure right below a lake; 0 when no face crosses it.
int structure_face_slot(const run_state& s, int link) {
    int below = link, up = link;
    for (int hops = 0; hops <= s.links && up >= 1 && (s.ltype[up] & link_structure); ++hops) {
        below = up;
        up = s.ndep[up] >= 1 ? s.uslinks[up][1] : 0;
    }
    if (up < 1 || up > s.links) return 0;
    if (s.ltype[up] & link_lake) return below * s.maxnodes_plus_one + 1;
    if (!link_is_routed(s.ltype[up], s.nx[up])) return 0;
    return up * s.maxnodes_plus_one + s.nx[up];
}

// Between two partitionings the totals hold the bound mass alone; the
// partitioning takes the dissolved mass each water body holds at that moment,
// whatever brought it (rain, the initial water, lakes, drains, groundwater,
// point sources), and what it has still to receive from the last one (the
// release pool, which the partitioning sets anew). With no partition every
// gram of it stays dissolved.
void take_in_dissolved(double& total, double dissolved, double& pending) {
    total += dissolved + pending;
    pending = 0.0;
}

void take_in_dissolved_overland(run_state& s, int c) {
    double* const T = s.ov_tot_mass.rows[c];
    double* const release = s.ov_sed_release_mass.rows[c];
    const double* const dissolved = has_row(s.constituent_mass, c) ? s.constituent_mass.rows[c] : nullptr;
    for (int i = 1; i <= s.num_cells; ++i) {
        if (s.chan_lakes_on && !s.lake_mask.empty() && s.lake_mask[i] > 0) continue;
        take_in_dissolved(T[i], dissolved != nullptr ? dissolved[i] : 0.0, release[i]);
    }
}

void take_in_dissolved_channel(run_state& s, int c, bool lakes) {
    const double* const dissolved = has_row(s.chan_node_mass, c) ? s.chan_node_mass.rows[c] : nullptr;
    for (int i = 1; i <= s.links; ++i) {
        if (!link_is_routed(s.ltype[i], s.nx[i])) continue;
        for (int j = 1; j <= s.nx[i]; ++j) {
            const int x = i * s.maxnodes_plus_one + j;
            take_in_dissolved(s.chan_tot_node_mass[c][x], dissolved != nullptr ? dissolved[x] : 0.0,
                              s.chan_node_sed_source_mass[c][x]);
        }
    }
    if (!lakes) return;
    const double* const lake_dissolved = has_row(s.lake_mass, c) ? s.lake_mass.rows[c] : nullptr;
    for (int l = 1; l <= s.num_lakes; ++l)
        take_in_dissolved(s.lake_tot_mass[c][l], lake_dissolved != nullptr ? lake_dissolved[l] : 0.0,
                          s.lake_sed_contam_source[c][l]);
}

}  // namespace

sediment_bound_view sediment_bound_view_of(run_state& s) {
    return {
        .con = s,
        .totals = s,
        .chan_con = s,
        .bound = s,
        .sed = s,
        .chan_sed = s,
        .channel = s,
        .num_cells = s.num_cells,
        .gridsize = s.gridsize,
        .outlet_cell = s.outlet_cell,
        .abovecon = s.abovecon,
        .belowcon = s.belowcon,
        .leftcon = s.leftcon,
        .rightcon = s.rightcon,
        .lake_mask = s.lake_mask,
        .soiltype = s.soiltype,
        .overland_depth = s.overland_depth,
        .porosity = s.porosity,
        .soil_layer_block = s.soil_layer_block.data(),
        .chan_explic = s.chan_explic,
        .chan_lakes_on = s.chan_lakes_on,
        .sediment_contam = s.sediment_contam,
        .soil_con_trans = s.soil_con_trans,
        .infiltration_scheme = s.infiltration_scheme,
        .mixing_layer_depth = s.mixing_layer_depth,
        .water_soil_partition_coef = s.water_soil_partition_coef,
        .soil_mass = s.soil_mass
    };
}

void sediment_constituent_source_step(run_state& s) {
    if (!s.sediment_contam || !s.soil_erosion_given || !due_now(s, s.constituent_next)) return;
    if (!overland_tables_made(s)) return;
    const int N = s.num_cells;
    const sediment_bound_view bound = sediment_bound_view_of(s);
    for (int c = 1; c <= s.num_constituents; ++c) {
        for (int i = 1; i <= N; ++i)
            for (int k = 0; k <= s.num_sed; ++k) s.ov_vol_sed_susp[i][k] = s.ov_sed_vol_susp[i][k];
        take_in_dissolved_overland(s, c);
        update_constituent_mass_ov(bound, c);
        take_suspended_volumes(s);
        partition_contaminant_sediment_overland(bound, c);

        double* const T = s.ov_tot_mass.rows[c];
        double* const release = s.ov_sed_release_mass.rows[c];
        double* const outlet = s.ov_sed_outlet_mass.rows[c];
        const double* const fd = s.ov_fraction_dissolved.rows[c];
        const double* const dissolved = has_row(s.constituent_mass, c) ? s.constituent_mass.rows[c] : nullptr;
        bool bad = false;
        for (int i = 1; i <= N; ++i) {
            if (s.chan_lakes_on && !s.lake_mask.empty() && s.lake_mask[i] > 0) continue;
            const double m = T[i] * fd[i];
            release[i] += m - (dissolved != nullptr ? dissolved[i] : 0.0);
            T[i] -= m;
            if (std::isnan(release[i])) {
                std::printf("Sed source contam %d cell %d NAN", c, i);
                bad = true;
            }
            if (!s.chan_explic) {
                s.ov_attached_out[c] += outlet[i] / 1000.0;
                s.event_ov_attached_out[c] += outlet[i] / 1000.0;
                outlet[i] = 0.0;
            }
        }
        if (bad) {
            std::fflush(stdout);
            keep_run_warning(s, "Sediment-bound sources that are not a number were found (\"Sed source contam ... "
                                "NAN\" on the console).\n");
        }
        // Without soil columns the soil top layer holds no constituent: what
        // the sediment gave it or took from it stands in its total at once.
        if (!s.soil_con_trans) {
            double* const soil = s.sed_soil_exchange_mass.rows[c];
            double sum = 0;
            for (int i = 1; i <= N; ++i) {
                sum += soil[i];
                soil[i] = 0.0;
            }
            s.soil_sed_mass[c] += sum / 1000.0;
        }
    }
    clear_step_volumes(s);
}

void channel_sediment_constituent_step(run_state& s) {
    if (!s.chan_con_trans || !s.sediment_contam || s.chan_tot_node_mass.empty() || !s.ov_sed) return;
    const double dt = s.chan_bound_step_dt;
    if (!(dt > 0.0)) return;
    s.chan_bound_step_dt = 0.0;
    list_wash_load_faces(wash_load_view_of(s), s.bound_faces);
    const bool lakes = s.chan_lakes_on && s.num_lakes >= 1 && !s.lake_tot_mass.empty();
    if (lakes && !s.GLOBAL_SS_vol_lake_settled.empty()) {
        for (int l = 1; l <= s.num_lakes; ++l)
            for (int k = 1; k <= s.num_fine_classes; ++k) {
                s.lake_settled_step[l][k] = s.GLOBAL_SS_vol_lake_settled[l][k] - s.lake_settled_seen[l][k];
                s.lake_settled_seen[l][k] = s.GLOBAL_SS_vol_lake_settled[l][k];
            }
    }
    const int C = std::min(s.num_constituents, s.chan_tot_node_mass.rows());
    const sediment_bound_view bound = sediment_bound_view_of(s);
    bool negative = false;
    for (int c = 1; c <= C; ++c) {
        take_in_dissolved_channel(s, c, lakes);
        const bound_route_result moved = route_channel_constituent_mass(bound, c, dt);
        s.chan_attached_out[c] += moved.outlet / 1000.0;
        s.event_chan_attached_out[c] += moved.outlet / 1000.0;
        s.GLOBAL_MASS_OUT[c] += moved.outlet / 1000.0;
        s.LAKE_SETTLED_SED_MASS[c] += moved.settled / 1000.0;
        s.event_lake_settled_sed_mass[c] += moved.settled / 1000.0;

        const double bed = partition_contaminant_sediment_channel(bound, c);
        s.chan_attached_deposited[c] += bed / 1000.0;
        s.event_chan_attached_deposited[c] += bed / 1000.0;
        const double* const dissolved = has_row(s.chan_node_mass, c) ? s.chan_node_mass.rows[c] : nullptr;
        for (int i = 1; i <= s.links; ++i) {
            if (!link_is_routed(s.ltype[i], s.nx[i])) continue;
            for (int j = 1; j <= s.nx[i]; ++j) {
                const int x = i * s.maxnodes_plus_one + j;
                double& T = s.chan_tot_node_mass[c][x];
                const double d = T * s.chan_node_fraction_dissolved[c][x];
                s.chan_node_sed_source_mass[c][x] += d - (dissolved != nullptr ? dissolved[x] : 0.0);
                T -= d;
                if (T <= -present) {
                    std::fputs("error", stdout);
                    negative = true;
                }
                s.attached_chan_flux[c][x] = s.chan_attached_out_mass[x] / dt;
            }
        }
        // A structure passes what the face across it carries.
        for (int i = 1; i <= s.links; ++i) {
            if (!(s.ltype[i] & link_structure) || (s.ltype[i] & (link_lake | link_overtaken))) continue;
            const int slot = structure_face_slot(s, i);
            const double through = slot > 0 ? s.chan_attached_out_mass[slot] / dt : 0.0;
            for (int j = 1; j <= s.nx[i]; ++j) s.attached_chan_flux[c][i * s.maxnodes_plus_one + j] = through;
        }

        if (!lakes) continue;
        partition_contaminant_sediment_lake(bound, c);
        const double* const lake_dissolved = has_row(s.lake_mass, c) ? s.lake_mass.rows[c] : nullptr;
        for (int l = 1; l <= s.num_lakes; ++l) {
            double& T = s.lake_tot_mass[c][l];
            const double d = T * s.lake_fraction_dissolved[c][l];
            s.lake_sed_contam_source[c][l] += d - (lake_dissolved != nullptr ? lake_dissolved[l] : 0.0);
            T -= d;
            if (T <= -present) {
                std::fputs("error", stdout);
                negative = true;
            }
            s.event_chan_lake_sed_contam_mass[c] += s.chan_lake_sed_source[c][l] / 1000.0;
            s.CHAN_LAKE_SED_CONTAM_MASS[c] += s.chan_lake_sed_source[c][l] / 1000.0;
            s.chan_lake_sed_source[c][l] = 0.0;
            s.event_ov_lake_sed_contam_mass[c] += s.ov_lake_sed_source[c][l] / 1000.0;
            s.OV_LAKE_SED_CONTAM_MASS[c] += s.ov_lake_sed_source[c][l] / 1000.0;
            s.ov_lake_sed_source[c][l] = 0.0;
        }
    }
    if (!negative) return;
    std::fflush(stdout);
    keep_run_warning(s, "A channel node or lake was left with negative sediment-bound mass after partitioning "
                        "(\"error\" on the console).\n");
}

}  // namespace zavro
