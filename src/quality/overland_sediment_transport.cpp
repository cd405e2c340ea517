// Overland erosion, transport and deposition of sediment by size class.
#include "quality/overland_sediment_transport.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/process_context.hpp"
#include "core/base/run_warning_sink.hpp"
#include "quality/overland_sediment.hpp"
#include "quality/transport_capacity.hpp"

namespace zavro {

namespace {

// Volumes, depths, flows and slopes at or below this count as none.
constexpr double negligible = 1e-16;
// Unit factor of the detachment laws (dt dx dx / 2645.23 turns their rates into m3).
constexpr double detachment_scale = 2645.23;
constexpr double specific_weight = 9792.342;  // of water, N/m3
// The most a step may renew, on the average of the sediment moved, of the
// water of the cells the sediment leaves. The sediment a cell receives in a
// step leaves it from the next, so it runs late by about half the renewal
// in every cell it crosses: beyond this share the series and totals differ
// from those of a much shorter step by more than about 5 %.
constexpr double longest_sediment_renewal = 0.15;

// Rain-splash constants by intensity band (mm/h): lower bound, a, b.
struct splash_band {
    double from, a, b;
};
constexpr splash_band splash_bands[] = {
    {100.0, 1.175e-7, 1.2821}, {50.0, 6.12e-8, 1.4242}, {10.0, 3.75e-8, 1.5545}, {0.0, 2.69e-8, 1.6896}};

const splash_band& splash_band_of(double i) {
    for (const splash_band& band : splash_bands)
        if (i >= band.from) return band;
    return splash_bands[3];
}

// The share of a class's suspended load that leaves a cell with its water
// in a step when the class also settles: the load is drained at once by the
// water leaving (`renewal`, the water that leaves in the step over the water
// the cell holds) and by settling (`settling`, the settling velocity times
// the step over the depth), two sinks acting together through the step.
// The water carries away its part of what leaves, renewal / (renewal +
// settling) of it; a class that settles within a fraction of the step goes
// only as far as its water takes it in that time, whatever the step. (Taking
// the water's share first and settling the rest after would let a class that
// settles at once leave with the whole step's water: a transport that grows
// with the step.) Without settling it is 1 - exp(-renewal): a well-mixed
// store drained so keeps exp(-renewal) of its load however the step is cut.
double class_carried_share(double renewal, double settling) {
    if (!(renewal > 0.0)) return 0.0;
    const double both = renewal + settling;
    return renewal / both * -std::expm1(-both);
}

// A cube's or a matrix's element block read directly. A cube of `rows` rows
// and `cols` columns holds element [i][j][k] at (i (rows + 1) + j) (cols +
// 1) + k of its block, a matrix element [i][j] at i (cols + 1) + j: that is
// how one_based_cube and one_based_matrix lay them out. The per-cell loops
// of the step read the pools so, without first loading the pointers of the
// plane and the row: on a large grid each of those is a cache miss of its
// own, in a chain.
template <class T>
struct flat_cube {
    T* block = nullptr;
    std::ptrdiff_t plane = 0, row = 0;
    T* operator()(int i, int j) const { return block + i * plane + j * row; }
};

template <class T, class C>
flat_cube<T> flat(C& c) {
    return {c.data(), static_cast<std::ptrdiff_t>(c.rows() + 1) * (c.cols() + 1), c.cols() + 1};
}

// Asks for the cache lines of `bytes` bytes from `from` ahead of their use
// (for writing when `write`). The per-cell passes read and write some ten
// arrays a cell, the pools 160 bytes a cell and more: more streams than the
// processor follows alone, and each miss would stall the cell's chain of
// dependent arithmetic.
template <bool write = false>
inline void fetch_ahead(const void* from, std::ptrdiff_t bytes) {
    for (std::ptrdiff_t at = 0; at < bytes; at += 64) __builtin_prefetch(static_cast<const char*>(from) + at, write);
}

// Cells ahead of the one in hand whose pools `fetch_ahead` asks for.
constexpr int cells_ahead = 8;
// The pools' size (bytes, both cubes) above which the per-cell passes ask
// for them ahead: below it they stay in the processor's caches from step
// to step, and the asking only costs instructions (some 4 % of a run on a
// grid of a few thousand cells).
constexpr double fetch_ahead_above = 4.0 * 1024 * 1024;

template <class T>
struct flat_matrix {
    T* block = nullptr;
    std::ptrdiff_t row = 0;
    T* operator[](int i) const { return block + i * row; }
};

template <class T, class M>
flat_matrix<T> flat_rows(M& m) {
    return {m.data(), m.cols() + 1};
}

// The shares of a cell's suspended load, class by class, that its water
// carries out of it in a step, settling as it goes (`class_carried_share`,
// settling over the step through the depth `h` m); all of it from a cell
// that holds no water when water leaves it. The flow detachment and the
// transport of a cell take the same shares: the load the detachment sees
// leave is the load that leaves. Kept for the first classes, computed again
// beyond them. `settling_dt` is, for the first classes, each class's
// settling velocity times the step (m), the same for every cell of the step.
class carried_shares {
public:
    static constexpr int kept = 16;
    // `renewal`: left / held when the cell holds water (held > 0), else 0.
    carried_shares(const double* settling_dt, const double* settling_velocity, int num_sed, double h, double held,
                   double left, double dt, double renewal)
        : settling_dt_(settling_dt), settling_velocity_(settling_velocity), h_(h), held_(held), left_(left),
          dt_(dt), renewal_(renewal) {
        for (int c = 1; c <= std::min(num_sed, kept); ++c) kept_[c] = of(c);
    }
    double operator()(int c) const { return c <= kept ? kept_[c] : of(c); }

private:
    double of(int c) const {
        if (!(held_ > 0.0)) return left_ > 0.0 ? 1.0 : 0.0;
        const double settling =
            h_ > negligible ? (c <= kept ? settling_dt_[c] : settling_velocity_[c] * dt_) / h_ : 0.0;
        return class_carried_share(renewal_, settling);
    }
    const double* settling_dt_;
    const double* settling_velocity_;            // per class, m/s
    double h_, held_, left_, dt_, renewal_;      // m, m3 of water held, m3 of water leaving, s, left / held
    double kept_[kept + 1];
};

// The suspended volume (m3) of cell `cell` that its water carries out in
// the step, each class by its share, before the bound of the highest
// concentration (`carried_volume`).
double load_carried(int cell, const carried_shares& shares, int num_sed, flat_cube<double> vol_sed) {
    double total = 0;
    for (int c = 1; c <= num_sed; ++c) total += vol_sed(cell, c)[2] * shares(c);
    return total;
}

// What `left` m3 of water leaving a cell carries of the `load` m3 its
// shares would take (`load_carried`): at most the highest concentration
// water carries.
double carried_volume(double load, double left) {
    if (!(load > negligible)) return 0.0;
    return std::min(load, most_carried_concentration * left);
}

// Lifts into suspension what a detachment of `detachable` m3 takes from a
// cell whose bare soil would give `bare_soil` m3. The loose deposit shields
// the soil by the share of the cell it covers: that share of the
// detachment lifts the deposit, each class by its share, as far as the
// deposit goes, and the parent soil gives the share of `bare_soil` the
// deposit did not meet, by the soil's class fractions. A full cover is a
// layer of grains, not one step's detachment, so that the soil lost does
// not depend on the step: one layer of the deposit's own grains, their mean
// diameter weighted by volume (`part_diam` in mm) over the cell of `dx` m.
// A channel cell keeps its bed of parent soil but still gives up its loose
// deposit.
void lift(int cell, double detachable, double bare_soil, flat_cube<const double> sed_fract,
          flat_cube<double> vol_sed, int num_sed, bool channel, const double* part_diam, double dx,
          double* eroded_row) {
    double deposit = 0;
    double weighted = 0;  // m3 mm
    for (int k = 1; k <= num_sed; ++k) {
        const double loose = vol_sed(cell, k)[3];
        deposit += loose;
        weighted += loose * part_diam[k];
    }
    double from_deposit = 0;
    if (deposit > negligible) {
        const double cover = weighted / deposit / 1000.0 * dx * dx;
        const double covered = cover > deposit ? deposit / cover : 1.0;
        from_deposit = std::min(covered * detachable, deposit);
    }
    // Nothing from the deposit (the common case while the soil is bare):
    // the divisions would give exactly 1 and 0.
    const bool none = from_deposit == 0.0;
    const double unmet = detachable > 0.0 ? (none ? 1.0 : 1.0 - from_deposit / detachable) : 0.0;
    const double soil = channel ? 0.0 : std::max(bare_soil * unmet, 0.0);
    const bool all = !(from_deposit < deposit);  // the whole deposit goes, class by class
    const double taken = deposit > 0.0 && !none ? from_deposit / deposit : 0.0;  // share of each class's deposit
    double lifted = eroded_row[0];  // the row's sum, added to in class order as the row itself
    for (int k = 1; k <= num_sed; ++k) {
        double* const pool = vol_sed(cell, k);
        const double loose = all ? pool[3] : pool[3] * taken;
        const double parent = soil * sed_fract(cell, k)[1];
        const double m = parent + loose;
        pool[1] -= parent;
        pool[3] -= loose;
        pool[2] += m;
        eroded_row[k] += m;
        lifted += m;
    }
    eroded_row[0] = lifted;
}

bool channel_cell(const ivec1& channel_cells, int cell) { return !channel_cells.empty() && channel_cells[cell] != 0; }

// What rain of one intensity i (mm/h) brings to splash: the depth hc (m) at
// which the water starts to shield the soil, and a i^b.
struct splash_intensity {
    double i = -1, hc = 0, rate = 0;
};

splash_intensity splash_of(double i, double a, double b) {
    return {i, 0.00124 * std::pow(i, 0.182), a * std::pow(i, b)};
}

// The pools and per-class constants that detachment works on.
struct detachment_pools {
    flat_cube<const double> sed_fract;
    flat_cube<double> vol_sed;
    int num_sed;
    const double* part_diam;  // per class, mm
};

// Rain splash of one cell (intensity above the presence threshold).
void splash(int cell, const splash_intensity& rain, double h, const detachment_pools& p, double dt, double dx,
            double Ks, bool channel, double* eroded_row) {
    const double f = h > rain.hc ? std::exp(1.0 - h / rain.hc) : 1.0;
    const double D = f * Ks * rain.rate * dt * dx * dx / detachment_scale;
    lift(cell, D, D, p.sed_fract, p.vol_sed, p.num_sed, channel, p.part_diam, dx, eroded_row);
}

// Flow detachment of one cell, water-surface slope S, depth h (m), with the
// cell's detachment coefficient, exponent and critical shear stress (Pa),
// limited by the transport capacity (m3) left above `carried`, the
// suspended volume (m3) that the water leaving the cell carries out of it
// in the step, as the transport moves it: each class its share, settling as
// it goes, at most 0.2 m3 a m3 of water; the deposit shields the soil as in
// rain splash. Returns whether it lifted anything (changed the pools). Kept out of line:
// taken into the per-cell pass it crowds the registers of the cell's faces,
// which made the pass slower on large grids.
[[gnu::noinline]] bool flow_detachment(int cell, double S, double h, const detachment_pools& p, double dt, double dx, double coef,
                     double exp, double crit, bool channel, double* eroded_row, double capacity, double carried) {
    if (!(h > negligible) || !(S > negligible)) return false;
    // The flow detaches as far as the load it carries out in the step falls
    // short of what it can carry: both grow with the step, so their ratio,
    // the concentration over the capacity concentration, does not.
    if (!(carried < capacity)) return false;
    const double r = 1.0 - carried / capacity;
    const double tau = h * specific_weight * S;  // bed shear stress, Pa
    // The default exponent 1 is common: its powers are the values themselves.
    const auto power = [exp](double x) { return exp == 1.0 ? x : std::pow(x, exp); };
    const double E = tau > crit ? power(tau - crit) * coef * r : 0.0;
    const double D = power(tau) * coef * r * dt * dx * dx / detachment_scale;
    if (!(D > 0.0)) return false;
    // Bare soil gives only the shear above its critical value.
    const double bare_soil = E * dt * dx * dx / detachment_scale;
    lift(cell, D, bare_soil, p.sed_fract, p.vol_sed, p.num_sed, channel, p.part_diam, dx, eroded_row);
    return true;
}

// The outlet face of the overland outlet: 1 its x face, 2 its y face, 0 none
// (with channel routing the channel takes the water there).
int outlet_face_of(const overland_sediment_view& s) {
    const int o = s.outlet_cell;
    if (s.chan_explic || o <= 0) return 0;
    if (s.rightcon[o] == 0) return 1;
    if (s.belowcon[o] == 0) return 2;
    return 0;
}

// The channel lakes as the step sees them: the lake of a cell (0 none, and
// none for row 0, the outside) and its water-surface elevation.
struct lake_cells {
    const int* mask = nullptr;      // per cell, lake number
    const double* elev = nullptr;   // per lake, m
    int lake_of(int cell) const { return mask != nullptr && cell >= 1 ? mask[cell] : 0; }
};

lake_cells lake_cells_of(const overland_sediment_view& s) {
    lake_cells lakes;
    if (s.chan_lakes_on && s.num_lakes >= 1 && !s.lake_mask.empty() && !s.lake_elev.empty()) {
        lakes.mask = s.lake_mask.data();
        lakes.elev = s.lake_elev.data();
    }
    return lakes;
}

// What a step needs beside the state: the step length, the outlet face, the
// rain in use, the lakes and the water the routing moved across the faces
// in the step (m3; null: the face flows at the step's end stand for it).
struct step_inputs {
    double dt;
    int outlet_face;
    const double* rain;
    lake_cells lakes;
    const double* call_volume_x = nullptr;
    const double* call_volume_y = nullptr;
    // The pools as the per-cell loops read them, and each class's settling
    // velocity times the step (m) for the first classes.
    detachment_pools pools{};
    flat_matrix<double> eroded{}, deposited{}, plan_x{}, plan_y{}, qsmax{};
    double settling_dt[carried_shares::kept + 1] = {};
    const double* settling_velocity = nullptr;  // per class, m/s
    int num_cells = 0;
    bool fetch = false;  // the per-cell passes ask for the next cells' pools ahead (`fetch_ahead_above`)
    double F = 0;  // dt dx / 2645.23, the power laws' unit factor
    // (G - 1)^2 d of the first classes, m (`capacity_class_weight`).
    double class_weight[carried_shares::kept + 1] = {};
    int weighted = 0;
};

// The material term of the capacity formula of cell `cell` from its pools
// as they are (`capacity_material`), made when first asked and kept while
// the pools stay as they are.
struct cell_material {
    double value = 0;
    bool known = false;
    double of(const overland_sediment_view& s, overland_sediment& ov, const step_inputs& in, int cell) {
        if (!known) {
            value = capacity_material(s.soil_erosion, cell, s.num_sed, ov.part_diam, ov.spec_grav, ov.vol_sed,
                                      ov.sed_fract, in.class_weight, in.weighted);
            known = true;
        }
        return value;
    }
};

// Capacity (m3, magnitude) of the flow Q (m3/s) across the face of cell k
// whose water-surface slope is `slope`: the source's depth and `sed_K`.
double face_capacity(const overland_sediment_view& s, overland_sediment& ov, const step_inputs& in,
                     cell_material& material, int source, double Q, double slope) {
    const double dx = s.gridsize;
    const double h = s.overland_depth[source];
    const double q = std::fabs(Q) / dx;
    if (q < negligible || h < negligible) return 0.0;
    return std::fabs(capacity_of_flow(s.soil_erosion, material.of(s, ov, in, source), std::fabs(slope), h, q, in.dt,
                                      dx, ov.sed_K[source], in.F));
}

// Water-surface slope from cell k to its neighbour c (m/m; 0 without a
// neighbour and between two lake cells): a lake cell's surface is its
// lake's level.
double surface_slope(const overland_sediment_view& s, const step_inputs& in, int k, int c) {
    const int lake_k = in.lakes.lake_of(k), lake_c = in.lakes.lake_of(c);
    if (c == 0 || (lake_k && lake_c)) return 0.0;
    const double from = lake_k ? in.lakes.elev[lake_k] : s.overland_depth[k] + s.elevation[k];
    const double to = lake_c ? in.lakes.elev[lake_c] : s.overland_depth[c] + s.elevation[c];
    return (from - to) / s.gridsize;
}

// A face of the transport pass: the face of cell `k` towards `neighbour`
// (0 across the outlet face), its mean flow over the step Q (m3/s, positive
// from k: the water the routing moved across it over its sub-steps, over
// the step) and the row of the face's planned volumes.
struct face_of_cell {
    int k = 0, neighbour = 0;
    double Q = 0;
    double water = 0;  // m3 across the face in the step, positive from k
    double* plan = nullptr;
    bool exists = false;
    bool outlet = false;
};

// The x face (`x` true) or the y face of cell k as pass 2 sees it.
face_of_cell face_at(const overland_sediment_view& s, int k, bool x, const step_inputs& in) {
    face_of_cell f;
    f.k = k;
    f.neighbour = x ? s.rightcon[k] : s.belowcon[k];
    f.outlet = f.neighbour == 0 && k == s.outlet_cell && in.outlet_face == (x ? 1 : 2);
    f.exists = f.neighbour != 0 || f.outlet;
    if (!f.exists) return f;
    if (f.neighbour != 0 && in.call_volume_x != nullptr) {
        f.water = x ? in.call_volume_x[k] : in.call_volume_y[k];
        f.Q = f.water / in.dt;
    } else {
        f.Q = f.neighbour == 0 ? s.qout : x ? s.overland_flux_x[k] : s.overland_flux_y[k];
        f.water = f.Q * in.dt;
    }
    f.plan = x ? in.plan_x[k] : in.plan_y[k];
    return f;
}

// Whether the x face (`x` true) or the y face of cell k, a neighbour of the
// cell that pass 1 takes, flows back from that cell into k.
bool flows_back(const overland_sediment_view& s, int k, bool x, const step_inputs& in) {
    if (k == 0) return false;
    const int neighbour = x ? s.rightcon[k] : s.belowcon[k];
    if (neighbour == 0) return false;  // the outlet face leads out of the grid
    if (in.call_volume_x != nullptr) return (x ? in.call_volume_x[k] : in.call_volume_y[k]) < 0.0;
    return (x ? s.overland_flux_x[k] : s.overland_flux_y[k]) < 0.0;
}

// The water-surface slope of a face of pass 2 (the outlet slope across the
// outlet face).
double face_slope(const overland_sediment_view& s, const step_inputs& in, const face_of_cell& f) {
    return f.outlet ? s.outslope : surface_slope(s, in, f.k, f.neighbour);
}

// Pass 1 for one cell: water-surface slopes, outflow, rain splash and flow
// detachment, then what leaves the cell in pass 2. A lake cell's water
// surface is its lake's level; a cell in a lake or beside one below or to
// the right only gets its slopes (0 between two lake cells) and its
// outflow: the lake, not the flow, holds its water. `last_rain` keeps the
// splash values of the intensity met last: under uniform rain every cell
// but the first reuses them.
//
// What leaves: the volume of each class that leaves the cell across each
// face its water leaves by, planned from its pools after its detachment and
// before anything moves, so that sediment goes at most one cell a step, as
// the water does. The suspended load is mixed through the cell's water and
// each face takes what its water carries, up to the face's transport
// capacity (classes by their shares of the suspended load). Every face has
// one source, whose call alone writes the face's row, the only pools it
// reads are its own: the cells can go in any order, on any thread.
void detach_cell(const overland_sediment_view& s, overland_sediment& ov, int i, const step_inputs& in,
                 splash_intensity& last_rain) {
    const double dx = s.gridsize;
    const double dt = in.dt;
    const int num_sed = s.num_sed;
    if (in.fetch && i + cells_ahead <= in.num_cells) {
        const int ahead = i + cells_ahead;
        fetch_ahead<true>(in.pools.vol_sed(ahead, 0), in.pools.vol_sed.plane * 8);
        fetch_ahead(in.pools.sed_fract(ahead, 0), in.pools.sed_fract.plane * 8);
        fetch_ahead<true>(in.eroded[ahead], in.eroded.row * 8);
        fetch_ahead<true>(in.plan_x[ahead], in.plan_x.row * 8);
        fetch_ahead<true>(in.plan_y[ahead], in.plan_y.row * 8);
    }
    const int r = s.rightcon[i];
    const int b = s.belowcon[i];
    const int l = s.leftcon[i];
    const int a = s.abovecon[i];
    const int lake_i = in.lakes.lake_of(i), lake_r = in.lakes.lake_of(r), lake_b = in.lakes.lake_of(b);
    // The cell's own faces and, when their flow comes its way, the left and
    // upper neighbours' faces towards it.
    const face_of_cell faces[4] = {face_at(s, i, true, in), face_at(s, i, false, in),
                                   flows_back(s, l, true, in) ? face_at(s, l, true, in) : face_of_cell{},
                                   flows_back(s, a, false, in) ? face_at(s, a, false, in) : face_of_cell{}};
    ov.surface_slope_x[i] = faces[0].exists ? face_slope(s, in, faces[0]) : 0.0;
    ov.surface_slope_y[i] = faces[1].exists ? face_slope(s, in, faces[1]) : 0.0;
    const double sx = ov.surface_slope_x[i];
    const double sy = ov.surface_slope_y[i];

    // The flows leaving the cell; the outlet's discharge leaves it across
    // its outlet face like any face flow. `left` is the water leaving it in
    // the step, each face's flow once (m3).
    bool source[4];
    double squares = 0, left = 0;
    for (int f = 0; f < 4; ++f) {
        const double Q = faces[f].Q;
        source[f] = faces[f].exists && (f < 2 ? Q >= 0.0 : Q < 0.0);
        if (!source[f]) continue;
        left += std::fabs(faces[f].water);
        if (std::fabs(Q) > negligible) squares += Q * Q;
    }
    ov.cell_outflow[i] = std::sqrt(squares);
    const double h = s.overland_depth[i];
    const double held = h * dx * dx;  // m3
    const double renewal = held > 0.0 ? left / held : 0.0;
    ov.water_renewal[i] = left >= held ? 1.0 : held > 0.0 ? renewal : left / held;
    const carried_shares shares(in.settling_dt, in.settling_velocity, num_sed, h, held, left, dt, renewal);
    const detachment_pools& pools = in.pools;
    const bool channel = channel_cell(s.channel_cells, i);
    double* const eroded_row = in.eroded[i];
    cell_material material;

    if (!(lake_i || lake_r || lake_b)) {
        const double intensity = in.rain[i];
        if (intensity > negligible) {
            if (intensity != last_rain.i) {
                const splash_band& band = splash_band_of(intensity);
                last_rain = splash_of(intensity, band.a, band.b);
            }
            const double Ks = ov.splash_K[i] > 0.0 ? ov.splash_K[i] : 60.0;
            splash(i, last_rain, h, pools, dt, dx, Ks, channel, eroded_row);
        }
        const double S = std::sqrt(sx * sx + sy * sy);
        const double q = ov.cell_outflow[i] / dx;
        if (q > negligible && h > negligible && S > negligible) {
            const double capacity =
                capacity_of_flow(s.soil_erosion, material.of(s, ov, in, i), S, h, q, dt, dx, ov.sed_K[i], in.F);
            const double coef = ov.detach_coef[i] > 0.0 ? ov.detach_coef[i] : 2e-05;
            const double exponent = ov.detach_exp[i] > 0.0 ? ov.detach_exp[i] : 1.0;
            const double crit = ov.detach_crit[i] > 0.0 ? ov.detach_crit[i] : 0.0;
            const double carried = carried_volume(load_carried(i, shares, num_sed, pools.vol_sed), left);
            if (flow_detachment(i, S, h, pools, dt, dx, coef, exponent, crit, channel, eroded_row, capacity,
                                carried))
                material.known = false;
        }
    }

    if (lake_i) return;  // the lake's water leaves at the lake's concentration (pass 2)
    // The load its water carries, each class settling as it goes.
    const double load = load_carried(i, shares, num_sed, pools.vol_sed);
    const double carried = carried_volume(load, left);
    const double per_water = carried > 0.0 && left > 0.0 ? carried / left : 0.0;  // m3 a m3 of water leaving
    double scale[4] = {};
    for (int f = 0; f < 4; ++f) {
        if (!source[f]) continue;
        const face_of_cell& face = faces[f];
        const double slope = f == 0 ? sx : f == 1 ? sy : face_slope(s, in, face);
        const double capacity = face_capacity(s, ov, in, material, i, face.Q, slope);
        // The capacity with i as source across its x or y face (its own
        // face when it is the source there too).
        vec1& record = f % 2 == 0 ? ov.qsx : ov.qsy;
        if (f < 2 || !source[f - 2]) record[i] = capacity;
        const double face_load = std::min(capacity, per_water * std::fabs(face.water));
        scale[f] = face_load > negligible ? face_load / load : 0.0;
    }
    // The faces the cell is the source of, and their shares of the load.
    double* plans[4];
    double plan_scale[4];
    int sources = 0;
    for (int f = 0; f < 4; ++f)
        if (source[f]) {
            plans[sources] = faces[f].plan;
            plan_scale[sources++] = scale[f];
        }
    for (int c = 1; c <= num_sed; ++c) {
        const double class_carried = pools.vol_sed(i, c)[2] * shares(c);
        for (int j = 0; j < sources; ++j) plans[j][c] = class_carried * plan_scale[j];
    }
}

// Pass 2 from a lake to a cell outside it: the fine classes leave the lake
// at its concentration with the water, at most what the lake holds (its
// suspended volume and what the cells brought it since the channel step
// last took that in); nothing at the first step of the run's first event.
void lake_to_cell(const overland_sediment_view& s, overland_sediment& ov, int lake, int source, int sink, double Q,
                  double dt, double* face_row, double sign) {
    if (s.event_step_count == 0 || s.SS_conc_vol_lake.empty() || s.sed_vol_overland_to_lake.empty()) return;
    for (int j = 1; j <= s.num_fine_classes; ++j) {
        const int c = ov.sed_class[j];
        const double held = std::max(s.SS_vol_lake[lake][j] + s.sed_vol_overland_to_lake[lake][c], 0.0);
        const double m = std::min(std::fabs(s.SS_conc_vol_lake[lake][j] * Q * dt), held);
        if (!(m > 0.0)) continue;
        ov.vol_sed[sink][c][2] += m;
        s.SS_vol_lake_to_overland[lake][j] += m;
        s.sed_vol_overland_to_lake[lake][c] -= m;
        if (!ov.ov_qsmax.empty()) ov.ov_qsmax[source][c] += m / dt;
        if (face_row != nullptr) {
            face_row[c] += sign * m;
            face_row[0] += sign * m;
        }
    }
}

// Pass 2, second half, across one face: the planned volumes move from the
// source's suspended pool to the sink's; a lake source gives its fines at
// its concentration. With sediment-bound constituents the volume moved
// across a face between two cells is added to `face_volumes`[k] by class
// (positive from k to its neighbour, column 0 the sum): the bound mass
// follows it.
// `moved` and `moved_renewal` add up `event_moved` and `event_moved_renewal`
// over the pass.
void carry_across_face(const overland_sediment_view& s, overland_sediment& ov, const face_of_cell& face,
                       const step_inputs& in, matrix1& face_volumes, double& moved, double& moved_renewal) {
    const int num_sed = s.num_sed;
    const double dt = in.dt;
    const int k = face.k, neighbour = face.neighbour;
    const int source = face.Q >= 0.0 ? k : neighbour;
    const int sink = face.Q >= 0.0 ? neighbour : k;
    const int from_lake = in.lakes.lake_of(source), to_lake = in.lakes.lake_of(sink);
    double* const face_row = neighbour != 0 && !face_volumes.empty() ? face_volumes[k] : nullptr;
    const double sign = face.Q >= 0.0 ? 1.0 : -1.0;
    if (from_lake) {
        if (!to_lake) lake_to_cell(s, ov, from_lake, source, sink, face.Q, dt, face_row, sign);
        return;
    }
    // Into a lake: the fine classes join the lake's suspension, sand settles
    // on the lake cell. The lake's inflow counts every class; its sand is a
    // record of what settled at the lake's edge and lies in the cell's
    // deposited pool, where a balance counts it.
    double* const to_lake_row = to_lake && !s.sed_vol_overland_to_lake.empty() ? s.sed_vol_overland_to_lake[to_lake]
                                                                                 : nullptr;
    const flat_cube<double> vol_sed = in.pools.vol_sed;
    double* const rates = in.qsmax.block != nullptr ? in.qsmax[source] : nullptr;
    const double renewal = ov.water_renewal[source];
    for (int c = 1; c <= num_sed; ++c) {
        double& from = vol_sed(source, c)[2];
        const double m = std::min(face.plan[c], from);
        if (!(m > 0.0)) continue;
        from -= m;
        if (to_lake_row != nullptr) {
            if (!s.sand.empty() && s.sand[c]) vol_sed(sink, c)[3] += m;
            to_lake_row[c] += m;
        } else {
            vol_sed(sink, c)[2] += m;
        }
        if (rates != nullptr) rates[c] += m / dt;
        if (face_row != nullptr) {
            face_row[c] += sign * m;
            face_row[0] += sign * m;
        }
        moved += m;
        moved_renewal += m * renewal;
    }
}

// Pass 3 for one cell: each class settles at its settling velocity through
// the depth over the time its water stays in the cell within the step: the
// step, or the time the water takes to cross the cell when it crosses
// within the step. Still water lets all of it settle. What the water holds
// above the highest concentration it carries lies on the ground.
void settle_cell(const overland_sediment_view& s, overland_sediment& ov, int k, const step_inputs& in) {
    const double dx = s.gridsize;
    const double dt = in.dt;
    const int num_sed = in.pools.num_sed;
    const flat_cube<double> vol_sed = in.pools.vol_sed;
    if (in.fetch && k + cells_ahead <= in.num_cells) {
        const int ahead = k + cells_ahead;
        fetch_ahead<true>(vol_sed(ahead, 0), vol_sed.plane * 8);
        fetch_ahead<true>(in.deposited[ahead], in.deposited.row * 8);
    }
    const double h = s.overland_depth[k];
    const double V = h > negligible ? ov.cell_outflow[k] / (dx * h) : 0.0;  // m/s
    const bool flowing = h > negligible && V > negligible;
    const double stay = flowing ? std::min(dx / V, dt) / h : 0.0;  // s per m of settling velocity
    double* const deposited = in.deposited[k];
    double settled = deposited[0];  // the row's sum, added to in class order as the row itself
    double left = 0;                // m3 still suspended
    for (int c = 1; c <= num_sed; ++c) {
        double* const pool = vol_sed(k, c);
        if (!(pool[2] != 0.0)) continue;
        const double m = flowing ? (1.0 - std::exp(-in.settling_velocity[c] * stay)) * pool[2] : pool[2];
        pool[2] -= m;
        pool[3] += m;
        deposited[c] += m;
        settled += m;
        left += pool[2];
    }
    deposited[0] = settled;
    const double most = most_carried_concentration * h * dx * dx;  // m3
    if (!(left > most) || !(left > negligible)) return;
    const double excess = (left - most) / left;
    for (int c = 1; c <= num_sed; ++c) {
        double* const pool = vol_sed(k, c);
        const double m = pool[2] * excess;
        pool[2] -= m;
        pool[3] += m;
        deposited[c] += m;
        settled += m;
    }
    deposited[0] = settled;
}

// The planned face volumes, [cell][class], and the cells' water renewal,
// made at the run's first step.
void size_face_plans(const overland_sediment_view& s, overland_sediment& ov) {
    for (matrix1* m : {&ov.face_move_x, &ov.face_move_y})
        if (m->empty() || m->rows() != s.num_cells || m->cols() != s.num_sed)
            alloc_double_matrix_named(s.num_cells, s.num_sed, *m, m == &ov.face_move_x ? "face_move_x" : "face_move_y");
    if (ov.water_renewal.size() != s.num_cells) alloc_double_vector(ov.water_renewal, s.num_cells, "water_renewal");
}

}  // namespace

void sediment_detachment(int cell, double i, double h, const cube1& sed_fract, cube1& vol_sed, double dt, double dx,
                         double Ks, double a, double b, int num_sed, const ivec1& channel_cells,
                         matrix1& ov_sed_vol_eroded, const vec1& part_diam) {
    if (!(i > negligible)) return;
    const detachment_pools pools{flat<const double>(sed_fract), flat<double>(vol_sed), num_sed, part_diam.data()};
    splash(cell, splash_of(i, a, b), h, pools, dt, dx, Ks, channel_cell(channel_cells, cell), ov_sed_vol_eroded[cell]);
}

void overland_sediment_transport(const overland_sediment_view& s, double dt) {
    overland_sediment& ov = *s.ov_sed;
    const int n = s.num_cells;
    const int num_sed = s.num_sed;
    step_inputs in{dt, outlet_face_of(s),
                   s.interception_coeff_given && !s.ri_eff.empty() ? s.ri_eff.data() : s.rain_rate.data(),
                   lake_cells_of(s)};
    if (!s.overland_call_volume_x.empty() && !s.overland_call_volume_y.empty() && dt > 0.0) {
        in.call_volume_x = s.overland_call_volume_x.data();
        in.call_volume_y = s.overland_call_volume_y.data();
    }
    size_face_plans(s, ov);
    in.pools = {flat<const double>(ov.sed_fract), flat<double>(ov.vol_sed), num_sed, ov.part_diam.data()};
    in.eroded = flat_rows<double>(s.ov_sed_vol_eroded);
    in.deposited = flat_rows<double>(s.ov_sed_vol_deposited);
    in.plan_x = flat_rows<double>(ov.face_move_x);
    in.plan_y = flat_rows<double>(ov.face_move_y);
    in.qsmax = flat_rows<double>(ov.ov_qsmax);
    in.settling_velocity = s.settling_velocity.data();
    in.num_cells = n;
    in.fetch = static_cast<double>(n) * static_cast<double>(in.pools.vol_sed.plane + in.pools.sed_fract.plane) *
                   sizeof(double) >
               fetch_ahead_above;
    for (int c = 1; c <= std::min(num_sed, carried_shares::kept); ++c) in.settling_dt[c] = s.settling_velocity[c] * dt;
    in.F = dt * s.gridsize / detachment_scale;
    in.weighted = std::min(num_sed, carried_shares::kept);
    for (int c = 1; c <= in.weighted; ++c) in.class_weight[c] = capacity_class_weight(ov.spec_grav[c], ov.part_diam[c]);

    // Pass 1: every cell alone, and what leaves it.
#pragma omp parallel if (n >= min_parallel_cells)
    {
        splash_intensity last_rain;
#pragma omp for schedule(static)
        for (int i = 1; i <= n; ++i) detach_cell(s, ov, i, in, last_rain);
    }

    // Pass 2: the planned volumes move, in cell order, x face then y face.
    if (!ov.ov_qsmax.empty()) std::fill_n(ov.ov_qsmax.data(), ov.ov_qsmax.element_count(), 0.0);
    const int outlet_face = in.outlet_face;
    double moved = ov.event_moved, moved_renewal = ov.event_moved_renewal;
    for (int k = 1; k <= n; ++k) {
        const bool outlet = k == s.outlet_cell && outlet_face != 0;
        for (const bool x : {true, false}) {
            const face_of_cell face = face_at(s, k, x, in);
            if (face.exists)
                carry_across_face(s, ov, face, in, x ? s.ov_sed_vol_qsx : s.ov_sed_vol_qsy, moved, moved_renewal);
        }
        if (!outlet) continue;
        // Row 0 collected what crossed the outlet face: it leaves the grid.
        for (int c = 1; c <= num_sed; ++c) {
            double& gone = ov.vol_sed[0][c][2];
            ov.vol_sed[k][c][4] += gone;
            ov.vol_sed[k][0][4] += gone;
            ov.outlet_sed_vol_step += gone;
            if (!s.ov_sed_outlet_step.empty()) {
                s.ov_sed_outlet_step[c] += gone;
                s.ov_sed_outlet_step[0] += gone;
            }
            gone = 0.0;
        }
    }
    ov.event_moved = moved;
    ov.event_moved_renewal = moved_renewal;

    // Passes 3 to 5 per cell, in one sweep over the pools: settling, the
    // step's outputs, and the check for a pool that is not a number (reported
    // below, in cell order; the run goes on).
    const bool rates = !ov.ov_qsmax.empty();
    const bool suspended = !ov.ov_qsconc.empty();
    int bad = 0;
#pragma omp parallel for schedule(static) reduction(| : bad) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        settle_cell(s, ov, k, in);
        if (rates) {
            double* const row = in.qsmax[k];
            double total = 0;
            for (int c = 1; c <= num_sed; ++c) total += row[c];
            row[0] = total;
        }
        if (suspended) {
            double* const row = ov.ov_qsconc[k];
            double total = 0;
            for (int c = 1; c <= num_sed; ++c) {
                row[c] = in.pools.vol_sed(k, c)[2];
                total += row[c];
            }
            row[0] = total;
        }
        for (int c = 1; c <= num_sed; ++c) {
            const double* const pool = in.pools.vol_sed(k, c);
            if (std::isnan(pool[1]) || std::isnan(pool[2]) || std::isnan(pool[3])) bad = 1;
        }
    }
    if (!bad) return;
    for (int k = 1; k <= n; ++k) {
        for (int c = 1; c <= num_sed; ++c) {
            const double* const pool = ov.vol_sed[k][c];
            if (std::isnan(pool[2])) std::fprintf(stderr, "PT 3 suspended soil particle %2d=Nan at grid %d\n", c, k);
            if (std::isnan(pool[1])) std::fprintf(stderr, "PT 3 eroded soil particle %2d=Nan at grid %d\n", c, k);
            if (std::isnan(pool[3])) std::fprintf(stderr, "PT 3 deposited soil particle %2d=Nan at grid %d\n", c, k);
        }
        std::fflush(stderr);
    }
    // The cells are named on the error stream; the summary says it happened.
    keep_run_warning("Overland sediment pools that are not a number were found (\"PT 3\" lines on the error "
                        "stream name the size classes and cells).\n");
}

