// The mapping table file (.cmt): index maps plus one table of values per
// parameter kind, and the line readers, index-map reader and check shared by
// the parameter readers.
//
// File layout, read line by line (line ends cut, replacement parameters
// expanded):
//   ZAVRO_INDEX_MAP_TABLES            first 22 characters; the rest is ignored
//   INDEX_MAP <file> <name>           one line per index map; <name> is the
//                                     verbatim rest of the line after the file token
//   <KEYWORD> <name>                  card line of a table; <name> must equal one
//                                     index map name character for character
//   NUM_IDS <n>                       count line (NUM_SED / NUM_CONTAM for two kinds)
//   [PRECIP_CONC v1 .. vk]            optional, and other keyword lines
//   <column header>                   first line that starts with no keyword; skipped
//   <n rows>                          identifier in characters 1-6, free text in
//                                     7-86, values from character 87 on
//
// Every routine opens the file anew (or searches from its start), so tables
// may stand in any order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/number_rules.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

class file_handle;

// Codes of the table kinds. A line is recognised by the keyword at its start
// (see `maptable_kind_from_card`); 0 stands for a line that begins with none.
// The names are used qualified (`maptable_kind::roughness`): bare, they would
// clash with fields and variables of the same names.
namespace maptable_kind_codes {
enum maptable_kind : int {
    roughness = 1,                         // "ROUGHNESS"
    interception = 2,                      // "INTERCEPTION"
    retention = 3,                         // "RETENTION"
    green_ampt_infiltration = 4,           // "GREEN_AMPT_INFILTRATION"
    green_ampt_initial_soil_moisture = 5,  // "GREEN_AMPT_INITIAL_SOIL_MOISTURE"
    richards_havercamp = 6,                // "RICHARDS_EQN_INFILTRAIION_HAVERCAMP" (sic)
    richards_brooks = 7,                   // "RICHARDS_EQN_INFILTRATION_BROOKS"
    evapotranspiration = 8,                // "EVAPOTRANSPIRATION"
    sediments = 9,                         // "SEDIMENTS"
    soil_erosion_props = 10,               // "SOIL_EROSION_PROPS"
    contaminant_transport = 11,            // "CONTAMINANT_TRANSPORT"
    wetland_properties = 12,               // "WETLAND_PROPERTIES"
    material_index = 13,                   // "MATERIAL_INDEX" (recognised, read by no reader)
    overland_boundary = 14,                // "OVERLAND_BOUNDARY"
    time_series_index = 15,                // "TIME_SERIES_INDEX"
    well_table = 16,                       // "WELL_TABLE"
    groundwater = 17,                      // "GROUNDWATER"
    groundwater_boundary = 18,             // "GROUNDWATER_BOUNDARY"
    area_reduction = 19,                   // "AREA_REDUCTION"
    krl_n = 20,                            // "KRL_N"
    krl_p = 21,                            // "KRL_P"
    krl_c = 22,                            // "KRL_C"
    krl_oth = 23,                          // "KRL_OTH"
    dispersion = 24,                       // "DISPERSION"
    krl_soil_c = 25,                       // "KRL_SOIL_C"
    krl_soil_n = 26,                       // "KRL_SOIL_N"
    krl_soil_p = 27,                       // "KRL_SOIL_P"
    krl_gw_n = 28,                         // "KRL_GW_N"
    krl_gw_p = 29,                         // "KRL_GW_P"
    krl_gw_oth = 30,                       // "KRL_GW_OTH"
    krl_soil_km = 31,                      // "KRL_SOIL_KM"
    krl_soil_koc = 32,                     // "KRL_SOIL_KOC"
    rough_exp = 33,                        // "ROUGH_EXP"
    num_ids = 137,                         // "NUM_IDS": count line of a table
    index_map = 138,                       // "INDEX_MAP": index map line
    num_contam = 139,                      // "NUM_CONTAM": count line of the contaminant table
    num_sed = 140,                         // "NUM_SED": count line of the sediment table
    multi_layer_soil = 201,                // "MULTI_LAYER_SOIL"
    ratingcurves = 202,                    // "RATINGCURVES"
    precip_conc = 50000,                   // "PRECIP_CONC": precipitation concentration line
    partition = 60000,                     // "PARTITION": partition coefficient line
};
}  // namespace maptable_kind_codes
using maptable_kind_codes::maptable_kind;

