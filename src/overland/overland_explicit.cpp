// Explicit overland routing: a diffusive-wave (Manning) scheme across the faces between cells.
#include "overland/overland_explicit.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "overland/overland_lake_extent.hpp"
#include "overland/wetland.hpp"
#include "overland/implicit_drain.hpp"
#include "overland/manning_power.hpp"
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
    double q = 0;        // m2/s, positive from the owning cell to its neighbour
    double slope = 0;    // friction slope that drives q, m/m
    double depth = 0;    // depth that flows (the driving depth of Manning's law), m
    bool linear = false; // a wetland law: q grows linearly with slope and depth
};

// The per-direction arrays of a pass.
struct direction_arrays {
    const int* neighbour;       // the cell across the face each cell owns
    const int* upstream;        // the cell that owns the face on the far side (leftcon or abovecon)
    const double* slope;        // bed slope across the owned face
    double* flux;
    double* owner_change;
    double* neighbour_change;   // null without lakes: see `neighbour_change_of`
    float* owner_rate;
    float* neighbour_rate;
    int dike_bit;
    char tag;
};

// The lakes that choose the form of the passes.
bool has_channel_lakes(const explicit_overland_cells& c) { return c.lake_mask != nullptr && c.num_lakes > 0; }
bool has_overland_lakes(const explicit_overland_cells& c) {
    return c.oland_lake_new != nullptr && c.overland_lakes != nullptr;
}
bool has_lakes(const explicit_overland_cells& c) { return has_channel_lakes(c) || has_overland_lakes(c); }

direction_arrays arrays_of(face_direction direction, const explicit_overland_cells& c,
                           explicit_overland_memory& m) {
    auto or_null = [](unfilled_block_vector<double>& v) { return v.empty() ? nullptr : v.data(); };
    if (direction == face_direction::x)
        return {c.rightcon, c.leftcon, c.slope_x, c.overland_flux_x, m.owner_change_x.data(),
                or_null(m.neighbour_change_x), m.owner_rate_x.data(), m.neighbour_rate_x.data(), 2, 'x'};
    return {c.belowcon, c.abovecon, c.slope_y, c.overland_flux_y, m.owner_change_y.data(),
            or_null(m.neighbour_change_y), m.owner_rate_y.data(), m.neighbour_rate_y.data(), 4, 'y'};
}

// The neighbour's depth change across the face that cell i owns. Between two
// cells it is the owner's, negated; only at a lake's edge, where one side is
// the lake, do the two differ, and only then is it kept apart.
double neighbour_change_of(const direction_arrays& a, int i) {
    return a.neighbour_change != nullptr ? a.neighbour_change[i] : -a.owner_change[i];
}

double sign_of(double s) { return s < 0.0 ? -1.0 : 1.0; }

// Manning's law per unit width for a positive driving depth d, m2/s.
double manning_flux(double s, double roughness, double d) {
    return sign_of(s) * std::sqrt(std::fabs(s)) / roughness * manning_power(d);
}

// A face that flows by Manning's law with friction slope s and driving depth d > 0.
face_flow manning_face(face_kind kind, double s, double roughness, double d) {
    return {kind, manning_flux(s, roughness, d), s, d, false};
}

// A face that flows by a wetland law with slope s through depth d.
face_flow wetland_face(face_kind kind, double q, double s, double d) { return {kind, q, s, d, true}; }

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

// The flux of an overland face between the wetland cell i (its record W)
// and its neighbour j, neither in a lake, at friction slope s from i to j.
face_flow wetland_face_of(const explicit_overland_cells& c, int i, int j, double s) {
    const double* h = c.overland_depth;
    const double* r = c.retent_dep;
    const double* n = c.dist_rough;
    constexpr face_kind kind = face_kind::overland;
    const wetland& w = c.wetlands[c.wetland_mask[i]];
    const bool j_wetland = is_wetland(c, j);
    double e = h[i] - w.layer_depth;
    if (s < 0.0) e = j_wetland ? h[j] - w.layer_depth : h[j] - r[j];
    if (e <= 0.0) {
        if (s >= 0.0) return wetland_face(kind, s * h[i] * w.layer_conductivity, s, h[i]);
        if (!j_wetland) return {kind};
        return wetland_face(kind, s * h[j] * w.layer_conductivity, s, h[j]);
    }
    if (j_wetland) {
        const double d = s < 0.0 ? h[j] - w.layer_depth : h[i] - w.layer_depth;
        return wetland_face(kind, s * w.layer_depth * w.layer_conductivity + wetland_surface_flux(w, s, d), s,
                            d + w.layer_depth);
    }
    if (s >= 0.0) return {kind, manning_power(e) * std::sqrt(s) / n[j], s, e, false};
    return manning_face(kind, s, n[i], e);
}

// The flux of an overland face between cells i and j (neither in a lake).
[[gnu::always_inline]] inline face_flow overland_face(face_pass_form form, const explicit_overland_cells& c, int i,
                                                      int j, double bed_slope) {
    const double* h = c.overland_depth;
    const double* r = c.retent_dep;
    const double* n = c.dist_rough;
    const double dx = c.gridsize;
    const double epsilon = form == face_pass_form::plain ? 1e-30 : 1e-20;
    constexpr face_kind kind = face_kind::overland;

    if (is_wetland(c, i)) return wetland_face_of(c, i, j, away_from_zero(bed_slope - (h[j] - h[i]) / dx + epsilon));
    // A face from a dry-land cell to a wetland cell is the wetland's face seen
    // from the other side, so that a marsh gives and takes alike whichever
    // side of it a face's owner lies on: its layer drains by its own law, not
    // by Manning's over a retention depth it does not have.
    if (is_wetland(c, j)) {
        face_flow f = wetland_face_of(c, j, i, away_from_zero(-bed_slope - (h[i] - h[j]) / dx + epsilon));
        f.q = -f.q;
        f.slope = -f.slope;
        return f;
    }
    const double s = away_from_zero(bed_slope - (h[j] - h[i]) / dx + epsilon);
    if (form != face_pass_form::overland_lakes && r[i] > h[i]) return {face_kind::retained};
    double d = h[i] - r[i];
    if (s < 0.0) d = form == face_pass_form::plain ? h[j] - r[i] : h[j] - r[j];
    if (d <= 0.0) return {kind};
    return manning_face(kind, s, n[i], d);
}

// The water surface of the lake that covers `cell`, m.
double lake_level(face_pass_form form, const explicit_overland_cells& c, int cell) {
    if (form == face_pass_form::channel_lakes) return c.lake_elev[c.lake_mask[cell]];
    return c.overland_lakes[c.oland_lake_new[cell]].water_surface_elevation;
}

// The layer and surface laws of a wetland cell with depth h at a lake's edge.
face_flow wetland_edge_face(face_kind kind, const wetland& w, double s, double h) {
    return wetland_face(kind, wetland_edge_flux(w, s, h), s, h);
}

// The depth on which the overland lake of `lake_cell` spills onto `outside`, m.
double overland_spill_depth(const explicit_overland_cells& c, int lake_cell, int outside) {
    return lake_spill_depth(c.overland_lakes[c.oland_lake_new[lake_cell]], c.elevation[lake_cell],
                            c.elevation[outside]);
}

// Cell i outside, its neighbour `lake_cell` in a lake. Water from the lake
// to the cell flows on the lake's depth over its edge: a channel lake's
// over the cell's ground, an overland lake's over the crest.
face_flow cell_to_lake_face(face_pass_form form, const explicit_overland_cells& c, int i, int lake_cell) {
    const double level = lake_level(form, c, lake_cell);
    const double h = c.overland_depth[i], z = c.elevation[i], r = c.retent_dep[i];
    const double dx = c.gridsize;
    const double extra = form == face_pass_form::overland_lakes ? 1e-20 : 0.0;
    const double s = away_from_zero((z + h - level) / dx + extra);
    constexpr face_kind kind = face_kind::cell_to_lake;
    if (is_wetland(c, i)) return wetland_edge_face(kind, c.wetlands[c.wetland_mask[i]], s, h);
    double d = h - r;
    if (s < 0.0)
        d = form == face_pass_form::channel_lakes ? level - z : overland_spill_depth(c, lake_cell, i);
    if (d <= 0.0) return {kind};
    return manning_face(kind, s, c.dist_rough[i], d);
}

// Cell `lake_cell` in a lake, its neighbour j outside.
face_flow lake_to_cell_face(face_pass_form form, const explicit_overland_cells& c, int j, int lake_cell) {
    const double level = lake_level(form, c, lake_cell);
    const double h = c.overland_depth[j], z = c.elevation[j], r = c.retent_dep[j];
    const double dx = c.gridsize;
    const double extra = form == face_pass_form::overland_lakes ? 1e-20 : 0.0;
    const double s = away_from_zero((level - (z + h)) / dx + extra);
    constexpr face_kind kind = face_kind::lake_to_cell;
    if (is_wetland(c, j)) return wetland_edge_face(kind, c.wetlands[c.wetland_mask[j]], s, h);
    double d = h - r;
    if (s >= 0.0)
        d = form == face_pass_form::channel_lakes ? level - z : overland_spill_depth(c, lake_cell, j);
    if (d <= 0.0) return {kind};
    return manning_face(kind, s, c.dist_rough[j], d);
}

[[gnu::always_inline]] inline face_flow face_law(face_pass_form form, const explicit_overland_cells& c,
                                                 const direction_arrays& a, int i) {
    const int j = a.neighbour[i];
    if (j == 0) return {};
    if (c.dike_mask != nullptr && (c.dike_mask[i] & a.dike_bit) != 0) return {};
    const bool i_lake = in_lake(form, c, i), j_lake = in_lake(form, c, j);
    if (i_lake && j_lake) return {};
    if (j_lake) return cell_to_lake_face(form, c, i, j);
    if (i_lake) return lake_to_cell_face(form, c, j, i);
    return overland_face(form, c, i, j, a.slope[i]);
}