namespace {

// The pools and the surface change the ground has taken up, read from
// their blocks.
struct surface_rows {
    flat_cube<const double> pools;
    flat_matrix<double> shown;
};

surface_rows surface_rows_of(overland_sediment& ov) {
    return {flat<const double>(ov.vol_sed), flat_rows<double>(ov.ov_qsvol)};
}

// The ground of cell k takes up the surface change its pools hold now.
inline void follow_cell_surface(const surface_rows& rows, int k, int num_sed, double cell_area, double* elevation) {
    double* const shown = rows.shown[k];
    double net = 0;
    for (int c = 1; c <= num_sed; ++c) {
        const double* const pool = rows.pools(k, c);
        shown[c] = pool[1] + pool[3];  // parent soil lost (<= 0) plus the loose deposit
        net += shown[c];
    }
    // An unchanged cell adds its 0 (of its sign) without the division.
    const double change = net - shown[0];
    if (elevation != nullptr && cell_area > 0.0) elevation[k] += change != 0.0 ? change / cell_area : change;
    shown[0] = net;
}

}  // namespace

void follow_surface_change(overland_sediment& ov, int num_cells, int num_sed, double cell_area, double* elevation) {
    if (ov.vol_sed.empty() || ov.ov_qsvol.empty()) return;
    const int n = std::min(num_cells, ov.ov_qsvol.rows());
    const surface_rows rows = surface_rows_of(ov);
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) follow_cell_surface(rows, k, num_sed, cell_area, elevation);
}

