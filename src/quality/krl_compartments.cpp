// Sizing of the nutrient compartments at set-up: every array is made once,
// zero (or with its stated fill), and the run's own arrays are attached by
// pointer.
#include "quality/krl_compartments.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace zavro {

namespace {

constexpr std::array<std::string_view, krl_water_species_count> stream_group_names = {
    "nutr_st-NO2", "nutr_st-NO3", "nutr_st-NH4", "nutr_st-ON", "nutr_st-OP",
    "nutr_st-DP",  "nutr_st-Alg", "nutr_st-CBOD", "nutr_st-DO",
};

// Grows `values` to n elements (never shrinks), the new ones := fill.
template <class T>
void size_to(checked_array<T>& values, int n, const T& fill) {
    if (n > values.count) values.grow_fill(n - values.count, fill);
}

// Entries 1..9 of the list point at the groups in species order; entry 10
// stays unset.
void list_groups(checked_array<krl_group*>& list, std::array<krl_group, krl_water_species_count>& groups) {
    size_to<krl_group*>(list, krl_water_species_count + 1, nullptr);
    for (int k = 1; k <= krl_water_species_count; ++k) list[k] = &groups[static_cast<std::size_t>(k - 1)];
}

void size_groups(std::array<krl_group, krl_water_species_count>& groups, int n) {
    for (krl_group& group : groups) size_krl_group(group, n);
}

}  // namespace

bool size_krl_group(krl_group& group, int n) {
    // Sized once: the blocks may be lent as rows of the constituent tables.
    if (n < 0 || group.conc.count != 0 || group.mass.count != 0 || group.table.count != 0) return false;
    bool made = group.conc.grow(n) && group.dmdt.grow(n) && group.mass.grow(n) && group.fracbnd.grow(n) &&
                group.fracdiss.grow(n);
    made = made && group.table.add_rows(n, 7);
    return made && group.Km.grow(n) && group.fsum.grow(n) && group.maxconc.grow(n);
}

void name_krl_group(krl_group& group, std::string_view name) {
    const std::string base(name);
    group.conc.set_name(base + "-conc");
    group.mass.set_name(base + "-mass");
    group.dmdt.set_name(base + "-dmdt");
    group.fracdiss.set_name(base + "-fracdiss");
    group.fracbnd.set_name(base + "-fracbnd");
    group.Km.set_name(base + "-Km");
    group.fsum.set_name(base + "-fsum");
    group.maxconc.set_name(base + "-maxconc");
}

double krl_ammonia_constant(double water_temp) {
    return std::pow(10.0, -(0.09018 + 2729.92 / (water_temp + 273.15)));
}

// ---- overland -------------------------------------------------------------------
void alloc_krl_overland(krl_overland& overland, int cells, const vec1* depth, double gridsize, double water_temp,
                        const krl_partition& partition) {
    std::printf("Allocating memory for overland KRL...");
    overland.num_cells = cells;
    overland.cell_area = gridsize * gridsize;
    overland.spare_values = {0.0, 0.0};
    list_groups(overland.group_list, overland.groups);
    size_groups(overland.groups, cells);
    overland.depth = depth;
    size_to(overland.cell_value, cells, 0.0);
    size_to(overland.doc, cells, 0.0);
    size_to(overland.doc_foc, cells, 0.0);
    size_to(overland.dispersion, cells, 0.0);
    size_to(overland.water_temp, cells, water_temp);
    overland.gridsize = gridsize;
    overland.ammonia_k = krl_ammonia_constant(water_temp);
    size_to(overland.total_n, cells, 0.0);
    size_to(overland.total_p, cells, 0.0);
    overland.work = std::make_unique<double[]>(static_cast<std::size_t>(cells > 0 ? cells : 0) + 1);
    size_to(overland.cell_flags, cells, 1);
    overland.partition = partition;
    overland.single_value = std::make_unique<double>(0.0);
    size_to(overland.cell_flags_2, cells, 1);
    std::printf("Done\n");
}

void setup_krl_overland_params(krl_overland& overland, int first, double* const* table_rows, double gridsize,
                               krl_state* krl, double ph) {
    overland.first_krl_constituent = first;
    overland.gridsize = gridsize;
    overland.cell_area = gridsize * gridsize;
    overland.krl_exchange_rows = table_rows;
    overland.krl = krl;
    overland.ph = ph;
    overland.h_ion = std::pow(10.0, -ph);
    size_to(overland.total_n, overland.num_cells, 0.0);
    size_to(overland.total_p, overland.num_cells, 0.0);
    size_to(overland.unionized_ammonia, overland.num_cells, 0.0);
}

// ---- streams --------------------------------------------------------------------
krl_streams::~krl_streams() {
    water_temp.set_name("nutr_st-water_temp");
    doc.set_name("nutr_st-dissOrgC");
    doc_foc.set_name("nutr_st-dissOrgC_FOC");
    dispersion.set_name("nutr_st-dispersion");
    for (std::size_t k = 0; k < groups.size(); ++k) name_krl_group(groups[k], stream_group_names[k]);
    group_list.set_name("nutr_st-list");
}

