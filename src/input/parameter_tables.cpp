// The readers that turn one table of the mapping table file into model parameters.
#include "input/parameter_tables.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/elevation_series.hpp"
#include "input/time_series_file.hpp"

namespace zavro {

std::vector<well_table_entry> well_table_list;

namespace {

bool open_mapping_file(file_handle& file, const std::string& mapping_file_name) {
    std::string path = mapping_file_name;
    if (file.open(path, "r")) return true;
    raise_error(64, {}, mapping_file_name);
    return false;
}

// Opens and reads an index map. 0, or the code that was reported.
int load_index_map(const std::string& index_file, index_map_grid& grid, imatrix1& matrix, int max_id) {
    file_handle map_file;
    std::string path = index_file;
    if (!map_file.open(path, "r")) {
        raise_error(65, {}, index_file);
        return 65;
    }
    return read_index_map(map_file, index_file, grid, matrix, max_id);
}

// "  The KEYWORD table of the mapping table file F has the identifiers 1, 2, 3.":
// the line that follows the message of an identifier the table lacks.
std::string table_identifiers_text(const maptable_rows& rows, std::string_view keyword, const std::string& file_name) {
    std::vector<int> ids = rows.ids;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::string list;
    for (std::size_t k = 0; k < ids.size() && k < 20; ++k) list += (k == 0 ? "" : ", ") + std::to_string(ids[k]);
    if (ids.size() > 20) list += ", ... (" + std::to_string(ids.size()) + " in all)";
    return "  The " + std::string(keyword) + " table of the mapping table file " + file_name +
           " has the identifiers " + list + ".\n";
}

// Calls `use(cell, identifier)` for every active cell, row by row.
template <class Use>
void for_each_active_cell(const index_map_grid& grid, const imatrix1& matrix, Use use) {
    for (int i = 1; i <= grid.rows; ++i)
        for (int j = 1; j <= grid.cols; ++j) {
            const int cell = grid.mask[i][j];
            if (cell > 0) use(cell, matrix[i - 1][j - 1]);
        }
}

// A double truncated towards zero to an int; NaN gives 0 and values beyond
// the int range its nearest end.
int truncate_to_int(double value) {
    if (value != value) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// The value of a keyword line of the contaminant table (PRECIP_CONC or
// PARTITION and one number), read whole; false (reported, naming the file,
// the line, the keyword and the word) when it is missing, no number or not
// finite.
bool finite_keyword_value(const std::string& line, const std::string& file_name, int line_number, double& value) {
    std::string rest = line;
    std::string keyword, word;
    next_token(rest, keyword);
    next_number_token(rest, word);
    const number_fault fault = read_finite_number(word, value);
    if (fault == number_fault::none) return true;
    report_table_error(number_refusal("the mapping table file", file_name, line_number,
                                      keyword + " of the CONTAMINANT_TRANSPORT table", word, fault));
    return false;
}

// The finite value of the keyword line at `start` of constituent `c` within
// `range`; false after a stop naming the file, the line and the keyword.
bool keyword_value_in_range(file_handle& file, long start, const std::string& line, int c, number_range range,
                            double value) {
    if (value >= range.low && value <= range.high) return true;
    std::string rest = line, keyword, word;
    next_token(rest, keyword);
    next_token(rest, word);
    report_table_error(number_refusal("the mapping table file", file.name, line_number_at(file, start),
                                      format_text("%s of constituent #%d", keyword.c_str(), c), word,
                                      number_fault::out_of_range, range));
    return false;
}

// The identifier in characters 1-6 of a row; false when they hold no number.
bool row_identifier(const std::string& line, int& id) {
    const std::string text = line.substr(0, 6);
    char* stop = nullptr;
    const long value = std::strtol(text.c_str(), &stop, 10);
    if (stop == text.c_str()) return false;
    id = static_cast<int>(value);
    return true;
}

// The first token from character 7 on.
std::string row_name(const std::string& line) {
    std::string rest = line.size() > 6 ? line.substr(6) : std::string();
    std::string name;
    next_token(rest, name);
    return name;
}

// Rows of a table of names (identifier in characters 1-6, a name after it).
// False after a reported error (70, or 4000 for a row without an identifier).
bool read_name_rows(file_handle& file, const std::string& mapping_file_name, int n, std::string_view table,
                    std::vector<std::pair<int, std::string>>& rows) {
    for (int r = 0; r < n; ++r) {
        const long row_start = std::ftell(file.file);
        std::string line;
        if (read_line(file, line) != 1) {
            report_early_end(mapping_file_name);
            return false;
        }
        int id = 0;
        if (!row_identifier(line, id)) {
            report_bad_row_id(file, row_start, table);
            return false;
        }
        rows.emplace_back(id, row_name(line));
    }
    return true;
}

constexpr double max_specific_gravity = 30.0;
constexpr double max_particle_diameter_mm = 1000.0;

// The soil's class fractions of every SOIL_EROSION_PROPS row (values 6 on):
// each from 0 to 1, together at most the whole soil. False after a reported
// error naming the file, the line and the identifier.
bool soil_fractions_hold(const maptable_rows& rows, int classes, const std::string& file_name) {
    for (std::size_t r = 0; r < rows.ids.size(); ++r) {
        double total = 0;
        const char* fault = nullptr;
        for (int k = 1; k <= classes && fault == nullptr; ++k) {
            const double fraction = rows.value(r, 4 + k);
            total += fraction;
            if (!(fraction >= 0.0 && fraction <= 1.0)) fault = "each size-class fraction must lie from 0 to 1";
        }
        if (fault == nullptr && total > 1.0 + 1e-6) fault = "the size-class fractions must not add up to more than 1";
        if (fault == nullptr) continue;
        const int line = r < rows.lines.size() ? rows.lines[r] : 0;
        report_table_error(format_text("Error: the row at line %d of the SOIL_EROSION_PROPS table in file %s gives "
                                       "identifier %d fractions that add up to %g: %s.\n",
                                       line, file_name.c_str(), rows.ids[r], total, fault));
        return false;
    }
    return true;
}

std::string dots_to_width(std::size_t length) { return length < 35 ? std::string(35 - length, '.') : std::string(); }

}  // namespace

// ---------------------------------------------------------------------------

int read_mapping_table(int maps_from_plox, const std::string& mapping_file_name, int kind,
                       const maptable_destinations& out, index_map_grid& grid, int precip_count, vec1* precip_values) {
    if (time_series_index_read == 0 && read_time_series_index_table(mapping_file_name) == 0) return 0;
    file_handle file;
    if (!open_mapping_file(file, mapping_file_name)) return 0;
    std::string index_file;
    int n = 0;
    if (maptable_find_table(file, kind, index_file) != 0) n = maptable_read_num_ids(file);
    if (error_state.fatal == 1) return 0;  // a count that is no whole number, reported
    if (precip_count > 0 && precip_values != nullptr) {
        maptable_read_precip_conc(file, precip_count, *precip_values);
        if (error_state.fatal == 1) return 0;
    } else {
        maptable_skip_to_header(file);
    }
    std::string keyword;
    maptable_card_from_kind(kind, keyword);
    if (n <= 0) {
        raise_error(66, keyword);
        return 0;
    }
    maptable_rows rows;
    const int values = maptable_values_per_row(kind);
    if (!maptable_read_rows(file, mapping_file_name, n, values, keyword, rows)) return 0;
    file.close();
    if (!maptable_check_ranges(rows, kind, mapping_file_name)) return 0;
    if (maps_from_plox != 0) return 1;

    imatrix1 matrix;
    const int code = load_index_map(index_file, grid, matrix, rows.max_id);
    if (code == 71) emit_error_text(error_log_file, table_identifiers_text(rows, keyword, mapping_file_name));
    if (code >= 71 && code <= 74) return 1;
    if (code != 0) return 0;
    if (check_index_map_covers_mask(matrix, grid.mask, grid.rows, grid.cols, index_file,
                                    {rows, keyword, mapping_file_name}) == 0)
        return 0;
    for (int k = 0; k < values && k < static_cast<int>(out.size()); ++k) {
        if (out[static_cast<std::size_t>(k)] == nullptr) continue;
        assign_table_values_to_cells(*out[static_cast<std::size_t>(k)], rows.values_by_id(k), matrix, grid.mask,
                                     grid.rows, grid.cols);
    }
    return 1;
}

int read_time_series_index_table(const std::string& mapping_file_name) {
    time_series_index_read = 1;
    file_handle file;
    if (!open_mapping_file(file, mapping_file_name)) return 0;
    std::string no_index_map;
    int n = 0;
    if (maptable_find_table(file, maptable_kind::time_series_index, no_index_map) != 0) n = maptable_read_num_ids(file);
    if (n <= 0) return 1;
    maptable_skip_to_header(file);
    std::vector<std::pair<int, std::string>> rows;
    if (!read_name_rows(file, mapping_file_name, n, "TIME_SERIES_INDEX", rows)) return 0;
    for (const auto& [id, name] : rows) {
        print_out("Adding table to list: %s... ", name.c_str());
        // An empty name would match every series by its (empty) beginning.
        time_series* series = name.empty() ? nullptr : time_series_find(name);
        print_out(series != nullptr ? "Success!\n" : "Failure, table not found.\n");
        time_series_index_add(id, series);
    }
    return 1;
}

int read_sediment_table(const std::string& mapping_file_name, int& num_sed, vec1& spec_grav, vec1& part_diam,
                        std::vector<std::string>& output_filename, vec1& f_bind) {
    file_handle file;
    if (!open_mapping_file(file, mapping_file_name)) return 0;
    int count = 0;
    if (maptable_find_sediments(file) != 0) count = maptable_read_num_sed(file);
    num_sed = std::max(count, 0);
    if (count <= 0) return 0;
    // The column header and one line per class must follow; a count the file
    // cannot hold is refused before anything is made by it.
    if (maptable_lines_left(file) <= count) {
        num_sed = 0;
        report_early_end(mapping_file_name);
        return 0;
    }
    alloc_double_vector(spec_grav, count, "spec_grav");
    alloc_double_vector(part_diam, count, "part_diam");
    alloc_double_vector(f_bind, count, "f_bind");
    output_filename.assign(static_cast<std::size_t>(count) + 1, std::string());
    std::string line;
    if (read_line(file, line) != 1) {  // the column header
        report_early_end(mapping_file_name);
        return 0;
    }
    const int first_line = line_number_at(file, std::ftell(file.file));
    for (int i = 1; i <= count; ++i) {
        if (read_line(file, line) != 1) {
            report_early_end(mapping_file_name);
            return 0;
        }
        const int line_number = first_line + i - 1;
        // Characters 1-40 describe the class; its values follow.
        std::string rest = line.size() > 40 ? line.substr(40) : std::string();
        // Each value is its whole word: "2,65" is refused, not read as 2 and 65.
        const char* quantities[] = {"the specific gravity", "the particle diameter", "the bound fraction"};
        double* destinations[] = {&spec_grav[i], &part_diam[i], &f_bind[i]};
        for (int v = 0; v < 3; ++v) {
            std::string word;
            next_number_token(rest, word);
            const number_fault fault = read_finite_number(word, *destinations[v]);
            if (fault == number_fault::none) continue;
            if (fault == number_fault::not_finite) {  // refused below with the class's values
                *destinations[v] = std::strtod(word.c_str(), nullptr);
                continue;
            }
            report_table_error(number_refusal("the mapping table file", mapping_file_name, line_number,
                                              format_text("%s of size class %d of the SEDIMENTS table",
                                                          quantities[v], i),
                                              word, fault));
            return 0;
        }
        next_token(rest, output_filename[static_cast<std::size_t>(i)]);
        for (const double value : {spec_grav[i], part_diam[i], f_bind[i]})
            if (!std::isfinite(value)) {
                report_table_error(format_text("Error: size class %d of the SEDIMENTS table in file %s gives the "
                                               "value %g; every value must be a finite number.\n",
                                               i, mapping_file_name.c_str(), value));
                return 0;
            }
        // The settling velocities and the grain-class load divide by G - 1
        // and by the diameter; the median size walks the classes from the
        // coarsest down, so they must come in increasing diameter.
        const char* fault = nullptr;
        if (!(spec_grav[i] > 1.0 && spec_grav[i] <= max_specific_gravity))
            fault = "a specific gravity above 1 and at most 30";
        else if (!(part_diam[i] > 0.0 && part_diam[i] <= max_particle_diameter_mm))
            fault = "a particle diameter above 0 and at most 1000 mm";
        else if (i > 1 && part_diam[i] < part_diam[i - 1])
            fault = "a particle diameter no smaller than the class above it (classes in increasing diameter)";
        if (fault == nullptr && !(f_bind[i] >= 0.0 && f_bind[i] <= 1.0)) {
            // The share of the class that binds constituents.
            report_table_error(format_text("Error: size class %d at line %d of the SEDIMENTS table in file %s gives "
                                           "the binding fraction %g; a fraction lies from 0 to 1.\n",
                                           i, line_number, mapping_file_name.c_str(), f_bind[i]));
            return 0;
        }
        if (fault != nullptr) {
            report_table_error(format_text("Error: size class %d at line %d of the SEDIMENTS table in file %s gives "
                                           "specific gravity %g and particle diameter %g mm; it needs %s.\n",
                                           i, line_number, mapping_file_name.c_str(), spec_grav[i], part_diam[i],
                                           fault));
            return 0;
        }
    }
    return 0;
}

int read_soil_erosion_table(int maps_from_plox, const std::string& mapping_file_name, vec1& splash_K,
                            vec1& detach_coef, vec1& detach_exp, vec1& detach_crit, vec1& sed_K,
                            const sed_fraction_sink& sed_fract, index_map_grid& grid, int num_sed) {
    if (time_series_index_read == 0 && read_time_series_index_table(mapping_file_name) == 0) return 0;
    file_handle file;
    if (!open_mapping_file(file, mapping_file_name)) return 0;
    std::string index_file;
    int n = 0;
    int table_num_sed = 0;
    if (maptable_find_table(file, maptable_kind::soil_erosion_props, index_file) != 0) {
        n = maptable_read_num_ids(file);
        table_num_sed = maptable_read_num_sed(file);
    }
    if (n <= 0) {
        raise_error(66, "SOIL_EROSION_PROPS");
        return 0;
    }
    if (table_num_sed != num_sed) {
        // Reported by the error check after the set-up step.
        store_error(91, {}, {}, num_sed, table_num_sed);
        return 0;
    }
    maptable_skip_to_header(file);
    const int classes = std::max(num_sed, 0);
    maptable_rows rows;
    if (!maptable_read_rows(file, mapping_file_name, n, classes + 5, "SOIL_EROSION_PROPS", rows)) return 0;
    file.close();
    if (!maptable_check_ranges(rows, maptable_kind::soil_erosion_props, mapping_file_name)) return 0;
    if (!soil_fractions_hold(rows, classes, mapping_file_name)) return 0;
    if (maps_from_plox != 0) return 1;

    imatrix1 matrix;
    if (load_index_map(index_file, grid, matrix, rows.max_id) != 0) return 0;
    if (check_index_map_covers_mask(matrix, grid.mask, grid.rows, grid.cols, index_file,
                                    {rows, "SOIL_EROSION_PROPS", mapping_file_name}) == 0)
        return 0;
    vec1* properties[5] = {&splash_K, &detach_coef, &detach_exp, &detach_crit, &sed_K};
    for (int k = 0; k < 5; ++k)
        assign_table_values_to_cells(*properties[k], rows.values_by_id(k), matrix, grid.mask, grid.rows, grid.cols);
    if (sed_fract) {
        for (int size_class = 1; size_class <= classes; ++size_class) {
            const std::vector<double> by_id = rows.values_by_id(4 + size_class);
            for_each_active_cell(grid, matrix, [&](int cell, int id) {
                if (id > 0 && static_cast<std::size_t>(id) < by_id.size())
                    sed_fract(cell, size_class, by_id[static_cast<std::size_t>(id)]);
            });
        }
    }
    return 1;
}

int read_well_table(int maps_from_plox, const std::string& mapping_file_name, index_map_grid& grid,
                    imatrix1& well_index_map) {
    well_table_list.clear();
    well_index_map.release();
    if (time_series_index_read == 0 && read_time_series_index_table(mapping_file_name) == 0) return 0;
    file_handle file;
    if (!open_mapping_file(file, mapping_file_name)) return 0;
    std::string index_file;
    int n = 0;
    if (maptable_find_table(file, maptable_kind::well_table, index_file) != 0) n = maptable_read_num_ids(file);
    maptable_skip_to_header(file);
    if (n <= 0) {
        raise_error(66, "WELL_TABLE");
        return 0;
    }
    maptable_rows rows;
    if (!maptable_read_rows(file, mapping_file_name, n, maptable_values_per_row(maptable_kind::well_table), "WELL_TABLE", rows))
        return 0;
    file.close();
    // The flag says constant (0) or series (1); any other value would pass as
    // a series of a truncated id or as a constant rate of 0 without a word.
    for (std::size_t r = 0; r < rows.ids.size(); ++r) {
        const double flag = rows.value(r, 0);
        if (flag == 0.0 || flag == 1.0) continue;
        char text[40];
        std::snprintf(text, sizeof text, "%g", flag);
        raise_error(190, text, mapping_file_name, rows.lines[r], rows.ids[r]);
        well_table_list.clear();
        return 0;
    }
    if (maps_from_plox == 0 && load_index_map(index_file, grid, well_index_map, rows.max_id) != 0) return 0;

    // The last row first: a well set-up that takes the first entry of an
    // identifier gets the later of two rows.
    for (std::size_t r = rows.ids.size(); r-- > 0;) {
        well_table_entry entry;
        entry.id = rows.ids[r];
        const double first = rows.value(r, 0);
        const double second = rows.value(r, 1);
        entry.rate_type = truncate_to_int(first);
        if (first == 0.0) {
            entry.constant_rate = second;
        } else {
            entry.series_id = truncate_to_int(second);
        }
        well_table_list.push_back(entry);
    }
    return 1;
}

int read_wetland_table(int maps_from_plox, const std::string& mapping_file_name, int& wetland_count,
                       std::vector<wetland>& wetlands, ivec1& wetland_mask, index_map_grid& grid) {
    file_handle file;
    if (!open_mapping_file(file, mapping_file_name)) return 0;
    std::string index_file;
    int n = 0;
    if (maptable_find_table(file, maptable_kind::wetland_properties, index_file) != 0) n = maptable_read_num_ids(file);
    if (n <= 0) {
        raise_error(66, "WETLAND_PROPERTIES");
        return 0;
    }
    maptable_skip_to_header(file);
    maptable_rows rows;
    if (!maptable_read_rows(file, mapping_file_name, n, maptable_values_per_row(maptable_kind::wetland_properties),
                         "WETLAND_PROPERTIES", rows))
        return 0;
    file.close();
    if (!maptable_check_ranges(rows, maptable_kind::wetland_properties, mapping_file_name)) return 0;

    imatrix1 matrix;
    if (maps_from_plox == 0) {
        if (load_index_map(index_file, grid, matrix, rows.max_id) != 0) return 0;
    } else {
        alloc_int_matrix_named(matrix, std::max(grid.rows, 1), std::max(grid.cols, 1), "Index File Data");
    }

    // Number the distinct identifiers by their first occurrence, row by row.
    int max_map = 0;
    for (int i = 0; i < grid.rows; ++i)
        for (int j = 0; j < grid.cols; ++j) max_map = std::max(max_map, matrix[i][j]);
    std::vector<int> number_of_id(static_cast<std::size_t>(max_map) + 1, 0);  // "tmp_data"
    int distinct = 0;
    for (int i = 0; i < grid.rows; ++i)
        for (int j = 0; j < grid.cols; ++j) {
            const int id = matrix[i][j];
            if (id > 0 && number_of_id[static_cast<std::size_t>(id)] == 0) number_of_id[static_cast<std::size_t>(id)] = ++distinct;
        }
    if (distinct != n) {
        raise_error(67, {}, {}, distinct, n);
        return 0;
    }
    wetland_count = n;
    if (max_map > 300) {
        raise_error(68);
        return 0;
    }
    // Equal counts do not make equal sets: every identifier of the map needs a row.
    std::vector<char> has_row(static_cast<std::size_t>(max_map) + 1, 0);
    for (int id : rows.ids)
        if (id <= max_map) has_row[static_cast<std::size_t>(id)] = 1;
    for (int id = 1; id <= max_map; ++id)
        if (number_of_id[static_cast<std::size_t>(id)] != 0 && has_row[static_cast<std::size_t>(id)] == 0) {
            report_table_error("Error: wetland identifier " + std::to_string(id) + " of index map " + index_file +
                               " has no row in the WETLAND_PROPERTIES table of " + mapping_file_name + ".\n");
            return 0;
        }

    if (!struct_alloc(max_map, wetlands)) return 0;
    for (std::size_t r = 0; r < rows.ids.size(); ++r) {
        const int id = rows.ids[r];
        if (id > max_map) continue;
        const int number = number_of_id[static_cast<std::size_t>(id)];
        if (number == 0) continue;
        wetland& record = wetlands[static_cast<std::size_t>(number)];
        record.value_1_scaled = rows.value(r, 0) / 1000.0;
        record.layer_depth = rows.value(r, 1) / 1000.0;
        record.layer_conductivity = rows.value(r, 2) / 86400.0;
        record.blend_depth = rows.value(r, 3) / 1000.0;
        record.linear_coefficient = rows.value(r, 4) / 86400.0;
        record.surface_roughness = rows.value(r, 5);
        record.value_7_scaled = rows.value(r, 6) / 1000.0;
    }
    for_each_active_cell(grid, matrix, [&](int cell, int id) {
        if (cell <= wetland_mask.size()) wetland_mask[cell] = id > 0 ? number_of_id[static_cast<std::size_t>(id)] : 0;
    });
    return 1;
}

int read_contaminant_table(const std::string& mapping_file_name, const std::array<array2d<double>*, 8>& values,
                           checked_array<double>& precip_conc_values, checked_array<double>& partition_values,
                           index_map_grid& grid, int cells, int& count, std::vector<std::string>& descriptions,
                           std::vector<std::string>& output_names) {
    file_handle file;
    if (!open_mapping_file(file, mapping_file_name)) return 0;
    const maptable_card_search search = maptable_search_card(file, maptable_kind::contaminant_transport);
    if (search.header_ok == 0) {
        print_error("Error: the first line of mapping table file %s does not begin with %s.\n",
                    mapping_file_name.c_str(), std::string(maptable_header).c_str());
        raise_error(69);
        return 0;
    }
    print_out("\nReading contaminant table...  ");
    if (search.card_found == 0) {
        raise_error(69);
        return 0;
    }
    const int constituents = maptable_read_num_contam(file);
    print_out("%d contaminants found\n", constituents);
    if (constituents <= 0) {
        raise_error(125);
        return 0;
    }
    // Every constituent has at least its line of quoted texts: a count the
    // file cannot hold is refused before the value arrays grow by it.
    if (maptable_lines_left(file) < constituents) {
        report_early_end(mapping_file_name);
        return 0;
    }
    count = constituents;
    descriptions.assign(static_cast<std::size_t>(constituents) + 1, std::string());
    output_names.assign(static_cast<std::size_t>(constituents) + 1, std::string());

    // Constituent c's entries are the c-th of those added now.
    const int precip_base = precip_conc_values.count;
    const int partition_base = partition_values.count;
    std::array<int, 8> row_base = {};
    bool stored = precip_conc_values.grow_fill(constituents, 0.0) && partition_values.grow_fill(constituents, 0.0);
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (values[k] == nullptr) continue;
        row_base[k] = values[k]->count;
        stored = stored && values[k]->add_zeroed_rows(constituents, std::max(cells, 1));
    }
    if (!stored) {
        raise_error(69);
        return 0;
    }

