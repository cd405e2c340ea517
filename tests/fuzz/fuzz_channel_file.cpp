// Fuzz target of the channel input file with its lakes and its grid-stream
// file: the input is the channel file (with, after a "#@file net.gst" line,
// the grid-stream file), read into a fresh run state over a row of eight
// cells of 10 m falling to its last cell, as the channel set-up reads it: the
// network, the lake data of its lake links and the stream cells.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "input/channel_input_file.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zavro;
    zavro_fuzz::input_scope scope(data, size, "net.chn");
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    s.chan_explic = 1;
    s.rows = 1;
    s.cols = 8;
    s.num_cells = 8;
    s.gridsize = 10;
    alloc_int_matrix_named(s.mask, 2, 9, "mask");
    alloc_double_vector(s.elevation, 8, "elevation");
    for (int c = 1; c <= 8; ++c) {
        s.mask[1][c] = c;
        s.elevation[c] = c == 8 ? 10.0 : 25.0;
    }
    s.stream_cell_given = s.stream_cell_file.open(std::string_view("net.gst"), "r") ? 1 : 0;
    if (s.channel_input_file.open(std::string_view("net.chn"), "r")) read_chan_input(s);
    destroy_run_state(s);
    error_state = error_record{};
    return 0;
}