void alloc_krl_streams(krl_streams& streams, int links, int maxnodes, const matrix1* area, const vec1* node_spacing,
                       double water_temp, const ivec1* ltype, const matrix1* yp, const matrix1* bel,
                       const krl_partition& partition) {
    std::printf("Allocating memory for KRL Streams...");
    const int n = (links + 1) * (maxnodes + 1);
    streams.area = area;
    streams.node_spacing = node_spacing;
    streams.ltype = ltype;
    streams.yp = yp;
    streams.bel = bel;
    streams.num_links = links;
    streams.maxnodes = maxnodes;
    streams.stride = maxnodes + 1;
    size_to(streams.doc, n, 0.0);
    size_to(streams.doc_foc, n, 0.0);
    size_to(streams.dispersion, n, 0.0);
    size_to(streams.water_temp, n, water_temp);
    streams.ammonia_k = krl_ammonia_constant(water_temp);
    list_groups(streams.group_list, streams.groups);
    size_groups(streams.groups, n);
    streams.partition = partition;
    std::printf("Done\n");
}

void setup_krl_stream_params(krl_streams& streams, int links_plus_one, int maxnodes_plus_one, const ivec1* nx,
                             const ivec1* ltype, int first, double* const* chan_krl_source, krl_state* krl,
                             double ph) {
    const int links = links_plus_one - 1;
    streams.stride = maxnodes_plus_one;
    streams.nx = nx;
    streams.ltype = ltype;
    streams.first_krl_constituent = first;
    streams.chan_krl_source = chan_krl_source;
    streams.krl = krl;
    streams.ph = ph;
    streams.h_ion = std::pow(10.0, -ph);
    // add_filled_rows makes one row when asked for none: an empty network
    // keeps empty tables.
    if (maxnodes_plus_one < 1 || links < 1) return;
    for (array2d<double>* table : {&streams.total_p, &streams.total_n, &streams.tkn, &streams.unionized_ammonia})
        if (table->count == 0) table->add_zeroed_rows(maxnodes_plus_one, links);
    if (streams.node_flags.count == 0) streams.node_flags.add_filled_rows(maxnodes_plus_one, 1, links);
}

// ---- lakes ----------------------------------------------------------------------
void alloc_krl_lakes(krl_lakes& lakes, int num_lakes, const vec1* lake_volume, double water_temp,
                     const krl_partition& partition) {
    std::printf("Allocating memory for KRL Lakes...");
    lakes.num_lakes = num_lakes;
    lakes.lake_volume = lake_volume;
    size_to(lakes.lake_value_1, num_lakes, 0.0);
    size_to(lakes.lake_value_2, num_lakes, 0.0);
    size_to(lakes.water_temp, num_lakes, water_temp);
    lakes.ammonia_k = krl_ammonia_constant(water_temp);
    list_groups(lakes.group_list, lakes.groups);
    size_groups(lakes.groups, num_lakes);
    size_to(lakes.lake_work, num_lakes, 0.0);
    size_to(lakes.lake_flags, num_lakes, 0);
    lakes.partition = partition;
    std::printf("Done\n");
}

void setup_krl_lake_params(krl_lakes& lakes, double* const* lake_krl_source, int first, krl_state* krl, double ph,
                           int links, const ivec1* ltype, const ivec1* lake2link) {
    lakes.lake_krl_source = lake_krl_source;
    lakes.first_krl_constituent = first;
    lakes.krl = krl;
    lakes.ph = ph;
    lakes.h_ion = std::pow(10.0, -ph);
    lakes.num_links = links;
    lakes.ltype = ltype;
    lakes.lake2link = lake2link;
    size_to(lakes.total_p, lakes.num_lakes, 0.0);
    size_to(lakes.total_n, lakes.num_lakes, 0.0);
    size_to(lakes.tkn, lakes.num_lakes, 0.0);
    size_to(lakes.unionized_ammonia, lakes.num_lakes, 0.0);
}

// ---- soils ----------------------------------------------------------------------
void alloc_krl_soils(krl_soils& soils, int cells, int layers, const matrix1* theta, krl_state* krl) {
    std::printf("Allocating memory for KRL Soils...");
    soils.num_cells = cells;
    soils.num_layers = layers;
    soils.theta = theta;
    soils.krl = krl;
    // Each [cell][layer] table is made by one call, so its row table (a
    // plane for `soil_mass`) never moves afterwards.
    const auto make = [cells, layers](auto& table) {
        if (table.count == 0 && cells > 0 && layers > 0) table.add_zeroed_rows(cells, layers);
    };
    for (array2d<double>& table : soils.tables) make(table);
    make(soils.carbon_table);
    make(soils.carbon_flags);
    make(soils.nitrogen_flags);
    make(soils.phosphorus_flags_1);
    make(soils.phosphorus_flags_2);
    for (krl_soil_pool& pool : soils.pools) {
        make(pool.mass);
        make(pool.table_2);
        make(pool.table_3);
    }
    size_to<array2d<double>*>(soils.species, krl_soil_species_count, nullptr);
    for (int k = 1; k <= krl_soil_species_count; ++k) soils.species[k] = &soils.pools[static_cast<std::size_t>(k - 1)].mass;
    size_to<double*>(soils.cell_slots, cells, nullptr);
    std::printf("Done\n");
}

}  // namespace zavro
