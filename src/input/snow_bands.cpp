// The melt parameters of every cell for the temperature-index snow model,
// from the project cards, the defaults, or the bands of the elevation band
// file.
//
// Elevation band file (white-space separated tokens):
//   Number_Bands: n
//   Lower_Elevation Upper_Elevation MF_Min MF_Max SCF FR_USE TIPM NMF FUA PLWHC
//   n bands of ten numbers in the order of the header
// A cell lies in a band when its elevation is strictly between the band's
// lower and upper elevation (m); a later band overrides an earlier one.
#include <array>
#include <string>
#include <string_view>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/word_stream.hpp"
#include "core/state/run_state.hpp"
#include "input/mapping_table.hpp"
#include "input/setup_steps.hpp"

namespace zavro {

namespace {

// One melt parameter: its per-cell array, its card and its default.
struct melt_parameter {
    vec1 grid_state::*values;
    const char* name;
    int card_values::*given;
    double card_values::*card;
    double default_value;
};

// In the column order of the band file, after the two elevations.
constexpr std::array<melt_parameter, 8> melt_parameters = {{
    {&grid_state::MF_Min, "MF_Min", &card_values::nwsrfs_mf_min_given, &card_values::nwsrfs_mf_min, 0.0},
    {&grid_state::MF_Max, "MF_Max", &card_values::nwsrfs_mf_max_given, &card_values::nwsrfs_mf_max, 1.2},
    {&grid_state::SCF, "SCF", &card_values::nwsrfs_scf_given, &card_values::nwsrfs_scf, 1.0},
    {&grid_state::fr_use, "fr_use", &card_values::nwsrfs_fr_use_given, &card_values::nwsrfs_fr_use, 0.0},
    {&grid_state::TIPM, "TIPM", &card_values::nwsrfs_tipm_given, &card_values::nwsrfs_tipm, 0.2},
    {&grid_state::NMF, "NMF", &card_values::nwsrfs_nmf_given, &card_values::nwsrfs_nmf, 0.2},
    {&grid_state::fua, "fua", &card_values::nwsrfs_fua_given, &card_values::nwsrfs_fua, 0.18},
    {&grid_state::PLWHC, "PLWHC", &card_values::nwsrfs_plwhc_given, &card_values::nwsrfs_plwhc, 0.05},
}};

constexpr std::array<std::string_view, 10> band_header = {"Lower_Elevation", "Upper_Elevation", "MF_Min", "MF_Max",
                                                          "SCF",             "FR_USE",          "TIPM",   "NMF",
                                                          "FUA",             "PLWHC"};

std::string format_help(const std::string& path) {
    return format_text("Error reading elevation based NWSRFS snow input parameter file: %s\n\n", path.c_str()) +
           "The Elevation based NWSRFS input file should have the following format: \n\n"
           "Number_Bands:\tint(number of elevation bands) \n"
           "Lower_Elevation\tUpper_Elevation\tMF_Min\tMF_Max\tSCF\tFR_USE\tTIPM\tNMF\tFUA\tPLWHC \n"
           "0              \t##Elev_1\t      ##    \t##    \t## \t##\t\t\t##\t\t##\t##\t##  \n"
           "##Elev_1       \t##Elev_2\t      ##    \t##    \t## \t##\t\t\t##\t\t##\t##\t##  \n"
           "##Elev_2       \t##Elev_3\t      ##    \t##    \t## \t##\t\t\t##\t\t##\t##\t##  \n"
           "...            \t100000000\t      ##    \t##    \t## \t##\t\t\t##\t\t##\t##\t##  \n\n";
}

// The values a column of a band may take. The elevations (m) need only be
// finite: the last band's upper bound is commonly a huge number. Melt factors
// are mm per deg C per 6 hours; the snow correction factor divides the
// precipitation and must stay well above 0; the rain, temperature-index and
// liquid-water factors are fractions. FUA is read and not used.
constexpr std::array<number_range, 10> band_ranges = {{any_finite,
                                                      any_finite,
                                                      {0.0, 10.0},
                                                      {0.0, 10.0},
                                                      {0.1, 10.0},
                                                      {0.0, 1.0},
                                                      {0.0, 1.0},
                                                      {0.0, 10.0},
                                                      any_finite,
                                                      {0.0, 1.0}}};

constexpr number_range band_count_range{0.0, 100000.0};

constexpr std::string_view band_file_kind = "the snow elevation band file";

// Reads the header and the band count; the error lines go to `errors`, a
// refused count to `refusal`.
int read_band_header(word_stream& words, const std::string& path, std::string& errors, std::string& refusal) {
    const std::string error_line =
        format_text("Error reading elevation based NWSRFS snow input parameter file: %s\n", path.c_str());
    std::string word;
    int count = 0;
    if (!words.word(word) || word != "Number_Bands:") {
        errors += error_line;
    } else if (!words.word(word)) {
        errors += error_line;
    } else if (const number_fault fault = read_whole_number(word, count, band_count_range);
               fault != number_fault::none) {
        refusal = number_refusal(band_file_kind, path, words.word_line(), "Number_Bands:", word, fault,
                                 band_count_range);
        return 0;
    }
    for (std::size_t i = 0; i < band_header.size(); ++i) {
        if (words.word(word) && word == band_header[i]) continue;
        errors += error_line;
        if (i + 1 == band_header.size()) break;
    }
    return count;
}

}  // namespace

void read_snow_elevation_bands(run_state& s) {
    if (!s.snow_temp_base_given) s.snow_temp_base = 0.0;

    if (s.long_term && !s.eb_snow) {
        for (const melt_parameter& p : melt_parameters) {
            vec1& values = s.*p.values;
            if (p.values != &grid_state::SCF) alloc_double_vector(values, s.num_cells, p.name);
            const double value = s.project_input.*p.given ? s.project_input.*p.card : p.default_value;
            for (int k = 1; k <= values.size(); ++k) values[k] = value;
        }
    }

    if (!s.nwsrfs_elev_snow_given) return;
    const std::string& path = s.nwsrfs_elev_snow_path;
    file_handle file;
    std::string name = path;
    if (!file.open(name, "r"))
        return stop_with_message(
            format_text("Cannot open elevation based NWSRFS snow input parameter file: %s\n", path.c_str()) +
            card_line_text("nwsrfs_elev_snow"));

    skip_byte_order_mark(file.file);
    word_stream words(file.file);
    std::string errors, refusal;
    const int bands = read_band_header(words, path, errors, refusal);
    if (!refusal.empty()) return stop_with_message(refusal);
    if (!errors.empty()) return stop_with_message(errors + format_help(path));

    std::string word;
    for (int band = 1; band <= bands; ++band) {
        std::array<double, 10> row = {};
        for (std::size_t v = 0; v < row.size(); ++v) {
            if (!words.word(word))
                return stop_with_message(
                    format_text("Error reading elevation based NWSRFS snow input parameter file: %s\n"
                                "band %d of %d does not hold ten numbers\n",
                                path.c_str(), band, bands) +
                    format_help(path));
            const number_fault fault = read_finite_number(word, row[v], band_ranges[v]);
            if (fault != number_fault::none)
                return stop_with_message(number_refusal(band_file_kind, path, words.word_line(),
                                                        std::string(band_header[v]) + " of band " +
                                                            std::to_string(band),
                                                        word, fault, band_ranges[v]));
        }
        const double lower = row[0], upper = row[1];
        for (int k = 1; k <= s.num_cells; ++k) {
            if (!(lower < s.elevation[k] && s.elevation[k] < upper)) continue;
            for (std::size_t i = 0; i < melt_parameters.size(); ++i) {
                const melt_parameter& p = melt_parameters[i];
                vec1& values = s.*p.values;
                // Cards win over bands; a run without the snow arrays only has its file checked.
                if (s.project_input.*p.given || values.empty()) continue;
                values[k] = row[i + 2];
            }
        }
    }
}

}  // namespace zavro