// The linear response rates of a face, 1/s, charged to its owning cell and to
// its neighbour: the diffusive part D / dx^2 on both sides and the kinematic
// part c / dx on the side whose depth drives the flow. D is the secant of the
// law, q / |s| (half of it for Manning's square root of the slope), and c the
// kinematic celerity, 5/3 q / d for Manning's law and q / d for the linear
// laws. Summed over a cell's four faces they bound a forward step that leaves
// no new extremes: sub-step x sum <= 1. The slope is floored at `flat_slope`:
// on nearly level water the square-root law is stiff without bound, and the
// floor caps the water-surface flicker that remains between level neighbours
// at about dx x flat_slope / 4.
struct face_rates {
    float owner = 0, neighbour = 0;
};

[[gnu::always_inline]] inline face_rates rates_of(const face_flow& flow, double dx, double flat_slope) {
    if (flow.q == 0.0 || !(flow.depth > 0.0)) return {};
    const double q = std::fabs(flow.q);
    const double slope = std::max(std::fabs(flow.slope), flat_slope);
    // One division for both parts: q / (S dx^2) and q / (d dx) share 1 / (S d dx^2).
    const double shared = q / (slope * flow.depth * dx * dx);
    const double diffusive = (flow.linear ? 1.0 : 0.5) * flow.depth * shared;
    const double kinematic = (flow.linear ? 1.0 : five_thirds) * slope * dx * shared;
    face_rates rates{static_cast<float>(diffusive), static_cast<float>(diffusive)};
    if (flow.q > 0.0) rates.owner += static_cast<float>(kinematic);
    else rates.neighbour += static_cast<float>(kinematic);
    // A lake side keeps its level through the routing: nothing to bound there.
    if (flow.kind == face_kind::cell_to_lake) rates.neighbour = 0;
    if (flow.kind == face_kind::lake_to_cell) rates.owner = 0;
    return rates;
}

// A run prints this many per-face lines of the step control; the rest are
// counted, and the run summary says how many were left out.
constexpr long long step_control_line_limit = 200;

// True when one more per-face line may be printed; counts it either way.
// Called from the workers of a pass.
bool claim_step_control_line(explicit_overland_memory& m) {
    long long earlier;
#pragma omp atomic capture
    earlier = m.step_control_lines++;
    return earlier < step_control_line_limit;
}

// The share of the linear limit (sub-step x rate sum <= 1) that a sub-step
// may take. The rates are those at the start of the sub-step and grow as the
// water rises within it: on the converging flow toward an outlet the full
// limit still lets the discharge waver by some per cent from step to step,
// half of it gives a smooth hydrograph.
constexpr double stability_margin = 0.5;

// Water surfaces of level neighbours may flicker by about this much between
// sub-steps, m: it sets the smallest slope the stability limit reckons with.
constexpr double level_flicker_m = 0.001;

// What every face of one sweep shares.
struct face_sweep {
    double transfer_s = 0;    // the sub-step the transfers are planned for, s
    double flat_slope = 0;    // the smallest slope the stability limit reckons with, m/m
    double level_flux = 0;    // per unit of water-surface slope, the flux that brings two
                              // neighbours level over the sub-step: dx^2 / (2 transfer_s), m2/s
    bool head_cells = false;  // some cell keeps its level as a head boundary
    bool all_common = false;  // no dikes, wetlands or head cells: every face takes the common law
};

face_sweep sweep_of(double transfer_s, const explicit_overland_cells& c) {
    const double dx = c.gridsize;
    const bool head_cells = c.boundary_type != nullptr;
    return {transfer_s, 4.0 * level_flicker_m / dx, 0.5 * dx * dx / transfer_s, head_cells,
            !head_cells && c.dike_mask == nullptr && c.wetland_mask == nullptr};
}

// True when `cell` keeps its depth through the routing as a head-boundary cell.
bool is_head_cell(const explicit_overland_cells& c, int cell) {
    return c.boundary_type != nullptr && is_head_boundary_type(c.boundary_type[cell]);
}

// A face between two cells moves over the planned sub-step at most the water
// that brings their two surfaces level: half the difference of the levels
// over a cell's area when both cells move, the whole difference when the
// other side keeps its level (a head-boundary cell). More would turn the
// drop over within one sub-step and the face would send the water back in
// the next: where a flooded valley floor or a pool at a stream lies nearly
// level, neighbours flooded each other by turns and the depths flickered by
// millimetres from step to step. The face's rates are those of the flux it
// keeps: where the limit holds a face back, the planned sub-step is the
// face's own to take, and a cell that several held-back faces drain asks
// for a shorter one, which then holds them back less.
[[gnu::always_inline]] inline void limit_to_level(face_flow& flow, double level_flux, bool one_side_fixed) {
    const double cap = (one_side_fixed ? 2.0 * level_flux : level_flux) * std::fabs(flow.slope);  // m2/s
    if (std::fabs(flow.q) > cap) flow.q = flow.q > 0.0 ? cap : -cap;
}

// `limit_to_level` for the face that cell i owns toward j, if it joins two cells outside the lakes.
[[gnu::always_inline]] inline void level_face(const explicit_overland_cells& c, face_flow& flow, int i, int j,
                                              double level_flux) {
    if (flow.kind != face_kind::overland) return;
    limit_to_level(flow, level_flux, is_head_cell(c, i) || is_head_cell(c, j));
}

// True for a cell whose depth the routing does not change: a lake cell of the
// pass's form, or a head-boundary cell, whose boundary gives its depth.
bool keeps_its_depth(face_pass_form form, const explicit_overland_cells& c, int cell) {
    return in_lake(form, c, cell) || is_head_cell(c, cell);
}

