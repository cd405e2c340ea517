// The mapping table file (.cmt).
#include "input/mapping_table.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/process_context.hpp"
#include "input/ascii_map.hpp"
#include "input/map_text_block.hpp"
#include "input/project_card_table.hpp"
#include "input/time_series_file.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

struct keyword_code {
    std::string_view keyword;
    int kind;
};

// The order in which a line's start is compared with the keywords (after
// "ROUGHNESS", which is tested first); the first keyword the line begins
// with gives its kind.
constexpr keyword_code keyword_match_order[] = {
    {"ROUGH_EXP", maptable_kind::rough_exp},
    {"INTERCEPTION", maptable_kind::interception},
    {"RETENTION", maptable_kind::retention},
    {"GREEN_AMPT_INFILTRATION", maptable_kind::green_ampt_infiltration},
    {"GREEN_AMPT_INITIAL_SOIL_MOISTURE", maptable_kind::green_ampt_initial_soil_moisture},
    {"RICHARDS_EQN_INFILTRAIION_HAVERCAMP", maptable_kind::richards_havercamp},
    {"RICHARDS_EQN_INFILTRATION_BROOKS", maptable_kind::richards_brooks},
    {"EVAPOTRANSPIRATION", maptable_kind::evapotranspiration},
    {"SEDIMENTS", maptable_kind::sediments},
    {"SOIL_EROSION_PROPS", maptable_kind::soil_erosion_props},
    {"MATERIAL_INDEX", maptable_kind::material_index},
    {"NUM_IDS", maptable_kind::num_ids},
    {"NUM_CONTAM", maptable_kind::num_contam},
    {"NUM_SED", maptable_kind::num_sed},
    {"MULTI_LAYER_SOIL", maptable_kind::multi_layer_soil},
    {"RATINGCURVES", maptable_kind::ratingcurves},
    {"INDEX_MAP", maptable_kind::index_map},
    {"CONTAMINANT_TRANSPORT", maptable_kind::contaminant_transport},
    {"WETLAND_PROPERTIES", maptable_kind::wetland_properties},
    {"OVERLAND_BOUNDARY", maptable_kind::overland_boundary},
    {"GROUNDWATER_BOUNDARY", maptable_kind::groundwater_boundary},
    {"TIME_SERIES_INDEX", maptable_kind::time_series_index},
    {"WELL_TABLE", maptable_kind::well_table},
    {"GROUNDWATER", maptable_kind::groundwater},
    {"AREA_REDUCTION", maptable_kind::area_reduction},
    {"KRL_N", maptable_kind::krl_n},
    {"KRL_P", maptable_kind::krl_p},
    {"KRL_C", maptable_kind::krl_c},
    {"KRL_OTH", maptable_kind::krl_oth},
    {"DISPERSION", maptable_kind::dispersion},
    {"PRECIP_CONC", maptable_kind::precip_conc},
    {"PARTITION", maptable_kind::partition},
    {"KRL_SOIL_C", maptable_kind::krl_soil_c},
    {"KRL_SOIL_N", maptable_kind::krl_soil_n},
    {"KRL_SOIL_P", maptable_kind::krl_soil_p},
    {"KRL_GW_N", maptable_kind::krl_gw_n},
    {"KRL_GW_P", maptable_kind::krl_gw_p},
    {"KRL_GW_OTH", maptable_kind::krl_gw_oth},
    {"KRL_SOIL_KM", maptable_kind::krl_soil_km},
    {"KRL_SOIL_KOC", maptable_kind::krl_soil_koc},
};

// Values per row of the plain tables, by kind - 1 (kinds 1..33). The
// Richards tables (6, 7) have a layout of their own and never use theirs.
constexpr int values_per_row[33] = {1, 2, 1, 7, 1, 9, 11, 4, 0, 5, 8, 7, 0, 2, 1, 3, 2,
                                    1, 1, 4, 3, 2, 3, 1, 2, 5, 6, 4, 4, 2, 6, 6, 1};

// Blanks between the words of a card or row line.
bool is_word_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\0'; }

// The index map name a card line refers to: its text from the start of the
// second word to the end. False for a line of one word.
bool card_index_map_name(const std::string& line, std::string& name) {
    std::size_t i = 0;
    while (i < line.size() && is_word_blank(line[i])) ++i;
    while (i < line.size() && !is_word_blank(line[i])) ++i;
    while (i < line.size() && is_word_blank(line[i])) ++i;
    if (i >= line.size()) return false;
    name = line.substr(i);
    return true;
}

// An INDEX_MAP line: the file name is its second token, the name the verbatim
// rest of the line after that token and its separators.
index_map_entry parse_index_map_line(const std::string& line) {
    index_map_entry entry;
    std::string rest = line;
    std::string keyword;
    next_token(rest, keyword);
    next_token(rest, entry.file);
    entry.name = rest;
    return entry;
}

// "%s %d": the integer after the first word; 0 when there is none. Values
// beyond the int range are clamped.
int count_after_keyword(const std::string& line) {
    std::size_t i = 0;
    auto space = [&](std::size_t k) { return std::isspace(static_cast<unsigned char>(line[k])) != 0; };
    while (i < line.size() && space(i)) ++i;
    while (i < line.size() && !space(i)) ++i;
    const char* start = line.c_str() + i;
    char* stop = nullptr;
    const long long value = std::strtoll(start, &stop, 10);
    if (stop == start) return 0;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int read_count_line(file_handle& file, int kind) {
    std::string line;
    const long start = std::ftell(file.file);
    if (read_line(file, line) != 1) return 0;
    if (maptable_kind_from_card(line) != kind) return 0;
    // The count is its whole word: "NUM_IDS 2,5" or "NUM_IDS 3x" is refused
    // here, naming the line, rather than read as 2 or 3 rows.
    std::string rest = line, keyword, word;
    next_token(rest, keyword);
    int count = 0;
    if (next_number_token(rest, word) == 1) {
        const number_fault fault = read_whole_number(word, count);
        if (fault != number_fault::none) {
            report_table_error(number_refusal("the mapping table file", file.name, line_number_at(file, start),
                                              keyword + " (the rows of its table)", word, fault));
            return 0;
        }
    }
    return count_after_keyword(line);
}

// The start of the word after the one at or after `pos`; npos when there is none.
std::size_t next_word_start(const std::string& line, std::size_t pos) {
    while (pos < line.size() && is_word_blank(line[pos])) ++pos;
    while (pos < line.size() && !is_word_blank(line[pos])) ++pos;
    while (pos < line.size() && is_word_blank(line[pos])) ++pos;
    return pos < line.size() ? pos : std::string::npos;
}

std::string text_of(std::string_view view) { return std::string(view); }

std::string number_text(double value) { return format_text("%g", value); }

}  // namespace