// The first 22 characters of the first line of a mapping table file.
inline constexpr std::string_view maptable_header = "ZAVRO_INDEX_MAP_TABLES";

// Number of tables the check looks for, one presence flag each.
inline constexpr int maptable_check_count = 32;

// Positions of the check labels, i.e. the index of each table's flag in
// `maptable_present` (maptable_check::evapotranspiration, ...). Its own
// namespace keeps the names apart from the kinds of the same name.
namespace maptable_check_positions {
enum maptable_check : int {
    roughness = 0,
    rough_exp = 1,
    interception = 2,
    retention = 3,
    ga_infiltration = 4,
    ga_soil_moisture = 5,
    multi_layer_ga_infiltration = 6,
    richards_havercamp = 7,
    richards_brooks = 8,
    evapotranspiration = 9,
    sediments = 10,
    sediment_erosion_properties = 11,
    contaminants = 12,
    wetlands = 13,
    overland_boundary = 14,
    groundwater_wells = 15,
    groundwater = 16,
    groundwater_boundary = 17,
    area_reduction = 18,
    krl_nitrogen = 19,
    krl_phosphorus = 20,
    krl_other = 21,
    krl_carbon = 22,
    krl_dispersion = 23,
    krl_soil_carbon = 24,
    krl_soil_nitrogen = 25,
    krl_soil_phosphorus = 26,
    krl_groundwater_nitrogen = 27,
    krl_groundwater_phosphorus = 28,
    krl_groundwater_other = 29,
    krl_soil_km = 30,
    krl_soil_koc = 31,
};
}  // namespace maptable_check_positions
using maptable_check_positions::maptable_check;

struct maptable_check_entry {
    std::string_view label;  // as the check prints it
    int kind;                // maptable_kind looked for
};

// The labels of the check in the order of the presence flags (`maptable_present`):
// flag k belongs to entry k. "KRL Other" stands before "KRL Carbon".
inline constexpr std::array<maptable_check_entry, maptable_check_count> maptable_check_labels = {{
    {"Roughness", maptable_kind::roughness},
    {"Rough_exp", maptable_kind::rough_exp},
    {"Interception", maptable_kind::interception},
    {"Retention", maptable_kind::retention},
    {"G&A Infiltration", maptable_kind::green_ampt_infiltration},
    {"G&A Soil Moisture", maptable_kind::green_ampt_initial_soil_moisture},
    {"Multi layer G&A Infiltration", maptable_kind::multi_layer_soil},
    {"Richards Havercamp", maptable_kind::richards_havercamp},
    {"Richards Brooks", maptable_kind::richards_brooks},
    {"Evapotranspiration", maptable_kind::evapotranspiration},
    {"Sediments", maptable_kind::sediments},
    {"Sediment Erosion Properties", maptable_kind::soil_erosion_props},
    {"Contaminants", maptable_kind::contaminant_transport},
    {"Wetlands", maptable_kind::wetland_properties},
    {"Overland Boundary", maptable_kind::overland_boundary},
    {"Groundwater Wells", maptable_kind::well_table},
    {"Groundwater", maptable_kind::groundwater},
    {"Groundwater Boundary", maptable_kind::groundwater_boundary},
    {"Area Reduction", maptable_kind::area_reduction},
    {"KRL Nitrogen", maptable_kind::krl_n},
    {"KRL Phosphorus", maptable_kind::krl_p},
    {"KRL Other", maptable_kind::krl_oth},
    {"KRL Carbon", maptable_kind::krl_c},
    {"KRL Dispersion", maptable_kind::dispersion},
    {"KRL Soil Carbon", maptable_kind::krl_soil_c},
    {"KRL Soil Nitrogen", maptable_kind::krl_soil_n},
    {"KRL Soil Phosphorus", maptable_kind::krl_soil_p},
    {"KRL Groundwater Nitrogen", maptable_kind::krl_gw_n},
    {"KRL Groundwater Phosphorus", maptable_kind::krl_gw_p},
    {"KRL Groundwater Other", maptable_kind::krl_gw_oth},
    {"KRL Soil Km", maptable_kind::krl_soil_km},
    {"KRL Soil Koc", maptable_kind::krl_soil_koc},
}};