// Adds what a head-boundary cell took in (a rise `dh`, m) or gave (a fall)
// over the cell area `area` to the volumes, m3.
void book_head_change(double dh, double area, double& into_head, double& out_of_head) {
    if (dh > 0.0) into_head += dh * area;
    else out_of_head -= dh * area;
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

// The outlet's normal-depth discharge at depth h, m3/s.
double outlet_discharge(const explicit_overland_cells& c, double h) {
    const int o = c.outlet_cell;
    return std::pow(h, outlet_exponent) * std::sqrt(c.outslope) * c.gridsize / c.dist_rough[o];
}

// Drains the outlet cell at normal depth over `step_s` seconds, after the
// face transfers of a sub-step (or, with overland lakes, of the whole step);
// returns the volume, m3. The drain is implicit in the outlet's depth
// (`implicit_drain_depth`): from the depth R the transfers left, it ends at
// the depth h1 with h1 + q(h1) step / A = R, so that it asks nothing of the
// sub-step.
double drain_outlet(double step_s, const explicit_overland_cells& c) {
    if (c.chan_explic || c.outlet_cell <= 0) return 0.0;
    double& h = c.overland_depth[c.outlet_cell];
    const double start = h;
    if (!(start > 0.0)) return 0.0;  // a dry outlet passes nothing (and no power of a negative depth)
    const double area = c.gridsize * c.gridsize;
    const double per_depth = step_s / area;  // depth drained per m3/s, m
    const double depth =
        implicit_drain_depth(start, per_depth, outlet_exponent, [&c](double d) { return outlet_discharge(c, d); });
    h = depth;
    return (start - depth) * area;
}

// With overland lakes, a lake that has grown over the outlet cell drains
// through it over the step `step_s` by the outlet's law, on its level over
// its floor; returns the volume, m3 (see
// `drain_lake_through_outlet`).
double drain_lake_outlet(double step_s, const explicit_overland_cells& c) {
    if (c.chan_explic || c.outlet_cell <= 0 || c.oland_lake_new == nullptr) return 0.0;
    const lake_outlet outlet{c.outlet_cell, std::sqrt(c.outslope) * c.gridsize / c.dist_rough[c.outlet_cell],
                             outlet_exponent};
    return drain_lake_through_outlet(c.overland_lakes, c.oland_lake_new, c.elevation, c.num_cells, c.gridsize, outlet,
                                     step_s);
}

// The sub-step a set of passes may take: the planned one, or shorter when the
// stability limit or the depth-change limit of the current depths asks for
// it, though never below `floor_s`.
struct step_choice {
    double planned_s = 0;  // the sub-step the passes computed their transfers for, s
    double floor_s = 0;    // the shortest sub-step the limits may ask for, s
    bool bounded = false;  // false: the planned sub-step stands (the unchecked single pass)
};

// The share of the celerity limit that the fastest face may move in a
// planned sub-step. The limit is carried from one sub-step to the next, as
// the stability limit is: the flows change little in one sub-step, so a
// face fails its check (and costs a cut and a restart of the call) only
// where its flow grows by more than a third within one.
constexpr double depth_change_margin = 0.75;

// The sub-step `choice` allows when the fastest response of a cell whose
// depth the routing changes is `fastest`, 1/s, and the largest depth a face
// moves in the planned sub-step is `largest_change`, m; keeps both limits
// for the next sub-step and counts the sub-steps held at the floor by the
// stability limit.
struct sub_step_limits {
    double stable_raw_s = 0;     // the stability limit before the floor, s (0: none)
    double stable_s = 0;         // the stability limit, s (0: none)
    double depth_change_s = 0;   // the depth-change limit, s (0: none)
    double step = 0;             // the sub-step allowed, s
};

sub_step_limits plan_sub_step(float fastest, double largest_change, const step_choice& choice) {
    sub_step_limits l;
    l.step = choice.planned_s;
    if (!choice.bounded) return l;
    l.stable_raw_s = fastest > 0.0f ? stability_margin / static_cast<double>(fastest) : 0.0;  // 0: no limit
    l.stable_s = l.stable_raw_s > 0.0 ? std::max(l.stable_raw_s, choice.floor_s) : 0.0;
    if (l.stable_s > 0.0) l.step = std::min(l.step, l.stable_s);
    // The faces move depth in proportion to the sub-step.
    const double moving =
        largest_change > 0.0 ? depth_change_margin * celerity_limit_m * (choice.planned_s / largest_change) : 0.0;
    l.depth_change_s = moving > 0.0 ? std::max(moving, choice.floor_s) : 0.0;
    if (l.depth_change_s > 0.0) l.step = std::min(l.step, l.depth_change_s);
    return l;
}

// Keeps the limits for the next sub-step and counts a sub-step held at the floor.
void keep_sub_step_limits(const sub_step_limits& l, const step_choice& choice, explicit_overland_memory& m) {
    if (!choice.bounded) return;
    const double stable = l.stable_raw_s;
    if (stable > 0.0 && stable < choice.floor_s) {
        ++m.steps_held_at_floor;
        if (m.smallest_stable_step_s == 0.0 || stable < m.smallest_stable_step_s) m.smallest_stable_step_s = stable;
        m.floor_step_s = choice.floor_s;
    }
    m.stable_step_s = l.stable_s;
    m.depth_change_step_s = l.depth_change_s;
}

double allowed_sub_step(float fastest, double largest_change, const step_choice& choice,
                        explicit_overland_memory& m) {
    const sub_step_limits limits = plan_sub_step(fastest, largest_change, choice);
    keep_sub_step_limits(limits, choice, m);
    return limits.step;
}

// The linear response rate of cell k to the faces of the directions in use,
// 1/s: what its own face charges to it, then what the face its upstream
// neighbour owns charges to it, x before y (see `rates_of`). The sum bounds
// the sub-step: sub-step x rate <= the stability margin.
[[gnu::always_inline]] inline float cell_response(const direction_arrays& x, const direction_arrays& y, int k,
                                                  bool use_x, bool use_y) {
    float rate = 0.0f;
    if (use_x) {
        rate += x.owner_rate[k];
        if (const int u = x.upstream[k]; u != 0) rate += x.neighbour_rate[u];
    }
    if (use_y) {
        rate += y.owner_rate[k];
        if (const int u = y.upstream[k]; u != 0) rate += y.neighbour_rate[u];
    }
    return rate;
}

// The share of its planned giving that each channel lake gives over a
// sub-step `scale` times the planned one, into `share` (lakes 1..k): all of
// it, or what the lake holds at the start of the sub-step. A lake's level
// stays as it was through the call (the lake steps turn its volume into a
// level), so its edge faces would spill at that level however little water
// is left; what the lake gains in the sub-step is not counted, as a cell's
// inflow is not. A lake gives where the cell beside it gains and the lake's
// own side keeps no change: a lake-to-cell face that flows out of the lake,
// a cell-to-lake face that flows back out of it.
void share_lake_giving(const explicit_overland_cells& c, const direction_arrays& x, const direction_arrays& y,
                       bool use_x, bool use_y, double scale, std::vector<double>& share) {
    const double area = c.gridsize * c.gridsize;
    std::fill(share.begin(), share.end(), 0.0);  // first the planned giving, m
    for (int i = 1; i <= c.num_cells; ++i) {
        for (const direction_arrays* a : {use_x ? &x : nullptr, use_y ? &y : nullptr}) {
            if (a == nullptr) continue;
            const int j = a->neighbour[i];
            if (j == 0) continue;
            const int lake_i = c.lake_mask[i], lake_j = c.lake_mask[j];
            if (lake_j > 0 && lake_i == 0 && a->owner_change[i] > 0.0) share[lake_j] += a->owner_change[i];
            if (lake_i > 0 && lake_j == 0 && a->neighbour_change[i] > 0.0) share[lake_i] += a->neighbour_change[i];
        }
    }
    for (int k = 1; k <= c.num_lakes; ++k) {
        const double giving = share[k] * scale * area;  // m3
        share[k] = giving > c.lake_volume[k] ? std::max(c.lake_volume[k], 0.0) / giving : 1.0;
    }
}

// Applies the planned face changes of the directions in use over the sub-step
// that `choice` allows and returns it, s. The transfers were computed for the
// planned sub-step; a shorter one scales them down in proportion (the face
// flows do not depend on the sub-step). Each cell that would give more than
// it holds gives its depth, shared out over its outflow faces in proportion;
// the fluxes are scaled to what moved; the lake edges are booked; the changes
// are gathered per cell and added to the depths of the cells outside the
// lakes. Head-boundary cells keep their depth, and what they received or gave
// is added to `head_volumes` in cell order, whatever the threads.
double apply_face_changes(face_pass_form form, const explicit_overland_cells& c, explicit_overland_memory& m,
                          bool use_x, bool use_y, const step_choice& choice, head_boundary_volumes& head_volumes) {
    const int n = c.num_cells;
    const direction_arrays x = arrays_of(face_direction::x, c, m);
    const direction_arrays y = arrays_of(face_direction::y, c, m);
    double* h = c.overland_depth;
    double* outflow = m.planned_outflow.data();  // m, then each cell's share

    // What each cell would give over the planned sub-step, m, the fastest
    // response of any cell whose depth the routing changes, 1/s, and the
    // largest depth a face moves, m (a face a lake cell owns moves none: its
    // owner's change is 0).
    float fastest = 0.0f;
    double largest_change = 0.0;
#pragma omp parallel for schedule(static) reduction(max : fastest, largest_change) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        double loss = 0.0;
        for (const direction_arrays* a : {use_x ? &x : nullptr, use_y ? &y : nullptr}) {
            if (a == nullptr) continue;
            loss -= std::min(a->owner_change[k], 0.0);
            largest_change = std::max(largest_change, std::fabs(a->owner_change[k]));
            if (const int u = a->upstream[k]; u != 0) loss -= std::min(neighbour_change_of(*a, u), 0.0);
        }
        const bool fixed = keeps_its_depth(form, c, k);
        outflow[k] = fixed ? 0.0 : loss;
        if (!fixed) fastest = std::max(fastest, cell_response(x, y, k, use_x, use_y));
    }

    const double step = allowed_sub_step(fastest, largest_change, choice, m);
    const double scale = step / choice.planned_s;

    // The share of its planned outflow that cell k gives: all of it, or what
    // it holds. Taken for every cell before any depth changes.
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        const double loss = outflow[k] * scale;
        outflow[k] = loss > h[k] ? std::max(h[k], 0.0) / loss : 1.0;
    }
    auto share = [outflow](int k) { return outflow[k]; };
    // A channel lake gives no more than it holds either.
    const bool channel_lakes = form == face_pass_form::channel_lakes;
    if (channel_lakes) share_lake_giving(c, x, y, use_x, use_y, scale, m.lake_share);
    auto giver_share = [&](int owner, int neighbour, double owner_change, double neighbour_change) {
        if (owner_change < 0.0) return share(owner);
        if (neighbour_change < 0.0) return share(neighbour);
        if (channel_lakes) {  // the lake's side of an edge face keeps no change
            if (owner_change > 0.0 && c.lake_mask[neighbour] > 0) return m.lake_share[c.lake_mask[neighbour]];
            if (neighbour_change > 0.0 && c.lake_mask[owner] > 0) return m.lake_share[c.lake_mask[owner]];
        }
        return 1.0;
    };

    // The depth change of cell k over the sub-step taken, m: what its faces
    // bring in the planned sub-step, scaled.
    auto depth_change = [&](int k) {
        double change = 0.0;
        if (use_x) {
            change += x.owner_change[k] * giver_share(k, x.neighbour[k], x.owner_change[k], neighbour_change_of(x, k));
            const int u = x.upstream[k];
            if (u != 0) {
                const double given = neighbour_change_of(x, u);
                change += given * giver_share(u, k, x.owner_change[u], given);
            }
        }
        if (use_y) {
            change += y.owner_change[k] * giver_share(k, y.neighbour[k], y.owner_change[k], neighbour_change_of(y, k));
            const int u = y.upstream[k];
            if (u != 0) {
                const double given = neighbour_change_of(y, u);
                change += given * giver_share(u, k, y.owner_change[u], given);
            }
        }
        return 0.0 + change * scale;
    };
    // The update reads the shares and the face changes only, so each cell's
    // depth changes in place.
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        if (use_x) x.flux[k] *= giver_share(k, x.neighbour[k], x.owner_change[k], neighbour_change_of(x, k));
        if (use_y) y.flux[k] *= giver_share(k, y.neighbour[k], y.owner_change[k], neighbour_change_of(y, k));
        if (keeps_its_depth(form, c, k)) continue;
        // A cell that gave all its water may end a rounding error below zero.
        h[k] = std::max(h[k] + depth_change(k), 0.0);
    }

    if (form != face_pass_form::plain) {
        if (use_x) book_lake_faces(form, c, x, step);
        if (use_y) book_lake_faces(form, c, y, step);
    }

    double into_head = 0.0, out_of_head = 0.0;  // m3
    for (const int k : m.head_cells) {
        if (in_lake(form, c, k)) continue;
        book_head_change(depth_change(k), c.gridsize * c.gridsize, into_head, out_of_head);
    }
    head_volumes.into_head_cells += into_head;
    head_volumes.out_of_head_cells += out_of_head;
    return step;
}

// One face of the plain form, as the pass computes it: stores its flux and
// rates and tells whether it fails a check of the step control. It prints
// nothing: a failing sub-step is taken again by the passes, which report it.
[[gnu::always_inline]] inline bool plain_face(const explicit_overland_cells& c, const direction_arrays& a, int i,
                                              face_sweep sweep) {
    const double dx = c.gridsize;
    face_flow flow = face_law(face_pass_form::plain, c, a, i);
    level_face(c, flow, i, a.neighbour[i], sweep.level_flux);
    a.flux[i] = flow.q;
    const face_rates rates = rates_of(flow, dx, sweep.flat_slope);
    a.owner_rate[i] = rates.owner;
    a.neighbour_rate[i] = rates.neighbour;
    a.owner_change[i] = 0.0;
    if (flow.kind == face_kind::closed || flow.kind == face_kind::retained) return false;
    const double delta = flow.q * sweep.transfer_s / dx;  // m, positive from i to its neighbour
    a.owner_change[i] = -delta;
    double left_with = c.overland_depth[i] + -delta;
    if (delta < 0.0) left_with = c.overland_depth[a.neighbour[i]] + delta;
    return std::fabs(delta) >= celerity_limit_m || left_with < -depth_check_tolerance_m;
}