// ---------------------------------------------------------------------------

int maptable_kind_from_card(std::string_view line) {
    if (line.starts_with("ROUGHNESS")) return maptable_kind::roughness;
    for (const keyword_code& entry : keyword_match_order)
        if (line.starts_with(entry.keyword)) return entry.kind;
    return 0;
}

void maptable_card_from_kind(int kind, std::string& text) {
    if (kind == maptable_kind::roughness) {
        text = "ROUGHNESS";
        return;
    }
    for (const keyword_code& entry : keyword_match_order)
        if (entry.kind == kind) {
            text = entry.keyword;
            return;
        }
}

int maptable_values_per_row(int kind) { return kind >= 1 && kind <= 33 ? values_per_row[kind - 1] : 0; }

const index_map_entry* maptable_card_search::find_entry(std::string_view name) const {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (entry->name == name) return &*entry;
    return nullptr;
}

maptable_card_search maptable_search_card(file_handle& file, int kind) {
    maptable_card_search search;
    if (!file.is_open()) return search;
    std::string line;
    if (read_line(file, line) != 1 || line.compare(0, maptable_header.size(), maptable_header) != 0) return search;
    search.header_ok = 1;
    int line_number = 2;
    bool have_line = read_line(file, line) == 1;
    while (have_line && maptable_kind_from_card(line) == maptable_kind::index_map) {
        search.entries.push_back(parse_index_map_line(line));
        search.entries.back().line = line_number++;
        have_line = read_line(file, line) == 1;
    }
    if (kind <= 0) return search;
    // The line that ended the block is examined first.
    while (have_line) {
        if (maptable_kind_from_card(line) == kind) {
            search.card_found = 1;
            search.card_line = line;
            return search;
        }
        have_line = read_line(file, line) == 1;
    }
    return search;
}

int maptable_find_table(file_handle& file, int kind, std::string& index_map_file) {
    index_map_file.clear();
    const maptable_card_search search = maptable_search_card(file, kind);
    if (search.card_found == 0) return 0;
    if (kind == maptable_kind::time_series_index || kind == maptable_kind::contaminant_transport) return 1;
    std::string name;
    if (!card_index_map_name(search.card_line, name)) return 0;
    const index_map_entry* entry = search.find_entry(name);
    if (entry == nullptr) return 0;
    index_map_file = entry->file;
    // A relative name that the path rules do not find (from the project
    // folder) is looked for beside the table file, as a table kept in a
    // folder of its own names its maps from there.
    std::string found;
    if (!index_map_file.empty() && !is_absolute_name(index_map_file) &&
        !find_file_path(index_map_file, false, true, found)) {
        const std::string beside = folder_of(file.name) + index_map_file;
        std::error_code failure;
        if (std::filesystem::is_regular_file(beside, failure)) index_map_file = beside;
    }
    return 1;
}

int maptable_find_sediments(file_handle& file) { return maptable_search_card(file, maptable_kind::sediments).card_found; }

int maptable_find_rating_curves(file_handle& file) { return maptable_search_card(file, maptable_kind::ratingcurves).card_found; }

int maptable_read_num_ids(file_handle& file) { return read_count_line(file, maptable_kind::num_ids); }
int maptable_read_num_sed(file_handle& file) { return read_count_line(file, maptable_kind::num_sed); }
int maptable_read_num_contam(file_handle& file) { return read_count_line(file, maptable_kind::num_contam); }

void maptable_skip_to_header(file_handle& file) {
    std::string line;
    while (read_line(file, line) == 1)
        if (maptable_kind_from_card(line) == 0) return;
}

namespace {

// True when `word` begins with a decimal number (a sign, digits, a point);
// `used` gets the number's length. Words such as "Inf" in "Infiltration"
// are no numbers here.
bool starts_with_number(std::string_view word, std::size_t& used) {
    used = 0;
    std::size_t i = word.starts_with('+') || word.starts_with('-') ? 1 : 0;
    if (i < word.size() && word[i] == '.') ++i;
    if (i >= word.size() || std::isdigit(static_cast<unsigned char>(word[i])) == 0) return false;
    const std::string text(word);
    char* stop = nullptr;
    std::strtod(text.c_str(), &stop);
    used = static_cast<std::size_t>(stop - text.c_str());
    return used > 0;
}

// True when all of `word` is one number.
bool is_number_word(std::string_view word) {
    std::size_t used = 0;
    return starts_with_number(word, used) && used == word.size();
}

// The first word of characters 7-86 that reads as a number: its 0-based
// position, or npos.
std::size_t first_number_in_description(const std::string& line) {
    const std::size_t end = std::min(line.size(), maptable_values_column);
    std::size_t i = 6;
    while (i < end) {
        while (i < end && is_word_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < end && !is_word_blank(line[i])) ++i;
        if (i > start && is_number_word(std::string_view(line).substr(start, i - start))) return start;
    }
    return std::string::npos;
}

// How near the value column a number of the description must end to be
// taken for a value typed early: within the description's last ten
// characters (77-86), about one value's width; a number farther off ("zone
// 12" at character 7) is part of the description.
constexpr std::size_t early_value_reach = 10;

// The last word of characters 7-86 when it is a number that ends within
// `early_value_reach` of character 87: its 0-based position, or npos.
std::size_t number_ending_description(const std::string& line) {
    std::size_t end = std::min(line.size(), maptable_values_column);
    while (end > 6 && is_word_blank(line[end - 1])) --end;
    if (end + early_value_reach <= maptable_values_column) return std::string::npos;
    std::size_t start = end;
    while (start > 6 && !is_word_blank(line[start - 1])) --start;
    if (start == end || !is_number_word(std::string_view(line).substr(start, end - start))) return std::string::npos;
    return start;
}

std::string word_at(const std::string& line, std::size_t start) {
    std::size_t end = start;
    while (end < line.size() && !is_word_blank(line[end])) ++end;
    return line.substr(start, end - start);
}

}  // namespace