void overland_sediment_step(const overland_sediment_view& s, double dt) {
    if (!s.soil_erosion_given || s.sediment_mode != 1 || !s.ov_sed) return;
    overland_sediment& ov = *s.ov_sed;
    ov.outlet_sed_vol_step = 0.0;
    const int n = s.num_cells;
    const int num_sed = s.num_sed;
    // Only a step in which some face carried water on a surface that held
    // water moves sediment.
    int flowing = 0;
    if (s.overland_water_present) {
        const bool moved = !s.overland_call_volume_x.empty() && !s.overland_call_volume_y.empty();
        const double* const fx = moved ? s.overland_call_volume_x.data() : s.overland_flux_x.data();
        const double* const fy = moved ? s.overland_call_volume_y.data() : s.overland_flux_y.data();
#pragma omp parallel for schedule(static) reduction(| : flowing) if (n >= min_parallel_cells)
        for (int k = 1; k <= n; ++k)
            if (std::fabs(fx[k]) > negligible || std::fabs(fy[k]) > negligible) flowing = 1;
        if (s.qout > negligible) flowing = 1;
    }
    if (flowing) overland_sediment_transport(s, dt);
    // The eroded and deposited volumes are kept only for the sediment-bound
    // constituents, which take up everything since their last step and
    // clear them; nothing else reads them.
    const bool clear = flowing && s.ov_sed_vol_qsx.empty();
    if (ov.vol_sed.empty() || ov.ov_qsvol.rows() < n) return;
    const double area = s.gridsize * s.gridsize;
    double* const elevation = s.adjust_elev_given && !s.elevation.empty() ? s.elevation.data() : nullptr;
    const surface_rows rows = surface_rows_of(ov);
    const flat_matrix<double> eroded = flat_rows<double>(s.ov_sed_vol_eroded);
    const flat_matrix<double> deposited = flat_rows<double>(s.ov_sed_vol_deposited);
    // Rows 1 to n of a matrix of num_sed columns are one block: cleared in
    // long runs, not a short fill a cell.
    const bool one_block = s.ov_sed_vol_eroded.cols() == num_sed && s.ov_sed_vol_deposited.cols() == num_sed;
    if (clear && one_block) {
        constexpr int rows_at_once = 1024;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int first = 1; first <= n; first += rows_at_once) {
            const std::ptrdiff_t count =
                static_cast<std::ptrdiff_t>(std::min(rows_at_once, n - first + 1)) * eroded.row;
            std::fill_n(eroded[first], count, 0.0);
            std::fill_n(deposited[first], count, 0.0);
        }
    }
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        if (clear && !one_block)
            for (int c = 0; c <= num_sed; ++c) eroded[k][c] = deposited[k][c] = 0.0;
        follow_cell_surface(rows, k, num_sed, area, elevation);
    }
}

