#include "overland/overland_explicit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/console.hpp"
#include "core/error_state.hpp"
#include "core/process_context.hpp"
#include "input/lake_files.hpp"
#include "input/parameter_tables.hpp"
#include "overland/overland_state.hpp"

namespace zavro {

namespace {

constexpr double five_thirds = 5.0 / 3.0;
// The outlet's normal-depth law uses this rounded exponent; the faces use 5/3.
constexpr double outlet_exponent = 1.666667;
// Smallest friction slope: a level face flows from the owning cell.
constexpr double smallest_slope = 1e-20;
// A call is done once its sub-steps come this close to the step, s.
constexpr double step_end_tolerance_s = 0.0001;

// What a face connects in the form of the pass.
enum class face_kind {
    closed,        // no flow, no checks, flux 0
    retained,      // the owning cell holds no more than its retention depth: no flow, no checks
    overland,      // two cells outside the lakes
    cell_to_lake,  // the owning cell outside, its neighbour in a lake
    lake_to_cell,  // the owning cell in a lake, its neighbour outside
};

struct face_flow {
    face_kind kind = face_kind::closed;
    double q = 0;  // m2/s, positive from the owning cell to its neighbour
};

// The per-direction arrays of a pass.
struct direction_arrays {
    const int* neighbour;       // the cell across the face each cell owns
    const int* upstream;        // the cell that owns the face on the far side (leftcon or abovecon)
    const double* slope;        // bed slope across the owned face
    double* flux;
    double* owner_change;
    double* neighbour_change;
    int dike_bit;
    char tag;
};

direction_arrays arrays_of(face_direction direction, const explicit_overland_cells& c,
                           explicit_overland_memory& m) {
    if (direction == face_direction::x)
        return {c.rightcon, c.leftcon, c.slope_x, c.overland_flux_x, m.owner_change_x.data(),
                m.neighbour_change_x.data(), 2, 'x'};
    return {c.belowcon, c.abovecon, c.slope_y, c.overland_flux_y, m.owner_change_y.data(),
            m.neighbour_change_y.data(), 4, 'y'};
}

double sign_of(double s) { return s < 0.0 ? -1.0 : 1.0; }

// Manning's law per unit width for a positive driving depth d, m2/s.
double manning_flux(double s, double roughness, double d) {
    return sign_of(s) * std::sqrt(std::fabs(s)) / roughness * std::pow(d, five_thirds);
}

// A slope too close to zero counts as a small positive one.
double away_from_zero(double s) { return std::fabs(s) < smallest_slope ? smallest_slope : s; }

bool is_wetland(const explicit_overland_cells& c, int cell) {
    return c.wetland_mask != nullptr && c.wetland_mask[cell] > 0;
}

// The surface part of the wetland law for a depth d > 0 above the layer:
// Manning's law with the wetland's roughness above the blend depth B, and a
// linear law handing over to it below.
double wetland_surface_flux(const wetland& w, double s, double d) {
    const double manning = manning_flux(s, w.surface_roughness, d);
    if (d > w.blend_depth) return manning;
    return (1.0 - d / w.blend_depth) * d * s * w.linear_coefficient + manning * d / w.blend_depth;
}

// The layer law of a wetland cell with depth h at or below the layer, plus
// the surface part above it.
double wetland_edge_flux(const wetland& w, double s, double h) {
    const double e = h - w.layer_depth;
    if (e <= 0.0) return s * h * w.layer_conductivity;
    return s * w.layer_depth * w.layer_conductivity + wetland_surface_flux(w, s, e);
}

bool in_lake(face_pass_form form, const explicit_overland_cells& c, int cell) {
    if (form == face_pass_form::channel_lakes) return c.lake_mask[cell] > 0;
    if (form == face_pass_form::overland_lakes) return c.oland_lake_new[cell] > 0;
    return false;
}

// The flux of an overland face between cells i and j (neither in a lake).
face_flow overland_face(face_pass_form form, const explicit_overland_cells& c, int i, int j, double bed_slope) {
    const double* h = c.overland_depth;
    const double* r = c.retent_dep;
    const double* n = c.dist_rough;
    const double dx = c.gridsize;
    const double epsilon = form == face_pass_form::plain ? 1e-30 : 1e-20;
    const double s = away_from_zero(bed_slope - (h[j] - h[i]) / dx + epsilon);

    if (!is_wetland(c, i)) {
        if (form != face_pass_form::overland_lakes && r[i] > h[i]) return {face_kind::retained, 0.0};
        double d = h[i] - r[i];
        if (s < 0.0) d = form == face_pass_form::plain ? h[j] - r[i] : h[j] - r[j];
        return {face_kind::overland, d <= 0.0 ? 0.0 : manning_flux(s, n[i], d)};
    }

    const wetland& w = c.wetlands[c.wetland_mask[i]];
    const bool j_wetland = is_wetland(c, j);
    double e = h[i] - w.layer_depth;
    if (s < 0.0) e = j_wetland ? h[j] - w.layer_depth : h[j] - r[j];
    if (e <= 0.0) {
        if (s >= 0.0) return {face_kind::overland, s * h[i] * w.layer_conductivity};
        return {face_kind::overland, j_wetland ? s * h[j] * w.layer_conductivity : 0.0};
    }
    if (j_wetland) {
        const double d = s < 0.0 ? h[j] - w.layer_depth : h[i] - w.layer_depth;
        return {face_kind::overland, s * w.layer_depth * w.layer_conductivity + wetland_surface_flux(w, s, d)};
    }
    if (s >= 0.0) return {face_kind::overland, std::pow(e, five_thirds) * std::sqrt(s) / n[j]};
    return {face_kind::overland, -std::sqrt(std::fabs(s)) / n[i] * std::pow(e, five_thirds)};
}

// The water surface of the lake that covers `cell`, m.
double lake_level(face_pass_form form, const explicit_overland_cells& c, int cell) {
    if (form == face_pass_form::channel_lakes) return c.lake_elev[c.lake_mask[cell]];
    return c.overland_lakes[c.oland_lake_new[cell]].water_surface_elevation;
}

// Cell i outside, its neighbour in a lake of level L.
face_flow cell_to_lake_face(face_pass_form form, const explicit_overland_cells& c, int i, double level) {
    const double h = c.overland_depth[i], z = c.elevation[i], r = c.retent_dep[i];
    const double dx = c.gridsize;
    const double extra = form == face_pass_form::overland_lakes ? 1e-20 : 0.0;
    const double s = away_from_zero((z + h - level) / dx + extra);
    if (is_wetland(c, i)) return {face_kind::cell_to_lake, wetland_edge_flux(c.wetlands[c.wetland_mask[i]], s, h)};
    double d = h - r;
    if (form == face_pass_form::channel_lakes && s < 0.0) d = level - z;
    return {face_kind::cell_to_lake, d <= 0.0 ? 0.0 : manning_flux(s, c.dist_rough[i], d)};
}

// Cell i in a lake of level L, its neighbour j outside.
face_flow lake_to_cell_face(face_pass_form form, const explicit_overland_cells& c, int j, double level) {
    const double h = c.overland_depth[j], z = c.elevation[j], r = c.retent_dep[j];
    const double dx = c.gridsize;
    const double extra = form == face_pass_form::overland_lakes ? 1e-20 : 0.0;
    const double s = away_from_zero((level - (z + h)) / dx + extra);
    if (is_wetland(c, j)) return {face_kind::lake_to_cell, wetland_edge_flux(c.wetlands[c.wetland_mask[j]], s, h)};
    double d = h - r;
    if (form == face_pass_form::channel_lakes && s >= 0.0) d = level - z;
    return {face_kind::lake_to_cell, d <= 0.0 ? 0.0 : manning_flux(s, c.dist_rough[j], d)};
}

face_flow face_law(face_pass_form form, const explicit_overland_cells& c, const direction_arrays& a, int i) {
    const int j = a.neighbour[i];
    if (j == 0) return {};
    if (c.dike_mask != nullptr && (c.dike_mask[i] & a.dike_bit) != 0) return {};
    const bool i_lake = in_lake(form, c, i), j_lake = in_lake(form, c, j);
    if (i_lake && j_lake) return {};
    if (j_lake) return cell_to_lake_face(form, c, i, lake_level(form, c, j));
    if (i_lake) return lake_to_cell_face(form, c, j, lake_level(form, c, i));
    return overland_face(form, c, i, j, a.slope[i]);
}

// True for a cell whose depth the routing does not change: a lake cell of the
// pass's form, or a head-boundary cell, whose boundary gives its depth.
bool keeps_its_depth(face_pass_form form, const explicit_overland_cells& c, int cell) {
    if (in_lake(form, c, cell)) return true;
    return c.boundary_type != nullptr && is_head_boundary_type(c.boundary_type[cell]);
}

// The share of a face's planned transfer that happens: the share of the cell
// that gives the water (the side whose change is negative); 1 when a lake or
// no cell gives.
double face_share(const double* share, int owner, int neighbour, double owner_change, double neighbour_change) {
    if (owner_change < 0.0) return share[owner];
    if (neighbour_change < 0.0) return share[neighbour];
    return 1.0;
}

// Books the volume of the lake-edge faces of one direction into the lakes:
// the channel lakes' volumes and their in and out volumes, or the overland
// lakes' pending volume change. Serial: many faces reach one lake. A diked
// face carries no flux and books nothing; the open face of a cell with a dike
// on its other face is booked like any face, since the cell's depth change
// already holds that transfer and the lake must take it.
void book_lake_faces(face_pass_form form, const explicit_overland_cells& c, const direction_arrays& a,
                     double transfer_s) {
    const double dx = c.gridsize;
    for (int i = 1; i <= c.num_cells; ++i) {
        const int j = a.neighbour[i];
        if (j == 0 || a.flux[i] == 0.0) continue;
        const bool i_lake = in_lake(form, c, i), j_lake = in_lake(form, c, j);
        if (i_lake == j_lake) continue;
        // Positive toward the lake.
        const double into_lake = (j_lake ? 1.0 : -1.0) * a.flux[i] * dx * transfer_s;
        const int lake_cell = j_lake ? j : i;
        if (form == face_pass_form::overland_lakes) {
            c.overland_lakes[c.oland_lake_new[lake_cell]].pending_volume_change += into_lake;
            continue;
        }
        const int k = c.lake_mask[lake_cell];
        c.lake_volume[k] += into_lake;
        if (into_lake > 0.0) c.lake_in_dv[k] += into_lake;
        else c.lake_out_dv[k] -= into_lake;
    }
}

// Applies the planned face changes of the directions in use: each cell that
// would give more than it holds gives its depth, shared out over its outflow
// faces in proportion; the fluxes are scaled to what moved; the lake edges
// are booked; the changes are gathered per cell into `overland_depth_change`
// and added to the depths of the cells outside the lakes. Head-boundary cells
// keep their depth, and what they received or gave is added to `head_volumes`.
void apply_face_changes(face_pass_form form, const explicit_overland_cells& c, explicit_overland_memory& m,
                        bool use_x, bool use_y, double transfer_s, head_boundary_volumes& head_volumes) {
    const int n = c.num_cells;
    const direction_arrays x = arrays_of(face_direction::x, c, m);
    const direction_arrays y = arrays_of(face_direction::y, c, m);
    double* h = c.overland_depth;
    double* dh = c.overland_depth_change;
    double* share = m.donor_share.data();

#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        double loss = 0.0;
        if (use_x) {
            loss -= std::min(x.owner_change[k], 0.0);
            if (x.upstream[k] != 0) loss -= std::min(x.neighbour_change[x.upstream[k]], 0.0);
        }
        if (use_y) {
            loss -= std::min(y.owner_change[k], 0.0);
            if (y.upstream[k] != 0) loss -= std::min(y.neighbour_change[y.upstream[k]], 0.0);
        }
        share[k] = loss > h[k] && !keeps_its_depth(form, c, k) ? std::max(h[k], 0.0) / loss : 1.0;
    }

#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        double change = 0.0;
        if (use_x) {
            const double own = face_share(share, k, x.neighbour[k], x.owner_change[k], x.neighbour_change[k]);
            change += x.owner_change[k] * own;
            x.flux[k] *= own;
            const int u = x.upstream[k];
            if (u != 0)
                change += x.neighbour_change[u] * face_share(share, u, k, x.owner_change[u], x.neighbour_change[u]);
        }
        if (use_y) {
            const double own = face_share(share, k, y.neighbour[k], y.owner_change[k], y.neighbour_change[k]);
            change += y.owner_change[k] * own;
            y.flux[k] *= own;
            const int u = y.upstream[k];
            if (u != 0)
                change += y.neighbour_change[u] * face_share(share, u, k, y.owner_change[u], y.neighbour_change[u]);
        }
        dh[k] += change;
    }