int maptable_parse_row(const std::string& line, int& id, int count, double* values, maptable_row_fault& fault) {
    id = 0;
    fault = maptable_row_fault{};
    const std::string id_text = line.substr(0, 6);
    char* stop = nullptr;
    const long read_id = std::strtol(id_text.c_str(), &stop, 10);
    if (stop == id_text.c_str()) return 0;
    id = static_cast<int>(read_id);  // six characters always fit
    if (count <= 0) return 1;

    // A number that begins in the description and runs on past the column
    // where the values begin was typed out of place: reading from that
    // column would take its tail as the first value.
    const std::size_t first = maptable_values_column;
    if (line.size() > first && !is_word_blank(line[first]) && !is_word_blank(line[first - 1])) {
        std::size_t start = first - 1;
        while (start > 6 && !is_word_blank(line[start - 1])) --start;
        std::size_t used = 0;
        const std::string word = word_at(line, start);
        if (starts_with_number(word, used) && start + used > first) {
            fault.kind = maptable_row_fault::straddles_values_column;
            fault.character = static_cast<int>(start) + 1;
            fault.word = word;
            return 0;
        }
    }
    // A number that ends right at character 86, with a blank at 87 and
    // values after it: it cannot be told from a first value typed one place
    // early, and reading from character 87 would move every value up by one.
    const bool values_follow =
        line.find_first_not_of(" \t\n\v\f\r", std::min(line.size(), first)) != std::string::npos;
    if (values_follow && is_word_blank(line[first]) && !is_word_blank(line[first - 1])) {
        std::size_t start = first - 1;
        while (start > 6 && !is_word_blank(line[start - 1])) --start;
        const std::string word = word_at(line, start);
        if (is_number_word(word)) {
            fault.kind = maptable_row_fault::touches_values_column;
            fault.character = static_cast<int>(start) + 1;
            fault.word = word;
            return 0;
        }
    }
    // A row without any value whose description holds numbers: the values
    // were typed after a short description instead of at their column.
    if (!values_follow) {
        const std::size_t number = first_number_in_description(line);
        if (number != std::string::npos) {
            fault.kind = maptable_row_fault::values_before_column;
            fault.character = static_cast<int>(number) + 1;
            fault.word = word_at(line, number);
            return 0;
        }
    }

    // A row that ends before its last value, whose description ends in a
    // number right before the value column: that number is its first value
    // typed early, and every value read from the column stands one place up.
    const auto ends_short = [&](int k) {
        const std::size_t number = number_ending_description(line);
        if (number == std::string::npos) return 0;
        fault.kind = maptable_row_fault::short_after_number;
        fault.value = k + 1;
        fault.character = static_cast<int>(number) + 1;
        fault.word = word_at(line, number);
        return 0;
    };
    std::size_t position = first;
    for (int k = 0; k < count; ++k) {
        if (position >= line.size()) return ends_short(k);
        const char* start = line.c_str() + position;
        char* end = nullptr;
        const double value = std::strtod(start, &end);
        if (end == start) {
            // White space only up to the line's end is a value that is missing.
            if (line.find_first_not_of(" \t\n\v\f\r", position) == std::string::npos) return ends_short(k);
            fault.kind = maptable_row_fault::unreadable_value;
            fault.value = k + 1;
            fault.word = word_at(line, line.find_first_not_of(" \t\n\v\f\r", position));
            return 0;
        }
        // A value is its whole word: "0,34" is no 0, nor "3.6cm" 3.6.
        if (!is_word_blank(*end) && *end != '\r') {
            fault.word = word_at(line, line.find_first_not_of(" \t\n\v\f\r", position));
            fault.kind = has_decimal_comma(fault.word) ? maptable_row_fault::decimal_comma
                                                       : maptable_row_fault::unreadable_value;
            fault.value = k + 1;
            return 0;
        }
        if (!std::isfinite(value)) {
            fault.kind = maptable_row_fault::not_finite;
            fault.value = k + 1;
            fault.word = word_at(line, line.find_first_not_of(" \t\n\v\f\r", position));
            return 0;
        }
        values[k] = value;
        position = next_word_start(line, position);
    }
    return 1;
}

int maptable_read_row(file_handle& file, int& id, int count, double* values, int* unreadable_value) {
    id = 0;
    if (unreadable_value != nullptr) *unreadable_value = 0;
    std::string line;
    if (read_line(file, line) != 1) return -1;
    maptable_row_fault fault;
    const int result = maptable_parse_row(line, id, count, values, fault);
    if (unreadable_value != nullptr && fault.kind != maptable_row_fault::none) *unreadable_value = std::max(fault.value, 1);
    return result;
}

void maptable_read_precip_conc(file_handle& file, int count, vec1& values) {
    std::string line;
    for (long start = std::ftell(file.file); read_line(file, line) == 1; start = std::ftell(file.file)) {
        const int kind = maptable_kind_from_card(line);
        if (kind == 0) return;  // the column header
        if (kind != maptable_kind::precip_conc) continue;
        std::string rest = line;
        std::string word;
        next_token(rest, word);  // the keyword
        // Concentrations of the rain (g/m3): finite, never below 0 and no more
        // than water holds, each read whole; a value left out keeps 0 (the
        // third of KRL_P is not used).
        for (int k = 1; k <= count; ++k) {
            if (next_number_token(rest, word) != 1 || word.empty()) break;
            double value = 0.0;
            const number_fault fault = read_finite_number(word, value, maptable_precip_conc_range);
            if (fault != number_fault::none) {
                report_table_error(number_refusal("the mapping table file", file.name, line_number_at(file, start),
                                                  format_text("PRECIP_CONC value %d (a rain concentration)", k),
                                                  word, fault, maptable_precip_conc_range));
                return;
            }
            if (k <= values.size()) values[k] = value;
        }
    }
}

// ---------------------------------------------------------------------------

void report_table_error(const std::string& text) { stop_with_message(text); }

void report_bad_row_id(file_handle& file, long row_start, std::string_view table) {
    const int line = line_number_at(file, row_start);
    std::string text = "Error: the row at line " + std::to_string(line) + " of the " + text_of(table) +
                       " table in file " + file.name +
                       " has no valid identifier: characters 1 to 6 must hold a positive integer.\n";
    report_table_error(text);
}

void report_early_end(std::string_view file_name) { raise_error(70, {}, file_name); }

int maptable_lines_left(file_handle& file) {
    if (file.file == nullptr) return 0;
    const long saved = std::ftell(file.file);
    if (saved < 0) return 0;
    int lines = 0;
    int last = '\n';
    for (int c = std::getc(file.file); c != EOF; c = std::getc(file.file)) {
        if (c == '\n' && lines < INT_MAX) ++lines;
        last = c;
    }
    if (last != '\n' && lines < INT_MAX) ++lines;  // a last line without its line feed
    std::clearerr(file.file);
    std::fseek(file.file, saved, SEEK_SET);
    return lines;
}

std::vector<double> maptable_rows::values_by_id(int k) const {
    std::vector<double> by_id(static_cast<std::size_t>(max_id) + 1, 0.0);
    for (std::size_t r = 0; r < ids.size(); ++r) by_id[static_cast<std::size_t>(ids[r])] = value(r, k);
    return by_id;
}

