// Fuzz target of the Sacramento parameter reader: the input is the parameter
// file, read into one basin over a column of three cells falling towards its
// last row, once without and once with the topographic index per cell; then
// as the conceptual groundwater parameter file over the same cells.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "fuzz/fuzz_support.hpp"
#include "hydromet/conceptual_models.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zavro;
    zavro_fuzz::input_scope scope(data, size, "sac.par");
    imatrix1 mask;
    vec1 elevation, per_cell;
    alloc_int_matrix_named(mask, 4, 2, "mask");
    alloc_double_vector(elevation, 3, "elevation");
    alloc_double_vector(per_cell, 3, "per_cell");
    for (int r = 1; r <= 3; ++r) mask[r][1] = r, elevation[r] = 10.0 - r;
    for (int topo : {0, 1}) {
        error_state = error_record{};
        file_handle file;
        if (!file.open(std::string_view("sac.par"), "r")) break;
        int basins = 0;
        sacramento_basin basin;
        read_sacramento_input(file, basins, basin, topo, per_cell, mask, elevation, 3, 1, 10.0);
    }
    error_state = error_record{};
    {
        file_handle file;
        if (file.open(std::string_view("sac.par"), "r")) {
            int basins = 0;
            conceptual_gw_stores stores;
            read_conceptual_gw(file, basins, stores, 0, per_cell, mask, elevation, 3, 1, 10.0);
        }
    }
    error_state = error_record{};
    return 0;
}