    if (form != face_pass_form::plain) {
        if (use_x) book_lake_faces(form, c, x, transfer_s);
        if (use_y) book_lake_faces(form, c, y, transfer_s);
    }

    const double area = c.gridsize * c.gridsize;
    double into_head = 0.0, out_of_head = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : into_head, out_of_head) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        const double change = dh[k];
        dh[k] = 0.0;
        if (in_lake(form, c, k)) continue;
        if (c.boundary_type != nullptr && is_head_boundary_type(c.boundary_type[k])) {
            if (change > 0.0) into_head += change * area;
            else out_of_head -= change * area;
            continue;
        }
        // A cell that gave all its water may end a rounding error below zero.
        h[k] = std::max(h[k] + change, 0.0);
    }
    head_volumes.into_head_cells += into_head;
    head_volumes.out_of_head_cells += out_of_head;
}

void print_cut(const explicit_overland_cells& c, double sub_step) {
    if (!c.quiet) print_out(" *Changing overland time step to %4.2lf seconds...\n", sub_step);
}

void print_give_up(const explicit_overland_cells& c) {
    if (!c.quiet) print_out(" *Time step to small to divide, continuing with current time step\n");
}

void restore_start_of_call(face_pass_form form, const explicit_overland_cells& c, explicit_overland_memory& m) {
    const int n = c.num_cells;
    double* h = c.overland_depth;
    double* dh = c.overland_depth_change;
    const double* saved = m.saved_depth.data();
    const bool lakes = form == face_pass_form::channel_lakes;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        h[k] = saved[k];
        dh[k] = 0.0;
        if (lakes) {
            c.overland_flux_x[k] = 0.0;
            c.overland_flux_y[k] = 0.0;
        }
    }
    if (!lakes) return;
    for (int k = 1; k <= c.num_lakes; ++k) {
        c.lake_elev[k] = m.saved_lake_elev[k];
        c.lake_volume[k] = m.saved_lake_volume[k];
        c.lake_in_dv[k] = 0.0;
        c.lake_out_dv[k] = 0.0;
    }
}