// The presence flags, one per entry of `maptable_check_labels`.
using maptable_presence = std::array<int, maptable_check_count>;

// The grid an index map is read against, and where its header and report go.
// The references are normally the run state's fields of the same names.
struct index_map_grid {
    double& north;          // header of the last map read, map units
    double& south;
    double& east;
    double& west;
    int& map_rows;          // rows and columns of the last map read
    int& map_cols;
    const imatrix1& mask;   // [1..rows][1..cols]: the cell number of each active cell, 0 outside
    int rows = 0;           // model grid rows
    int cols = 0;           // model grid columns
    file_handle* summary = nullptr;  // the run's summary file (may be null or closed)
    int quiet = 0;          // 1: the category report goes to the summary file only
};

// The kind of a line by its start: 1 for "ROUGHNESS", else the code of the
// first keyword of the matching order that the line begins with, else 0.
int maptable_kind_from_card(std::string_view line);

// Puts the keyword of `kind` into `text`; a code without a keyword leaves
// `text` as it is.
void maptable_card_from_kind(int kind, std::string& text);

// "the index map F of the KEYWORD table of the mapping table file M cannot be
// opened" when the file holds the table of `kind` and its index map is found
// nowhere (the table was then taken as absent); empty otherwise. For the
// message of a value that the table would have given.
std::string missing_index_map_text(const std::string& mapping_file_name, int kind);

// The values per row of a plain table of `kind` (1..33); 0 for other codes.
int maptable_values_per_row(int kind);

// Positions `file` just after the card line of the table of `kind` and puts
// the file name of the table's index map into `index_map_file` (emptied
// first). 1 when both were found, else 0. For TIME_SERIES_INDEX and
// CONTAMINANT_TRANSPORT only the card line is looked for. When the card line
// was found but its index map was not, the file stays just after the card line.
int maptable_find_table(file_handle& file, int kind, std::string& index_map_file);

// Position `file` just after the SEDIMENTS (RATINGCURVES) card line: 1 when
// found; 0 otherwise, also for a wrong header line or a closed handle.
int maptable_find_sediments(file_handle& file);
int maptable_find_rating_curves(file_handle& file);

// Read one line: the number after the NUM_IDS (NUM_SED, NUM_CONTAM) keyword
// when the line is of that kind, else 0.
int maptable_read_num_ids(file_handle& file);
int maptable_read_num_sed(file_handle& file);
int maptable_read_num_contam(file_handle& file);

// Reads lines up to and including the table's column header (the first line
// that starts with no keyword) or to the end of the file.
void maptable_skip_to_header(file_handle& file);

// Reads one row line: the identifier from characters 1-6 into `id` (0 when
// they hold no number), then `count` values from character 87 on, each from
// the start of the next blank-separated word, into values[0..count-1].
// Values the row does not hold stay as they were. Returns 1 when the
// identifier and all values were read, 0 at the first item that could not be
// read, -1 when the file had no further line (`id` is then 0). When a value's
// place holds a word that is not a number (rather than the line ending
// first), `unreadable_value`, if given, gets that value's number (1-based);
// else 0.
int maptable_read_row(file_handle& file, int& id, int count, double* values, int* unreadable_value = nullptr);