std::string maptable_row_fault_text(const maptable_row_fault& fault) {
    const std::string at = std::to_string(fault.character);
    switch (fault.kind) {
        case maptable_row_fault::unreadable_value:
            return "holds \"" + fault.word + "\", which is no number, in the place of its value " +
                   std::to_string(fault.value) + " (values begin at character 87)";
        case maptable_row_fault::decimal_comma:
            return "holds \"" + fault.word + "\" as its value " + std::to_string(fault.value) + ", which is no number: " +
                   std::string(decimal_comma_advice);
        case maptable_row_fault::not_finite:
            return "holds \"" + fault.word + "\" as its value " + std::to_string(fault.value) +
                   "; every value must be a finite number";
        case maptable_row_fault::values_before_column:
            return "ends before character 87, where its values begin, but holds the number \"" + fault.word +
                   "\" at character " + at + "; the values must begin at character 87";
        case maptable_row_fault::touches_values_column:
            return "holds the number \"" + fault.word + "\" at character " + at +
                   ", ending right before character 87, where its values begin: it cannot be told from a first "
                   "value typed one place early; the values must begin at character 87, and a number of the "
                   "description must end before character 86";
        case maptable_row_fault::short_after_number:
            return "ends before its value " + std::to_string(fault.value) +
                   ", and its description ends in the number \"" + fault.word + "\" at character " + at +
                   ": the values began before character 87, where they must begin, and the first would be lost";
        case maptable_row_fault::straddles_values_column:
            return "holds the number \"" + fault.word + "\" from character " + at +
                   " across character 87, where its values begin; the values must begin at character 87";
        default:
            return {};
    }
}

namespace {

// A row that holds more values than its table takes: the rest would be
// dropped unseen (a column the table does not have, or a row typed for
// another table). Warns, naming the file, the line and the first word not
// read, and returns true; false when the row holds no more than `values`.
bool warn_extra_values(const std::string& line, int line_number, int values, std::string_view table,
                       const std::string& file_name) {
    // A carriage return left by a line end of another system is no value.
    const auto blank = [](char c) { return is_word_blank(c) || c == '\r'; };
    std::size_t at = maptable_values_column;
    for (int k = 0; k <= values; ++k) {
        while (at < line.size() && blank(line[at])) ++at;
        if (at >= line.size()) return false;
        if (k == values) break;
        while (at < line.size() && !blank(line[at])) ++at;
    }
    emit_run_warning("Warning: the row at line " + std::to_string(line_number) + " of the " +
                         text_of(table) + " table in file " + file_name + " holds more than the " +
                         std::to_string(values) + " values the table takes; \"" +
                         word_at(line, at) + "\" and what follows it are not read.\n");
    return true;
}

}  // namespace

bool maptable_read_rows(file_handle& file, const std::string& file_name, int n, int values, std::string_view table,
                        maptable_rows& rows) {
    rows.values = std::max(values, 0);
    std::vector<double> row(static_cast<std::size_t>(rows.values) + 1, 0.0);
    // Every row is one line: the first row's line number is counted once.
    int line_number = n > 0 ? line_number_at(file, std::ftell(file.file)) : 0;
    bool extra_warned = false;  // one warning per table is enough
    std::string line;
    for (int r = 0; r < n; ++r, ++line_number) {
        const long row_start = std::ftell(file.file);
        std::fill(row.begin(), row.end(), 0.0);
        if (read_line(file, line) != 1) {
            report_early_end(file_name);
            return false;
        }
        int id = 0;
        maptable_row_fault fault;
        maptable_parse_row(line, id, rows.values, row.data(), fault);
        if (id <= 0) {
            report_bad_row_id(file, row_start, table);
            return false;
        }
        if (fault.kind != maptable_row_fault::none) {
            report_table_error("Error: the row at line " + std::to_string(line_number) + " of the " + text_of(table) +
                               " table in file " + file.name + " " + maptable_row_fault_text(fault) + ".\n");
            return false;
        }
        if (!extra_warned) extra_warned = warn_extra_values(line, line_number, rows.values, table, file.name);
        rows.ids.push_back(id);
        rows.lines.push_back(line_number);
        rows.data.insert(rows.data.end(), row.begin(), row.begin() + rows.values);
        rows.max_id = std::max(rows.max_id, id);
    }
    return true;
}