// The sub-stepped routing, without lakes or with channel-network lakes.
void route_sub_steps(face_pass_form form, double dt, double sub_step, const explicit_overland_cells& c,
                     explicit_overland_memory& m, head_boundary_volumes& head_volumes) {
    const bool lakes = form == face_pass_form::channel_lakes;
    if (lakes) {
        for (int k = 1; k <= c.num_lakes; ++k) {
            c.lake_in_dv[k] = 0.0;
            c.lake_out_dv[k] = 0.0;
            for (int listed = 1; listed <= c.lake_cells[k]; ++listed) {
                const int row = (*c.lake_search)[k][1][listed];
                const int column = (*c.lake_search)[k][2][listed];
                const int cell = c.mask[row][column];
                if (cell > 0) c.lake_mask[cell] = k;
            }
        }
    }
    const face_direction order[2][2] = {{face_direction::x, face_direction::y},
                                        {face_direction::y, face_direction::x}};
    const face_direction* passes = order[m.sweep_toggle == 1 ? 1 : 0];

    int cuts = 0;
    int give_up = 0;
    head_boundary_volumes call_volumes;  // the head-cell exchange of the sub-steps that stand
    for (;;) {  // restart point
        restore_start_of_call(form, c, m);
        call_volumes = head_boundary_volumes{};
        double elapsed = 0.0;
        bool restart = false;
        while (!restart) {
            // Never past the end of the step: the last sub-step takes what is left.
            const double step = std::min(sub_step, dt - elapsed);
            for (int p = 0; p < 2 && !restart; ++p) {
                const face_pass_result result = overland_face_pass(form, passes[p], step, c, m, give_up);
                if (!lakes) {
                    give_up += result.give_ups;
                    if (give_up > 0) {
                        give_up = 1;
                        continue;
                    }
                }
                if (result.failures == 0) continue;
                if (lakes && step <= smallest_sub_step_s) {
                    give_up = 1;
                } else if (cuts < max_cuts_per_call) {
                    sub_step /= 3.0;
                    print_cut(c, sub_step);
                    ++cuts;
                    m.reduced_step_s = sub_step;
                    m.cut_countdown = reduced_step_calls;
                    restart = true;
                } else {
                    give_up = 1;
                    print_give_up(c);
                }
            }
            if (restart) break;
            apply_face_changes(form, c, m, true, true, step, call_volumes);
            elapsed += step;
            if (elapsed >= dt - step_end_tolerance_s) {
                head_volumes.into_head_cells += call_volumes.into_head_cells;
                head_volumes.out_of_head_cells += call_volumes.out_of_head_cells;
                return;
            }
        }
    }
}

