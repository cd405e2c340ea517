// The output location lists: channel nodes, cells and pipe-network places at
// which the per-step series are written, one small text file per kind.
//
// Every file is free-format text of whole numbers: the count, then count
// entries of two numbers (link and node, row and column, superlink and node)
// or, for the junction list, one. The count is at least 1 and equals the
// entries: a word after the last entry is refused.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/base/number_rules.hpp"
#include "core/base/one_based.hpp"
#include "core/base/word_stream.hpp"

namespace zavro {

struct run_state;

// The whole numbers of one location file, word by word, for the readers of
// the location lists: a UTF-8 byte-order mark at its start is passed over, and
// a word that is no whole number within its range stops the run naming the
// file, the line and the word.
class location_numbers {
public:
    // `kind` names the file in messages ("the output location file").
    location_numbers(std::FILE* file, const std::string& path, std::string_view kind);

    // The next number as `quantity`; false after the run was stopped (the
    // end of the file stops it as well).
    bool next(int& value, std::string_view quantity, number_range range = any_finite);

    // A count of entries of `numbers_per_entry` numbers each: at least 0, at
    // most `most` (the places the model has) and no more than the rest of the
    // file can hold (a number and its separator are two characters at the
    // least), so that no count asks for more memory than its file justifies.
    bool count(int& value, std::string_view quantity, int numbers_per_entry, int most, int least = 0);

    // True when no word follows; otherwise stops the run naming the file, the
    // line and the word (entries past the count would be lost unseen).
    bool at_end();

    int line() const { return words_.word_line(); }  // the line of the last word read

private:
    std::FILE* file_;
    const std::string& path_;
    std::string_view kind_;
    int line_ = 1;
    word_stream words_;
};

// Each reader returns at once unless its card was given; it then reads its
// file into its lists and, except for the two pipe-network readers, closes the
// file. A file that ends early, holds something that is not a whole number or
// a count larger than it can hold stops the run (reported, naming the file,
// line and word) and leaves the entries read so far; the cell lists hold no
// more places than the grid has cells.
void read_hyd_locations(run_state& state);
void read_gwflux_locations(run_state& state);
// Also gives every location its cell number (`gnumlocater`).
void read_celldepdis_locations(run_state& state);
// Needs channel sediment routing as well; echoes the list to the sediment
// location output file.
void read_sed_locations(run_state& state);
void read_superlink_junc_locations(run_state& state);
void read_superlink_node_locations(run_state& state);

// The well-level cells of "out_well_location" (row and column of each), read
// with the groundwater inputs; a place that is not a cell of the watershed
// stops the run (code 320).
void read_well_locations(run_state& state);

// The six readers in their fixed order, as the channel network set-up calls
// them (the set-up driver calls them in a run without channels); stops after
// the first that stops the run.
void read_output_locations(run_state& state);

// Stores in `cells`[i] the cell number of the place at `row_of`[i],
// `col_of`[i] of the grid of `rows` x `cols` and prints "row  column   cell";
// a place outside the watershed or the grid keeps 0 and prints nothing.
void cell_number_at(const imatrix1& mask, int rows, int cols, const ivec1& row_of, const ivec1& col_of, ivec1& cells,
                    int i);

}  // namespace zavro