// Both faces a cell owns, x in lane 0 and y in lane 1, computed together:
// the same operations as `plain_face` on each lane, in the same order, so the
// results are the same to the bit while the divisions, square roots and cube
// roots of the two faces share one instruction each. For a cell that is no
// wetland, has no wetland neighbour across its faces and no dike on either face (the caller sends the others to
// `plain_face`). Lanes that do not flow run the arithmetic on harmless
// stand-in values and take their results from the closed face.
using double_pair = double __attribute__((vector_size(16)));
using mask_pair = long long __attribute__((vector_size(16)));

inline double_pair pick(mask_pair m, double_pair a, double_pair b) { return m ? a : b; }

inline double_pair sqrt_pair(double_pair v) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(v);
#else
    return double_pair{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

inline double_pair abs_pair(double_pair v) {
    return std::bit_cast<double_pair>(std::bit_cast<mask_pair>(v) & ~std::bit_cast<mask_pair>(double_pair{-0.0, -0.0}));
}

// `cube_root` on each lane of two pairs. The Halley steps are a chain of
// dependent divisions; running two chains side by side lets one wait while
// the other computes.
inline void cube_root_pairs(double_pair& a, double_pair& b) {
    double_pair x[2] = {a, b}, y[2], scale[2];
    mask_pair positive[2];
    for (int p = 0; p < 2; ++p) {
        positive[p] = x[p] > 0.0;
        x[p] = pick(positive[p], x[p], double_pair{1.0, 1.0});
        const mask_pair tiny = x[p] < 0x1p-900;
        x[p] = pick(tiny, x[p] * 0x1p300, x[p]);
        scale[p] = pick(tiny, double_pair{0x1p-100, 0x1p-100}, double_pair{1.0, 1.0});
        using bits_pair = unsigned long long __attribute__((vector_size(16)));
        const bits_pair bits = std::bit_cast<bits_pair>(x[p]);
        y[p] = std::bit_cast<double_pair>(bits_pair{bits[0] / 3, bits[1] / 3} + 0x2a9f7893782da1ceULL);
    }
    for (int k = 0; k < 3; ++k) {
        const double_pair y3a = y[0] * y[0] * y[0];
        const double_pair y3b = y[1] * y[1] * y[1];
        y[0] *= (y3a + 2.0 * x[0]) / (2.0 * y3a + x[0]);
        y[1] *= (y3b + 2.0 * x[1]) / (2.0 * y3b + x[1]);
    }
    a = pick(positive[0], y[0] * scale[0], double_pair{0.0, 0.0});
    b = pick(positive[1], y[1] * scale[1], double_pair{0.0, 0.0});
}

// True when both faces of cell i take the common Manning law of
// `face_pair_finish`, each levelled as between two cells that move: no dike
// on them, no wetland and no head-boundary cell among the three. Asked once
// per sweep first: a grid without any of them asks no cell.
inline bool paired_faces(const explicit_overland_cells& c, int i, const face_sweep& sweep) {
    if (sweep.all_common) return true;
    if (c.dike_mask != nullptr && (c.dike_mask[i] & (2 | 4)) != 0) return false;
    if (sweep.head_cells) {
        auto head = [&](int k) { return k != 0 && is_head_cell(c, k); };
        if (head(i) || head(c.rightcon[i]) || head(c.belowcon[i])) return false;
    }
    if (c.wetland_mask == nullptr) return true;
    auto wet = [&](int k) { return k != 0 && is_wetland(c, k); };
    return !wet(i) && !wet(c.rightcon[i]) && !wet(c.belowcon[i]);
}

// The state of both faces of cell i before Manning's depth power.
struct face_pair_state {
    double_pair h_i, h_j, s, d;
    mask_pair flowing, live, backward;
};

[[gnu::always_inline]] inline face_pair_state face_pair_setup(const explicit_overland_cells& c,
                                                              const direction_arrays& x, const direction_arrays& y,
                                                              int i) {
    const double* h = c.overland_depth;
    const double dx = c.gridsize;
    const int jx = x.neighbour[i], jy = y.neighbour[i];
    const mask_pair open = mask_pair{jx, jy} != 0;
    const double hi = h[i], ri = c.retent_dep[i];
    face_pair_state f;
    f.h_i = double_pair{hi, hi};
    f.h_j = double_pair{h[jx != 0 ? jx : i], h[jy != 0 ? jy : i]};

    // overland_face, plain form
    f.s = double_pair{x.slope[i], y.slope[i]} - (f.h_j - f.h_i) / dx + 1e-30;
    f.s = pick(abs_pair(f.s) < smallest_slope, double_pair{smallest_slope, smallest_slope}, f.s);
    f.flowing = open & (ri > hi ? mask_pair{0, 0} : mask_pair{-1, -1});
    f.backward = f.s < 0.0;
    f.d = pick(f.backward, f.h_j - ri, f.h_i - ri);
    f.live = f.flowing & ~(f.d <= 0.0);
    return f;
}

// Stores both faces of cell i from their state and the cube root of their
// driving depths; returns how many fail a check of the step control.
[[gnu::always_inline]] inline int face_pair_finish(const face_pair_state& f, double_pair root,
                                                   const explicit_overland_cells& c, const direction_arrays& x,
                                                   const direction_arrays& y, int i, face_sweep sweep) {
    const double dx = c.gridsize;
    const double flat_slope = sweep.flat_slope;
    const double_pair s = f.s, d = f.d, h_i = f.h_i, h_j = f.h_j;
    const mask_pair flowing = f.flowing, live = f.live, backward = f.backward;
    const double_pair sign = pick(backward, double_pair{-1.0, -1.0}, double_pair{1.0, 1.0});
    // Manning's law on its magnitude, held to the levelling limit
    // (`limit_to_level`), then signed: a product with -1 or 1 is exact, so
    // this is `plain_face`'s q, and the rates need not wait for the sign.
    const double_pair slope_abs = abs_pair(s);
    const double_pair law = sqrt_pair(slope_abs) / c.dist_rough[i] * (d * root * root);
    const double_pair cap = sweep.level_flux * slope_abs;
    const double_pair magnitude = pick(live, pick(cap < law, cap, law), double_pair{0.0, 0.0});  // |q|
    const double_pair q = sign * magnitude;

    // rates_of
    const mask_pair rated = live & (magnitude != 0.0) & (d > 0.0);
    const double_pair depth = pick(rated, d, double_pair{1.0, 1.0});
    const double_pair slope = pick(slope_abs < flat_slope, double_pair{flat_slope, flat_slope}, slope_abs);
    const double_pair shared = magnitude / (slope * depth * dx * dx);
    const double_pair diffusive = 0.5 * depth * shared;
    const double_pair kinematic = five_thirds * slope * dx * shared;

    const double_pair delta = q * sweep.transfer_s / dx;  // m, positive from i to its neighbour
    const double_pair owner_change = pick(flowing, -delta, double_pair{0.0, 0.0});
    const double_pair left_with = pick(delta < 0.0, h_j + delta, h_i + -delta);
    const mask_pair failed =
        flowing & ((abs_pair(delta) >= celerity_limit_m) | (left_with < -depth_check_tolerance_m));

    int failures = 0;
    for (int lane = 0; lane < 2; ++lane) {
        const direction_arrays& a = lane == 0 ? x : y;
        a.flux[i] = q[lane];
        face_rates rates;
        if (rated[lane]) {
            rates.owner = rates.neighbour = static_cast<float>(diffusive[lane]);
            if (q[lane] > 0.0) rates.owner += static_cast<float>(kinematic[lane]);
            else rates.neighbour += static_cast<float>(kinematic[lane]);
        }
        a.owner_rate[i] = rates.owner;
        a.neighbour_rate[i] = rates.neighbour;
        a.owner_change[i] = owner_change[lane];
        failures += failed[lane] != 0 ? 1 : 0;
    }
    return failures;
}

// What a sub-step's sweep needs to gather each cell's outflow.
struct outflow_gather {
    const explicit_overland_cells& c;
    const direction_arrays& x;
    const direction_arrays& y;
    double* outflow;  // m, per cell
};

// What cell k would give over the planned sub-step (its outflow, m), the
// fastest response of the cells whose depth the routing changes, 1/s, and
// the largest depth one of k's own faces moves, m; it needs the faces of k
// and of its upstream neighbours.
[[gnu::always_inline]] inline void gather_cell_outflow(const outflow_gather& g, int k, float& fastest_here,
                                                       double& largest_change_here, int& over_drawn_here) {
    const direction_arrays& x = g.x;
    const direction_arrays& y = g.y;
    double loss = 0.0;
    loss -= std::min(x.owner_change[k], 0.0);
    if (const int u = x.upstream[k]; u != 0) loss -= std::min(-x.owner_change[u], 0.0);
    loss -= std::min(y.owner_change[k], 0.0);
    if (const int u = y.upstream[k]; u != 0) loss -= std::min(-y.owner_change[u], 0.0);
    largest_change_here = std::max({largest_change_here, std::fabs(x.owner_change[k]), std::fabs(y.owner_change[k])});
    const bool fixed = keeps_its_depth(face_pass_form::plain, g.c, k);
    g.outflow[k] = fixed ? 0.0 : loss;
    if (!fixed) fastest_here = std::max(fastest_here, cell_response(x, y, k, true, true));
    if (g.outflow[k] > g.c.overland_depth[k]) over_drawn_here = 1;
}

// Sets `pending` where a face of a cell's upstream neighbours `ux`, `uy` (0:
// none) is not yet computed by the thread that reaches the cell, whose own
// block of cells starts at `first`: the neighbour lies before the block or
// after the cell. Takes one cell, or vectors of cells and gives a mask lane
// per cell (through references, as `mark_head_boundary`).
template <class Cell, class Mask>
[[gnu::always_inline]] inline void mark_upstream_pending(const Cell& ux, const Cell& uy, int first, const Cell& cell,
                                                         Mask& pending) {
    pending = ((ux != 0) & ((ux < first) | (ux > cell))) | ((uy != 0) & ((uy < first) | (uy > cell)));
}

// True when a face of k's upstream neighbours is not yet computed by the
// thread that reaches k, whose own block of cells starts at `first`.
[[gnu::always_inline]] inline bool upstream_face_pending(const direction_arrays& x, const direction_arrays& y, int k,
                                                         int first) {
    bool pending;
    mark_upstream_pending(x.upstream[k], y.upstream[k], first, k, pending);
    return pending;
}

// Adds to `change` the depth change a cell's x or y faces bring it over the
// planned sub-step, m: its own face, then the face its upstream neighbour
// owns, each scaled by the share of the cell that gives (`share` null: every
// cell gives all). The owner's change of a face is what its neighbour gives,
// negated. The order of the additions is that of `apply_face_changes`.
[[gnu::always_inline]] inline void add_plain_face_changes(double& change, const direction_arrays& a, int k, const double* share) {
    auto giver = [&](int owner, double owner_change) {
        if (share == nullptr) return 1.0;
        if (owner_change < 0.0) return share[owner];
        if (owner_change > 0.0) return share[a.neighbour[owner]];
        return 1.0;
    };
    change += a.owner_change[k] * giver(k, a.owner_change[k]);
    if (const int u = a.upstream[k]; u != 0) change += -a.owner_change[u] * giver(u, a.owner_change[u]);
}

// The depth change of cell k over the sub-step taken, m, from the changes
// its faces bring over the planned one (`share` as in `add_plain_face_changes`).
[[gnu::always_inline]] inline double plain_depth_change(const direction_arrays& x, const direction_arrays& y, int k,
                                                        const double* share, double scale) {
    double change = 0.0;
    add_plain_face_changes(change, x, k, share);
    add_plain_face_changes(change, y, k, share);
    return 0.0 + change * scale;
}

// The new depth of cell k (`share` as in `add_plain_face_changes`). A
// head-boundary cell keeps its depth: its exchange is booked after the update.
[[gnu::always_inline]] inline void update_cell_depth(const explicit_overland_cells& c, const direction_arrays& x,
                                                     const direction_arrays& y, int k, const double* share,
                                                     double scale) {
    if (is_head_cell(c, k)) return;
    // A cell that gave all its water may end a rounding error below zero.
    double* h = c.overland_depth;
    h[k] = std::max(h[k] + plain_depth_change(x, y, k, share, scale), 0.0);
}

// ---- four and eight cells at a time ----------------------------------------
// The x faces of four (eight) consecutive cells in one vector and their y
// faces in another, their outflows and their new depths, as
// overland_explicit_lanes.inc computes them: the results are those of the
// scalar code to the bit. The four-lane form is compiled for AVX2 and the
// eight-lane form for the 512-bit vectors, each taken only where the
// processor has it; the pairs above stay the path of every other processor.

// Cells one step of the vector sweep takes: eight quads (four eights), whose
// cube-root chains run side by side.
constexpr int cells_per_group = 32;

#if defined(__x86_64__) && defined(__GNUC__)
#define ZAVRO_FOUR_LANES 1
#pragma GCC push_options
#pragma GCC target("avx2")

// Four cells at a time.
namespace four_lanes {
constexpr int lanes = 4;
#include "overland/overland_explicit_lanes.inc"
inline double_lanes sqrt_lanes(double_lanes v) { return double_lanes(_mm256_sqrt_pd(v)); }
inline bits_lanes third_of(bits_lanes b) { return bits_lanes{b[0] / 3, b[1] / 3, b[2] / 3, b[3] / 3}; }
inline bool all_set(int_lanes m) { return _mm_movemask_ps(__m128(__m128i(m))) == 0xf; }
inline bool any_set(int_lanes m) { return _mm_movemask_ps(__m128(__m128i(m))) != 0; }
}  // namespace four_lanes
#pragma GCC pop_options
#endif

// Eight cells at a time, on processors with the 512-bit vectors (whose
// divisions there run at the rate of the 256-bit ones: twice the faces per
// division).
#if defined(ZAVRO_FOUR_LANES)
#define ZAVRO_EIGHT_LANES 1
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512dq,avx512vl")
namespace eight_lanes {
constexpr int lanes = 8;
#include "overland/overland_explicit_lanes.inc"
inline double_lanes sqrt_lanes(double_lanes v) { return double_lanes(_mm512_maskz_sqrt_pd(0xff, v)); }
// x / 3 for x < 2^63 from the 64-bit lane products these processors have,
// in place of a scalar division per lane. With x = a 2^32 + b and
// m = (2^33 + 1) / 3, y m / 2^33 exceeds y / 3 by less than 1/6 for any
// y < 2^32 + 3, so (y m) >> 33 = y / 3 (the products stay below 2^64):
// a = 3 qa + ra, and as 2^32 = 3 x 1431655765 + 1, x / 3 = qa 2^32 +
// ra x 1431655765 + (ra + b) / 3.
inline bits_lanes third_of(bits_lanes x) {
    constexpr unsigned long long m = 0xaaaaaaabULL;
    const bits_lanes a = x >> 32, b = x & 0xffffffffULL;
    const bits_lanes qa = (a * m) >> 33;
    const bits_lanes ra = a - 3 * qa;
    return (qa << 32) + ra * 1431655765ULL + (((ra + b) * m) >> 33);
}
inline bool all_set(int_lanes m) { return _mm256_movemask_ps(__m256(__m256i(m))) == 0xff; }
inline bool any_set(int_lanes m) { return _mm256_movemask_ps(__m256(__m256i(m))) != 0; }
}  // namespace eight_lanes
#pragma GCC pop_options
#endif

// One sub-step of the routing without lakes in a single parallel region:
// both face directions in one sweep over the cells (they read only the
// depths at the start of the sub-step), the stability limit, the shares of
// the cells that would give more than they hold, and the depth update. The
// result is the same to the bit as the passes one direction at a time
// followed by `apply_face_changes`. Returns 0 with the depths untouched when
// a face fails a check; the caller then takes the sub-step by the passes.
// The calling sweep's own work around the sub-step: saving the depths at the
// start of the call (its first sub-step) and, in the sub-step that ends the
// call, turning the face fluxes into m3/s.
struct sub_step_call {
    bool save_depths = false;  // keep the depths in `saved_depth` first
    double elapsed_s = 0;      // time the call has routed before this sub-step, s
    double dt_s = 0;           // the call's step, s
    bool fluxes_in_m3 = false; // set when this sub-step ended the call and scaled the fluxes
};

// Cells [first, end) of one thread's block of the face sweep.
struct cell_block {
    int first = 1;
    int end = 1;
};

// True when the kept division has a block for each of `team` threads, in
// order, each starting on a group of `group` cells, the last ending at n.
// Every thread of the team finds the same answer: no block overlaps another.
bool division_fits(const std::vector<int>& start, int n, int group, int team) {
    if (static_cast<int>(start.size()) != team + 1 || start.front() != 1 || start.back() != n + 1) return false;
    for (int t = 1; t < team; ++t) {
        const int s = start[static_cast<std::size_t>(t)];
        if (s < start[static_cast<std::size_t>(t) - 1] || s > n + 1 || (s <= n && (s - 1) % group != 0)) return false;
    }
    return true;
}

// Thread t's block of the sweep over n cells in groups of `group` cells, for
// a team of `team` threads: the kept division where it fits, else equal
// numbers of whole groups.
cell_block face_block(const explicit_overland_memory& m, int n, int group, int team, int t) {
    const std::vector<int>& start = m.face_block_start;
    if (division_fits(start, n, group, team)) return {start[t], start[t + 1]};
    const long long groups = (n + group - 1) / group;
    const int g0 = static_cast<int>(groups * t / team), g1 = static_cast<int>(groups * (t + 1) / team);
    return {1 + g0 * group, std::min(1 + g1 * group, n + 1)};
}

// Divides the cells anew from the time each thread took over its block:
// each block's time spread evenly over its cells, the next division gives
// every thread an equal share of the whole, and each boundary moves half way
// there (a single slow sub-step moves it little). Every thread keeps at least
// one group while there are enough.
void divide_face_blocks(explicit_overland_memory& m, int n, int group, int team) {
    std::vector<int>& start = m.face_block_start;
    if (team < 2) return;
    const auto at = [](auto& v, int i) -> auto& { return v[static_cast<std::size_t>(i)]; };
    if (!division_fits(start, n, group, team)) {
        m.face_block_next.resize(static_cast<std::size_t>(team) + 1);
        for (int t = 0; t < team; ++t) at(m.face_block_next, t) = face_block(m, n, group, team, t).first;
        at(m.face_block_next, team) = n + 1;
        std::swap(start, m.face_block_next);
        return;
    }
    double total = 0.0;
    for (int t = 0; t < team; ++t) total += at(m.face_block_seconds, t);
    if (!(total > 0.0)) return;
    std::vector<int>& next = m.face_block_next;
    next.resize(start.size());  // allocates at the first division only
    const int groups = (n + group - 1) / group;
    int t = 0;
    double before = 0.0;  // time of the blocks ahead of block t, s
    int previous = 0;     // groups ahead of the boundary set last
    next[0] = 1;
    for (int j = 1; j < team; ++j) {
        const double share = total * j / team;
        while (t < team - 1 && before + at(m.face_block_seconds, t) < share) before += at(m.face_block_seconds, t++);
        const int first = at(start, t), end = at(start, t + 1);
        const double seconds = at(m.face_block_seconds, t);
        const double cell = seconds > 0.0 ? first + (share - before) / seconds * (end - first) : first;
        const double old_groups = (at(start, j) - 1) / static_cast<double>(group);
        const double new_groups = old_groups + 0.5 * ((cell - 1.0) / group - old_groups);
        // At least one group per block while there are enough groups.
        const int lowest = groups >= team ? previous + 1 : previous;
        const int highest = std::max(lowest, groups >= team ? groups - (team - j) : groups);
        const int g = std::clamp(static_cast<int>(std::lround(new_groups)), lowest, highest);
        at(next, j) = std::min(1 + g * group, n + 1);
        previous = g;
    }
    at(next, team) = n + 1;
    std::swap(start, next);
}

double plain_sub_step(const step_choice& choice, const explicit_overland_cells& c, explicit_overland_memory& m,
                      head_boundary_volumes& head_volumes, sub_step_call& call) {
    const int n = c.num_cells;
    const double dx = c.gridsize;
    const double area = dx * dx;
    const double planned = choice.planned_s;
    const face_sweep sweep = sweep_of(planned, c);
    const direction_arrays x = arrays_of(face_direction::x, c, m);
    const direction_arrays y = arrays_of(face_direction::y, c, m);
    double* h = c.overland_depth;
    double* outflow = m.planned_outflow.data();  // m, then each cell's share
    double* saved = m.saved_depth.data();
    // Cells whose faces one step of the sweep computes together.
    const int cells_at_once = m.face_lanes >= 4 ? cells_per_group : 2;
    [[maybe_unused]] const bool eight = m.face_lanes == 8;

    int failures = 0;
    float fastest = 0.0f;
    double largest_change = 0.0;  // m
    int over_drawn = 0;           // some cell would give more than it holds
    double step = planned, scale = 1.0;
    double into_head = 0.0, out_of_head = 0.0;
    const outflow_gather gather{c, x, y, outflow};
    auto gather_outflow = [&](int k, float& fastest_here, double& largest_change_here, int& over_drawn_here) {
        gather_cell_outflow(gather, k, fastest_here, largest_change_here, over_drawn_here);
    };
    auto upstream_pending = [&](int k, int first) { return upstream_face_pending(x, y, k, first); };
    int team_used = 1;
    if (m.face_block_seconds.size() < static_cast<std::size_t>(omp_get_max_threads()))
        m.face_block_seconds.resize(static_cast<std::size_t>(omp_get_max_threads()));
#pragma omp parallel if (n >= min_parallel_cells)
    {
        // Each thread sweeps one block of cells in increasing order. A
        // cell's outflow is gathered right after its faces when its upstream
        // neighbours lie earlier in the same block (the row above mostly
        // does); the others wait for the barrier.
        const int team = omp_get_num_threads(), thread = omp_get_thread_num();
        if (thread == 0) team_used = team;
        const cell_block block = face_block(m, n, cells_at_once, team, thread);
        const double started = omp_get_wtime();
        int first = 0, last_waiting = 0;
        int failures_block = 0, over_drawn_block = 0;
        float fastest_block = 0.0f;
        double largest_block = 0.0;
        for (int i = block.first; i < block.end; i += cells_at_once) {
            if (first == 0) first = i;
            const int last = std::min(i + cells_at_once - 1, n);
            if (call.save_depths) std::copy(h + i, h + last + 1, saved + i);
#if defined(ZAVRO_FOUR_LANES)
            if (cells_at_once != 2) {
                int waiting = 0;
                if (eight) {
                    failures_block += eight_lanes::group_faces(c, x, y, i, last, sweep);
                    waiting = eight_lanes::gather_outflows(gather, i, last, first, fastest_block, largest_block,
                                                          over_drawn_block);
                } else {
                    failures_block += four_lanes::group_faces(c, x, y, i, last, sweep);
                    waiting = four_lanes::gather_outflows(gather, i, last, first, fastest_block, largest_block,
                                                          over_drawn_block);
                }
                if (waiting > 0) last_waiting = waiting;
                continue;
            }
#endif
            // Two cells at a time where both take the common law, so that
            // their cube roots run side by side.
            const int i2 = last > i ? last : 0;
            if (i2 != 0 && paired_faces(c, i, sweep) && paired_faces(c, i2, sweep)) {
                const face_pair_state f1 = face_pair_setup(c, x, y, i), f2 = face_pair_setup(c, x, y, i2);
                double_pair root1 = f1.d, root2 = f2.d;
                cube_root_pairs(root1, root2);
                failures_block += face_pair_finish(f1, root1, c, x, y, i, sweep);
                failures_block += face_pair_finish(f2, root2, c, x, y, i2, sweep);
            } else {
                for (int k = i; k <= (i2 != 0 ? i2 : i); ++k) {
                    failures_block += plain_face(c, x, k, sweep) ? 1 : 0;
                    failures_block += plain_face(c, y, k, sweep) ? 1 : 0;
                }
            }
            for (int k = i; k <= (i2 != 0 ? i2 : i); ++k) {
                if (upstream_pending(k, first)) last_waiting = k;
                else gather_outflow(k, fastest_block, largest_block, over_drawn_block);
            }
        }
        if (static_cast<std::size_t>(thread) < m.face_block_seconds.size())
            m.face_block_seconds[static_cast<std::size_t>(thread)] = omp_get_wtime() - started;
#pragma omp critical(zavro_plain_sub_step_limit)
        {
            failures += failures_block;
            fastest = std::max(fastest, fastest_block);
            largest_change = std::max(largest_change, largest_block);
            over_drawn |= over_drawn_block;
        }
#pragma omp barrier
        // After the barrier every thread sees the same count, and every face is in place.
        if (failures == 0) {
            if (last_waiting > 0) {
                float fastest_here = 0.0f;
                double largest_change_here = 0.0;
                int over_drawn_here = 0;
                for (int k = first; k <= last_waiting; ++k)
                    if (upstream_pending(k, first))
                        gather_outflow(k, fastest_here, largest_change_here, over_drawn_here);
#pragma omp critical(zavro_plain_sub_step_limit)
                {
                    fastest = std::max(fastest, fastest_here);
                    largest_change = std::max(largest_change, largest_change_here);
                    over_drawn |= over_drawn_here;
                }
            }
#pragma omp barrier
            // Every thread takes the same sub-step from the same limits, so
            // none waits for another; one keeps the limits for the summary
            // and the next sub-step (read after the region).
            const sub_step_limits limits = plan_sub_step(fastest, largest_change, choice);
            // The call's end is found as the caller finds it.
            const bool ends_call = call.elapsed_s + limits.step >= call.dt_s - step_end_tolerance_s;
            if (omp_get_thread_num() == 0) {
                keep_sub_step_limits(limits, choice, m);
                step = limits.step;
                scale = step / planned;
                call.fluxes_in_m3 = ends_call;
            }
            const double scale_here = limits.step / planned;
            // Shares never exceed 1 and a shorter sub-step only lowers what
            // a cell gives: without an over-drawn cell every share is 1.
            if (over_drawn) {
#pragma omp for schedule(static)
                for (int k = 1; k <= n; ++k) {
                    const double loss = outflow[k] * scale_here;
                    outflow[k] = loss > h[k] ? std::max(h[k], 0.0) / loss : 1.0;
                }
            }
            const double* share = over_drawn ? outflow : nullptr;
            // The depth update reads the shares and the face changes, which
            // nothing writes any more in this sub-step: no thread waits at its end.
            bool lanes = false;
#if defined(ZAVRO_FOUR_LANES)
            lanes = share == nullptr && cells_at_once != 2;
            if (lanes) {
                // Without an over-drawn cell nothing else changes the fluxes:
                // the pass that ends the call scales them to m3/s as it goes.
                const double flux_factor = ends_call ? dx : 0.0;
                // Over the thread's own block: the faces are in place, and the
                // processors that swept fewer cells are the slower ones.
                for (int i = block.first; i < block.end; i += cells_per_group) {
                    const int last = std::min(i + cells_per_group - 1, n);
                    if (eight) eight_lanes::update_depths(c, x, y, i, last, scale_here, flux_factor);
                    else four_lanes::update_depths(c, x, y, i, last, scale_here, flux_factor);
                }
            }
#endif
            if (!lanes) {
#pragma omp for schedule(static) nowait
                for (int k = 1; k <= n; ++k) update_cell_depth(c, x, y, k, share, scale_here);
            }
            // The fluxes of the faces whose giver held too little carry what moved.
            if (over_drawn) {
#pragma omp for schedule(static)
                for (int k = 1; k <= n; ++k) {
                    for (const direction_arrays* a : {&x, &y}) {
                        if (a->owner_change[k] < 0.0) a->flux[k] *= share[k];
                        else if (a->owner_change[k] > 0.0) a->flux[k] *= share[a->neighbour[k]];
                    }
                }
            }
            // The call ends with this sub-step: its fluxes leave in m3/s.
            if (ends_call && !lanes) {
#pragma omp for schedule(static) nowait
                for (int k = 1; k <= n; ++k) {
                    x.flux[k] *= dx;
                    y.flux[k] *= dx;
                }
            }
        }
    }
    if (team_used > 1) divide_face_blocks(m, n, cells_at_once, team_used);
    if (failures > 0) return 0.0;
    // The head-boundary cells kept their depth; what their faces brought or
    // took is booked here, in cell order, whatever the threads.
    const double* share = over_drawn ? outflow : nullptr;
    for (const int k : m.head_cells)
        book_head_change(plain_depth_change(x, y, k, share, scale), area, into_head, out_of_head);
    head_volumes.into_head_cells += into_head;
    head_volumes.out_of_head_cells += out_of_head;
    return step;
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
    const double* saved = m.saved_depth.data();
    const bool lakes = form == face_pass_form::channel_lakes;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        h[k] = saved[k];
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

// The shortest sub-step the stability limit may ask for in a call of dt
// seconds: not below what the passes give up at, nor below what the five
// cuts of one call reach (dt / 3^5).
double shortest_allowed_sub_step(double dt) {
    static_assert(max_cuts_per_call == 5, "dt / 243 is dt / 3^max_cuts_per_call");
    return std::max(smallest_sub_step_s, dt / 243.0);
}

// Counts a sub-step for the run summary. The last sub-step of a call, cut
// to the time left, is counted but not taken as the shortest: its length
// says nothing of what the grid asks for.
void count_sub_step(explicit_overland_memory& m, double step, bool remainder) {
    ++m.sub_steps;
    if (!remainder && (m.smallest_sub_step_s == 0.0 || step < m.smallest_sub_step_s)) m.smallest_sub_step_s = step;
}

// True when the call keeps the water its faces move.
bool keeps_face_volumes(const explicit_overland_cells& c, const explicit_overland_memory& m) {
    return c.face_volume_x != nullptr && c.face_volume_y != nullptr && !m.call_volume_x.empty();
}

// Adds what each face moved in a sub-step of `step_s` seconds to the call's
// volumes: the fluxes hold what moved (scaled by the shares of the cells that
// gave all they held), in m2/s, or in m3/s once the sub-step that ends the
// call has turned them so.
void keep_sub_step_volumes(const explicit_overland_cells& c, explicit_overland_memory& m, double step_s,
                           bool fluxes_in_m3) {
    const int n = c.num_cells;
    const double factor = fluxes_in_m3 ? step_s : step_s * c.gridsize;  // m3 per unit of flux
    const double* fx = c.overland_flux_x;
    const double* fy = c.overland_flux_y;
    double* vx = m.call_volume_x.data();
    double* vy = m.call_volume_y.data();
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        vx[k] += fx[k] * factor;
        vy[k] += fy[k] * factor;
    }
}

// Forgets the volumes of a call that starts again from its saved depths.
void clear_call_volumes(explicit_overland_memory& m) {
    std::fill(m.call_volume_x.begin(), m.call_volume_x.end(), 0.0);
    std::fill(m.call_volume_y.begin(), m.call_volume_y.end(), 0.0);
}

// Hands the volumes of a call that stands to the caller's running volumes.
void hand_on_call_volumes(const explicit_overland_cells& c, const explicit_overland_memory& m) {
    const int n = c.num_cells;
    const double* vx = m.call_volume_x.data();
    const double* vy = m.call_volume_y.data();
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        c.face_volume_x[k] += vx[k];
        c.face_volume_y[k] += vy[k];
    }
}