// The single pass with overland lakes: x over the whole step, applied, then y.
void route_single_pass(double dt, const explicit_overland_cells& c, explicit_overland_memory& m,
                       head_boundary_volumes& head_volumes) {
    restore_start_of_call(face_pass_form::overland_lakes, c, m);
    overland_face_pass(face_pass_form::overland_lakes, face_direction::x, dt, c, m);
    apply_face_changes(face_pass_form::overland_lakes, c, m, true, false, dt, head_volumes);
    overland_face_pass(face_pass_form::overland_lakes, face_direction::y, dt, c, m);
    apply_face_changes(face_pass_form::overland_lakes, c, m, false, true, dt, head_volumes);
}

// Normal-depth outflow of the outlet cell over the step; the volume, m3.
double drain_outlet(double dt, const explicit_overland_cells& c) {
    if (c.chan_explic || c.outlet_cell <= 0) return 0.0;
    const int o = c.outlet_cell;
    const double area = c.gridsize * c.gridsize;
    double& h = c.overland_depth[o];
    if (!(h > 0.0)) return 0.0;  // a dry outlet passes nothing (and no power of a negative depth)
    const double discharge = std::pow(h, outlet_exponent) * std::sqrt(c.outslope) * c.gridsize / c.dist_rough[o];
    double volume = discharge * dt;
    if (volume > h * area) {
        volume = h * area;
        h = 0.0;
    } else {
        h -= volume / area;
    }
    return volume;
}

}  // namespace

