// The readers that turn one table of the mapping table file into model
// parameters: the generic reader that spreads plain values over the cells,
// and the readers of the tables with a layout or result of their own (the
// time-series index, sediment classes, soil erosion properties, wells,
// wetlands, contaminants and the rating curves of overland boundary cells).
//
// Every reader opens the mapping file by name, reads what it needs and closes
// it. Per-cell destinations are 1-based by cell number and made by the
// caller; a cell receives the values of the identifier its index map gives it.
// After a reported error a reader returns 0 and has filled nothing further.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/base/checked_containers.hpp"
#include "core/base/one_based.hpp"
#include "groundwater/wells.hpp"
#include "input/mapping_table.hpp"
#include "overland/boundary_state.hpp"
#include "overland/wetland.hpp"

namespace zavro {

// The WELL_TABLE rows of the run, the last table row first, from
// `read_well_table` until the well set-up consumes (and empties) it.
extern std::vector<well_table_entry> well_table_list;

// Per-cell destinations of the generic reader, one per value column; a null
// entry skips its column.
using maptable_destinations = std::array<vec1*, 7>;

// Receives the soil fraction of size class `size_class` (1..num_sed) in cell
// `cell` from the SOIL_EROSION_PROPS table.
using sed_fraction_sink = std::function<void(int cell, int size_class, double fraction)>;

// Reads the table of `kind` and fills out[k][cell] with value column k of the
// cell's identifier (only as many columns as the kind has values per row).
// When precip_count > 0 and precip_values is given, an optional PRECIP_CONC
// line gives precip_values[1..precip_count]. The time-series index is read
// first when it has not been read in this run. Codes: 64 mapping file, 65
// index map file, 66 table missing or empty (with the kind's keyword), 70
// table or map ends early, 71-74 index map against the grid, 4000 a row
// without a positive identifier or a cell of the mask with identifier 0.
// Returns 1 when the table was read (also after the index map reported one
// of 71 to 74, which stop the run), 0 after any other reported error. With
// maps_from_plox set no index map is read and no value reaches the cells.
int read_mapping_table(int maps_from_plox, const std::string& mapping_file_name, int kind,
                       const maptable_destinations& out, index_map_grid& grid, int precip_count = 0,
                       vec1* precip_values = nullptr);

// Reads the TIME_SERIES_INDEX table into `time_series_index_list` and sets
// `time_series_index_read`. Returns 1 (also when the table is absent or
// empty); 0 after a reported error: 64, 70, or a row without an identifier
// (4000).
int read_time_series_index_table(const std::string& mapping_file_name);

// Reads the SEDIMENTS table: num_sed (0 when missing) and, per class
// 1..num_sed, specific gravity, particle diameter (mm), binding fraction and
// output file name (output_filename[0] unused). Codes 64 and 70. Returns 0.
int read_sediment_table(const std::string& mapping_file_name, int& num_sed, vec1& spec_grav, vec1& part_diam,
                        std::vector<std::string>& output_filename, vec1& f_bind);

// Reads the SOIL_EROSION_PROPS table (NUM_IDS, NUM_SED, num_sed + 5 values
// per row): values 1..5 into the five per-cell arrays, value 5 + k into
// sed_fract(cell, k, value) for every class k. A NUM_SED that differs from
// num_sed stores code 91 (num_sed, the table's count) without reporting it.
// Other codes as the generic reader; 66 names "SOIL_EROSION_PROPS".
int read_soil_erosion_table(int maps_from_plox, const std::string& mapping_file_name, vec1& splash_K,
                            vec1& detach_coef, vec1& detach_exp, vec1& detach_crit, vec1& sed_K,
                            const sed_fraction_sink& sed_fract, index_map_grid& grid, int num_sed);

// Reads the WELL_TABLE table into `well_table_list` (emptied first) and its
// index map into `well_index_map` (identifier of row i, column j at
// [i-1][j-1], 0 for cells without a well), which the caller hands with the
// mask to the well set-up. Codes as the generic reader; 66 names "WELL_TABLE".
int read_well_table(int maps_from_plox, const std::string& mapping_file_name, index_map_grid& grid,
                    imatrix1& well_index_map);

// Reads the WETLAND_PROPERTIES table. The distinct identifiers of the index
// map are numbered by their first occurrence (row by row); wetlands[number]
// gets the converted values of its identifier's row and
// wetland_mask[cell] the number of the cell's identifier (0 for none).
// Codes: 64, 65, 66, 67 (identifier counts of map and table differ), 68 (an
// identifier above 300), 70, 71-74, 4000 (a row without a positive
// identifier, or a map identifier without a row).
int read_wetland_table(int maps_from_plox, const std::string& mapping_file_name, int& wetland_count,
                       std::vector<wetland>& wetlands, ivec1& wetland_mask, index_map_grid& grid);

// Reads the CONTAMINANT_TRANSPORT table: count constituents, each with its
// description, index map, output file name, precipitation concentration,
// partition coefficient and rows of 8 values. Each of the 8 value arrays and
// the two checked arrays grow by one entry per constituent; constituent c's
// values go to the c-th new row, by cell number (rows of `cells` values).
// descriptions and output_names are 1-based by constituent. Codes: 64, 65,
// 69 (wrong header line, table missing, or an index map name that matches
// no INDEX_MAP line), 70, 71-74, 125 (a count of 0 or less), 4000.
int read_contaminant_table(const std::string& mapping_file_name, const std::array<array2d<double>*, 8>& values,
                           checked_array<double>& precip_conc, checked_array<double>& partition,
                           index_map_grid& grid, int cells, int& count, std::vector<std::string>& descriptions,
                           std::vector<std::string>& output_names);

// Makes cells + 1 empty records and, for every cell whose boundary_type is 6
// or 7, sets its rating curve to the elevation series that the RATINGCURVES
// row of its boundary value (truncated) names. A name that finds no series
// stores code 86 and sets the fatal flag (not reported). Codes 64, 70, 4000.
int read_rating_curve_table(const std::string& mapping_file_name, std::vector<overland_boundary_record>& records,
                            const ivec1& boundary_type, const vec1& boundary_value, int cells);

// out := n + 1 zeroed wetland records (record 0 unused); false, with
// "Problem allocating memory for array of structures in struct_alloc.\n"
// printed and out empty, when the memory cannot be had.
bool struct_alloc(int n, std::vector<wetland>& out);

// Moves the first double-quoted text of `line`, with its quotes, into
// `field`, and leaves in `line` what follows from the next double quote on.
void split_quoted_field(std::string& line, std::string& field);

// Removes every double quote from `text`.
void remove_quotes(std::string& text);

}  // namespace zavro
