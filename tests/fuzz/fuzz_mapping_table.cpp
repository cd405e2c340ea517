// Fuzz target of the mapping table file and its table readers: the input is
// the mapping table (with, after "#@file" lines, its index maps, and
// optionally "series.ts" and "curves.txt" holding the time and elevation
// series its tables name). Over a 3 x 3 watershed whose centre lies outside
// the mask, the check of all tables runs, then every table reader, each from
// a clear error record as if it were the first reader of a run. The grid
// record is made afresh per input (a whole run state would cost more than
// the reads it stands for); the lists a run's teardown empties are emptied
// the same way at the end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/checked_containers.hpp"
#include "core/base/error_state.hpp"
#include "fuzz/fuzz_support.hpp"
#include "input/elevation_series_file.hpp"
#include "input/mapping_table.hpp"
#include "input/parameter_tables.hpp"
#include "input/time_series_file.hpp"

namespace {

using namespace zavro;

constexpr const char* table_name = "basin.cmt";
constexpr int cells = 8;

// The plain tables: values per row spread over the cells.
constexpr int plain_kinds[] = {
    maptable_kind::roughness,        maptable_kind::interception,     maptable_kind::retention,
    maptable_kind::green_ampt_infiltration, maptable_kind::green_ampt_initial_soil_moisture,
    maptable_kind::evapotranspiration, maptable_kind::overland_boundary, maptable_kind::groundwater,
    maptable_kind::groundwater_boundary, maptable_kind::area_reduction, maptable_kind::krl_n,
    maptable_kind::krl_soil_p,       maptable_kind::krl_gw_oth,       maptable_kind::rough_exp,
};

void clear_errors() { error_state = error_record{}; }

bool exists(const char* name) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(name, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zavro_fuzz::input_scope scope(data, size, table_name);
    struct {
        double north = 0, south = 0, east = 0, west = 0;
        int map_rows = 0, map_cols = 0;
        imatrix1 mask;
        maptable_presence maptable_present{};
    } s;
    alloc_int_matrix_named(s.mask, 4, 4, "mask");
    const int numbers[3][3] = {{1, 2, 3}, {4, 0, 5}, {6, 7, 8}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) s.mask[i][j] = numbers[i - 1][j - 1];
    auto run_index_map_grid = [&](auto& g) {
        return index_map_grid{g.north, g.south, g.east, g.west, g.map_rows, g.map_cols, g.mask, 3, 3, nullptr, 0};
    };
    const std::string path = table_name;

    if (exists("series.ts")) read_time_series_file("series.ts");
    if (exists("curves.txt")) read_elevation_series_file("curves.txt");

    clear_errors();
    check_mapping_tables(path, s.maptable_present, 0, 0);

    for (int kind : plain_kinds) {
        clear_errors();
        std::array<vec1, 7> columns;
        maptable_destinations out{};
        for (std::size_t k = 0; k < columns.size(); ++k) {
            columns[k] = vec1::zeroed(cells);
            out[k] = &columns[k];
        }
        vec1 precip = vec1::zeroed(3);
        index_map_grid grid = run_index_map_grid(s);
        read_mapping_table(0, path, kind, out, grid, 3, &precip);
    }

    clear_errors();
    time_series_free_all();  // the next reader reads the index afresh
    read_time_series_index_table(path);

    clear_errors();
    int num_sed = 0;
    vec1 spec_grav, part_diam, f_bind;
    std::vector<std::string> outputs;
    read_sediment_table(path, num_sed, spec_grav, part_diam, outputs, f_bind);

    {
        clear_errors();
        vec1 splash = vec1::zeroed(cells), detach = vec1::zeroed(cells), exponent = vec1::zeroed(cells),
             critical = vec1::zeroed(cells), sed_k = vec1::zeroed(cells);
        const int classes = num_sed >= 1 && num_sed <= 20 ? num_sed : 2;
        std::vector<double> fractions(static_cast<std::size_t>((cells + 1) * (classes + 1)), 0.0);
        const sed_fraction_sink keep = [&](int cell, int size_class, double fraction) {
            if (cell < 1 || cell > cells || size_class < 1 || size_class > classes) std::abort();
            fractions[static_cast<std::size_t>(cell * (classes + 1) + size_class)] = fraction;
        };
        index_map_grid grid = run_index_map_grid(s);
        read_soil_erosion_table(0, path, splash, detach, exponent, critical, sed_k, keep, grid, classes);
    }

    {
        clear_errors();
        index_map_grid grid = run_index_map_grid(s);
        imatrix1 wells;
        read_well_table(0, path, grid, wells);
        well_table_list.clear();
    }

    {
        clear_errors();
        int count = 0;
        std::vector<wetland> wetlands;
        ivec1 wetland_mask = ivec1::zeroed(cells);
        index_map_grid grid = run_index_map_grid(s);
        read_wetland_table(0, path, count, wetlands, wetland_mask, grid);
    }

    {
        clear_errors();
        std::array<array2d<double>, 8> tables;
        std::array<array2d<double>*, 8> values;
        for (std::size_t k = 0; k < 8; ++k) values[k] = &tables[k];
        checked_array<double> precip, partition;
        int count = 0;
        std::vector<std::string> descriptions, names;
        index_map_grid grid = run_index_map_grid(s);
        read_contaminant_table(path, values, precip, partition, grid, cells, count, descriptions, names);
    }

    {
        clear_errors();
        ivec1 types = ivec1::zeroed(cells);
        vec1 values = vec1::zeroed(cells);
        for (int c = 1; c <= cells; ++c) {
            types[c] = c % 2 == 0 ? 6 : 7;
            values[c] = c;
        }
        std::vector<overland_boundary_record> records;
        read_rating_curve_table(path, records, types, values, cells);
    }

    // What the teardown of a run empties.
    time_series_free_all();
    elevation_series_free_all();
    return 0;
}
