// The groundwater concentrations and the soil pools of the nutrient species,
// read from their tables in the mapping-table file, and the soil partition
// coefficients (Km, Koc) of every cell.
#include <algorithm>
#include <array>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/krl_soil_tables.hpp"
#include "input/mapping_table.hpp"
#include "input/parameter_tables.hpp"
#include "input/quality_steps.hpp"
#include "input/setup_messages.hpp"
#include "quality/krl_state.hpp"

namespace zavro {

namespace {

bool table_present(const run_state& s, maptable_check label) {
    return s.mapping_table_given && s.maptable_present[label] != 0;
}

// Reads the table of `kind` and puts value column k into `rows[k]` (cells
// 1..num_cells); a column whose destination is null is read and not stored.
// A destination keeps its values where the reader gives none. False after a
// reported failure.
bool read_table_columns(run_state& s, int kind, const std::array<double*, 7>& rows) {
    const int n = s.num_cells;
    std::array<vec1, 7> scratch;
    maptable_destinations out{};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k] == nullptr || n <= 0) continue;
        scratch[k] = vec1::zeroed(n);
        std::copy(rows[k] + 1, rows[k] + 1 + n, scratch[k].data() + 1);
        out[k] = &scratch[k];
    }
    index_map_grid grid = run_index_map_grid(s);
    const int read = read_mapping_table(s.use_plox_maps, s.mapping_table_path, kind, out, grid);
    if (read == 0 || error_state.fatal == 1) return false;
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (out[k] != nullptr) std::copy(scratch[k].data() + 1, scratch[k].data() + 1 + n, rows[k] + 1);
    return true;
}

// Six per-cell arrays as destinations, each grown by the cell count first.
std::array<double*, 7> grown_columns(std::array<checked_array<double>, 6>& arrays, int cells) {
    std::array<double*, 7> rows{};
    for (std::size_t k = 0; k < arrays.size(); ++k) {
        arrays[k].grow(cells);
        rows[k] = arrays[k].data;
    }
    return rows;
}

// Sizes the per-cell partition records to the cells once, then copies the six
// values of each cell into the record's `field` (Km or Koc).
void link_soil_partition(krl_soils& soils, const std::array<checked_array<double>, 6>& values,
                         std::array<double, 6> krl_partition::*field) {
    const int cells = soils.num_cells > 0 ? soils.num_cells : values[0].count;
    if (soils.cell_partition.count == 0 && cells > 0) soils.cell_partition.grow(cells);
    for (int c = 1; c <= std::min(cells, soils.cell_partition.count); ++c)
        for (std::size_t k = 0; k < values.size(); ++k) (soils.cell_partition[c].*field)[k] = values[k][c];
}

}  // namespace

void set_pool_top_layer(const double* values, krl_soil_pool& pool, int cells) {
    if (values == nullptr) return;
    for (int c = 1; c <= std::min(cells, pool.mass.count); ++c) pool.mass.rows[c][1] = values[c];
}

void link_soil_km(krl_soils& soils, const std::array<checked_array<double>, 6>& km) {
    link_soil_partition(soils, km, &krl_partition::km);
}

void link_soil_koc(krl_soils& soils, const std::array<checked_array<double>, 6>& koc) {
    link_soil_partition(soils, koc, &krl_partition::koc);
}

void read_krl_gw_tables(run_state& s) {
    const int f = s.first_krl_constituent;
    array2d<double>& gw = s.gw_constituent_conc;
    if (table_present(s, maptable_check::krl_groundwater_nitrogen) &&
        !read_table_columns(s, maptable_kind::krl_gw_n,
                            {gw.row(f), gw.row(f + 1), gw.row(f + 2), gw.row(f + 3)}))
        return;
    // The fourth value of a KRL_GW_P row names no species: it is read and not stored.
    if (table_present(s, maptable_check::krl_groundwater_phosphorus) &&
        !read_table_columns(s, maptable_kind::krl_gw_p, {gw.row(f + 4), gw.row(f + 5), gw.row(f + 6)}))
        return;
    // DO and the first soil-only species (absent without soil transport);
    // CBOD has no groundwater value.
    if (table_present(s, maptable_check::krl_groundwater_other))
        read_table_columns(s, maptable_kind::krl_gw_oth, {gw.row(f + 8), gw.row(f + 9)});
}

void read_krl_soil_tables(run_state& s) {
    krl_state* krl = s.krl_model;
    if (krl == nullptr) return;
    krl_soils& soils = krl->soils;
    const int f = s.first_krl_constituent;
    const int n = s.num_cells;
    // The nutrient rows of the land-surface loads take the tables' values
    // (by soil species) on their way to the pools.
    auto buffer = [&s, f](int species) { return s.ov_mass_loads.row(f + species); };
    auto set_top = [&](int species) { set_pool_top_layer(buffer(species), soils.pools[species], n); };

    // Each table only when its card selects the mapping table (2).
    if (table_present(s, maptable_check::krl_soil_nitrogen) && s.soils_krl_n == 2) {
        if (!read_table_columns(s, maptable_kind::krl_soil_n,
                                {buffer(krl_soil_nh4), buffer(krl_soil_no3), buffer(krl_soil_org_active_n),
                                 buffer(krl_soil_org_fresh_n), buffer(krl_soil_org_stable_n)}))
            return;
        for (int species : {krl_soil_nh4, krl_soil_no3, krl_soil_org_active_n, krl_soil_org_fresh_n,
                            krl_soil_org_stable_n})
            set_top(species);
    }
    if (table_present(s, maptable_check::krl_soil_phosphorus) && s.soils_krl_p == 2) {
        if (!read_table_columns(s, maptable_kind::krl_soil_p,
                                {buffer(krl_soil_min_active_p), buffer(krl_soil_min_solution_p),
                                 buffer(krl_soil_min_stable_p), buffer(krl_soil_org_active_p),
                                 buffer(krl_soil_org_fresh_p), buffer(krl_soil_org_stable_p)}))
            return;
        for (int species = krl_soil_min_active_p; species <= krl_soil_org_stable_p; ++species) set_top(species);
    }
    if (table_present(s, maptable_check::krl_soil_carbon) && s.soils_krl_c == 2) {
        if (!read_table_columns(s, maptable_kind::krl_soil_c,
                                {buffer(krl_soil_org_active_c), buffer(krl_soil_org_stable_c)}))
            return;
        set_top(krl_soil_org_active_c);
        set_top(krl_soil_org_stable_c);
    }
    // The tables give kg; the pools hold g.
    for (krl_soil_pool& pool : soils.pools)
        for (int c = 1; c <= std::min(n, pool.mass.count); ++c) pool.mass.rows[c][1] *= 1000.0;

    if (table_present(s, maptable_check::krl_soil_km)) {
        if (!read_table_columns(s, maptable_kind::krl_soil_km, grown_columns(s.krl_soil_km, n))) return;
        link_soil_km(soils, s.krl_soil_km);
    }
    if (table_present(s, maptable_check::krl_soil_koc)) {
        if (!read_table_columns(s, maptable_kind::krl_soil_koc, grown_columns(s.krl_soil_koc, n))) return;
        link_soil_koc(soils, s.krl_soil_koc);
    }

    // The overland water exchanges with the soil columns through the two
    // exchange tables (rows by water and by soil species).
    krl->overland.soils = &soils;
    krl->overland.ov_soil_exchange_rows = s.ov_soil_exchange_mass.rows;
    krl->overland.soil_exchange_rows = s.soil_exchange_mass.rows;
}

}  // namespace zavro