// The concentration of a constituent in the rain (PRECIP_CONC, g/m3) and the
// water-sediment partition coefficient of a contaminant (PARTITION, L/kg).
inline constexpr number_range maptable_precip_conc_range{0, 1e12};
inline constexpr number_range maptable_partition_range{0, 1e12};

// The 0-based index of character 87 of a row line, where the values begin.
inline constexpr std::size_t maptable_values_column = 86;

// Why a row line could not be read as written.
struct maptable_row_fault {
    enum kind_t {
        none,
        unreadable_value,         // a word that is not a number stands in the place of value `value`
        decimal_comma,            // value `value` is written with a comma between digits ("0,34")
        not_finite,               // value `value` is "nan" or "inf"
        values_before_column,     // the line ends before character 87, but its description holds a number
        straddles_values_column,  // a number begins in the description and runs across character 87
        touches_values_column,    // a number of the description ends at character 86, a blank stands at
                                  // 87 and values follow: it may be a first value typed one place early
        short_after_number,       // the row ends before its value `value`, and the description ends in a
                                  // number within its last ten characters: its values began early, and
                                  // the first went into the description
    };
    kind_t kind = none;
    int value = 0;      // the value concerned, 1-based
    int character = 0;  // where the misplaced number begins, 1-based
    std::string word;   // the text that was found
};

// `maptable_read_row` on a line already read: identifier, values and, when
// the row is not readable as written, the reason in `fault`. A row that
// simply ends before its last values (older tables stop before the columns
// they do not use) is no fault: those values stay as they were; unless its
// description ends in a number within its last ten characters, which is then
// a value typed before its column.
int maptable_parse_row(const std::string& line, int& id, int count, double* values, maptable_row_fault& fault);

// The end of a message on a row fault ("holds ... at character ...").
std::string maptable_row_fault_text(const maptable_row_fault& fault);

// Reads the lines between a count line and the column header, the header
// included; a PRECIP_CONC line among them gives values[1..count] (the
// entries past the end of `values` are not written; missing values read 0).
// A value that is "nan" or "inf" is reported (file and value; code 4000).
void maptable_read_precip_conc(file_handle& file, int count, vec1& values);

// Reads the index map open on `file` (`name` is its name in messages) into
// `matrix`, which is made here: rows x cols, zeroed, the identifier of file
// row i, column j at [i - 1][j - 1] for the active cells and 0 elsewhere.
// The header (in either form `read_ascii_map_header` takes) goes to
// grid.north .. grid.map_cols. Checks:
//   a header without its numbers, or one that ends early: its message, code 4000;
//   header rows/cols differ from the grid: code 72, 73 or 74, followed by the
//   sizes found and expected;
//   the values end early: code 70;
//   an active cell above `max_id`: code 71 with its row and column;
//   a header or value that is not a number, or a negative identifier in an
//   active cell: a message naming map, row and column, code 4000;
// each reported at once, returning that code. Outside the mask any integer
// is read and ignored. On success prints "In map %s category %d has %d
// values\n" for each identifier 1..max_id found (console unless quiet,
// always to the summary file) and returns 0.
int read_index_map(file_handle& file, std::string_view name, index_map_grid& grid, imatrix1& matrix, int max_id);

struct maptable_rows;

// A table as its index map's messages name it.
struct maptable_of_map {
    const maptable_rows& rows;
    std::string_view keyword;      // the table's card, e.g. "GREEN_AMPT_INFILTRATION"
    const std::string& file_name;  // the mapping table file
};

// For the tables whose every active cell needs an identifier: reports the
// first active cell whose identifier in `matrix` is 0 (map, row, column; code
// 4000) and returns 0; else warns once for each identifier below the
// table's largest that no row has (its cells take 0) and returns 1.
int check_index_map_covers_mask(const imatrix1& matrix, const imatrix1& mask, int rows, int cols,
                                std::string_view name, const maptable_of_map& table);

