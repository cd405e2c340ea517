// How fast a grain settles in still water, and how much sediment the overland flow leaving a cell can carry in one
// step, by one of six transport-capacity formulas.
#include "quality/transport_capacity.hpp"

#include <cmath>

namespace zavro {

namespace {

// Volumes, depths and flows at or below this count as none.
constexpr double negligible = 1e-16;
constexpr double specific_weight = 9792.342;  // of water, N/m3
constexpr double water_density = 998.2;       // kg/m3
constexpr double gravity = 9.81;              // m/s2
constexpr double stokes_limit = 1.0e-4;       // largest diameter that settles by Stokes' law, m

// The pool (2 suspended, 3 deposited, 1 parent soil) whose fractions describe
// the cell's material; the fractions of a pool that holds sediment are
// written into its slot of `sed_fract`, its sum into vol_sed[cell][0][slot].
int material_slot(int cell, int num_sed, cube1& vol_sed, cube1& sed_fract) {
    for (int slot : {2, 3}) {
        double total = 0;
        for (int c = 1; c <= num_sed; ++c) total += vol_sed[cell][c][slot];
        vol_sed[cell][0][slot] = total;
        if (total >= negligible) {
            for (int c = 1; c <= num_sed; ++c) sed_fract[cell][c][slot] = vol_sed[cell][c][slot] / total;
            return slot;
        }
    }
    return 1;
}

// One band of the median-size tables of formulas 5 and 6: d50 below `upper`
// micrometres (the last band has no upper end).
struct size_band {
    double upper, a, b, c;
};

const size_band& band_of(const size_band (&bands)[5], double d50) {
    for (const size_band& band : bands)
        if (d50 < band.upper) return band;
    return bands[4];
}

}  // namespace

double sediment_median_size(int cell, int num_sed, const vec1& part_diam, cube1& vol_sed, cube1& sed_fract) {
    const int slot = material_slot(cell, num_sed, vol_sed, sed_fract);
    double cumulative = 0;
    for (int i = num_sed; i >= 1; --i) {
        const double before = cumulative;
        cumulative += sed_fract[cell][i][slot];
        if (cumulative < 0.5) continue;
        if (i == num_sed) return part_diam[i] * 1000.0;
        const double upper = part_diam[i + 1];
        return std::exp(std::log(part_diam[i] / upper) * (0.5 - before) / (cumulative - before) + std::log(upper)) *
               1000.0;
    }
    return part_diam[num_sed] * 1000.0;
}

double capacity_class_weight(double spec_grav, double part_diam) {
    const double d = part_diam / 1000.0;  // m
    return (spec_grav - 1.0) * (spec_grav - 1.0) * d;
}

double capacity_material(int formula, int cell, int num_sed, const vec1& part_diam, const vec1& spec_grav,
                         cube1& vol_sed, cube1& sed_fract, const double* class_weight, int weighted) {
    switch (formula) {
    case 1: {
        const int slot = material_slot(cell, num_sed, vol_sed, sed_fract);
        double by_class = 0;  // sum of f_c / ((G_c - 1)^2 d_c), 1/m
        const double* const* const classes = sed_fract[cell];
        for (int c = 1; c <= num_sed; ++c) {
            const double weight =
                c <= weighted ? class_weight[c] : capacity_class_weight(spec_grav[c], part_diam[c]);
            by_class += classes[c][slot] / weight;
        }
        return by_class;
    }
    case 3:
    case 4:
    case 5:
    case 6: return sediment_median_size(cell, num_sed, part_diam, vol_sed, sed_fract);
    default: return 0.0;
    }
}

double capacity_of_flow(int formula, double material, double S, double h, double q, double dt, double dx, double K,
                        double F) {
    if (q < negligible || h < negligible) return 0.0;
    const double V = q / h;  // mean velocity, m/s
    switch (formula) {
    case 1: {
        const double Sh = S * h;
        return 0.05 * dx * V * V * Sh * std::sqrt(Sh) / std::sqrt(gravity) * material * dt * K;  // m3
    }
    case 2: return 170000000.0 * std::pow(S, 1.6667) * std::pow(q, 2.035) * K * F;
    case 3: {
        const double d50 = material;
        const double P = V * S * 100.0;
        const double load = d50 < 122.0 ? 0.006025596 * std::pow(P, 1.52) * std::pow(d50, 0.59)
                                        : 0.316227766 * std::pow(P, 2.59) * std::pow(d50, -0.39);
        return load / 10.0 * F;
    }
    case 4: {
        // Scaled to a volume per step like the other power laws.
        const double d50 = material;
        const double W = std::pow(specific_weight * h * S * V * 1000.0, 1.5);
        const double load = d50 < 122.0 ? 1.977e-06 * std::pow(W, 1.044) * std::pow(d50, 0.478)
                                        : 4.6e-07 * std::pow(W, 1.75) * std::pow(d50, -0.56);
        return load / 10.0 * F;
    }
    case 5: {
        static constexpr size_band bands[5] = {{33, 6.16595, 1.9, 1.1},
                                               {61, 10.96478, 1.94, 1.19},
                                               {122, 9.332543, 1.77, 1.79},
                                               {190, 64.56542, 2.96, 2.18},
                                               {HUGE_VAL, 20.41738, 2.81, 3.1}};
        const size_band& band = band_of(bands, material);
        const double Q = q * 100.0 * 100.0;
        return band.a * std::pow(S, band.b) * std::pow(Q, band.c) / 10.0 * F;
    }
    case 6: {
        // Columns: upper d50, threshold shear velocity u0 (cm/s), exponent e, coefficient a.
        static constexpr size_band bands[5] = {{33, 1.4, 2.88, 0.035},
                                               {61, 1.4, 2.95, 0.052},
                                               {122, 1.45, 3.74, 0.029},
                                               {190, 1.55, 4.14, 0.024},
                                               {HUGE_VAL, 1.8, 5.06, 0.0092}};
        const size_band& band = band_of(bands, material);
        const double u = std::sqrt(specific_weight * h * S / water_density) * 100.0;  // shear velocity, cm/s
        if (!(u > band.a)) return 0.0;
        return band.c * std::pow(u - band.a, band.b) / 10.0 * F;
    }
    default: return 0.0;
    }
}

double sediment_transport_capacity(int formula, int cell, double S, double h, double q, double dt, double dx,
                                   cube1& sed_fract, const vec1& part_diam, const vec1& spec_grav, double K,
                                   int num_sed, double F, cube1& vol_sed) {
    if (q < negligible || h < negligible) return 0.0;
    const double material = capacity_material(formula, cell, num_sed, part_diam, spec_grav, vol_sed, sed_fract);
    return capacity_of_flow(formula, material, S, h, q, dt, dx, K, F);
}

// Kinematic viscosity of water at T deg C, m2/s.
double water_kinematic_viscosity(double T) {
    return 7.125025025025025e-10 * std::pow(6005.52, 1.6012) / std::pow(T + 45.28, 1.6012) *
           std::pow(T / 6005.52 + 1.0, 1.6012);
}

// Settling velocity of a grain of diameter d (m) and specific gravity G in
// water of kinematic viscosity nu, m/s: Stokes' law up to 0.1 mm, above it
// the drag law of natural grains through the dimensionless diameter D*.
double sediment_settling_velocity(double d, double G, double nu) {
    if (d > stokes_limit) {
        const double D_star = std::pow((G - 1.0) * gravity / (nu * nu), 0.3333333) * d;
        return (std::sqrt(1.0 + 0.0139 * D_star * D_star * D_star) - 1.0) * 8.0 * nu / d;
    }
    return (G - 1.0) * gravity * d * d / (18.0 * nu);
}

}  // namespace zavro
