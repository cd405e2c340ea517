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

#include "channel/card_word.hpp"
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

// The values of a multi-layer Green-Ampt layer line, in file order, with the
// ranges the single-layer Green-Ampt table gives them.
constexpr field_rule multi_layer_rules[] = {
    {&soil_layer_record::KS, "the saturated conductivity (cm/h)", {0.0, 1e5}},
    {&soil_layer_record::LAM, "the pore-size distribution index", {0.0, 100.0}},
    {&soil_layer_record::mlga_hc, "the capillary head (cm)", {0.0, 1e4}},
    {&soil_layer_record::THETAS, "the saturated water content", {0.0, 1.0}},
    {&soil_layer_record::THETAFC, "the field capacity", {0.0, 1.0}},
    {&soil_layer_record::THETAWP, "the wilting point", {0.0, 1.0}},
    {&soil_layer_record::THETAR, "the residual water content", {0.0, 1.0}},
    {&soil_layer_record::THETA, "the initial water content", {0.0, 1.0}},
    {&soil_layer_record::thickness, "the thickness (cm)", {0.0, 1e5}},
};

// The layer and soil type of a value, for messages.
std::string layer_of(int layer, int id) {
    return " of layer " + std::to_string(layer + 1) + " of soil type " + std::to_string(id);
}

// Reads values first..count-1 of a layer line by `rules` (blanks, tabs and
// commas part them) into layer `layer` of `soil`; the refusal, or empty.
std::string read_layer_line(std::string line, const field_rule* rules, int first, int count, soil_layer_record& soil,
                            int layer, int id, std::string_view kind, std::string_view file, int line_number) {
    const std::string whole = line;
    // Commas part the values here: a decimal comma reads as two values and
    // leaves one too many or too few on the line.
    const std::string comma_note = has_decimal_comma(whole)
                                       ? "  Commas part the values of this line: a decimal takes a point (12.5).\n"
                                       : "";
    for (int v = first; v < count; ++v) {
        std::string word;
        next_token(line, word);
        double value = 0.0;
        const number_fault fault = read_finite_number(word, value, rules[v].range);
        if (fault != number_fault::none)
            return number_refusal(kind, file, line_number, rules[v].quantity + layer_of(layer, id), word, fault,
                                  rules[v].range) +
                   comma_note;
        (soil.*rules[v].field)[layer] = value;
    }
    const std::string extra =
        words_left_refusal(line, {kind, file, line_number, true}, "layer " + std::to_string(layer + 1) +
                                                                      " of soil type " + std::to_string(id),
                           std::to_string(count) + " values");
    return extra.empty() ? extra : extra + comma_note;
}

// The rule of each value of a Richards layer line, for its name: the ranges
// are checked once the soil type is read (soil_type_fault).
std::vector<field_rule> richards_rules(const layer_form& form) {
    std::vector<field_rule> rules;
    for (int v = 0; v < form.count; ++v) {
        field_rule rule{form.fields[v], "a value", any_finite};
        for (const field_rule& r : field_rules)
            if (r.field == form.fields[v]) rule.quantity = r.quantity;
        rules.push_back(rule);
    }
    return rules;
}