namespace {

// Generous physical ranges: they refuse what no soil or surface can be (a
// negative conductivity, a moisture above 1, a value of 1e308), not what is
// merely unusual. Conductivities in cm/h, heads in cm, depths in mm.
constexpr double max_conductivity_cm_per_h = 1e5;  // 0.28 m/s, beyond open gravel
constexpr double max_capillary_head_cm = 1e4;      // 100 m of suction
constexpr double max_storage_mm = 1e4;
// The ends of a column that stands for a card come from the card table.
constexpr double from_card = 0;
constexpr double max_vegetation_height_m = 200.0;
constexpr double max_canopy_resistance = 1e6;  // s/m
// An area reduction below 0 lets a cell take more than its own area's
// capacity (run-on from outside the cell); a thousandfold is no soil.
constexpr double min_area_reduction = -1e3;
// A wetland's pool, layer or lowering of 100 m, or a layer passing 1000 km a
// day (12 m/s), is no wetland.
constexpr double max_wetland_depth_mm = 1e5;
constexpr double max_wetland_rate_m_per_day = 1e6;
// A contaminant value beyond 1e12 (of any of its units) is no water or soil.
constexpr double max_transport_value = 1e12;
// Dispersion coefficients (m2/s): the largest rivers spread a solute lengthwise
// at a few thousand m2/s; more is no surface water, and the explicit
// dispersion passes grow with it.
constexpr double max_dispersion = 1e4;

constexpr maptable_value_bound value_bounds[] = {
    {maptable_kind::roughness, 0, "Manning's n", "", 0, false, from_card, true, "manning_n"},
    {maptable_kind::interception, 0, "interception storage", "mm", 0, false, max_storage_mm, false},
    {maptable_kind::interception, 1, "interception coefficient", "", 0, false, 1, false},
    {maptable_kind::retention, 0, "retention depth", "mm", from_card, false, from_card, false, "retention"},
    {maptable_kind::green_ampt_infiltration, 0, "saturated hydraulic conductivity", "cm/h", 0, false,
     max_conductivity_cm_per_h, true},
    {maptable_kind::green_ampt_infiltration, 1, "capillary head", "cm", 0, false, max_capillary_head_cm, false},
    {maptable_kind::green_ampt_infiltration, 2, "porosity", "", 0, true, 1, false},
    {maptable_kind::green_ampt_infiltration, 3, "pore distribution index", "", 0, false, 100, false},
    {maptable_kind::green_ampt_infiltration, 4, "residual saturation", "", 0, false, 1, false},
    {maptable_kind::green_ampt_infiltration, 5, "field capacity", "", 0, false, 1, false},
    {maptable_kind::green_ampt_infiltration, 6, "wilting point", "", 0, false, 1, false},
    {maptable_kind::green_ampt_initial_soil_moisture, 0, "initial soil moisture", "", 0, false, 1, false},
    // The share of the cell that does not infiltrate; below 0 the capacity grows.
    {maptable_kind::area_reduction, 0, "area reduction", "", min_area_reduction, false, 1, false},
    // Wetlands: depths in mm, the layer's conductivity and the linear
    // coefficient in m/day; the surface roughness divides the Manning flux.
    {maptable_kind::wetland_properties, 0, "wetland pool depth", "mm", 0, false, max_wetland_depth_mm, false},
    {maptable_kind::wetland_properties, 1, "wetland layer depth", "mm", 0, false, max_wetland_depth_mm, false},
    {maptable_kind::wetland_properties, 2, "wetland layer conductivity", "m/day", 0, false,
     max_wetland_rate_m_per_day, false},
    {maptable_kind::wetland_properties, 3, "wetland blend depth", "mm", 0, false, max_wetland_depth_mm, false},
    {maptable_kind::wetland_properties, 4, "wetland linear coefficient", "m/day", 0, false,
     max_wetland_rate_m_per_day, false},
    {maptable_kind::wetland_properties, 5, "wetland surface roughness", "", 0, true, from_card, false, "manning_n"},
    {maptable_kind::wetland_properties, 6, "wetland ground lowering", "mm", 0, false, max_wetland_depth_mm, false},
    // Evapotranspiration: shares of light, a height and a resistance.
    {maptable_kind::evapotranspiration, 0, "albedo", "", 0, false, 1, false},
    {maptable_kind::evapotranspiration, 1, "vegetation height", "m", 0, false, max_vegetation_height_m, false},
    {maptable_kind::evapotranspiration, 2, "transmission coefficient", "", 0, false, 1, false},
    {maptable_kind::evapotranspiration, 3, "canopy resistance", "s/m", 0, false, max_canopy_resistance, false},
    // Soil erosion: 0 selects the default of each property (60, 2e-05, 1 and 0).
    {maptable_kind::soil_erosion_props, 0, "rain-splash erodibility", "", 0, false, 1e6, false},
    {maptable_kind::soil_erosion_props, 1, "flow-detachment coefficient", "", 0, false, 1e3, false},
    {maptable_kind::soil_erosion_props, 2, "flow-detachment exponent", "", 0, false, 100, false},
    {maptable_kind::soil_erosion_props, 3, "critical shear stress", "Pa", 0, false, 1e5, false},
    {maptable_kind::soil_erosion_props, 4, "transport-capacity multiplier", "", 0, false, 1e6, false},
    // Contaminants: coefficients, rates, loads and concentrations are never
    // negative (a negative load or decay would make mass from nothing); the
    // upper ends only refuse what no water or soil holds. The first four
    // columns are the per-identifier forms of the OV_* cards.
    {maptable_kind::contaminant_transport, 0, "dispersion coefficient", "m2/s", from_card, false, from_card, false,
     "ov_disp_coef"},
    {maptable_kind::contaminant_transport, 1, "decay coefficient", "", from_card, false, from_card, false,
     "ov_decay_coef"},
    {maptable_kind::contaminant_transport, 2, "uptake rate", "", from_card, false, from_card, false, "ov_uptake_rate"},
    {maptable_kind::contaminant_transport, 3, "land-surface load", "", from_card, false, from_card, false,
     "ov_mass_load"},
    {maptable_kind::contaminant_transport, 4, "groundwater concentration", "", 0, false, max_transport_value, false},
    {maptable_kind::contaminant_transport, 5, "initial concentration", "", 0, false, max_transport_value, false},
    {maptable_kind::contaminant_transport, 6, "partition coefficient", "", 0, false, max_transport_value, false},
    {maptable_kind::contaminant_transport, 7, "release concentration ceiling", "", 0, false, max_transport_value,
     false},
    // Nutrients: the soil pools and groundwater concentrations of each species
    // and its partition coefficients, every column alike.
    {maptable_kind::krl_soil_n, -1, "soil nitrogen value", "", 0, false, max_transport_value, false},
    {maptable_kind::krl_soil_p, -1, "soil phosphorus value", "", 0, false, max_transport_value, false},
    {maptable_kind::krl_soil_c, -1, "soil carbon value", "", 0, false, max_transport_value, false},
    {maptable_kind::krl_gw_n, -1, "groundwater nitrogen concentration", "", 0, false, max_transport_value, false},
    {maptable_kind::krl_gw_p, -1, "groundwater phosphorus concentration", "", 0, false, max_transport_value, false},
    {maptable_kind::krl_gw_oth, -1, "groundwater concentration", "", 0, false, max_transport_value, false},
    {maptable_kind::krl_soil_km, -1, "partition coefficient", "", 0, false, max_transport_value, false},
    {maptable_kind::krl_soil_koc, -1, "organic-carbon partition coefficient", "", 0, false, max_transport_value,
     false},
    // The nutrients of the overland water: concentrations (g/m3) and shares,
    // and their dispersion.
    {maptable_kind::krl_n, -1, "nitrogen concentration", "g/m3", 0, false, max_transport_value, false},
    {maptable_kind::krl_p, -1, "phosphorus concentration", "g/m3", 0, false, max_transport_value, false},
    {maptable_kind::krl_c, -1, "carbon value", "", 0, false, max_transport_value, false},
    {maptable_kind::krl_oth, -1, "concentration", "g/m3", 0, false, max_transport_value, false},
    {maptable_kind::dispersion, -1, "dispersion coefficient", "m2/s", 0, false, max_dispersion, false},
};

}  // namespace

std::string maptable_value_bound::range_text() const {
    const std::string suffix = unit.empty() ? std::string() : " " + std::string(unit);
    if (low_open) return "above " + number_text(low) + " and at most " + number_text(high) + suffix;
    return "from " + number_text(low) + " to " + number_text(high) + suffix;
}

std::string maptable_value_bound::value_text(double value) const {
    return unit.empty() ? number_text(value) : number_text(value) + " " + std::string(unit);
}

namespace {

// The bounds with the ends of their cards filled in, made once.
const std::vector<maptable_value_bound>& card_checked_bounds() {
    static const std::vector<maptable_value_bound> bounds = [] {
        std::vector<maptable_value_bound> all(std::begin(value_bounds), std::end(value_bounds));
        for (maptable_value_bound& bound : all) {
            if (bound.card.empty()) continue;
            const card_descriptor* card = find_project_card(bound.card);
            if (card == nullptr) continue;
            const card_value_range range = card_value_limits(card->code, 1);
            if (std::isfinite(range.low)) bound.low = range.low;
            if (std::isfinite(range.high)) bound.high = range.high;
        }
        return all;
    }();
    return bounds;
}

}  // namespace

