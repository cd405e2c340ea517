// Fuzz target of the ASCII grid reader and the index-map reader: the input
// is one map, read
//   - as each of the four map kinds against a 3 x 3 watershed whose centre
//     cell lies outside the mask (8 active cells);
//   - as a watershed mask of the size its own header gives (as when the
//     project's ROWS and COLS agree with it, up to 200 x 200), and then as a
//     real and an index map over that mask;
//   - by the mapping tables' index-map reader, against identifier limits of
//     8 and 9,999.
#include <cstddef>
#include <cstdint>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "fuzz/fuzz_support.hpp"
#include "input/ascii_map.hpp"
#include "input/mapping_table.hpp"

namespace {

using namespace zavro;

constexpr const char* map_name = "map.asc";
constexpr int largest_side = 200;

// The 3 x 3 watershed: cells numbered row by row, the centre outside.
void make_small_mask(imatrix1& mask) {
    alloc_int_matrix_named(mask, 4, 4, "mask");
    const int numbers[3][3] = {{1, 2, 3}, {4, 0, 5}, {6, 7, 8}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) mask[i][j] = numbers[i - 1][j - 1];
}

// What the readers fill besides the destinations: the header of the last
// map read. A fresh record per input (a whole run state would cost more than
// the reads it stands for).
struct map_header {
    double north = 0, south = 0, east = 0, west = 0;
    int map_rows = 0, map_cols = 0;
};

// One read of the map file, opened afresh; false when the reader refused it.
bool read_as(map_header& s, int kind, imatrix1& mask, int rows, int cols, vec1* real, ivec1* ids, int& map_rows,
             int& map_cols) {
    error_state = error_record{};
    file_handle file;
    if (!file.open(std::string_view(map_name), "r")) return false;
    return read_ascii_map(file, map_name, kind, s.north, s.south, s.east, s.west, map_rows, map_cols, &mask,
                          kind == ascii_map_real_first ? real : nullptr,
                          kind == ascii_map_real_second ? real : nullptr, ids, rows, cols, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zavro_fuzz::input_scope scope(data, size, map_name);
    map_header s;
    imatrix1 small_mask;
    make_small_mask(small_mask);
    const int small_cells = 8;

    // Every kind against the small watershed.
    int header_rows = 0, header_cols = 0;
    for (int kind = ascii_map_real_first; kind <= ascii_map_index; ++kind) {
        vec1 real = vec1::zeroed(small_cells);
        ivec1 ids = ivec1::zeroed(small_cells);
        imatrix1 grid;
        make_small_mask(grid);
        imatrix1& mask = kind == ascii_map_int_grid ? grid : small_mask;
        read_as(s, kind, mask, 3, 3, &real, &ids, header_rows, header_cols);
    }

    // The map as the watershed mask of a grid of its own size.
    if (header_rows >= 1 && header_cols >= 1 && header_rows <= largest_side && header_cols <= largest_side) {
        const int rows = header_rows, cols = header_cols;
        imatrix1 mask;
        alloc_int_matrix_named(mask, rows + 1, cols + 1, "mask");
        int map_rows = 0, map_cols = 0;
        if (read_as(s, ascii_map_int_grid, mask, rows, cols, nullptr, nullptr, map_rows, map_cols)) {
            int cells = 0;
            for (int i = 1; i <= rows; ++i)
                for (int j = 1; j <= cols; ++j)
                    if (mask[i][j] != 0) mask[i][j] = ++cells;
            if (cells > 0) {
                vec1 real = vec1::zeroed(cells);
                ivec1 ids = ivec1::zeroed(cells);
                read_as(s, ascii_map_real_first, mask, rows, cols, &real, nullptr, map_rows, map_cols);
                read_as(s, ascii_map_index, mask, rows, cols, nullptr, &ids, map_rows, map_cols);
            }
        }
    }

    // The index-map reader of the mapping tables.
    for (int max_id : {8, max_index_map_id}) {
        error_state = error_record{};
        file_handle file;
        if (!file.open(std::string_view(map_name), "r")) break;
        index_map_grid grid{s.north, s.south, s.east, s.west, s.map_rows, s.map_cols, small_mask, 3, 3, nullptr, 0};
        imatrix1 matrix;
        read_index_map(file, map_name, grid, matrix, max_id);
    }
    return 0;
}