// cell_values[mask[i][j]] := values_by_id[identifier at [i-1][j-1]] for every
// active cell whose identifier is within 1..values_by_id.size()-1; other
// cells keep their values. Cells go by their own number, so a cell without
// an identifier shifts no other cell.
void assign_table_values_to_cells(vec1& cell_values, const std::vector<double>& values_by_id, const imatrix1& matrix,
                                  const imatrix1& mask, int rows, int cols);

// Row and column (1-based) of active cell `cell` in `mask`; 0 and 0 when the
// mask does not hold it. For messages that name a cell.
void mask_cell_position(const imatrix1& mask, int rows, int cols, int cell, int& row, int& col);

// Prints "  <label>", dots up to 35 characters and "Y\n" or "N\n".
void print_table_check_line(std::string_view label, int present);

// Decides whether the table of `kind` is usable (present := 1 or 0) and,
// unless quiet is 1, prints its check line.
void check_mapping_table(int& present, int kind, const std::string& mapping_file_name, int maps_from_plox,
                         std::string_view label, int quiet);

// Runs the 32 checks into `present`. A mapping file that cannot be opened is
// code 64, reported at once, with the flags left unchanged.
void check_mapping_tables(const std::string& mapping_file_name, maptable_presence& present, int maps_from_plox,
                          int quiet);

// Warns (console and summary) of every table whose card line names no table
// kind, such as a misspelt keyword: the line before a count line (NUM_IDS,
// NUM_SED, NUM_CONTAM) that begins with a word written like a keyword.
void warn_unknown_mapping_tables(const std::string& mapping_file_name);

// Warns (console and summary) of every INDEX_MAP line whose file name was cut
// at a blank: the file named is found nowhere, but the name with the next
// word of the line is. Such a line names no table's map, and the tables that
// use it would be taken as absent.
void warn_unquoted_index_map_files(const std::string& mapping_file_name);

// ---- shared by the table readers --------------------------------------------

// One INDEX_MAP line: the map's name (the verbatim rest of the line after the
// file token) and its file name.
struct index_map_entry {
    std::string name;
    std::string file;
    int line = 0;  // line of the INDEX_MAP card in the table file
};

// What a search from the start of the file found.
struct maptable_card_search {
    int header_ok = 0;                     // the first line begins with `maptable_header`
    int card_found = 0;                    // a card line of the kind was found
    std::string card_line;                 // that line
    std::vector<index_map_entry> entries;  // the INDEX_MAP lines in file order

    // The entry of `name` (exact comparison); of two with the same name the
    // later line wins. Null when there is none.
    const index_map_entry* find_entry(std::string_view name) const;
};

// Reads the header line and the INDEX_MAP block from the current position
// (the start of the file), then lines up to the first card line of `kind`;
// the file is left just after that line (at its end when none was found).
maptable_card_search maptable_search_card(file_handle& file, int kind);

// Prints `text` on the console and in the summary file and stops the run
// (code 4000, reported at once).
void report_table_error(const std::string& text);

// The rows of one table: identifiers and `values` values per row.
struct maptable_rows {
    int values = 0;            // values per row
    std::vector<int> ids;      // identifier of each row, in file order
    std::vector<int> lines;    // line of the file that holds each row
    std::vector<double> data;  // the values, row after row
    int max_id = 0;            // largest identifier read (at least 0)

    double value(std::size_t row, int k) const {
        return data[row * static_cast<std::size_t>(values) + static_cast<std::size_t>(k)];
    }
    // Value column k by identifier 0..max_id: identifiers without a row give
    // 0.0; of two rows with one identifier the later one wins.
    std::vector<double> values_by_id(int k) const;
};