// The sub-stepped routing, without lakes or with channel-network lakes;
// returns the volume that left through the outlet, m3, which drains after
// the transfers of each sub-step. Each sub-step is planned no
// longer than the stability limit and the depth-change limit of the latest
// sub-step allow, so that a face rarely fails its checks; one that does
// costs a cut and a restart of the call.
double route_sub_steps(face_pass_form form, double dt, double sub_step, const explicit_overland_cells& c,
                       explicit_overland_memory& m, head_boundary_volumes& head_volumes, bool save_depths) {
    const bool lakes = form == face_pass_form::channel_lakes;
    if (lakes) {
        for (int k = 1; k <= c.num_lakes; ++k) {
            c.lake_in_dv[k] = 0.0;
            c.lake_out_dv[k] = 0.0;
            // A sequence lake holds its first listed points; a rating lake's
            // cells lie anywhere in its list and `lake_mask` already names them.
            if (c.lake_by_rating != nullptr && c.lake_by_rating[k] == 1) continue;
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

    const double floor_s = shortest_allowed_sub_step(dt);
    int cuts = 0;
    int give_up = 0;
    head_boundary_volumes call_volumes;  // the head-cell exchange of the sub-steps that stand
    // The call starts from the saved depths with no changes gathered: only a
    // restart without lakes has anything to restore.
    bool first_try = true;
    const bool volumes = keeps_face_volumes(c, m);
    for (;;) {  // restart point
        if (lakes || !first_try) restore_start_of_call(form, c, m);
        first_try = false;
        if (volumes) clear_call_volumes(m);
        call_volumes = head_boundary_volumes{};
        double outlet_volume = 0.0;
        double elapsed = 0.0;
        bool restart = false;
        while (!restart) {
            // The checks are made for no more than the latest limits allow,
            // so that a step they shorten anyway costs no cut.
            double current = sub_step;
            for (double limit : {m.stable_step_s, m.depth_change_step_s})
                if (limit > 0.0) current = std::min(current, limit);
            // Never past the end of the step: the last sub-step takes what is
            // left. (Sub-steps set by the limits are not evened out over the
            // call: their length then follows the depths smoothly.)
            const double step = std::min(current, dt - elapsed);
            const step_choice choice{step, floor_s, true};
            // Without lakes the sub-step is first tried in one parallel
            // region; the passes take it when a face fails a check.
            sub_step_call call{save_depths, elapsed, dt, false};
            double taken = lakes ? 0.0 : plain_sub_step(choice, c, m, call_volumes, call);
            save_depths = false;
            if (call.fluxes_in_m3) m.fluxes_in_m3 = true;
            for (int p = 0; p < 2 && taken == 0.0 && !restart; ++p) {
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
                    sub_step = current / 3.0;
                    print_cut(c, sub_step);
                    ++cuts;
                    ++m.cuts;
                    m.reduced_step_s = sub_step;
                    m.cut_countdown = reduced_step_calls;
                    restart = true;
                } else {
                    give_up = 1;
                    print_give_up(c);
                }
            }
            if (restart) break;
            const bool fluxes_in_m3 = taken != 0.0 && call.fluxes_in_m3;
            if (taken == 0.0) taken = apply_face_changes(form, c, m, true, true, choice, call_volumes);
            if (volumes) keep_sub_step_volumes(c, m, taken, fluxes_in_m3);
            count_sub_step(m, taken, step < current && taken == step);
            outlet_volume += drain_outlet(taken, c);
            elapsed += taken;
            if (elapsed >= dt - step_end_tolerance_s) {
                if (volumes) hand_on_call_volumes(c, m);
                head_volumes.into_head_cells += call_volumes.into_head_cells;
                head_volumes.out_of_head_cells += call_volumes.out_of_head_cells;
                if (give_up > 0) ++m.give_ups;
                return outlet_volume;
            }
        }
    }
}

// The fastest response to the faces of both directions, as the latest
// passes left their rates, of any cell whose depth the routing changes, 1/s.
float fastest_response(face_pass_form form, const explicit_overland_cells& c, explicit_overland_memory& m) {
    const int n = c.num_cells;
    const direction_arrays x = arrays_of(face_direction::x, c, m);
    const direction_arrays y = arrays_of(face_direction::y, c, m);
    float fastest = 0.0f;
#pragma omp parallel for schedule(static) reduction(max : fastest) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        if (!keeps_its_depth(form, c, k)) fastest = std::max(fastest, cell_response(x, y, k, true, true));
    }
    return fastest;
}