bool require_explicit_overland_scheme(int overtype) {
    if (overtype == 1) return true;
    const std::string scheme = overtype == 2 ? std::string("ade")
                               : overtype == 3 ? std::string("ade-pc")
                                               : format_text("%d", overtype);
    stop_with_message(format_text("Error: the alternating-direction overland scheme (OVERTYPE %s) is not available yet "
                                  "in this version of ZAVRO; select the explicit scheme with the card OVERTYPE "
                                  "explicit.\n",
                                  scheme.c_str()));
    return false;
}

void prepare_explicit_memory(const explicit_overland_cells& c, explicit_overland_memory& m) {
    const std::size_t cells = static_cast<std::size_t>(std::max(c.num_cells, 0)) + 1;
    for (std::vector<double>* v : {&m.saved_depth, &m.owner_change_x, &m.neighbour_change_x, &m.owner_change_y,
                                   &m.neighbour_change_y, &m.donor_share})
        if (v->size() != cells) v->assign(cells, 0.0);
    const std::size_t lakes = static_cast<std::size_t>(std::max(c.num_lakes, 0)) + 1;
    for (std::vector<double>* v : {&m.saved_lake_elev, &m.saved_lake_volume})
        if (v->size() != lakes) v->assign(lakes, 0.0);
}

face_pass_result overland_face_pass(face_pass_form form, face_direction direction, double transfer_s,
                                    const explicit_overland_cells& c, explicit_overland_memory& m,
                                    int give_up_flag) {
    const direction_arrays a = arrays_of(direction, c, m);
    const int n = c.num_cells;
    const double* h = c.overland_depth;
    const double dx = c.gridsize;
    const bool checked = form != face_pass_form::overland_lakes;
    int failures = 0, give_ups = 0;

#pragma omp parallel reduction(+ : failures, give_ups) if (n >= min_parallel_cells)
    {
        bool worker_gave_up = false;
#pragma omp for schedule(static)
        for (int i = 1; i <= n; ++i) {
            a.owner_change[i] = 0.0;
            a.neighbour_change[i] = 0.0;
            const face_flow flow = face_law(form, c, a, i);
            a.flux[i] = flow.q;
            if (flow.kind == face_kind::closed || flow.kind == face_kind::retained) continue;

            const int j = a.neighbour[i];
            const double delta = flow.q * transfer_s / dx;  // m, positive from i to j
            if (flow.kind != face_kind::lake_to_cell) a.owner_change[i] = -delta;
            if (flow.kind != face_kind::cell_to_lake) a.neighbour_change[i] = delta;
            if (!checked) continue;

            // The depth the giving cell is left with; without a giving cell
            // (a lake gives), the owning cell's depth after the transfer.
            double left_with = h[i] + a.owner_change[i];
            if (a.neighbour_change[i] < 0.0) left_with = h[j] + a.neighbour_change[i];
            const bool celerity_failed = std::fabs(delta) >= celerity_limit_m;
            const bool depth_failed = left_with < -depth_check_tolerance_m;
            if (!celerity_failed && !depth_failed) continue;

            if (form == face_pass_form::plain) {
                if (worker_gave_up) continue;
                print_out("need to split...(%c-dir) curr_du=%lf, dhh=%lf, h[j]+dhh=%lf\n", a.tag,
                          std::fabs(delta), delta, left_with);
                if (transfer_s <= smallest_sub_step_s) {
                    worker_gave_up = true;
                    ++give_ups;
                } else {
                    ++failures;
                }
                continue;
            }
            if (give_up_flag || c.lake_mask[i] > 0) continue;
            ++failures;
            if (c.quiet) continue;
            if (celerity_failed)
                print_out("  ]%c:_U_%2.4lf H%2.4lf Q:%4.2lf dt:%4.2lf j:%d\n    -> Cell Exceded Celerity Check\n",
                          a.tag, std::fabs(delta), delta, flow.q, transfer_s, i);
            else
                print_out("  ]%c: h+dh < 0.00   (h+dh=%lf)  j:%d\n    -> Outflow Exceeded Water Depth\n", a.tag,
                          left_with, i);
        }
    }
    return {failures, give_ups};
}

