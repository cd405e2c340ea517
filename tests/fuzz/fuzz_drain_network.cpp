// Fuzz target of the drain network reader: the input is the storm-sewer
// network file (with, after a "#@file drains.gpi" line, its grid-pipe file),
// read over a 3 x 4 watershed of 30 m cells as the drain set-up reads it,
// once with the pipes as given and once with long pipes subdivided.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "fuzz/fuzz_support.hpp"
#include "groundwater/superlink_input.hpp"
#include "groundwater/superlink_network.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zavro;
    zavro_fuzz::input_scope scope(data, size, "drains.slk");
    imatrix1 mask;
    alloc_int_matrix_named(mask, 4, 5, "mask");
    int cell = 0;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) mask[r][c] = ++cell;
    for (int subdivide : {0, 1}) {
        error_state = error_record{};
        file_handle network, grid_pipe;
        if (!network.open(std::string_view("drains.slk"), "r")) break;
        grid_pipe.open(std::string_view("drains.gpi"), "r");
        superlink_network net;
        // The elevations the set-up allows over ground of 100 m.
        read_superlink_input(net, network, &grid_pipe, "drains.gpi", mask, subdivide, {-900.0, 1100.0});
    }
    error_state = error_record{};
    return 0;
}