const maptable_value_bound* maptable_bound(int kind, int column) {
    for (const maptable_value_bound& bound : card_checked_bounds())
        if (bound.kind == kind && (bound.column == column || bound.column == -1)) return &bound;
    return nullptr;
}

bool maptable_check_ranges(const maptable_rows& rows, int kind, const std::string& file_name) {
    std::string keyword;
    maptable_card_from_kind(kind, keyword);
    for (int k = 0; k < rows.values; ++k) {
        const maptable_value_bound* bound = maptable_bound(kind, k);
        if (bound == nullptr) continue;
        bool all_zero = !rows.ids.empty();
        for (std::size_t r = 0; r < rows.ids.size(); ++r) {
            const double value = rows.value(r, k);
            if (value != 0.0) all_zero = false;
            if (bound->holds(value)) continue;
            const int line = r < rows.lines.size() ? rows.lines[r] : 0;
            report_table_error("Error: the row at line " + std::to_string(line) + " of the " + keyword +
                               " table in file " + file_name + " gives identifier " + std::to_string(rows.ids[r]) +
                               " the " + std::string(bound->what) + " " + bound->value_text(value) +
                               "; it must lie " + bound->range_text() + ".\n");
            return false;
        }
        if (all_zero && bound->needed)
            emit_run_warning("Warning: every row of the " + keyword + " table in file " + file_name +
                                 " gives the " + std::string(bound->what) +
                                 " 0: are its values at character 87 of the rows?\n");
    }
    return true;
}

// The stream belongs to its reader alone: the characters of a map of a
// million cells are taken without the stream lock.
scan_status scan_map_int(std::FILE* stream, int& value, std::string* word) {
    int c = getc_unlocked(stream);
    while (c != EOF && std::isspace(c)) c = getc_unlocked(stream);
    if (c == EOF) return scan_status::end_of_file;
    // The whole word, as the watershed mask is read: "3.9", "3x" and "1e308"
    // are no integers, in the last cell as in any other.
    constexpr std::size_t kept_length = 40;
    std::string text;
    std::size_t length = 0;
    while (c != EOF && !std::isspace(c)) {
        if (length < kept_length) text.push_back(static_cast<char>(c));
        ++length;
        c = getc_unlocked(stream);
    }
    if (c != EOF) std::ungetc(c, stream);
    if (length > kept_length) text += "...";
    if (word != nullptr) *word = text;
    if (length > kept_length) return scan_status::not_a_number;
    const char* start = text.c_str();
    if (*start == '+' || *start == '-') ++start;
    if (std::isdigit(static_cast<unsigned char>(*start)) == 0) return scan_status::not_a_number;
    char* stop = nullptr;
    errno = 0;
    const long long read = std::strtoll(text.c_str(), &stop, 10);
    if (*stop != '\0') return scan_status::not_a_number;
    // A whole number beyond the int range stands at the bound it passes: an
    // identifier there is refused as above the table (or ignored outside
    // the mask).
    value = errno == ERANGE ? (read < 0 ? INT_MIN : INT_MAX)
                            : static_cast<int>(std::clamp<long long>(read, INT_MIN, INT_MAX));
    return scan_status::ok;
}

scan_status scan_map_double(std::FILE* stream, double& value) {
    const int got = std::fscanf(stream, "%lf", &value);
    if (got == EOF) return scan_status::end_of_file;
    return got == 1 ? scan_status::ok : scan_status::not_a_number;
}

scan_status scan_map_label(std::FILE* stream, int width) {
    char label[8] = {};
    const int got = width >= 6 ? std::fscanf(stream, "%6s", label) : std::fscanf(stream, "%5s", label);
    if (got == EOF) return scan_status::end_of_file;
    return got == 1 ? scan_status::ok : scan_status::not_a_number;
}

