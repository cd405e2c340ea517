// Plain Green-Ampt infiltration, and the solution of the Green-Ampt equation
// shared with the layered form.
#include "overland/green_ampt.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace zavro {

namespace {

// Newton's method converges in a handful of passes from anywhere inside its
// bracket; the bound only stops a pass count that precision cannot end.
constexpr int max_newton_passes = 100;
constexpr double relative_precision = 1e-12;

// Starting guess of the plain form's Newton passes, m.
constexpr double plain_start_offset_m = 0.001;

// The last few capacities of one sweep over the cells, keyed by the bits of
// their inputs. Over one sweep the interval is fixed, so the capacity is a
// function of F0, S and K alone, and a cell whose inputs equal an earlier
// cell's bit for bit takes that cell's capacity unchanged: the cells of one
// soil that have stayed ponded since the event began share F0, and then one
// solve serves them all. Entries are replaced in turn; a handful covers the
// soils that alternate along a row of cells.
class green_ampt_memo {
public:
    explicit green_ampt_memo(double dt_s) : dt_s_(dt_s) {}

    // The infiltration capacity K (1 + S / F) after the interval, m/s, with F
    // the solution from F0 (m); K when F is no depth.
    double capacity(double f0, double capillary_drive, double k) {
        const key wanted{std::bit_cast<std::uint64_t>(f0), std::bit_cast<std::uint64_t>(capillary_drive),
                         std::bit_cast<std::uint64_t>(k)};
        if (filled_ > 0 && keys_[last_] == wanted) return capacities_[last_];
        for (int e = 0; e < filled_; ++e)
            if (keys_[e] == wanted) {
                last_ = e;
                return capacities_[e];
            }
        const double f_end = green_ampt_depth(f0, capillary_drive, k * dt_s_, plain_start_offset_m);
        const double capacity = f_end > 1e-16 ? k * (1.0 + capillary_drive / f_end) : k;
        last_ = next_;
        keys_[next_] = wanted;
        capacities_[next_] = capacity;
        next_ = (next_ + 1) % entries;
        if (filled_ < entries) ++filled_;
        return capacity;
    }

private:
    struct key {
        std::uint64_t f0, drive, k;  // bits of F0 (m), S (m) and K (m/s)
        bool operator==(const key&) const = default;
    };
    static constexpr int entries = 4;
    double dt_s_;                      // the sweep's interval, s
    key keys_[entries] = {};
    double capacities_[entries] = {};  // capacity of the key's inputs, m/s
    int filled_ = 0;                   // entries holding a key
    int next_ = 0;                     // entry the next solve replaces
    int last_ = 0;                     // entry of the last hit or solve
};

}  // namespace

double green_ampt_depth(double f0, double capillary_drive, double k_dt, double start_offset) {
    if (!(k_dt > 0) || !std::isfinite(k_dt) || !(f0 >= 0) || !std::isfinite(f0)) return f0;
    const double s = capillary_drive;
    if (!(s > 0) || !std::isfinite(s)) return f0 + k_dt;

    // With x = F - F0 the equation reads q(x) = x - S ln(1 + x / (F0 + S)) - K dt = 0.
    // q is convex and rises for x > 0, and q(K dt) <= 0: a Newton pass from
    // any x >= K dt lands at or right of the root, and from there the passes
    // fall monotonically onto it. So x never leaves [K dt, inf).
    const double base = f0 + s;
    double x = start_offset > k_dt ? start_offset : k_dt;
    for (int pass = 0; pass < max_newton_passes; ++pass) {
        const double q = x - s * std::log1p(x / base) - k_dt;
        const double slope = (f0 + x) / (base + x);  // q'(x), positive for x > 0
        double next = x - q / slope;
        if (!(next >= k_dt)) next = k_dt;
        const double change = std::abs(next - x);
        x = next;
        if (change <= relative_precision * x) break;
    }
    return f0 + x;
}

void fill_capillary_term(int num_cells, const double* capillary, const double* porosity, const double* moisture,
                         double* capillary_term) {
#pragma omp parallel for schedule(static) if (num_cells >= min_parallel_cells)
    for (int i = 1; i <= num_cells; ++i) {
        const double deficit = porosity[i] - moisture[i];
        capillary_term[i] = deficit > 0 ? capillary[i] * deficit : 0.0;
    }
}

void infiltrate_green_ampt(const green_ampt_cells& cells, const double* capillary_term, double dt_s,
                           double& head_boundary_gain) {
    if (!(dt_s > 0)) return;
    const int n = cells.num_cells;
    const double area = cells.gridsize * cells.gridsize;
    double* const depth = cells.overland_depth;
    double* const infiltrated = cells.infiltration_depth;
    double* const rate = cells.infiltration_rate;
    const double* const conductivity = cells.conductivity;
    const double* const area_reduction = cells.area_reduction;
    const int* const lake_mask = cells.lake_mask;
    const int* const boundary_type = cells.boundary_type;

    double gain = 0;
#pragma omp parallel if (n >= min_parallel_cells)
    {
        green_ampt_memo solved(dt_s);  // one per thread: a sweep's capacities, never shared
#pragma omp for schedule(static) reduction(+ : gain)
        for (int i = 1; i <= n; ++i) {
            const double h = depth[i];
            const bool held = holds_specified_head(boundary_type, i);
            if (h < 1e-16) {
                // A film too thin to route soaks in; a negative depth is no water to take.
                rate[i] = 0.0;
                if (h > 0 && !held) {
                    infiltrated[i] += h;
                    depth[i] = 0.0;
                }
                continue;
            }
            if (lake_mask != nullptr && lake_mask[i] > 0) continue;

            const double k = conductivity[i];
            const double f0 = infiltrated[i];
            const double s = capillary_term[i];
            double capacity = solved.capacity(f0, s, k);  // m/s
            if (area_reduction != nullptr) capacity *= area_reduction[i];
            // The soil takes water, never gives it: a capacity below 0 (or not a
            // number) from values the set-up should have refused moves nothing.
            if (!(capacity > 0)) capacity = 0.0;

            const double potential = capacity * dt_s;  // m
            double entering = 0;                       // m
            double actual_rate = 0;                    // m/s
            if (h <= potential) {
                entering = h;
                actual_rate = h / dt_s;
            } else {
                entering = potential;
                actual_rate = capacity;
            }
            if (held)
                gain += entering * area;
            else
                depth[i] = h - entering;
            infiltrated[i] += entering;
            rate[i] = actual_rate * m_per_s_to_cm_per_h;
        }
    }
    head_boundary_gain += gain;
}

}  // namespace zavro