// The single pass with overland lakes: x over the step, applied, then y.
// Where the depths at the start of the step answer faster than the step
// allows (deep water on long steps), the step is split into equal parts
// within the stability limit, each an x pass and a y pass; one unchecked
// pass over the whole step would flood and empty neighbouring cells by
// turns and hold the water on the slope. The lakes keep their level
// through the step; their edge faces are booked in every part.
void route_single_pass(double dt, const explicit_overland_cells& c, explicit_overland_memory& m,
                       head_boundary_volumes& head_volumes) {
    constexpr face_pass_form form = face_pass_form::overland_lakes;
    restore_start_of_call(form, c, m);
    overland_face_pass(form, face_direction::x, dt, c, m);
    overland_face_pass(form, face_direction::y, dt, c, m);
    const double fastest = fastest_response(form, c, m);  // 1/s
    int parts = 1;
    if (fastest > 0.0) {
        const double most = std::ceil(dt / shortest_allowed_sub_step(dt));
        parts = static_cast<int>(std::clamp(std::ceil(dt * fastest / stability_margin), 1.0, most));
    }
    const double part = dt / parts;  // s
    const bool volumes = keeps_face_volumes(c, m);
    if (volumes) clear_call_volumes(m);
    for (int p = 1; p <= parts; ++p) {
        // Unsplit, the x faces just passed are those of the whole step.
        if (parts > 1) overland_face_pass(form, face_direction::x, part, c, m);
        apply_face_changes(form, c, m, true, false, {part, part, false}, head_volumes);
        overland_face_pass(form, face_direction::y, part, c, m);
        apply_face_changes(form, c, m, false, true, {part, part, false}, head_volumes);
        if (volumes) keep_sub_step_volumes(c, m, part, false);
        count_sub_step(m, part, false);
    }
    if (volumes) hand_on_call_volumes(c, m);
}