    bool failed = false;
    for (int c = 1; c <= constituents; ++c) {
        std::string line;
        if (read_line(file, line) != 1) {
            report_early_end(mapping_file_name);
            return 0;
        }
        std::string field;
        split_quoted_field(line, field);
        remove_quotes(field);
        descriptions[static_cast<std::size_t>(c)] = field;
        std::string map_name;  // compared with its quotes
        split_quoted_field(line, map_name);
        split_quoted_field(line, field);
        remove_quotes(field);
        output_names[static_cast<std::size_t>(c)] = field;

        // A missing PRECIP_CONC or PARTITION line leaves the line it read for
        // the next step, so the rest of the block is still read in place.
        long before = std::ftell(file.file);
        std::string keyword_line;
        if (read_line(file, keyword_line) == 1 && maptable_kind_from_card(keyword_line) == maptable_kind::precip_conc) {
            double value = 0.0;
            if (!finite_keyword_value(keyword_line, mapping_file_name, line_number_at(file, before), value) ||
                !keyword_value_in_range(file, before, keyword_line, c, maptable_precip_conc_range, value))
                return 0;
            precip_conc_values[precip_base + c] = value;
        } else {
            print_error("Error in reading the precip concentration of constituent #%d\n", c);
            std::fseek(file.file, before, SEEK_SET);
        }
        before = std::ftell(file.file);
        if (read_line(file, keyword_line) == 1 && maptable_kind_from_card(keyword_line) == maptable_kind::partition) {
            double value = 0.0;
            if (!finite_keyword_value(keyword_line, mapping_file_name, line_number_at(file, before), value) ||
                !keyword_value_in_range(file, before, keyword_line, c, maptable_partition_range, value))
                return 0;
            partition_values[partition_base + c] = value;
        } else {
            std::fseek(file.file, before, SEEK_SET);
        }

        const std::string& description = descriptions[static_cast<std::size_t>(c)];
        print_out("  Checking %s%s", description.c_str(), dots_to_width(description.size()).c_str());
        const index_map_entry* entry = search.find_entry(map_name);
        if (entry == nullptr) {
            print_error("unable to match index map\n");
            failed = true;
        }

        // The rows of the constituent's table: 1 or more, each the values of
        // an identifier of its index map. Without them the constituent would
        // keep zeros everywhere and its index map would go unchecked.
        const long count_start = std::ftell(file.file);
        std::string count_line;
        std::string count_word;
        int n = 0;
        if (read_line(file, count_line) != 1 || maptable_kind_from_card(count_line) != maptable_kind::num_ids) {
            report_table_error(format_text("Error: line %d of mapping table file %s is where the NUM_IDS line of "
                                           "constituent #%d (%s) of the CONTAMINANT_TRANSPORT table belongs.\n",
                                           line_number_at(file, count_start), mapping_file_name.c_str(), c,
                                           descriptions[static_cast<std::size_t>(c)].c_str()));
            return 0;
        }
        next_token(count_line, count_word);  // the keyword
        next_number_token(count_line, count_word);
        if (const number_fault fault = read_whole_number(count_word, n, positive_whole); fault != number_fault::none) {
            report_table_error(number_refusal("the mapping table file", mapping_file_name,
                                              line_number_at(file, count_start),
                                              format_text("NUM_IDS of constituent #%d (the rows of its table)", c),
                                              count_word, fault, positive_whole));
            return 0;
        }
        maptable_skip_to_header(file);
        // The rows are read even without an index map, so that the next
        // constituent's block is read from its own first line.
        maptable_rows rows;
        if (!maptable_read_rows(file, mapping_file_name, n, 8, "CONTAMINANT_TRANSPORT", rows)) return 0;
        if (!maptable_check_ranges(rows, maptable_kind::contaminant_transport, mapping_file_name)) return 0;
        if (entry == nullptr) continue;

        file_handle map_file;
        std::string path = entry->file;
        if (!map_file.open(path, "r")) {
            print_error("unable to open index map file.\n");
            raise_error(65, {}, entry->file);
            return 0;
        }
        imatrix1 matrix;
        if (read_index_map(map_file, entry->file, grid, matrix, rows.max_id) != 0) return 0;
        if (check_index_map_covers_mask(matrix, grid.mask, grid.rows, grid.cols, entry->file,
                                        {rows, "CONTAMINANT_TRANSPORT", mapping_file_name}) == 0)
            return 0;
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (values[k] == nullptr) continue;
            array2d<double>& table = *values[k];
            double* row = table.row(row_base[k] + c);
            if (row == nullptr) continue;
            const std::vector<double> by_id = rows.values_by_id(static_cast<int>(k));
            for_each_active_cell(grid, matrix, [&](int cell, int id) {
                if (cell <= table.row_length && id > 0 && static_cast<std::size_t>(id) < by_id.size())
                    row[cell] = by_id[static_cast<std::size_t>(id)];
            });
        }
        print_out("found and read index map\n");
    }
    file.close();
    if (failed) {
        raise_error(69);
        return 0;
    }
    return 1;
}

