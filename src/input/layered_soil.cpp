// Readers of the layered soil tables.
#include "input/layered_soil.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "input/ascii_map.hpp"
#include "input/mapping_table.hpp"

namespace zavro {

namespace {

// Prints the message on the console and in the summary file and stops the
// run at once (code 4000, reported); gives -1, the failure result.
int refuse(const std::string& text) {
    report_table_error(text);
    return -1;
}

using layer_field = double (soil_layer_record::*)[3];

// The values of a layer line of each retention form, in file order.
constexpr layer_field brooks_corey_fields[] = {
    &soil_layer_record::KS,      &soil_layer_record::THETAS,    &soil_layer_record::THETAR, &soil_layer_record::THETA,
    &soil_layer_record::THETAWP, &soil_layer_record::THETAFC,   &soil_layer_record::thickness,
    &soil_layer_record::LAM,     &soil_layer_record::BP,        &soil_layer_record::DZ};
constexpr layer_field havercamp_fields[] = {
    &soil_layer_record::KS,        &soil_layer_record::THETAS, &soil_layer_record::THETAR,
    &soil_layer_record::THETA,     &soil_layer_record::THETAWP, &soil_layer_record::THETAFC,
    &soil_layer_record::thickness, &soil_layer_record::ALPHA,   &soil_layer_record::BETA,
    &soil_layer_record::AHAV,      &soil_layer_record::BHAV,    &soil_layer_record::DZ};
// The multi-layer Green-Ampt layer line; the lowest layer has no thickness.
constexpr layer_field multi_layer_fields[] = {
    &soil_layer_record::KS,      &soil_layer_record::LAM,    &soil_layer_record::mlga_hc,
    &soil_layer_record::THETAS,  &soil_layer_record::THETAFC, &soil_layer_record::THETAWP,
    &soil_layer_record::THETAR,  &soil_layer_record::THETA,  &soil_layer_record::thickness};
constexpr int multi_layer_values[3] = {9, 9, 8};

// The values a layer may take: conductivity in cm/h (gravel drains at a few
// hundred), water contents as fractions of the volume, thickness and node
// spacing in cm, the bubbling pressure in cm of head (by its size: it is
// stored negative and divides the pressure head), the retention exponents,
// and the Havercamp coefficients in cm of head raised to their exponents.
struct field_rule {
    layer_field field;
    const char* quantity;
    number_range range;
};

constexpr field_rule field_rules[] = {
    {&soil_layer_record::KS, "the saturated conductivity (cm/h)", {0.0, 1000.0}},
    {&soil_layer_record::THETAS, "the saturated water content", {0.01, 1.0}},
    {&soil_layer_record::THETAR, "the residual water content", {0.0, 1.0}},
    {&soil_layer_record::THETA, "the initial water content", {0.0, 1.0}},
    {&soil_layer_record::THETAWP, "the wilting point", {0.0, 1.0}},
    {&soil_layer_record::THETAFC, "the field capacity", {0.0, 1.0}},
    {&soil_layer_record::thickness, "the thickness (cm)", {0.0, 10000.0}},
    {&soil_layer_record::LAM, "the pore-size distribution index", {0.01, 100.0}},
    {&soil_layer_record::BP, "the size of the bubbling pressure (cm)", {0.01, 100000.0}},
    {&soil_layer_record::DZ, "the node spacing (cm)", {0.01, 10000.0}},
    {&soil_layer_record::ALPHA, "ALPHA", {1e-9, 1e15}},
    {&soil_layer_record::BETA, "BETA", {0.01, 100.0}},
    {&soil_layer_record::AHAV, "AHAV", {1e-9, 1e15}},
    {&soil_layer_record::BHAV, "BHAV", {0.01, 100.0}},
};

struct layer_form {
    const layer_field* fields;
    int count;
};

layer_form richards_form(int option) {
    if (option == richards_option_brooks_corey) return {brooks_corey_fields, 10};
    return {havercamp_fields, 12};
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n'; }

// Takes the next token of `text` from `pos` on and reads a number from its
// start; false (value untouched) when there is no token or it does not begin
// with a number, which is then passed over all the same.
bool take_number(const std::string& text, std::size_t& pos, double& value) {
    while (pos < text.size() && is_separator(text[pos])) ++pos;
    if (pos >= text.size()) return false;
    const std::size_t end = text.find_first_of(" \t,\n", pos);
    const std::string token = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end;
    char* stop = nullptr;
    const double read = std::strtod(token.c_str(), &stop);
    if (stop == token.c_str()) return false;
    value = read;
    return true;
}

// Reads the values of one layer from `text` (starting at `pos`); a value that
// is missing or unreadable leaves the record's earlier contents.
void read_layer_values(const std::string& text, std::size_t pos, const layer_form& form, soil_layer_record& soil,
                       int layer) {
    for (int v = 0; v < form.count; ++v) {
        double value = 0.0;
        if (take_number(text, pos, value)) (soil.*form.fields[v])[layer] = value;
    }
}


// The place of a refused value, as the number rules word it: "Line 7 of
// the soil layer input file", or the table when lines are not counted.
std::string place_text(std::string_view kind, int line) {
    if (line > 0) return "Line " + std::to_string(line) + " of " + std::string(kind);
    std::string text(kind);
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// The first value of soil type `id` that no soil can have, as its message;
// empty when every value passes. `kind` and `file` name the table, `line`
// the line of each layer (0 where lines are not counted). Called before the
// bubbling pressure is made negative.
std::string soil_type_fault(const soil_layer_record& soil, const layer_form& form, int id, std::string_view kind,
                            std::string_view file, const int line[3]) {
    for (int layer = 0; layer < 3; ++layer) {
        const std::string of = " of layer " + std::to_string(layer + 1) + " of soil type " + std::to_string(id);
        for (int v = 0; v < form.count; ++v) {
            const field_rule* rule = nullptr;
            for (const field_rule& r : field_rules)
                if (r.field == form.fields[v]) rule = &r;
            if (rule == nullptr) continue;
            const double value = (soil.*rule->field)[layer];
            const double checked = rule->field == &soil_layer_record::BP ? std::fabs(value) : value;
            if (std::isfinite(checked) && checked >= rule->range.low && checked <= rule->range.high) continue;
            return number_refusal(kind, file, line[layer], rule->quantity + of, format_text("%.10g", value),
                                  std::isfinite(value) ? number_fault::out_of_range : number_fault::not_finite,
                                  rule->range);
        }
        // Effective saturation divides by the saturated less the residual content.
        const double saturated = soil.THETAS[layer], residual = soil.THETAR[layer], initial = soil.THETA[layer];
        if (!(residual < saturated))
            return format_text("Error: %s gives layer %d of soil type %d the residual water content %g, which is not "
                               "below its saturated water content %g.\n  (File: %.*s)\n",
                               place_text(kind, line[layer]).c_str(), layer + 1, id, residual, saturated,
                               static_cast<int>(file.size()), file.data());
        if (!(initial >= residual && initial <= saturated))
            return format_text("Error: %s gives layer %d of soil type %d the initial water content %g, outside its "
                               "residual and saturated water contents, %g to %g.\n  (File: %.*s)\n",
                               place_text(kind, line[layer]).c_str(), layer + 1, id, initial, residual, saturated,
                               static_cast<int>(file.size()), file.data());
    }
    return {};
}

bool valid_soil_type(int id) { return id >= 0 && id < soil_layer_block_size; }

// ---- the soil-layer input file: numbers in free format ----------------------

// The numbers of a text file one after another, regardless of line ends,
// with the line each came from.
class number_stream {
public:
    explicit number_stream(file_handle& file) : file_(file) {}

    // False at the end of the file or on a token that is not a number (see `bad_token`).
    bool next(double& value) {
        for (;;) {
            while (pos_ < line_.size() && is_separator(line_[pos_])) ++pos_;
            if (pos_ < line_.size()) break;
            if (read_line_unexpanded(file_, line_) == 0) return false;
            ++line_number_;
            pos_ = 0;
        }
        std::size_t end = line_.find_first_of(" \t,\n", pos_);
        if (end == std::string::npos) end = line_.size();
        token_ = line_.substr(pos_, end - pos_);
        pos_ = end;
        char* stop = nullptr;
        const double read = std::strtod(token_.c_str(), &stop);
        if (stop == token_.c_str() || *stop != '\0' || !std::isfinite(read)) {
            bad_token_ = true;
            return false;
        }
        value = read;
        return true;
    }

    bool bad_token() const { return bad_token_; }
    const std::string& token() const { return token_; }
    int line_number() const { return line_number_; }

private:
    file_handle& file_;
    std::string line_;
    std::size_t pos_ = 0;
    int line_number_ = 0;
    std::string token_;
    bool bad_token_ = false;
};

int refuse_stream(const number_stream& in, const file_handle& file) {
    if (in.bad_token())
        return refuse(format_text("Error: line %d of the soil layer input file %s holds \"%s\" where a number is "
                              "required\n",
                              in.line_number(), file.name.c_str(), in.token().c_str()));
    return refuse(format_text("Error: the soil layer input file %s ends after line %d, before its last soil type\n",
                          file.name.c_str(), in.line_number()));
}

// ---- node counts --------------------------------------------------------------

// Nodes of one layer: the integer part of thickness / spacing. False when the
// spacing is not above 0 or the count does not fit.
bool layer_nodes(const soil_layer_record& soil, int layer, int& nodes) {
    const double spacing = soil.DZ[layer];
    if (!(spacing > 0.0)) return false;
    const double ratio = soil.thickness[layer] / spacing;
    if (!(ratio >= 0.0) || ratio > INT_MAX / 8) return false;
    nodes = static_cast<int>(ratio);
    return true;
}

// What a soil type read from a table looks like before the cells are set.
struct read_soil_type {
    int id;
    std::string where;  // the soil type's first line (mapping table) or its line number (file), for messages
};

// Sets num1..num3 of the soil types read and numcells (numtot) of the cells.
int set_node_counts(const std::vector<read_soil_type>& read, const file_handle& file, ivec1& num1, ivec1& num2,
                    ivec1& num3, int cells, ivec1& numcells, const vec1& elevation, const vec1& bottom_elev,
                    double aquifer_delta_z, int water_table_given, const ivec1& soiltype, int long_term, vec1& albedo,
                    vec1& vheight, vec1& tcoeff, vec1& canopy, int from_mapping_table, ivec1& numtot,
                    const soil_layer_records& block) {
    std::vector<bool> in_table(soil_layer_block_size, false);
    int largest_id = -1;
    for (const read_soil_type& t : read) {
        in_table[static_cast<std::size_t>(t.id)] = true;
        if (t.id > largest_id) largest_id = t.id;
    }

    // num1..num3 are indexed by soil type identifier.
    num1 = ivec1::zeroed(largest_id + 1);
    num2 = ivec1::zeroed(largest_id + 1);
    num3 = ivec1::zeroed(largest_id + 1);
    for (const read_soil_type& t : read) {
        const soil_layer_record& soil = block[static_cast<std::size_t>(t.id)];
        int nodes[3] = {0, 0, 0};
        for (int layer = 0; layer < 3; ++layer) {
            if (!layer_nodes(soil, layer, nodes[layer]))
                return refuse(format_text("Error: soil type %d of %s has the node spacing %g cm for a thickness of %g cm "
                                      "in layer %d;\nthe spacing must be above 0 and the node count must fit.  "
                                      "The soil type stands on %s\n",
                                      t.id, file.name.c_str(), soil.DZ[layer], soil.thickness[layer], layer + 1,
                                      t.where.c_str()));
        }
        num1[t.id] = nodes[0];
        num2[t.id] = nodes[0] + nodes[1];
        num3[t.id] = nodes[0] + nodes[1] + nodes[2] + 1;
        if (water_table_given) num3[t.id] -= 1;
    }

    // Every per-cell array the cells are written to or read from must hold them.
    const bool copy_long_term = long_term && !from_mapping_table;
    const bool arrays_fit =
        cells <= 0 || (soiltype.size() >= cells && numcells.size() >= cells &&
                       (!water_table_given || (elevation.size() >= cells && bottom_elev.size() >= cells &&
                                               numtot.size() >= cells)) &&
                       (!copy_long_term || (albedo.size() >= cells && vheight.size() >= cells &&
                                            tcoeff.size() >= cells && canopy.size() >= cells)));
    if (!arrays_fit)
        return refuse(format_text("Error: the soil columns of %d cells do not fit the cell arrays given for %s\n", cells,
                              file.name.c_str()));

    int largest_numcells = 0;
    for (int c = 1; c <= cells; ++c) {
        const int t = soiltype[c];
        if (!valid_soil_type(t) || !in_table[static_cast<std::size_t>(t)])
            return refuse(format_text("Error: cell %d has the soil type %d, which the soil table of %s does not give\n", c,
                                  t, file.name.c_str()));
        const soil_layer_record& soil = block[static_cast<std::size_t>(t)];
        if (copy_long_term) {
            albedo[c] = soil.albedo;
            vheight[c] = soil.vheight;
            tcoeff[c] = soil.tcoeff;
            canopy[c] = soil.canopy;
        }
        if (water_table_given) {
            // Height of the aquifer between the bottom of the soil column and
            // the aquifer bottom, m (thicknesses are cm).
            const double column_depth = (soil.thickness[0] + soil.thickness[1] + soil.thickness[2]) / 100.0;
            double below = elevation[c] - bottom_elev[c] - column_depth;
            if (below <= 0.0) {
                numtot[c] = num3[t] + 1;
            } else {
                if (!(aquifer_delta_z > 0.0))
                    return refuse(format_text("Error: the aquifer cell height %g m must be above 0 for the soil columns "
                                          "of %s\n",
                                          aquifer_delta_z, file.name.c_str()));
                below /= aquifer_delta_z;
                if (!(below < INT_MAX / 8))
                    return refuse(format_text("Error: cell %d lies %g aquifer cells above its aquifer bottom; the soil "
                                          "column of %s cannot reach that far\n",
                                          c, below, file.name.c_str()));
                if (below < 1.0) {
                    numtot[c] = num3[t] + 2;
                } else {
                    const int whole = static_cast<int>(below);
                    numtot[c] = num3[t] + whole + 1;
                    if (below - whole >= 0.25) numtot[c] += 1;
                }
            }
            numcells[c] = numtot[c] + 9;
        } else {
            numcells[c] = num3[t];
        }
        if (numcells[c] > largest_numcells) largest_numcells = numcells[c];
    }
    return largest_numcells + 2;
}

// Opens the mapping table file and finds the table of `kind`; the index map's
// file name goes to `index_map_file` (empty when not found).
void find_table(file_handle& mapping, std::string_view mapping_file_name, int kind, std::string& index_map_file) {
    index_map_file.clear();
    if (mapping.open(mapping_file_name, "r")) {
        if (maptable_find_table(mapping, kind, index_map_file) == 0) index_map_file.clear();
    }
}

int richards_table_kind(int option) {
    return option == richards_option_brooks_corey ? maptable_kind::richards_brooks : maptable_kind::richards_havercamp;
}

const char* richards_table_keyword(int option) {
    return option == richards_option_brooks_corey ? "RICHARDS_EQN_INFILTRATION_BROOKS"
                                                  : "RICHARDS_EQN_INFILTRAIION_HAVERCAMP";
}

}  // namespace

void find_richards_index_map(std::string_view mapping_file_name, int option, std::string& index_map_file) {
    index_map_file.clear();
    if (option != richards_option_brooks_corey && option != richards_option_havercamp) return;
    file_handle mapping;
    find_table(mapping, mapping_file_name, richards_table_kind(option), index_map_file);
}

int read_richards_mapping_table(std::string_view mapping_file_name, ivec1& num1, ivec1& num2, ivec1& num3,
                                int option, int cells, ivec1& numcells, const vec1& elevation, const vec1& bottom_elev,
                                double aquifer_delta_z, int water_table_given, ivec1& soiltype, int long_term,
                                double& north, double& south, double& east, double& west, int& map_rows,
                                int& map_cols, imatrix1& mask, int rows, int cols, ivec1& numtot,
                                soil_layer_records& soil_layer_block) {
    if (option != richards_option_brooks_corey && option != richards_option_havercamp) return 0;
    file_handle mapping;
    std::string index_map_file;
    find_table(mapping, mapping_file_name, richards_table_kind(option), index_map_file);
    file_handle soil_map;
    if (!soil_map.open(index_map_file, "r")) {
        raise_error(132, {}, index_map_file);
        return -1;
    }
    if (!read_ascii_map(soil_map, index_map_file, ascii_map_index, north, south, east, west, map_rows, map_cols,
                        &mask, nullptr, nullptr, &soiltype, rows, cols, 0))
        return -1;
    soil_map.close();
    vec1 no_long_term_values;
    return read_richards_soil_layers(mapping, num1, num2, num3, option, cells, numcells, elevation, bottom_elev,
                                     aquifer_delta_z, water_table_given, soiltype, long_term, no_long_term_values,
                                     no_long_term_values, no_long_term_values, no_long_term_values, 1, numtot,
                                     soil_layer_block);
}

int read_richards_soil_layers(file_handle& file, ivec1& num1, ivec1& num2, ivec1& num3, int option, int cells,
                              ivec1& numcells, const vec1& elevation, const vec1& bottom_elev, double aquifer_delta_z,
                              int water_table_given, const ivec1& soiltype, int long_term, vec1& albedo,
                              vec1& vheight, vec1& tcoeff, vec1& canopy, int from_mapping_table, ivec1& numtot,
                              soil_layer_records& soil_layer_block) {
    if (option != richards_option_brooks_corey && option != richards_option_havercamp)
        return refuse(format_text("Error: the Richards soil table of %s is read for the retention option %d; the options "
                              "are 1 (Brooks-Corey) and 2 (Havercamp)\n",
                              file.name.c_str(), option));
    const layer_form form = richards_form(option);
    std::vector<read_soil_type> read;

    if (from_mapping_table) {
        const char* table = richards_table_keyword(option);
        const int num_soil_types = maptable_read_num_ids(file);
        std::string line;
        read_line(file, line);  // a keyword and a number that is not used
        maptable_skip_to_header(file);
        for (int s = 1; s <= num_soil_types; ++s) {
            // The identifier stands at the start of the first line, layer 1's
            // values from character 88 on; layers 2 and 3 have lines of their own.
            if (read_line(file, line) == 0)
                return refuse(format_text("Error: the %s table of the mapping table file %s ends at soil type %d of %d\n",
                                      table, file.name.c_str(), s, num_soil_types));
            int id = 0;
            if (!leading_int(line, id) || !valid_soil_type(id))
                return refuse(format_text("Error: the %s table of the mapping table file %s holds a line that does not "
                                      "begin with a soil type from 0 to %d: %s\n",
                                      table, file.name.c_str(), soil_layer_block_size - 1, line.c_str()));
            soil_layer_record& soil = soil_layer_block[static_cast<std::size_t>(id)];
            read.push_back({id, "the line: " + line});
            // Layer 1's values begin at character 87 as in every table of the
            // file; a row that holds none there would give a soil of zeros.
            int row_id = 0;
            double first_value = 0.0;
            maptable_row_fault fault;
            int parsed = maptable_parse_row(line, row_id, 1, &first_value, fault);
            // Read whole, a row whose values began early comes up short with
            // its first value at the end of the description.
            if (parsed == 1) {
                double layer_values[12] = {};
                maptable_row_fault whole;
                maptable_parse_row(line, row_id, form.count, layer_values, whole);
                if (whole.kind == maptable_row_fault::short_after_number) fault = whole, parsed = 0;
            }
            if (fault.kind != maptable_row_fault::none || parsed != 1)
                return refuse(format_text("Error: the %s table of the mapping table file %s has a row for soil type %d "
                                          "that %s:\n%s\n",
                                          table, file.name.c_str(), id,
                                          fault.kind != maptable_row_fault::none
                                              ? maptable_row_fault_text(fault).c_str()
                                              : "holds no values from character 87 on, where they must begin",
                                          line.c_str()));
            read_layer_values(line, maptable_values_column, form, soil, 0);
            for (int layer = 1; layer < 3; ++layer) {
                if (read_line(file, line) == 0)
                    return refuse(format_text("Error: the %s table of the mapping table file %s ends within soil type %d\n",
                                          table, file.name.c_str(), id));
                read_layer_values(line, 0, form, soil, layer);
            }
            const int uncounted[3] = {0, 0, 0};
            const std::string refused = soil_type_fault(
                soil, form, id, "the " + std::string(table) + " table of the mapping table file", file.name, uncounted);
            if (!refused.empty()) return refuse(refused);
            if (option == richards_option_brooks_corey)
                for (double& bubbling : soil.BP) bubbling = -std::fabs(bubbling);
        }
    } else {
        number_stream in(file);
        double count = 0.0;
        double unused = 0.0;
        if (!in.next(count) || !in.next(unused)) return refuse_stream(in, file);
        // A count below 1 gives no soil types.
        const int num_soil_types = count >= 1.0 && count <= INT_MAX ? static_cast<int>(count) : 0;
        for (int s = 1; s <= num_soil_types; ++s) {
            double id_value = 0.0;
            if (!in.next(id_value)) return refuse_stream(in, file);
            const int line_number = in.line_number();
            if (!(id_value >= 0.0 && id_value < soil_layer_block_size) || id_value != std::floor(id_value))
                return refuse(format_text("Error: line %d of the soil layer input file %s gives the soil type %s; soil "
                                      "types run from 0 to %d\n",
                                      line_number, file.name.c_str(), in.token().c_str(), soil_layer_block_size - 1));
            const int id = static_cast<int>(id_value);
            soil_layer_record& soil = soil_layer_block[static_cast<std::size_t>(id)];
            read.push_back({id, "line " + std::to_string(line_number)});
            if (long_term) {
                for (double* value : {&soil.albedo, &soil.vheight, &soil.tcoeff, &soil.canopy})
                    if (!in.next(*value)) return refuse_stream(in, file);
            }
            int layer_line[3] = {};
            for (int layer = 0; layer < 3; ++layer) {
                for (int v = 0; v < form.count; ++v)
                    if (!in.next((soil.*form.fields[v])[layer])) return refuse_stream(in, file);
                layer_line[layer] = in.line_number();
            }
            const std::string fault =
                soil_type_fault(soil, form, id, "the soil layer input file", file.name, layer_line);
            if (!fault.empty()) return refuse(fault);
            if (option == richards_option_brooks_corey)
                for (double& bubbling : soil.BP) bubbling = -std::fabs(bubbling);
        }
    }

    return set_node_counts(read, file, num1, num2, num3, cells, numcells, elevation, bottom_elev, aquifer_delta_z,
                           water_table_given, soiltype, long_term, albedo, vheight, tcoeff, canopy, from_mapping_table,
                           numtot, soil_layer_block);
}

int read_multi_layer_soil_parameters(std::string_view mapping_file_name, ivec1& soiltype,
                                     soil_layer_records& soil_layer_block, double& north, double& south, double& east,
                                     double& west, int& map_rows, int& map_cols, imatrix1& mask, int rows, int cols) {
    file_handle mapping;
    std::string index_map_file;
    find_table(mapping, mapping_file_name, maptable_kind::multi_layer_soil, index_map_file);
    file_handle soil_map;
    if (!soil_map.open(index_map_file, "r")) {
        raise_error(136, {}, index_map_file);
        return -1;
    }
    if (!read_ascii_map(soil_map, index_map_file, ascii_map_index, north, south, east, west, map_rows, map_cols,
                        &mask, nullptr, nullptr, &soiltype, rows, cols, 0))
        return -1;
    soil_map.close();
    return read_multi_layer_soil_table(mapping, soil_layer_block);
}

int read_multi_layer_soil_table(file_handle& file, soil_layer_records& soil_layer_block) {
    const int num_soil_types = maptable_read_num_ids(file);
    std::string line;
    read_line(file, line);  // a keyword and a number that is not used
    maptable_skip_to_header(file);
    for (int s = 1; s <= num_soil_types; ++s) {
        soil_layer_record* soil = nullptr;
        int id = 0;
        for (int layer = 0; layer < 3; ++layer) {
            if (read_line(file, line) == 0)
                return refuse(format_text("Error: the MULTI_LAYER_SOIL table of the mapping table file %s ends at soil "
                                      "type %d of %d\n",
                                      file.name.c_str(), s, num_soil_types));
            const int count = multi_layer_values[layer];
            int v = 0;
            if (layer == 0) {
                const std::string whole = line;
                next_int(line, id);
                if (!valid_soil_type(id))
                    return refuse(format_text("Error: the MULTI_LAYER_SOIL table of the mapping table file %s gives the "
                                          "soil type %d, outside 0 to %d, on the line: %s\n",
                                          file.name.c_str(), id, soil_layer_block_size - 1, whole.c_str()));
                soil = &soil_layer_block[static_cast<std::size_t>(id)];
                // Words of a description between the identifier and the values
                // read as 0: the first value is the first number that is not 0.
                double first = 0.0;
                for (int tries = 0; tries < 87 && first == 0.0; ++tries) next_double(line, first);
                (soil->*multi_layer_fields[0])[layer] = first;
                v = 1;
            }
            for (; v < count; ++v) next_double(line, (soil->*multi_layer_fields[v])[layer]);
        }
    }
    return num_soil_types;
}

}  // namespace zavro