namespace {

// The identifiers of every cell at once. True with the matrix and the counts
// filled and the stream just after the last value, as the loop of
// read_index_map leaves them; false, with the stream back where it was and
// the matrix and counts zero again, when that loop must read the values (it
// then reports any error, and names a no-data value in the watershed).
bool index_map_in_block(std::FILE* stream, const index_map_grid& grid, imatrix1& matrix, int max_id,
                        std::vector<int>& counts, const map_no_data& no_data) {
    map_text_block block;
    if (!block.take(stream)) return false;
    const int rows = grid.rows, cols = grid.cols;
    const std::size_t end = read_plain_ints(block.text(), static_cast<std::int64_t>(rows) * cols,
                                            [&](std::int64_t index, int id) {
                                                const int i = static_cast<int>(index / cols) + 1;
                                                const int j = static_cast<int>(index % cols) + 1;
                                                if (grid.mask[i][j] != 0) matrix[i - 1][j - 1] = id;
                                            });
    bool taken = end != map_text::none;
    if (taken) {
        int outside = 0;  // an identifier the loop would refuse
#pragma omp parallel reduction(| : outside) if (static_cast<std::int64_t>(rows) * cols >= min_parallel_cells)
        {
            std::vector<int> mine(counts.size(), 0);
#pragma omp for schedule(static)
            for (int i = 1; i <= rows; ++i)
                for (int j = 1; j <= cols; ++j) {
                    if (grid.mask[i][j] == 0) continue;
                    const int id = matrix[i - 1][j - 1];
                    if (id < 0 || id > max_id || no_data.matches(id)) outside = 1;
                    else ++mine[static_cast<std::size_t>(id)];
                }
#pragma omp critical(zavro_index_map_counts)
            for (std::size_t id = 0; id < counts.size(); ++id) counts[id] += mine[id];
        }
        taken = outside == 0;
    }
    if (!taken) {
        std::fill(matrix.data(), matrix.data() + matrix.element_count(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        block.give_back();
        return false;
    }
    block.leave_after(end);  // the integer scanner puts back the character after the digits
    return true;
}

}  // namespace

int read_index_map(file_handle& file, std::string_view name, index_map_grid& grid, imatrix1& matrix, int max_id) {
    const std::string map_name(name);
    matrix.release();
    if (grid.rows <= 0 || grid.cols <= 0 || grid.mask.rows() < grid.rows || grid.mask.cols() < grid.cols) {
        report_table_error("Error: index map " + map_name + " cannot be read: the watershed mask of " +
                           std::to_string(grid.rows) + " x " + std::to_string(grid.cols) + " cells is not set up.\n");
        return code_message_printed;
    }
    std::FILE* stream = file.file;
    if (stream == nullptr) {
        raise_error(65, {}, map_name);
        return 65;
    }
    skip_byte_order_mark(stream);

    // The header in either form the map readers take.
    map_no_data no_data;
    if (!read_ascii_map_header(file, map_name, grid.north, grid.south, grid.east, grid.west, grid.map_rows,
                               grid.map_cols, &no_data))
        return code_message_printed;

    int code = 0;
    if (grid.map_rows != grid.rows && grid.map_cols != grid.cols)
        code = 72;
    else if (grid.map_rows != grid.rows)
        code = 73;
    else if (grid.map_cols != grid.cols)
        code = 74;
    if (code != 0) {
        raise_error(code, {}, map_name);
        emit_error_text(error_log_file, map_size_text(grid.map_rows, grid.map_cols, grid.rows, grid.cols));
        return code;
    }

    alloc_int_matrix_named(matrix, grid.rows, grid.cols, "Index File Data");
    if (matrix.empty()) {
        report_table_error("Error: no memory for index map " + map_name + ".\n");
        return code_message_printed;
    }
    max_id = std::max(max_id, 0);
    std::vector<int> counts(static_cast<std::size_t>(max_id) + 1, 0);
    const bool in_block = index_map_in_block(stream, grid, matrix, max_id, counts, no_data);
    for (int i = 1; !in_block && i <= grid.rows; ++i) {
        for (int j = 1; j <= grid.cols; ++j) {
            int id = 0;
            std::string word;
            const scan_status status = scan_map_int(stream, id, &word);
            if (status == scan_status::end_of_file) {
                report_early_end(map_name);
                emit_error_text(error_log_file,
                                map_value_count_text(map_name, static_cast<std::int64_t>(i - 1) * grid.cols + (j - 1),
                                                     grid.rows, grid.cols));
                return 70;
            }
            // The map's no-data value: outside the watershed it marks the
            // cells the mask leaves out; inside it no cell may lack its
            // identifier.
            if (no_data.declared && (status == scan_status::not_a_number ? is_no_data_word(word, no_data)
                                                                         : no_data.matches(id))) {
                if (grid.mask[i][j] == 0) continue;
                report_table_error("Error: index map " + map_name + " [row " + std::to_string(i) + ":col " +
                                   std::to_string(j) + "] holds its NODATA_value " + word +
                                   " in a cell of the watershed mask: every cell of the watershed needs an "
                                   "identifier.\n");
                return code_message_printed;
            }
            if (status == scan_status::not_a_number) {
                report_table_error("Error: index map " + map_name + " [row " + std::to_string(i) + ":col " +
                                   std::to_string(j) + "] holds \"" + word + "\", which is not an integer.\n");
                return code_message_printed;
            }
            if (grid.mask[i][j] == 0) continue;
            if (id < 0) {
                report_table_error("Error: index map " + map_name + " [row " + std::to_string(i) + ":col " +
                                   std::to_string(j) + "] gives a cell of the watershed mask the negative identifier " +
                                   std::to_string(id) + ".\n");
                return code_message_printed;
            }
            if (id > max_id) {
                raise_error(71, {}, map_name, i, j);
                emit_error_text(error_log_file, "  The cell holds the identifier " + std::to_string(id) +
                                                    ", which no row of its table has (the largest is " +
                                                    std::to_string(max_id) + ").\n");
                return 71;
            }
            matrix[i - 1][j - 1] = id;
            ++counts[static_cast<std::size_t>(id)];
        }
    }

    // Values beyond the grid's: the map is not the grid its header gives.
    if (const std::int64_t more = count_words_left(stream); more > 0) {
        report_table_error(map_value_count_text(
            map_name, static_cast<std::int64_t>(grid.rows) * grid.cols + more, grid.rows, grid.cols));
        return code_message_printed;
    }

    for (int c = 1; c <= max_id; ++c) {
        const int count = counts[static_cast<std::size_t>(c)];
        if (count <= 0) continue;
        if (grid.quiet == 0) print_out("In map %s category %d has %d values\n", map_name.c_str(), c, count);
        if (grid.summary != nullptr && grid.summary->is_open())
            std::fprintf(grid.summary->file, "In map %s category %d has %d values\n", map_name.c_str(), c, count);
    }
    return 0;
}

int check_index_map_covers_mask(const imatrix1& matrix, const imatrix1& mask, int rows, int cols,
                                std::string_view name, const maptable_of_map& table) {
    // Identifiers below the table's largest may lack a row (1, 2 and 4 given, 3 in the map).
    uses_without_row cells_without_row(table.rows);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            if (mask[i][j] == 0) continue;
            const int id = matrix[i - 1][j - 1];
            if (id == 0) {
                report_table_error("Error: index map " + text_of(name) + " [row " + std::to_string(i) + ":col " +
                                   std::to_string(j) +
                                   "] gives a cell of the watershed mask the identifier 0; every cell of the mask "
                                   "needs the identifier of a table row.\n");
                return 0;
            }
            cells_without_row.note(id);
        }
    cells_without_row.say_each([&](int id, int cells) {
        emit_run_warning("Warning: index map " + text_of(name) + " gives " + std::to_string(cells) +
                         " cells of the watershed mask the identifier " + std::to_string(id) + ", which no row of the " +
                         std::string(table.keyword) + " table of the mapping table file " + table.file_name +
                         " has: those cells take 0 for each of its values.\n");
    });
    return 1;
}

uses_without_row::uses_without_row(const maptable_rows& rows)
    : count_(static_cast<std::size_t>(std::max(rows.max_id, 0)) + 1, 0) {
    for (const int id : rows.ids)
        if (id > 0 && static_cast<std::size_t>(id) < count_.size()) count_[static_cast<std::size_t>(id)] = -1;
}

void assign_table_values_to_cells(vec1& cell_values, const std::vector<double>& values_by_id, const imatrix1& matrix,
                                  const imatrix1& mask, int rows, int cols) {
    const int largest_id = static_cast<int>(values_by_id.size()) - 1;
    // A cell number stands once in the mask: each row writes cells of its own.
#pragma omp parallel for schedule(static) if (static_cast<long>(rows) * cols >= min_parallel_cells)
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            const int cell = mask[i][j];
            if (cell <= 0 || cell > cell_values.size()) continue;
            const int id = matrix[i - 1][j - 1];
            if (id <= 0 || id > largest_id) continue;
            cell_values[cell] = values_by_id[static_cast<std::size_t>(id)];
        }
}

// ---------------------------------------------------------------------------

void mask_cell_position(const imatrix1& mask, int rows, int cols, int cell, int& row, int& col) {
    row = col = 0;
    for (int i = 1; i <= rows && i <= mask.rows(); ++i)
        for (int j = 1; j <= cols && j <= mask.cols(); ++j)
            if (mask[i][j] == cell) {
                row = i;
                col = j;
                return;
            }
}