int read_rating_curve_table(const std::string& mapping_file_name, std::vector<overland_boundary_record>& records,
                            const ivec1& boundary_type, const vec1& boundary_value, int cells) {
    cells = std::max(cells, 0);
    records.assign(static_cast<std::size_t>(cells) + 1, overland_boundary_record{});
    auto has_curve = [&](int cell) {
        return cell <= boundary_type.size() && (boundary_type[cell] == 6 || boundary_type[cell] == 7);
    };
    bool wanted = false;
    for (int cell = 1; cell <= cells && !wanted; ++cell) wanted = has_curve(cell);
    if (!wanted) return 1;

    // The table is read once; a cell takes the last row of its identifier.
    file_handle file;
    if (!open_mapping_file(file, mapping_file_name)) return 0;
    std::vector<std::pair<int, std::string>> rows;
    if (maptable_find_rating_curves(file) != 0) {
        const int n = maptable_read_num_ids(file);
        if (n > 0) {
            maptable_skip_to_header(file);
            if (!read_name_rows(file, mapping_file_name, n, "RATINGCURVES", rows)) return 0;
        }
    }
    file.close();

    for (int cell = 1; cell <= cells; ++cell) {
        if (!has_curve(cell)) continue;
        const int id = cell <= boundary_value.size() ? truncate_to_int(boundary_value[cell]) : 0;
        for (const auto& [row_id, name] : rows) {
            if (row_id != id) continue;
            const elevation_series* curve = name.empty() ? nullptr : elevation_series_find(name);
            records[static_cast<std::size_t>(cell)].rating_curve = curve;
            if (curve == nullptr) {
                store_error(86, {}, name);
                error_state.fatal = 1;
            }
        }
    }
    return 1;
}

bool struct_alloc(int n, std::vector<wetland>& out) {
    out.clear();
    try {
        out.assign(static_cast<std::size_t>(std::max(n, 0)) + 1, wetland{});
    } catch (const std::bad_alloc&) {
        out.clear();
        print_error("Problem allocating memory for array of structures in struct_alloc.\n");
        return false;
    }
    return true;
}

void split_quoted_field(std::string& line, std::string& field) {
    field.clear();
    const std::size_t open = line.find('"');
    if (open == std::string::npos) {
        line.clear();
        return;
    }
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos) {
        field = line.substr(open) + '"';
        line.clear();
        return;
    }
    field = line.substr(open, close - open + 1);
    const std::size_t next = line.find('"', close + 1);
    line = next == std::string::npos ? std::string() : line.substr(next);
}

void remove_quotes(std::string& text) { std::erase(text, '"'); }

}  // namespace zavro
