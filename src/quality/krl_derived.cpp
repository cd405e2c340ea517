// Quantities derived from the species masses of the water compartments for
// output: un-ionised ammonia, total nitrogen, total Kjeldahl nitrogen and
// total phosphorus, per element.
//
// Chemistry. The ammonium species carries the total ammonia (NH4+ and NH3,
// as NH4+ mass): it is the only ammonia the model moves. Of it the fraction
// Ka / (Ka + [H+]) is un-ionised (NH4+ <-> NH3 + H+, Ka = [NH3][H+]/[NH4+]),
// so NH3 is a part of the ammonium mass, never an addition to it: the
// nitrogen totals count the ammonium species once and not NH3. Nitrite,
// nitrate and ammonium masses are species masses and enter the nitrogen
// totals by their nitrogen share; organic nitrogen and both phosphorus
// species are held as N and P.
#include <algorithm>

#include "quality/krl_compartments.hpp"

namespace zavro {

namespace {

constexpr double nitrogen_molar_mass = 14.007;  // g/mol
constexpr double nitrite_molar_mass = 46.006;   // NO2-, g/mol
constexpr double nitrate_molar_mass = 62.004;   // NO3-, g/mol
constexpr double ammonium_molar_mass = 18.039;  // NH4+, g/mol
constexpr double ammonia_molar_mass = 17.031;   // NH3, g/mol
constexpr double litres_per_m3 = 1000.0;

constexpr double smallest_volume = 1e-4;        // m3: less water holds no NH3
constexpr double cell_lake_threshold = 1e-7;    // mol/L of total ammonia below which NH3 is 0
constexpr double stream_threshold = 1e-8;       // mol/L, stream nodes

// Un-ionised ammonia (g NH3) of `nh4_mass` g of total ammonia (as NH4+) in
// `volume` m3 of water, with equilibrium constant `k` and [H+] `h_ion` (mol/L).
double unionized_ammonia(double nh4_mass, double volume, double threshold, double k, double h_ion) {
    if (!(volume >= smallest_volume) || !(k + h_ion > 0)) return 0.0;
    const double molar = nh4_mass / ammonium_molar_mass / volume / litres_per_m3;  // mol/L
    if (!(molar >= threshold)) return 0.0;
    return molar * k / (k + h_ion) * ammonia_molar_mass * volume * litres_per_m3;
}

// Nitrogen of the nitrite, nitrate, ammonium and organic nitrogen masses, g N.
double nitrogen_of(double no2, double no3, double nh4, double on) {
    return no2 * (nitrogen_molar_mass / nitrite_molar_mass) + no3 * (nitrogen_molar_mass / nitrate_molar_mass) +
           nh4 * (nitrogen_molar_mass / ammonium_molar_mass) + on;
}

double kjeldahl_of(double nh4, double on) { return nh4 * (nitrogen_molar_mass / ammonium_molar_mass) + on; }

// The mass block of species `s` of a compartment.
template <class Compartment>
const double* mass_of(const Compartment& c, int s) {
    return c.groups[static_cast<std::size_t>(s)].mass.data;
}

// Calls f(element, node, link) for nodes 1..nx[l] of links 1..num_links,
// limited to the rows of the [node][link] tables and the flat arrays.
template <class F>
void for_each_node(const krl_streams& streams, const array2d<double>& table, F f) {
    if (streams.nx == nullptr || streams.nx->data() == nullptr) return;
    const int links = std::min(streams.num_links, table.row_length);
    const int flat = streams.groups[0].mass.count;
#pragma omp parallel for schedule(static)
    for (int l = 1; l <= links; ++l) {
        const int nodes = std::min((*streams.nx)[l], table.count);
        for (int n = 1; n <= nodes; ++n) {
            const int e = n + l * streams.stride;
            if (e <= flat) f(e, n, l);
        }
    }
}

}  // namespace

// ---- overland -------------------------------------------------------------------
void krl_overland_unionized_ammonia(krl_overland& o) {
    const int cells = std::min(o.num_cells, std::min(o.unionized_ammonia.count, o.groups[krl_nh4].mass.count));
    if (cells < 1) return;
    const double* nh4 = mass_of(o, krl_nh4);
    double* nh3 = o.unionized_ammonia.data;
    const double* depth = o.depth != nullptr ? o.depth->data() : nullptr;
#pragma omp parallel for schedule(static)
    for (int c = 1; c <= cells; ++c) {
        const double volume = depth != nullptr ? depth[c] * o.cell_area : 0.0;
        nh3[c] = unionized_ammonia(nh4[c], volume, cell_lake_threshold, o.ammonia_k, o.h_ion);
    }
}

checked_array<double>& krl_overland_total_n(krl_overland& o) {
    const int cells = std::min(o.num_cells, std::min(o.total_n.count, o.groups[0].mass.count));
    const double *no2 = mass_of(o, krl_no2), *no3 = mass_of(o, krl_no3), *nh4 = mass_of(o, krl_nh4),
                 *on = mass_of(o, krl_on);
    double* tn = o.total_n.data;
#pragma omp parallel for schedule(static)
    for (int c = 1; c <= cells; ++c) tn[c] = nitrogen_of(no2[c], no3[c], nh4[c], on[c]);
    return o.total_n;
}

checked_array<double>& krl_overland_total_p(krl_overland& o) {
    const int cells = std::min(o.num_cells, std::min(o.total_p.count, o.groups[0].mass.count));
    const double *op = mass_of(o, krl_op), *dp = mass_of(o, krl_dp);
    double* tp = o.total_p.data;
#pragma omp parallel for schedule(static)
    for (int c = 1; c <= cells; ++c) tp[c] = op[c] + dp[c];
    return o.total_p;
}

// ---- lakes ----------------------------------------------------------------------
void krl_lake_unionized_ammonia(krl_lakes& k) {
    const int lakes = std::min(k.num_lakes, std::min(k.unionized_ammonia.count, k.groups[krl_nh4].mass.count));
    const double* volume = k.lake_volume != nullptr ? k.lake_volume->data() : nullptr;
    for (int i = 1; i <= lakes; ++i)
        k.unionized_ammonia[i] = unionized_ammonia(k.groups[krl_nh4].mass[i], volume != nullptr ? volume[i] : 0.0,
                                                   cell_lake_threshold, k.ammonia_k, k.h_ion);
}

checked_array<double>& krl_lake_total_n(krl_lakes& k) {
    const int lakes = std::min(k.num_lakes, std::min(k.total_n.count, k.groups[0].mass.count));
    for (int i = 1; i <= lakes; ++i)
        k.total_n[i] = nitrogen_of(k.groups[krl_no2].mass[i], k.groups[krl_no3].mass[i], k.groups[krl_nh4].mass[i],
                                   k.groups[krl_on].mass[i]);
    return k.total_n;
}

checked_array<double>& krl_lake_tkn(krl_lakes& k) {
    const int lakes = std::min(k.num_lakes, std::min(k.tkn.count, k.groups[0].mass.count));
    for (int i = 1; i <= lakes; ++i) k.tkn[i] = kjeldahl_of(k.groups[krl_nh4].mass[i], k.groups[krl_on].mass[i]);
    return k.tkn;
}

checked_array<double>& krl_lake_total_p(krl_lakes& k) {
    const int lakes = std::min(k.num_lakes, std::min(k.total_p.count, k.groups[0].mass.count));
    for (int i = 1; i <= lakes; ++i) k.total_p[i] = k.groups[krl_op].mass[i] + k.groups[krl_dp].mass[i];
    return k.total_p;
}

// ---- streams --------------------------------------------------------------------
void krl_stream_unionized_ammonia(krl_streams& s) {
    if (s.area == nullptr || s.area->empty() || s.node_spacing == nullptr || s.node_spacing->data() == nullptr)
        return;
    const double* nh4 = mass_of(s, krl_nh4);
    double* const* nh3 = s.unionized_ammonia.rows;
    const matrix1& area = *s.area;
    const vec1& spacing = *s.node_spacing;
    for_each_node(s, s.unionized_ammonia, [&](int e, int n, int l) {
        nh3[n][l] = unionized_ammonia(nh4[e], area[n][l] * spacing[l], stream_threshold, s.ammonia_k, s.h_ion);
    });
}

array2d<double>& krl_stream_total_n(krl_streams& s) {
    const double *no2 = mass_of(s, krl_no2), *no3 = mass_of(s, krl_no3), *nh4 = mass_of(s, krl_nh4),
                 *on = mass_of(s, krl_on);
    double* const* tn = s.total_n.rows;
    for_each_node(s, s.total_n, [&](int e, int n, int l) { tn[n][l] = nitrogen_of(no2[e], no3[e], nh4[e], on[e]); });
    return s.total_n;
}

array2d<double>& krl_stream_tkn(krl_streams& s) {
    const double *nh4 = mass_of(s, krl_nh4), *on = mass_of(s, krl_on);
    double* const* tkn = s.tkn.rows;
    for_each_node(s, s.tkn, [&](int e, int n, int l) { tkn[n][l] = kjeldahl_of(nh4[e], on[e]); });
    return s.tkn;
}

array2d<double>& krl_stream_total_p(krl_streams& s) {
    const double *op = mass_of(s, krl_op), *dp = mass_of(s, krl_dp);
    double* const* tp = s.total_p.rows;
    for_each_node(s, s.total_p, [&](int e, int n, int l) { tp[n][l] = op[e] + dp[e]; });
    return s.total_p;
}

}  // namespace zavro