// Gives a work array `count` zeroed elements, the zeros written by every
// worker thread, each its own stretch (a vector would write them all on one).
template <class T>
void size_zeroed(unfilled_block_vector<T>& v, std::size_t count) {
    v.resize(count);
    T* const values = v.data();
    const long long n = static_cast<long long>(count);
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (long long k = 0; k < n; ++k) values[k] = T{};
}

}  // namespace

bool check_overland_method(int overtype) {
    if (overtype >= 1 && overtype <= 3) return true;
    stop_with_message(format_text("Error: the overland method card OVERTYPE gives %d; use OVERTYPE explicit (1), "
                                  "ade (2) or ade-pc (3).\n",
                                  overtype));
    return false;
}

bool four_lane_faces_available() {
#if defined(ZAVRO_FOUR_LANES)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool eight_lane_faces_available() {
#if defined(ZAVRO_EIGHT_LANES)
    return four_lane_faces_available() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

void prepare_explicit_memory(const explicit_overland_cells& c, explicit_overland_memory& m) {
    // The widest face sweep of the processor, unless a narrower one it can take was chosen.
    const bool kept = m.face_lanes == 2 || (m.face_lanes == 4 && four_lane_faces_available()) ||
                      (m.face_lanes == 8 && eight_lane_faces_available());
    if (!kept) m.face_lanes = eight_lane_faces_available() ? 8 : four_lane_faces_available() ? 4 : 2;
    const std::size_t cells = static_cast<std::size_t>(std::max(c.num_cells, 0)) + 1;
    const std::size_t lake_cells = has_lakes(c) ? cells : 0;
    {
        // A first call makes the blocks together, so that every thread maps
        // their pages in one pass; they are zeroed below.
        detail::block_batch batch;
        for (unfilled_block_vector<double>* v :
             {&m.saved_depth, &m.owner_change_x, &m.owner_change_y, &m.planned_outflow})
            if (v->size() != cells) v->reserve(cells);
        for (unfilled_block_vector<double>* v : {&m.neighbour_change_x, &m.neighbour_change_y})
            if (v->size() != lake_cells) v->reserve(lake_cells);
        for (unfilled_block_vector<float>* v :
             {&m.owner_rate_x, &m.neighbour_rate_x, &m.owner_rate_y, &m.neighbour_rate_y})
            if (v->size() != cells) v->reserve(cells);
    }
    for (unfilled_block_vector<double>* v : {&m.saved_depth, &m.owner_change_x, &m.owner_change_y, &m.planned_outflow})
        if (v->size() != cells) size_zeroed(*v, cells);
    // The neighbour's side of a face differs from the owner's only at a lake's edge.
    for (unfilled_block_vector<double>* v : {&m.neighbour_change_x, &m.neighbour_change_y})
        if (v->size() != lake_cells) {
            size_zeroed(*v, lake_cells);
            v->shrink_to_fit();
        }
    for (unfilled_block_vector<float>* v : {&m.owner_rate_x, &m.neighbour_rate_x, &m.owner_rate_y, &m.neighbour_rate_y})
        if (v->size() != cells) size_zeroed(*v, cells);
    const std::size_t volume_cells = c.face_volume_x != nullptr && c.face_volume_y != nullptr ? cells : 0;
    for (unfilled_block_vector<double>* v : {&m.call_volume_x, &m.call_volume_y})
        if (v->size() != volume_cells) size_zeroed(*v, volume_cells);
    const std::size_t lakes = static_cast<std::size_t>(std::max(c.num_lakes, 0)) + 1;
    for (std::vector<double>* v : {&m.saved_lake_elev, &m.saved_lake_volume, &m.lake_share})
        if (v->size() != lakes) v->assign(lakes, 0.0);
    // The head-boundary cells, listed once for the types the call brings.
    if (m.head_cells_of != c.boundary_type || m.head_cells_count_of != c.num_cells) {
        m.head_cells.clear();
        if (c.boundary_type != nullptr)
            for (int k = 1; k <= c.num_cells; ++k)
                if (is_head_boundary_type(c.boundary_type[k])) m.head_cells.push_back(k);
        m.head_cells_of = c.boundary_type;
        m.head_cells_count_of = c.num_cells;
    }
}

face_pass_result overland_face_pass(face_pass_form form, face_direction direction, double transfer_s,
                                    const explicit_overland_cells& c, explicit_overland_memory& m,
                                    int give_up_flag) {
    const direction_arrays a = arrays_of(direction, c, m);
    const int n = c.num_cells;
    const double* h = c.overland_depth;
    const double dx = c.gridsize;
    const bool checked = form != face_pass_form::overland_lakes;
    const face_sweep sweep = sweep_of(transfer_s, c);
    int failures = 0, give_ups = 0;

#pragma omp parallel reduction(+ : failures, give_ups) if (n >= min_parallel_cells)
    {
        bool worker_gave_up = false;
#pragma omp for schedule(static)
        for (int i = 1; i <= n; ++i) {
            a.owner_change[i] = 0.0;
            if (a.neighbour_change != nullptr) a.neighbour_change[i] = 0.0;
            face_flow flow = face_law(form, c, a, i);
            // The single pass of the overland lakes decides once per step, from
            // these rates at the step's whole length, how to split it: the law's
            // own rates, as the levelling limit over that length would hide
            // what the split must resolve. The sub-stepped forms plan each
            // sub-step anew from the rates of the flux the faces keep.
            face_rates rates;
            if (!checked) rates = rates_of(flow, dx, sweep.flat_slope);
            level_face(c, flow, i, a.neighbour[i], sweep.level_flux);
            a.flux[i] = flow.q;
            if (checked) rates = rates_of(flow, dx, sweep.flat_slope);
            a.owner_rate[i] = rates.owner;
            a.neighbour_rate[i] = rates.neighbour;
            if (flow.kind == face_kind::closed || flow.kind == face_kind::retained) continue;

            const int j = a.neighbour[i];
            const double delta = flow.q * transfer_s / dx;  // m, positive from i to j
            if (flow.kind != face_kind::lake_to_cell) a.owner_change[i] = -delta;
            if (a.neighbour_change != nullptr && flow.kind != face_kind::cell_to_lake) a.neighbour_change[i] = delta;
            if (!checked) continue;

            // The depth the giving cell is left with; without a giving cell
            // (a lake gives), the owning cell's depth after the transfer.
            double left_with = h[i] + a.owner_change[i];
            const double neighbour_change = neighbour_change_of(a, i);
            if (neighbour_change < 0.0) left_with = h[j] + neighbour_change;
            const bool celerity_failed = std::fabs(delta) >= celerity_limit_m;
            const bool depth_failed = left_with < -depth_check_tolerance_m;
            if (!celerity_failed && !depth_failed) continue;

            if (form == face_pass_form::plain) {
                if (worker_gave_up) continue;
                if (claim_step_control_line(m))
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
            if (c.quiet || !claim_step_control_line(m)) continue;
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

void route_low_spots(double dt_seconds, const explicit_overland_cells& c, bool channel_lakes,
                     head_boundary_volumes& head_volumes) {
    if (c.num_low_spots <= 0 || c.low_spots == nullptr) return;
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

double route_overland_explicit(double dt_seconds, const explicit_overland_cells& c, explicit_overland_memory& m,
                               head_boundary_volumes& head_volumes) {
    const int n = c.num_cells;
    if (n <= 0 || !(dt_seconds > 0.0)) return 0.0;
    prepare_explicit_memory(c, m);

    m.sweep_toggle = (m.sweep_toggle + 1) % 2;
    const bool channel_lakes = has_channel_lakes(c);
    const bool single_pass = !channel_lakes && has_overland_lakes(c);
    // The forms with lakes save the depths here; without lakes the first
    // sub-step's sweep saves them with its first reading of them.
    if (channel_lakes || single_pass) {
        const double* h = c.overland_depth;
        double* saved = m.saved_depth.data();
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int k = 1; k <= n; ++k) saved[k] = h[k];
    }
    m.fluxes_in_m3 = false;
    // Without head-boundary cells the sweeps need not ask any cell for its type.
    explicit_overland_cells routed = c;
    if (m.head_cells.empty()) routed.boundary_type = nullptr;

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

    if (channel_lakes) {
        for (int k = 1; k <= c.num_lakes; ++k) {
            m.saved_lake_elev[k] = c.lake_elev[k];
            m.saved_lake_volume[k] = c.lake_volume[k];
        }
    }

    double outlet_volume = 0.0;  // m3
    if (channel_lakes)
        outlet_volume =
            route_sub_steps(face_pass_form::channel_lakes, dt_seconds, sub_step, routed, m, head_volumes, false);
    else if (single_pass)
        route_single_pass(dt_seconds, routed, m, head_volumes);
    else
        outlet_volume = route_sub_steps(face_pass_form::plain, dt_seconds, sub_step, routed, m, head_volumes, true);

    route_low_spots(dt_seconds, c, channel_lakes, head_volumes);
    // The single pass has no sub-steps: its outlet drains after the low spots.
    if (single_pass) outlet_volume = drain_outlet(dt_seconds, c) + drain_lake_outlet(dt_seconds, c);

    // Unless the last sub-step's sweep did it, the fluxes become m3/s here.
    if (!m.fluxes_in_m3) {
        const double dx = c.gridsize;
        double* fx = c.overland_flux_x;
        double* fy = c.overland_flux_y;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int k = 1; k <= n; ++k) {
            fx[k] *= dx;
            fy[k] *= dx;
        }
    }
    return outlet_volume;
}

std::string held_at_floor_warning(const explicit_overland_memory& m) {
    return format_text("Warning: to stay stable the explicit overland scheme needs sub-steps as short as %.4lf s, "
                       "but it takes none shorter than %.4lf s with this TIMESTEP; the surface flow may oscillate "
                       "where it needs them (the summary's OVERLAND FLOW SUB-STEPS counts them). Choose a shorter "
                       "TIMESTEP or larger cells.\n",
                       m.smallest_stable_step_s, m.floor_step_s);
}

void write_overland_step_report(std::FILE* summary, const explicit_overland_memory& m) {
    if (m.sub_steps == 0) return;
    if (summary != nullptr) {
        auto count_line = [&](const char* label, long long value) {
            std::fprintf(summary, "%-48s%14lld\n", label, value);
        };
        auto seconds_line = [&](const char* label, double value) {
            std::fprintf(summary, "%-48s%14.4lf\n", label, value);
        };
        std::fputs("OVERLAND FLOW SUB-STEPS\n", summary);
        count_line("Explicit overland sub-steps=", m.sub_steps);
        seconds_line("Shortest explicit overland sub-step (s)=", m.smallest_sub_step_s);
        count_line("Sub-steps cut to a third by the step control=", m.cuts);
        count_line("Steps that gave up cutting the sub-step=", m.give_ups);
        if (m.steps_held_at_floor > 0) {
            count_line("Sub-steps held at the shortest allowed=", m.steps_held_at_floor);
            seconds_line("Shortest sub-step the stability asked for (s)=", m.smallest_stable_step_s);
        }
    }
    if (m.step_control_lines > step_control_line_limit) {
        const std::string note =
            format_text("%lld further per-face lines of the overland step control were not printed.\n",
                        m.step_control_lines - step_control_line_limit);
        print_out("%s", note.c_str());
        if (summary != nullptr) std::fputs(note.c_str(), summary);
    }
    if (summary != nullptr) std::fputs("\n", summary);
}

}  // namespace zavro