// The uses (cells of an index map, links of a stream index map) of each
// identifier within a table's range that no row of the table has: those
// take 0 for every value of the table, which a table of a few land uses may
// mean (no interception over water), so they are said rather than refused.
class uses_without_row {
public:
    explicit uses_without_row(const maptable_rows& rows);
    // One use of `id`; identifiers outside 1..max_id and those with a row pass.
    void note(int id) {
        if (id > 0 && static_cast<std::size_t>(id) < count_.size() && count_[static_cast<std::size_t>(id)] >= 0)
            ++count_[static_cast<std::size_t>(id)];
    }
    // Calls say(id, uses) for each identifier used without a row, smallest first.
    template <class Say>
    void say_each(Say say) const {
        for (std::size_t id = 1; id < count_.size(); ++id)
            if (count_[id] > 0) say(static_cast<int>(id), count_[id]);
    }

private:
    std::vector<int> count_;  // uses by identifier 0..max_id; -1 where a row has it
};

// The physical range of one value column of a table kind, in the units the
// table gives it; the same range holds for the map that can replace the table.
struct maptable_value_bound {
    int kind = 0;                // maptable_kind
    int column = 0;              // 0-based value column; -1 every column of the table
    std::string_view what;       // the quantity, as messages name it
    std::string_view unit;       // its unit in the table, empty for a ratio
    double low = 0;              // smallest value allowed
    bool low_open = false;       // true: `low` itself is refused
    double high = 0;             // largest value allowed
    bool needed = false;         // a table giving 0 in every row deserves a warning
    // The project card the value stands for ("manning_n"): where the card's
    // range has an end, that end is the column's, so a table or map never
    // takes what the card refuses. Empty for a column without such a card.
    std::string_view card = {};

    bool holds(double value) const { return (low_open ? value > low : value >= low) && value <= high; }
    // "from 0 to 100000 cm/h", "above 0 and at most 1".
    std::string range_text() const;
    // "3.6 cm/h", "0.45".
    std::string value_text(double value) const;
};

// The range of value `column` of tables of `kind`; null when the column has
// none beyond being a finite number.
const maptable_value_bound* maptable_bound(int kind, int column);

// Checks every row of `rows`, read from the table of `kind` in `file_name`,
// against the ranges of its columns: the first value out of range is
// reported (file, line, identifier, quantity and value; code 4000) and false
// returned. A needed column that is 0 in every row gets a warning naming the
// table.
bool maptable_check_ranges(const maptable_rows& rows, int kind, const std::string& file_name);

// Reads n rows of `values` values (`maptable_read_row`) into `rows`. False
// after a reported error: the file ends early (70 with `file_name`), a row
// has no positive identifier, or a value's place holds a word that is not a
// number, "nan" or "inf", or its values do not begin at character 87 (a
// message naming the file, line and `table`; 4000). A row that ends before
// its last values keeps 0.0 in their places.
bool maptable_read_rows(file_handle& file, const std::string& file_name, int n, int values, std::string_view table,
                        maptable_rows& rows);

// Formatted reads of the map files, as "%lf" and "%6s" / "%5s" read them:
// white space is passed over first, and the character after the number stays
// in the stream. An integer is the whole blank-separated word of digits
// with an optional sign ("3.9", "3x", "1e308" are not_a_number), clamped to
// the int range; `word` gets the word (its first 40 characters) for a message.
enum class scan_status { ok, end_of_file, not_a_number };
scan_status scan_map_int(std::FILE* stream, int& value, std::string* word = nullptr);
scan_status scan_map_double(std::FILE* stream, double& value);
scan_status scan_map_label(std::FILE* stream, int width);

// Reports a table row whose identifier is not a positive integer: a message
// naming the file and the line that began at byte `row_start`, code 4000.
void report_bad_row_id(file_handle& file, long row_start, std::string_view table);

// Reports that `file_name` ended before its table did: code 70, reported at once.
void report_early_end(std::string_view file_name);

// The number of lines from the current position of `file` to its end; the
// position is kept. Lets a reader refuse a count that the file cannot hold
// before it allocates by that count.
int maptable_lines_left(file_handle& file);

}  // namespace zavro