void print_table_check_line(std::string_view label, int present) {
    std::string line = "  ";
    line += label;
    if (label.size() < 35) line.append(35 - label.size(), '.');
    line += present != 0 ? "Y\n" : "N\n";
    print_out("%s", line.c_str());
}

std::string missing_index_map_text(const std::string& mapping_file_name, int kind) {
    file_handle file;
    std::string path = mapping_file_name;
    if (!file.open(path, "r")) return {};
    std::string index_file, found, keyword;
    if (maptable_find_table(file, kind, index_file) == 0 || find_file_path(index_file, false, true, found)) return {};
    maptable_card_from_kind(kind, keyword);
    return "the index map " + index_file + " of the " + keyword + " table of the mapping table file " +
           mapping_file_name + " cannot be opened";
}

void check_mapping_table(int& present, int kind, const std::string& mapping_file_name, int maps_from_plox,
                         std::string_view label, int quiet) {
    present = 0;
    file_handle file;
    std::string path = mapping_file_name;
    if (file.open(path, "r")) {
        std::string index_file;
        present = maptable_find_table(file, kind, index_file);
        if (kind == maptable_kind::contaminant_transport || kind == maptable_kind::sediments) {
            // Present only with a positive count on the line after the card.
            const std::string_view count_keyword = kind == maptable_kind::contaminant_transport ? "NUM_CONTAM" : "NUM_SED";
            std::string line;
            if (read_line(file, line) == 1) {
                std::string token;
                next_token(line, token);
                if (token.starts_with(count_keyword)) {
                    int count = 0;
                    next_int(line, count);
                    present = count > 0 ? 1 : 0;
                }
            }
        } else if (present != 0) {
            if (maps_from_plox != 0) {
                present = 0;
            } else if (std::string found; find_file_path(index_file, false, true, found)) {
                present = 1;
            } else {
                // The table is there and names a map that is not: the table
                // counts as absent, and the warning says which map, and where
                // the table names it, before a process misses the table.
                file_handle again;
                std::string name;
                const index_map_entry* entry = nullptr;
                maptable_card_search search;
                if (again.open(path, "r")) {
                    search = maptable_search_card(again, kind);
                    card_index_map_name(search.card_line, name);
                    entry = search.find_entry(name);
                }
                emit_run_warning("Warning: the index map " + index_file + " of the " + std::string(label) +
                                 " table is found neither beside the table nor in the project folder (INDEX_MAP, line " +
                                 std::to_string(entry != nullptr ? entry->line : 0) + " of the mapping table file " +
                                 mapping_file_name + "): the table is taken as absent.\n");
                present = 0;
            }
        }
        file.close();
    }
    if (quiet != 1) print_table_check_line(label, present);
}

void check_mapping_tables(const std::string& mapping_file_name, maptable_presence& present, int maps_from_plox,
                          int quiet) {
    {
        file_handle file;
        std::string path = mapping_file_name;
        if (!file.open(path, "r")) {
            raise_error(64, {}, mapping_file_name);
            return;
        }
        // Without its header line no table of the file can be found, and
        // every process would then look for its values elsewhere.
        std::string line;
        if (read_line(file, line) != 1 || !line.starts_with(maptable_header)) {
            if (line.size() > 60) line = line.substr(0, 60) + "...";
            report_table_error("Error: the mapping table file " + mapping_file_name + " does not begin with the line " +
                               std::string(maptable_header) + " (its first line reads \"" + line +
                               "\"), so none of its tables can be found.\n");
            return;
        }
    }
    if (quiet != 1) print_out("\nChecking 2D grid mapping tables...\n");
    for (int k = 0; k < maptable_check_count; ++k)
        check_mapping_table(present[static_cast<std::size_t>(k)], maptable_check_labels[static_cast<std::size_t>(k)].kind,
                            mapping_file_name, maps_from_plox, maptable_check_labels[static_cast<std::size_t>(k)].label,
                            quiet);
}

namespace {

// A word written as the table keywords are: capitals, digits and
// underscores, beginning with a capital.
bool keyword_like(std::string_view word) {
    if (word.size() < 3 || word[0] < 'A' || word[0] > 'Z') return false;
    for (char c : word)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

bool count_line_kind(int kind) {
    return kind == maptable_kind::num_ids || kind == maptable_kind::num_sed || kind == maptable_kind::num_contam;
}

}  // namespace

void warn_unquoted_index_map_files(const std::string& mapping_file_name) {
    file_handle file;
    if (!file.open(mapping_file_name, "r")) return;  // the table check has said so
    const maptable_card_search search = maptable_search_card(file, 0);
    for (const index_map_entry& entry : search.entries) {
        const std::size_t start = entry.name.find_first_not_of(" \t,");
        if (entry.file.empty() || start == std::string::npos || entry.name[start] == '"') continue;
        const std::size_t end = entry.name.find_first_of(" \t,", start);
        const std::string joined = entry.file + " " + entry.name.substr(start, end - start);
        std::string found;
        if (find_file_path(entry.file, false, true, found) || !find_file_path(joined, false, true, found)) continue;
        emit_run_warning("Warning: the INDEX_MAP line " + std::to_string(entry.line) + " of the mapping table file " +
                         mapping_file_name + " names the file \"" + entry.file + "\", which is not there, while \"" +
                         joined + "\" is: a file name with blanks must be written in double quotes, as in " +
                         "INDEX_MAP \"" + joined + "\" and the map's name.\n");
    }
}

void warn_unknown_mapping_tables(const std::string& mapping_file_name) {
    file_handle file;
    if (!file.open(mapping_file_name, "r")) return;  // the table check has said so
    std::string line, previous_word;
    int line_number = 0;
    bool in_contaminants = false;  // its constituent lines may stand before a count line
    while (read_line(file, line) == 1) {
        ++line_number;
        const int kind = maptable_kind_from_card(line);
        // A count line follows a table's card line: a card line that is no
        // table kind was misspelt, and the table would be skipped unseen.
        if (count_line_kind(kind) && !in_contaminants && !previous_word.empty())
            emit_run_warning("Warning: line " + std::to_string(line_number - 1) +
                                 " of the mapping table file " + file.name + " begins the table \"" +
                                 previous_word +
                                 "\", which is no table that ZAVRO reads: the table is not read.\n");
        if (kind != 0 && !count_line_kind(kind) && kind != maptable_kind::index_map &&
            kind != maptable_kind::precip_conc && kind != maptable_kind::partition)
            in_contaminants = kind == maptable_kind::contaminant_transport;
        previous_word.clear();
        if (kind == 0 && line_number > 1) {
            std::string copy = line, word;
            next_token(copy, word);
            if (keyword_like(word)) previous_word = word;
        }
    }
}

}  // namespace zavro
