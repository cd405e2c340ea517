// Set-up of the per-constituent containers: the contaminant and nutrient
// blocks appended to every table, the soil columns and the work space.
#include "input/quality_steps.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "quality/krl_state.hpp"

namespace zavro {

namespace {

using total = checked_array<double> run_state::*;
using table = array2d<double> run_state::*;
using planes = array3d run_state::*;

// The totals every constituent has (one entry each).
constexpr total totals[] = {
    &run_state::precip_conc,         &run_state::water_soil_partition_coef,
    &run_state::OV_MASS_INIT,        &run_state::OV_MASS_FINAL,
    &run_state::OV_MASS_OUT,         &run_state::OV_QLAT_MASS,
    &run_state::OV_MASS_DECAY,       &run_state::OV_POINT_MASS,
    &run_state::OV_EXFIL_MASS,       &run_state::OV_PRECIP_MASS,
    &run_state::OV_INFIL_MASS,       &run_state::OV_MASS_ERROR,
    &run_state::OV_LAND_MASS,        &run_state::OV_LAND_MASS_INIT,
    &run_state::OV_LAND_MASS_FINAL,  &run_state::OV_UPTAKE_MASS,
    &run_state::ov_out_dmt,          &run_state::ov_point_dmt,
    &run_state::ov_decay_dmt,        &run_state::ov_infil_dmt,
    &run_state::ov_qlat_dmt,         &run_state::ov_uptake_dmt,
    &run_state::ov_precip_dmt,       &run_state::ov_krl_dmt,
    &run_state::ov_krl_dmt_in,       &run_state::ov_krl_dmt_out,
    &run_state::GLOBAL_MASS_CON_ERROR,
    &run_state::GLOBAL_MASS_DECAY,   &run_state::GLOBAL_MASS_INIT,
    &run_state::GLOBAL_MASS_FINAL,   &run_state::GLOBAL_POINT_SOURCE,
    &run_state::GLOBAL_MASS_OUT,     &run_state::GLOBAL_GW_MASS,
    &run_state::event_ov_mass_init,  &run_state::event_ov_decay_mass,
    &run_state::event_ov_uptake_mass, &run_state::event_ov_infil_mass,
    &run_state::event_ov_exfil_mass, &run_state::event_ov_qlat_mass,
    &run_state::event_ov_mass_out,   &run_state::event_ov_point_mass,
    &run_state::event_ov_precip_mass, &run_state::event_ov_land_mass,
    &run_state::event_ov_neg_mass,   &run_state::krl_unpaired_total,
    &run_state::event_ov_krl_gain_mass, &run_state::event_ov_krl_loss_mass,
};

// The [constituent][cell] tables every constituent has. The first three are
// the overland concentration, ceiling and mass, shared by the KRL block.
constexpr table shared_tables[] = {&run_state::constituent_conc, &run_state::constituent_max_conc,
                                   &run_state::constituent_mass};
constexpr table cell_tables[] = {
    &run_state::ov_disp_coefs,  &run_state::ov_mass_loads,        &run_state::gw_constituent_conc,
    &run_state::ov_precip_mass, &run_state::ov_exfil_mass,        &run_state::ov_lateral_mass,
    &run_state::ov_infil_mass,  &run_state::ov_decay_mass,        &run_state::ov_soil_exchange_mass,
    &run_state::ov_krl_exchange_mass, &run_state::soil_infil_mass,      &run_state::ov_initial_conc,
};
// Rows of the contaminant block only.
constexpr table contaminant_tables[] = {&run_state::ov_decay_coefs, &run_state::ov_uptake_rates};

constexpr total soil_totals[] = {&run_state::soil_decay_mass,           &run_state::soil_seep_down_mass,
                                 &run_state::soil_seep_up_mass,         &run_state::event_soil_mass_init,
                                 &run_state::event_soil_infil_mass,     &run_state::event_soil_seep_down_mass,
                                 &run_state::event_soil_seep_up_mass,   &run_state::event_soil_decay_mass,
                                 &run_state::event_soil_to_surface_mass, &run_state::event_surface_to_soil_mass,
                                 &run_state::event_soil_sed_mass};
constexpr table soil_tables[] = {&run_state::soil_exchange_mass, &run_state::soil_exfil_mass,
                                 &run_state::soil_decay_coefs, &run_state::soil_partition_coefs};
constexpr planes soil_planes[] = {&run_state::soil_mass, &run_state::soil_conc, &run_state::soil_frac_diss};

constexpr table sediment_tables[] = {&run_state::ov_tot_mass,           &run_state::ov_fraction_dissolved,
                                     &run_state::ov_sed_bound_mass,     &run_state::sed_soil_exchange_mass,
                                     &run_state::ov_sed_outlet_mass,    &run_state::ov_sed_release_mass};
constexpr planes sediment_planes[] = {&run_state::ov_sed_contam_conc, &run_state::ov_sed_fract_attached};

// Each grow brings a container up to `rows` entries; one that already has
// them (rows the contaminant table reader made) is left as it is.
bool grow_to(checked_array<double>& a, int rows) { return a.count >= rows || a.grow(rows - a.count); }
bool grow_to(checked_array<int>& a, int rows, int value) {
    return a.count >= rows || a.grow_fill(rows - a.count, value);
}
bool grow_to(array2d<double>& t, int rows, int cells) {
    return t.count >= rows || t.add_zeroed_rows(rows - t.count, cells);
}
bool grow_to(array3d& p, int count, int rows, int cols) {
    return p.count >= count || p.add_filled_planes(count - p.count, 0.0, rows, cols);
}

// A container that cannot grow (its pointers were changed behind its back,
// or its planes have another shape) stops the run: the steps would index
// rows it does not have.
void refuse_growth(const char* what) {
    stop_with_message(format_text("Error: the per-constituent %s could not be extended for the new "
                                  "constituents.\n",
                                  what));
}

// The work space of the constituent steps, made on the first call only.
void make_work_space(run_state& s, int cells) {
    if (!s.constituent_work[0].empty()) return;
    for (vec1& v : s.constituent_work) v = vec1::zeroed(cells);
    if (s.soil_con_trans) {
        const int layers = s.constituent_soil_layers;
        for (vec1& v : s.soil_layer_work) v = vec1::zeroed(layers);
        alloc_double_matrix_named(cells, layers, s.soil_mass_work, "soil_mass_work");
        alloc_double_matrix_named(cells, layers, s.soil_conc_work, "soil_conc_work");
    }
    if (s.contam_map_given) alloc_double_vector(s.contam_map, cells, "contam_map");
}

}  // namespace

void set_constituent_soil_layers(run_state& s) {
    constexpr double tiny = 1e-16;
    if (scheme_of(s).cell_soils) {
        if (s.top_layer_depth < tiny) s.top_layer_depth = s.soil_moist_depth;
        if (s.mixing_layer_depth < tiny) s.mixing_layer_depth = s.top_layer_depth;
    }
    if (scheme_of(s).redistributes) {
        int layers = s.soil_moist_depth - s.top_layer_depth > tiny ? 2 : 1;
        if (s.top_layer_depth - s.mixing_layer_depth > tiny) ++layers;
        s.constituent_soil_layers = layers;
    } else if (scheme_of(s).fixed_soil_moisture) {
        s.constituent_soil_layers = 1;
    } else if (scheme_of(s).has_layers) {
        s.constituent_soil_layers = s.mixing_layer_depth > tiny ? 3 : 2;
    }
}

void set_up_constituent_soil_columns(run_state& s) {
    set_constituent_soil_layers(s);
    alloc_double_matrix_named(s.num_cells, s.constituent_soil_layers, s.THETA, "THETA");
    alloc_double_matrix_named(s.num_cells, s.constituent_soil_layers, s.THETAS, "THETAS");
}

namespace {

// The containers every block has: totals and [constituent][cell] tables,
// except the three overland tables the KRL block shares.
bool grow_common(run_state& s, int rows, int cells) {
    for (total t : totals)
        if (!grow_to(s.*t, rows)) return refuse_growth("totals"), false;
    for (const constituent_total_entry& t : constituent_total_table())
        if (!grow_to(s.*t.member, rows)) return refuse_growth("totals"), false;
    for (table t : cell_tables)
        if (!grow_to(s.*t, rows, cells)) return refuse_growth("overland tables"), false;
    return true;
}

bool grow_soil_columns(run_state& s, int rows, int cells) {
    for (total t : soil_totals)
        if (!grow_to(s.*t, rows)) return refuse_growth("soil totals"), false;
    for (table t : soil_tables)
        if (!grow_to(s.*t, rows, cells)) return refuse_growth("soil tables"), false;
    for (planes p : soil_planes)
        if (!grow_to(s.*p, rows, cells, s.constituent_soil_layers)) return refuse_growth("soil layer tables"), false;
    if (s.soil_exfil_volume.empty()) s.soil_exfil_volume = vec1::zeroed(cells);
    return true;
}

bool grow_sediment_bound(run_state& s, int rows, int cells) {
    if (!s.sediment_contam || s.num_sed <= 0) return true;
    for (table t : sediment_tables)
        if (!grow_to(s.*t, rows, cells)) return refuse_growth("sediment-bound tables"), false;
    for (planes p : sediment_planes)
        if (!grow_to(s.*p, rows, cells, s.num_sed)) return refuse_growth("sediment-bound tables"), false;
    return true;
}

void append_contaminant_block(run_state& s, int n, int cells) {
    const int rows = s.num_constituents + n;
    if (!grow_common(s, rows, cells)) return;
    for (table t : shared_tables)
        if (!grow_to(s.*t, rows, cells)) return refuse_growth("overland tables");
    for (table t : contaminant_tables)
        if (!grow_to(s.*t, rows, cells)) return refuse_growth("decay and uptake tables");
    if (s.soil_con_trans && !grow_soil_columns(s, rows, cells)) return;
    if (!grow_sediment_bound(s, rows, cells)) return;
    if (!grow_to(s.constituent_type, rows, constituent_contaminant)) return refuse_growth("kinds");
    s.num_constituents = rows;
    s.contaminant_count = n;
}

// The KRL block: the nine water species, then with soil transport the four
// soil-only species. Its first nine rows of the overland concentration,
// ceiling and mass tables are the arrays of the overland groups, and its
// soil-mass planes the soil pools' mass tables, all owned by the nutrient
// record.
void append_krl_block(run_state& s, int cells) {
    krl_state* krl = s.krl_model;
    if (krl == nullptr) return stop_with_message("Error: the nutrient constituents need the nutrient model.\n");
    krl_overland& overland = krl->overland;
    for (const krl_group& g : overland.groups)
        if (g.conc.count < cells || g.maxconc.count < cells || g.mass.count < cells)
            return stop_with_message("Error: the overland nutrient groups are not sized to the grid; the nutrient "
                                     "constituents cannot use them.\n");

    const int extra = s.soil_con_trans && s.krl_on ? krl_soil_only_species_count : 0;
    const int n = krl_water_species_count + extra;
    const int first = s.num_constituents + 1;
    const int rows = s.num_constituents + n;
    if (!grow_common(s, rows, cells)) return;

    // Rows 1..9 of `supplied` are the groups' blocks in species order.
    std::array<double*, krl_water_species_count + 1> supplied{};
    using group_array = checked_array<double> krl_group::*;
    const group_array shared_arrays[] = {&krl_group::conc, &krl_group::maxconc, &krl_group::mass};
    for (std::size_t k = 0; k < std::size(shared_tables); ++k) {
        array2d<double>& t = s.*shared_tables[k];
        for (int g = 0; g < krl_water_species_count; ++g)
            supplied[static_cast<std::size_t>(g) + 1] = (overland.groups[static_cast<std::size_t>(g)].*shared_arrays[k]).data;
        if (t.count != first - 1 || !t.append_rows(krl_water_species_count, supplied.data(), cells) ||
            !grow_to(t, rows, cells))
            return refuse_growth("overland tables");
    }

    if (s.soil_con_trans) {
        const int layers = s.constituent_soil_layers;
        alloc_krl_soils(krl->soils, cells, layers, &s.THETA, krl);
        std::array<double**, krl_soil_species_count + 1> pool_planes{};
        for (int p = 0; p < krl_soil_species_count; ++p)
            pool_planes[static_cast<std::size_t>(p) + 1] = krl->soils.pools[static_cast<std::size_t>(p)].mass.rows;
        if (s.soil_mass.count != first - 1 ||
            !s.soil_mass.append_planes(krl_soil_species_count, pool_planes.data(), cells, layers))
            return refuse_growth("soil layer tables");
        if (!grow_soil_columns(s, rows, cells)) return;
    }
    if (!grow_sediment_bound(s, rows, cells)) return;

    if (!grow_to(s.constituent_type, rows, constituent_krl_water)) return refuse_growth("kinds");
    for (int c = first + krl_water_species_count; c <= rows; ++c) s.constituent_type[c] = constituent_krl_soil_only;
    s.num_constituents = rows;
    s.krl_constituent_count = n;
    s.first_krl_constituent = first;
}

}  // namespace

void alloc_constituent_arrays(run_state& s, int n, int cells, int krl) {
    if (krl == 0 && n <= 0) return;
    // A nutrient run without contaminants has no soil columns yet.
    if (krl != 0 && s.soil_con_trans && s.THETA.empty()) set_up_constituent_soil_columns(s);
    make_work_space(s, cells);
    if (krl != 0)
        append_krl_block(s, cells);
    else
        append_contaminant_block(s, n, cells);
}

int global_soil_row(const run_state& s, int c) {
    if (!s.soil_con_trans || c < 1 || c > s.constituent_type.count) return 0;
    const int first = s.first_krl_constituent;
    switch (s.constituent_type[c]) {
    case constituent_krl_water: return std::max(krl_partner_species(first, c, 1), 0);
    case constituent_krl_soil_only: return krl_partner_species(first, c, 0) < 0 ? c : 0;
    default: return c;
    }
}

}  // namespace zavro