void settle_suspended_sediment(const overland_sediment_view& s) {
    if (!s.soil_erosion_given || !s.ov_sed) return;
    overland_sediment& ov = *s.ov_sed;
    const int n = s.num_cells;
    // The sediment-bound constituents settle with it.
    const bool record = s.sediment_contam != 0 && !s.ov_sed_vol_deposited.empty();
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        for (int c = 1; c <= s.num_sed; ++c) {
            double* const pool = ov.vol_sed[k][c];
            if (record) {
                s.ov_sed_vol_deposited[k][c] += pool[2];
                s.ov_sed_vol_deposited[k][0] += pool[2];
            }
            pool[3] += pool[2];
            pool[2] = 0.0;
        }
        ov.vol_sed[k][0][2] = 0.0;
    }
}

void warn_of_long_sediment_step(const overland_sediment_view& s) {
    if (!s.soil_erosion_given || !s.ov_sed) return;
    overland_sediment& ov = *s.ov_sed;
    const double moved = ov.event_moved, renewal = ov.event_moved_renewal;
    ov.event_moved = ov.event_moved_renewal = 0.0;
    if (!(moved > negligible)) return;
    const double mean = renewal / moved;
    if (!(mean > longest_sediment_renewal)) return;
    give_run_warning(format_text("Warning: TIMESTEP %.6g s is too long for the overland sediment: the sediment "
                                    "moved on average from cells whose water one step renewed by %.0f %%; above "
                                    "%.0f %% the sediment series and totals stray from those of shorter steps by "
                                    "more than a few percent. Shorten the step.\n",
                                    s.timestep, 100.0 * mean, 100.0 * longest_sediment_renewal));
}