layer_form richards_form(int option) {
    if (option == richards_option_brooks_corey) return {brooks_corey_fields, 10};
    return {havercamp_fields, 12};
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n'; }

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
// with the line each came from. Blanks, tabs and commas part them, but a
// comma between two digits stays in its word ("0,34" is refused, not read as
// two numbers).
class number_stream {
public:
    explicit number_stream(file_handle& file) : file_(file) {}

    // False at the end of the file or on a word that is no finite number
    // (`fault` tells which).
    bool next(double& value) {
        for (;;) {
            while (pos_ < line_.size() && is_separator(line_[pos_])) ++pos_;
            if (pos_ < line_.size()) break;
            if (read_line_unexpanded(file_, line_) == 0) {
                fault_ = number_fault::missing;
                return false;
            }
            ++line_number_;
            pos_ = 0;
        }
        std::string rest = line_.substr(pos_);
        const std::size_t before = rest.size();
        next_number_token(rest, token_);
        pos_ += before - rest.size();
        fault_ = read_finite_number(token_, value);
        return fault_ == number_fault::none;
    }

    number_fault fault() const { return fault_; }
    const std::string& token() const { return token_; }
    int line_number() const { return line_number_; }

private:
    file_handle& file_;
    std::string line_;
    std::size_t pos_ = 0;
    int line_number_ = 0;
    std::string token_;
    number_fault fault_ = number_fault::none;
};

// The refusal of the word `in` stopped at, read as `quantity`.
int refuse_stream(const number_stream& in, const file_handle& file, const std::string& quantity) {
    if (in.fault() != number_fault::missing)
        return refuse(number_refusal("the soil layer input file", file.name, in.line_number(), quantity, in.token(),
                                     in.fault()));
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
            // Every value of a layer is there, read whole, and no more.
            const std::vector<field_rule> rules = richards_rules(form);
            const std::string kind = "the " + std::string(table) + " table of the mapping table file";
            std::string refused = read_layer_line(line.substr(std::min(line.size(), maptable_values_column)),
                                                  rules.data(), 0, form.count, soil, 0, id, kind, file.name, 0);
            for (int layer = 1; layer < 3 && refused.empty(); ++layer) {
                if (read_line(file, line) == 0)
                    return refuse(format_text("Error: the %s table of the mapping table file %s ends within soil type %d\n",
                                          table, file.name.c_str(), id));
                refused = read_layer_line(line, rules.data(), 0, form.count, soil, layer, id, kind, file.name, 0);
            }
            if (!refused.empty()) return refuse(refused);
            const int uncounted[3] = {0, 0, 0};
            refused = soil_type_fault(
                soil, form, id, "the " + std::string(table) + " table of the mapping table file", file.name, uncounted);
            if (!refused.empty()) return refuse(refused);
            if (option == richards_option_brooks_corey)
                for (double& bubbling : soil.BP) bubbling = -std::fabs(bubbling);
        }
    } else {
        number_stream in(file);
        double count = 0.0;
        double unused = 0.0;
        if (!in.next(count)) return refuse_stream(in, file, "the number of soil types");
        if (!in.next(unused)) return refuse_stream(in, file, "the number after the number of soil types");
        if (count != std::floor(count))
            return refuse(number_refusal("the soil layer input file", file.name, 1, "the number of soil types",
                                         format_text("%g", count), number_fault::not_whole));
        // A count below 1 gives no soil types.
        const int num_soil_types = count >= 1.0 && count <= INT_MAX ? static_cast<int>(count) : 0;
        for (int s = 1; s <= num_soil_types; ++s) {
            double id_value = 0.0;
            if (!in.next(id_value)) return refuse_stream(in, file, "the soil type " + std::to_string(s));
            const int line_number = in.line_number();
            if (!(id_value >= 0.0 && id_value < soil_layer_block_size) || id_value != std::floor(id_value))
                return refuse(format_text("Error: line %d of the soil layer input file %s gives the soil type %s; soil "
                                      "types run from 0 to %d\n",
                                      line_number, file.name.c_str(), in.token().c_str(), soil_layer_block_size - 1));
            const int id = static_cast<int>(id_value);
            soil_layer_record& soil = soil_layer_block[static_cast<std::size_t>(id)];
            read.push_back({id, "line " + std::to_string(line_number)});
            if (long_term) {
                const struct {
                    double* value;
                    const char* quantity;
                } long_term_values[] = {{&soil.albedo, "the albedo"},
                                        {&soil.vheight, "the vegetation height"},
                                        {&soil.tcoeff, "the transmission coefficient"},
                                        {&soil.canopy, "the canopy resistance"}};
                for (const auto& v : long_term_values)
                    if (!in.next(*v.value))
                        return refuse_stream(in, file, v.quantity + (" of soil type " + std::to_string(id)));
            }
            const std::vector<field_rule> rules = richards_rules(form);
            int layer_line[3] = {};
            for (int layer = 0; layer < 3; ++layer) {
                for (int v = 0; v < form.count; ++v)
                    if (!in.next((soil.*form.fields[v])[layer]))
                        return refuse_stream(in, file, rules[static_cast<std::size_t>(v)].quantity + layer_of(layer, id));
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
    const std::string kind = "the MULTI_LAYER_SOIL table of the mapping table file";
    for (int s = 1; s <= num_soil_types; ++s) {
        soil_layer_record* soil = nullptr;
        int id = 0;
        for (int layer = 0; layer < 3; ++layer) {
            if (read_line(file, line) == 0)
                return refuse(format_text("Error: the MULTI_LAYER_SOIL table of the mapping table file %s ends at soil "
                                      "type %d of %d\n",
                                      file.name.c_str(), s, num_soil_types));
            const int count = multi_layer_values[layer];
            int first = 0;
            if (layer == 0) {
                const std::string whole = line;
                std::string word;
                next_token(line, word);
                if (const number_fault fault = read_whole_number(word, id); fault != number_fault::none)
                    return refuse(number_refusal(kind, file.name, 0, "the soil type", word, fault));
                if (!valid_soil_type(id))
                    return refuse(format_text("Error: the MULTI_LAYER_SOIL table of the mapping table file %s gives the "
                                          "soil type %d, outside 0 to %d, on the line: %s\n",
                                          file.name.c_str(), id, soil_layer_block_size - 1, whole.c_str()));
                soil = &soil_layer_block[static_cast<std::size_t>(id)];
                // The words of a description stand between the identifier and
                // the values, which begin with the first number other than 0
                // (a 0 there is passed over, as the table has always been
                // read). A word that begins like a number but is none is a
                // mistyped value, not a description.
                const field_rule& rule = multi_layer_rules[0];
                double value = 0.0;
                for (;;) {
                    if (next_token(line, word) == 0)
                        return refuse(number_refusal(kind, file.name, 0, rule.quantity + layer_of(0, id), {},
                                                     number_fault::missing));
                    const number_fault fault = read_finite_number(word, value, rule.range);
                    const unsigned char lead = static_cast<unsigned char>(word[word[0] == '-' || word[0] == '+']);
                    const bool numeric_start = std::isdigit(lead) || lead == '.';
                    if (fault == number_fault::not_a_number && !numeric_start) continue;  // a description word
                    if (fault != number_fault::none)
                        return refuse(number_refusal(kind, file.name, 0, rule.quantity + layer_of(0, id), word, fault,
                                                     rule.range));
                    if (value != 0.0) break;
                }
                (soil->*rule.field)[0] = value;
                first = 1;
            }
            const std::string refused = read_layer_line(line, multi_layer_rules, first, count, *soil, layer, id, kind,
                                                        file.name, 0);
            if (!refused.empty()) return refuse(refused);
        }
    }
    return num_soil_types;
}

std::string read_multi_layer_values(std::string line, int first, int layer, soil_layer_record& soil, int id,
                                    std::string_view kind, std::string_view file, int line_number) {
    return read_layer_line(std::move(line), multi_layer_rules, first, multi_layer_values[layer], soil, layer, id,
                           kind, file, line_number);
}

}  // namespace zavro