double route_overland_explicit(double dt_seconds, const explicit_overland_cells& c, explicit_overland_memory& m,
                               head_boundary_volumes& head_volumes) {
    const int n = c.num_cells;
    if (n <= 0 || !(dt_seconds > 0.0)) return 0.0;
    prepare_explicit_memory(c, m);

    m.sweep_toggle = (m.sweep_toggle + 1) % 2;
    double* dh = c.overland_depth_change;
    const double* h = c.overland_depth;
    double* saved = m.saved_depth.data();
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        dh[k] = 0.0;
        saved[k] = h[k];
    }

    double sub_step = dt_seconds;
    if (m.cut_countdown > 0) {
        sub_step = m.reduced_step_s;
        m.reduced_step_on = 1;
        --m.cut_countdown;
    } else if (m.reduced_step_on) {
        if (!c.quiet) print_out("Resetting time step to %4.2lf for overland flow...\n", dt_seconds);
        m.reduced_step_on = 0;
    }
    // A step carried over from an earlier, longer call never routes past this call's end.
    if (!(sub_step > 0.0) || sub_step > dt_seconds) sub_step = dt_seconds;

    const bool channel_lakes = c.lake_mask != nullptr && c.num_lakes > 0;
    if (channel_lakes) {
        for (int k = 1; k <= c.num_lakes; ++k) {
            m.saved_lake_elev[k] = c.lake_elev[k];
            m.saved_lake_volume[k] = c.lake_volume[k];
        }
    }

    if (channel_lakes)
        route_sub_steps(face_pass_form::channel_lakes, dt_seconds, sub_step, c, m, head_volumes);
    else if (c.oland_lake_new != nullptr && c.overland_lakes != nullptr)
        route_single_pass(dt_seconds, c, m, head_volumes);
    else
        route_sub_steps(face_pass_form::plain, dt_seconds, sub_step, c, m, head_volumes);

    if (c.num_low_spots > 0 && c.low_spots != nullptr) {
        low_spot_cells spots;
        spots.gridsize = c.gridsize;
        spots.mask = c.mask;
        spots.elevation = c.elevation;
        spots.overland_depth = c.overland_depth;
        spots.low_spot_flow_cell = c.low_spot_flow_cell;
        spots.oland_lake_new = c.oland_lake_new;
        spots.overland_lakes = c.overland_lakes;
        if (channel_lakes) {
            spots.lake_mask = c.lake_mask;
            spots.lake_elev = c.lake_elev;
            spots.lake_volume = c.lake_volume;
            spots.lake_in_dv = c.lake_in_dv;
            spots.lake_out_dv = c.lake_out_dv;
        }
        spots.boundary_type = c.boundary_type;
        route_flow_over_dikes(dt_seconds, spots, c.num_low_spots, c.low_spots, head_volumes);
    }

    const double outlet_volume = drain_outlet(dt_seconds, c);

    const double dx = c.gridsize;
    double* fx = c.overland_flux_x;
    double* fy = c.overland_flux_y;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        fx[k] *= dx;
        fy[k] *= dx;
    }
    return outlet_volume;
}

}  // namespace zavro