void total_overland_sediment(overland_sediment& ov, int num_cells, int num_sed) {
    if (ov.tot_sed.empty()) return;
    for (int c = 0; c <= num_sed; ++c)
        for (int p = 0; p <= 4; ++p) ov.tot_sed[c][p] = 0.0;
    for (int k = 1; k <= num_cells; ++k)
        for (int c = 1; c <= num_sed; ++c)
            for (int p = 1; p <= 4; ++p) {
                ov.tot_sed[c][p] += ov.vol_sed[k][c][p];
                ov.tot_sed[0][p] += ov.vol_sed[k][c][p];
            }
}

overland_sediment_balance_terms overland_sediment_balance(const overland_sediment& ov, int num_cells, int num_sed,
                                                          const vec1& to_channel, const matrix1& to_lake,
                                                          const ivec1& sand, int size_class) {
    overland_sediment_balance_terms terms;
    if (ov.vol_sed.empty()) return terms;
    const int first = size_class == 0 ? 1 : size_class;
    const int last = size_class == 0 ? num_sed : size_class;
    // Row 0 holds what crossed the outlet face within a step; it is empty between steps.
    for (int k = 0; k <= num_cells; ++k)
        for (int c = first; c <= last; ++c) {
            const double* const pool = ov.vol_sed[k][c];
            terms.eroded -= pool[1];
            terms.suspended += pool[2];
            terms.deposited += pool[3];
            terms.outlet += pool[4];
        }
    for (int c = first; c <= last; ++c) {
        if (c <= to_channel.size()) terms.to_channels += to_channel[c];
        if (to_lake.empty() || (!sand.empty() && sand[c])) continue;
        // Row 0 holds what the channel steps have booked, the lakes' rows what
        // the cells brought since the last channel step.
        for (int l = 0; l <= to_lake.rows(); ++l) terms.to_lakes += to_lake[l][c];
    }
    if (terms.eroded > negligible)
        terms.error = (terms.eroded - (terms.suspended + terms.deposited + terms.outlet + terms.to_channels +
                                       terms.to_lakes)) /
                      terms.eroded;
    return terms;
}

}  // namespace zavro
