// Progress lines and map reading shared by the set-up steps.
#include "input/setup_messages.hpp"

#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "input/ascii_map.hpp"

namespace zavro {

namespace {

bool console_allows(const run_state& state, console_rule rule) {
    switch (rule) {
    case console_rule::unless_quiet:
        return !console_quiet && !state.super_quiet && process_context.rank == 0 && state.optimizer_quiet != 1;
    case console_rule::unless_super_quiet: return !console_quiet && !state.super_quiet && process_context.rank == 0;
    case console_rule::always: return true;
    case console_rule::never: return false;
    }
    return false;
}

}  // namespace

void setup_progress(const run_state& state, std::string_view text, console_rule rule, bool to_summary) {
    if (console_allows(state, rule)) std::fwrite(text.data(), 1, text.size(), stdout);
    if (to_summary && state.summary_file.is_open())
        std::fwrite(text.data(), 1, text.size(), state.summary_file.file);
}

bool read_cell_map(run_state& state, file_handle& file, std::string_view path, vec1* values, double value_bound,
                   bool every_value) {
    const bool read = read_ascii_map(file, path, ascii_map_real_first, state.north, state.south, state.east,
                                     state.west, state.map_rows, state.map_cols, &state.mask, values, nullptr,
                                     nullptr, state.rows, state.cols, state.optimizer_quiet, value_bound,
                                     every_value);
    file.close();
    return read;
}

std::string cell_text(const run_state& s, int cell) {
    int row = 0, col = 0;
    mask_cell_position(s.mask, s.rows, s.cols, cell, row, col);
    return format_text("grid cell %d (row %d, column %d)", cell, row, col);
}

bool read_cell_index_map(run_state& state, file_handle& file, std::string_view path, ivec1* ids) {
    const bool read = read_ascii_map(file, path, ascii_map_index, state.north, state.south, state.east, state.west,
                                     state.map_rows, state.map_cols, &state.mask, nullptr, nullptr, ids, state.rows,
                                     state.cols, state.optimizer_quiet);
    file.close();
    return read;
}

index_map_grid run_index_map_grid(run_state& state) {
    const bool quiet = state.super_quiet || process_context.rank != 0 || state.optimizer_quiet == 1;
    return index_map_grid{state.north,    state.south, state.east, state.west,          state.map_rows,
                          state.map_cols, state.mask,  state.rows, state.cols,          &state.summary_file,
                          quiet ? 1 : 0};
}

}  // namespace zavro
