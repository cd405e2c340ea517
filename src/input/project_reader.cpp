// The project-file reader: a header line and then one keyword card per line.
#include "input/project_reader.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <omp.h>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/julian_date.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/process_context.hpp"
#include "core/base/replace_params.hpp"
#include "input/elevation_series_file.hpp"
#include "input/project_card_table.hpp"
#include "input/xy_boundary_input.hpp"
#include "input/time_series_file.hpp"
#include "quality/krl_state.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

constexpr std::size_t bound_ts_name_capacity = 155;

std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// True when `token` is written as a number: a digit first, or a sign or a
// point before the first digit. Such a word is read whole as a number, unless
// it names a file that is there ("2020_depth.asc"); any other word
// ("inf_depth.asc", "nan.asc", "soils") is a name.
bool written_as_number(const std::string& token) {
    std::size_t i = token.starts_with('+') || token.starts_with('-') ? 1 : 0;
    if (i < token.size() && token[i] == '.') ++i;
    if (i >= token.size() || std::isdigit(static_cast<unsigned char>(token[i])) == 0) return false;
    char* end = nullptr;
    std::strtod(token.c_str(), &end);
    if (*end == '\0' || has_decimal_comma(token)) return true;
    std::string found;
    return !find_file_path(token, false, true, found);
}

// Reads `token`, written as a number, whole as a finite real within `range`.
card_value_check whole_real(const std::string& token, const card_value_range& range, double& value) {
    if (has_decimal_comma(token)) return {card_value_fault::decimal_comma, token, range};
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (end == token.c_str() || *end != '\0') return {card_value_fault::not_a_number, token, range};
    if (!std::isfinite(v)) return {card_value_fault::not_finite, token, range};
    if (!(v >= range.low && v <= range.high)) return {card_value_fault::out_of_range, token, range};
    value = v;
    return {};
}

// A word spelt as a number that is not finite ("nan", "-inf") would be taken
// for a file's name: it is refused as the number it is.
bool names_a_non_finite_number(const std::string& token) {
    char* end = nullptr;
    const double number = std::strtod(token.c_str(), &end);
    return end != token.c_str() && *end == '\0' && !std::isfinite(number);
}

std::string next_name(std::string& line) {
    std::string token;
    next_token(line, token);
    return token;
}

// Reads the values of one card in order by the card's value rules (an
// integer written as one, a finite real, the card's ranges) and keeps the
// first refusal; a refused value reads as 0.
class card_value_reader {
public:
    card_value_reader(int code, std::string& line) : code_(code), line_(line) {}
    int integer() {
        int value = 0;
        keep(read_card_integer(code_, ++position_, line_, value));
        return value;
    }
    double real() {
        double value = 0;
        keep(read_card_real(code_, ++position_, line_, value));
        return value;
    }
    // The number of values read so far.
    int count() const { return position_; }
    // Refuses a day that its month does not have (the 30th of February).
    void check_day(int year, int month, int day) {
        const int last = days_in_month(year, month);
        if (refusal || last == 0 || day <= last) return;
        refusal = {card_value_fault::out_of_range, std::to_string(day), {1, static_cast<double>(last), "day"}};
    }
    card_value_check refusal;

private:
    void keep(card_value_check check) {
        if (!refusal && check) refusal = std::move(check);
    }
    int code_;
    std::string& line_;
    int position_ = 0;
};

// The family name of a nutrient card that needs the nutrient state, or null.
const char* nutrient_card_family(int code) {
    if (code == card_aq_env) return "AQ_ENV";
    if (code >= card_ov_init_no2 && code <= card_ov_dispersion) return "OV_INIT_XXX";
    if (code >= card_st_init_no2 && code <= card_st_init_do) return "ST_INIT_XXX";
    if (code >= card_out_ov_no2 && code <= card_out_ov_do) return "OUT_OV_XXX";
    if (code >= card_out_st_no2 && code <= card_out_st_do) return "OUT_ST_XXX";
    if (code >= card_out_hyd_no2 && code <= card_out_hyd_do) return "OUT_HYD_XXX";
    return nullptr;
}

// The initial value of a nutrient card: a word written as a number is a
// uniform value (read whole), another word a map file, no word the mapping
// table. The card's range (the card table) holds the uniform value and every
// value of its map.
template <int N>
card_value_check read_nutrient_initial_value(int code, std::string& line, krl_ic_settings<N>& settings, int entry) {
    const card_value_range initial_value = card_value_limits(code, 1);
    std::string token;
    double value = 0;
    if (!next_number_token(line, token)) {
        settings.source[entry] = krl_ic_mapping_table;
    } else if (written_as_number(token)) {
        if (card_value_check check = whole_real(token, initial_value, value)) return check;
        settings.source[entry] = krl_ic_uniform;
        settings.value[entry] = value;
    } else {
        if (names_a_non_finite_number(token)) return {card_value_fault::not_finite, token, initial_value};
        settings.source[entry] = krl_ic_map_file;
        settings.map_file[entry] = token;
    }
    return card_words_left(1, settings.source[entry] == krl_ic_map_file, line);
}

// Stores a card that fills the nutrient record (the record exists: the card
// came after NUTRIENTS). False for any other card.
bool read_nutrient_record_card(int code, std::string& line, krl_state& krl, card_value_check& refusal) {
    const auto request = [&line, &refusal](auto& outputs, int species) {
        outputs.wanted[species] = 1;
        next_token(line, outputs.name[species]);
        refusal = card_words_left(1, true, line);
    };
    if (code == card_aq_env) {
        next_token(line, krl.aquatic_env.file_name);
        refusal = card_words_left(1, true, line);
    } else if (code >= card_ov_init_no2 && code <= card_ov_dispersion) {
        refusal = read_nutrient_initial_value(code, line, krl.grid_ic, code - card_ov_init_no2);
    } else if (code >= card_st_init_no2 && code <= card_st_init_do) {
        refusal = read_nutrient_initial_value(code, line, krl.stream_ic, code - card_st_init_no2);
    } else if (code >= card_out_ov_no2 && code <= card_out_ov_do) {
        request(krl.ov_outputs, code - card_out_ov_no2);
    } else if (code >= card_out_st_no2 && code <= card_out_st_do) {
        request(krl.st_outputs, code - card_out_st_no2);
    } else if (code >= card_out_hyd_no2 && code <= card_out_hyd_do) {
        request(krl.hyd_outputs, code - card_out_hyd_no2);
    } else {
        return false;
    }
    return true;
}

// The slot (1..12) of a nutrient partition card in the partition table.
int nutrient_partition_slot(int code) {
    if (code >= card_no2_km && code <= card_dp_km) return code - card_no2_km + 1;
    if (code >= card_no2_koc && code <= card_dp_koc) return code - card_no2_koc + 7;
    return 0;
}


void reset_card_records(project_input& cards, run_parameters& parameters, rain_input& rain) {
    // Every run starts with the process's thread count: a NUM_THREADS card of
    // an earlier run in the same process does not carry over.
    omp_set_num_threads(process_context.thread_count);
    reset_project_folders();
    cards = project_input{};
    parameters = run_parameters{};
    parameters.latitude = 0;
    parameters.longitude = 0;
    rain = rain_input{};
    rain.gage_interpolation = 0;
    cards.m_river = 1.0;
    cards.m_lake = 10.0;
    cards.event_min_q = 0.1;
    cards.overtype = 2;
    cards.soil_moist_depth = 0.4;
    cards.richards_weight = 1.0;
    cards.richards_dtheta_max = 0.0025;
    cards.richards_k_option = 2;
    cards.richards_iter_max = 1;
    cards.richards_upper_option = 1;
    cards.aquifer_delta_z = -999.9;
    cards.max_courant_number = 0.04;
    cards.x_freq = -1;
    cards.xwin_width = 1000;
    cards.xwin_height = 660;
    cards.gw_timestep = 1.0;
    cards.gw_lsor_con = 0.00001;
    cards.single_unsat_sat = 0.75;
    cards.qob_event_num = -1;
    cards.kinetics_timestep_factor = 1.0;
    cards.soil_erosion_option = 1;
    cards.calib_comp_data = 2;
    cards.calib_obj_func = 2;
    cards.chan_ph = 7.2;
}

// Reads a card that acts at once or stores its values in a way of its own.
// False when the reading of the project file must end; a value refused by
// the card's rules is left in `values.refusal`.
bool read_special_card_values(int code, std::string& line, card_value_reader& values, project_input& cards,
                              run_parameters& parameters, rain_input& rain) {
    std::string token;
    double real = 0;
    int integer = 0;

    if (const char* family = nutrient_card_family(code); family != nullptr && !cards.nutrients) {
        store_error(79, family);
        return false;
    }
    if (cards.krl_model && read_nutrient_record_card(code, line, *cards.krl_model, values.refusal)) return true;
    if (const int slot = nutrient_partition_slot(code); slot > 0) {
        if (cards.nutrient_partition.empty()) cards.nutrient_partition.assign(13, 0.0);
        cards.nutrient_partition[static_cast<std::size_t>(slot)] = values.real();
        return true;
    }

    switch (code) {
    // ---- run parameters -------------------------------------------------
    case card_units:
        parameters.units = values.integer();
        if (!values.refusal) std::printf("Units flag = %d\n", parameters.units);
        break;
    case card_gridsize: parameters.gridsize = values.real(); break;
    case card_rows: parameters.rows = values.integer(); break;
    case card_cols: parameters.cols = values.integer(); break;
    case card_tot_time: parameters.tot_time = values.integer(); break;
    case card_timestep: parameters.timestep = values.real(); break;
    case card_start_date:
        parameters.start_year = values.integer();
        parameters.start_month = values.integer();
        parameters.start_day = values.integer();
        values.check_day(parameters.start_year, parameters.start_month, parameters.start_day);
        break;
    case card_start_time:
        parameters.start_hour = values.integer();
        parameters.start_minute = values.integer();
        break;
    case card_end_time:
        parameters.end_year = values.integer();
        parameters.end_month = values.integer();
        parameters.end_day = values.integer();
        values.check_day(parameters.end_year, parameters.end_month, parameters.end_day);
        parameters.end_hour = values.integer();
        parameters.end_minute = values.integer();
        break;
    case card_st_time_step: parameters.st_time_step = values.real(); break;
    case card_outslope: parameters.outslope = values.real(); break;
    case card_outrow: parameters.outrow = values.integer(); break;
    case card_outcol: parameters.outcol = values.integer(); break;
    case card_latitude:
        parameters.latitude = values.real();
        parameters.latitude_given = 1;
        break;
    case card_longitude:
        parameters.longitude = values.real();
        parameters.longitude_given = 1;
        break;
    case card_gmt:
        parameters.gmt = values.real();
        parameters.gmt_given = 1;
        break;
    case card_qout_cfs: parameters.qout_cfs = 1; break;
    case card_quiet: parameters.quiet = 1; break;
    case card_hyd_freq: parameters.hyd_freq = values.real(); break;
    case card_map_freq: parameters.map_freq = values.integer(); break;
    case card_map_type: parameters.map_type = values.integer(); break;
    case card_gw_fluxboundtable:
        cards.gw_fluxboundtable_path = next_name(line);
        parameters.gw_fluxboundtable_given = 1;
        break;
    // ---- methods: the last card of a group wins ----------------------------
    case card_green_ampt: parameters.infiltration_method = infiltration_kind::green_ampt; break;
    case card_inf_redist: parameters.infiltration_method = infiltration_kind::green_ampt_redistribution; break;
    case card_inf_layered_soil: parameters.infiltration_method = infiltration_kind::layered_green_ampt; break;
    case card_inf_richards: parameters.infiltration_method = infiltration_kind::richards; break;
    case card_chan_preiss: parameters.channel_method = 1; break;
    case card_chan_drain: parameters.channel_method = 2; break;
    case card_chan_explic:
    case card_non_ortho_channels:  // the explicit scheme under its other name
        parameters.channel_method = 3;
        cards.chan_explic = 1;
        break;
    case card_chan_mesh: parameters.channel_method = 4; break;
    case card_chan_backwater: parameters.channel_method = 5; break;
    // ---- precipitation ---------------------------------------------------
    case card_precip_unif: rain.precip_source = 0; break;
    case card_rain_intensity: rain.rain_intensity = values.real(); break;
    case card_rain_duration: rain.rain_duration = values.integer(); break;
    case card_precip_file:
        rain.precip_source = 1;
        rain.precip_file_path = next_name(line);
        break;
    case card_rain_inv_distance: rain.gage_interpolation = 0; break;
    case card_rain_thiessen: rain.gage_interpolation = 1; break;
    // ---- values read in a way of their own ---------------------------------
    case card_reten_depth:
        if (next_number_token(line, token) && written_as_number(token)) {
            if ((values.refusal = whole_real(token, card_value_limits(card_retention, 1), real))) break;
            const std::string text =
                format_text("Warning: Incorrect use of RETEN_DEPTH card\n  Usage: RETEN_DEPTH <filename>-or-\n"
                            "RETENTION <value>  -or-\nRETEN_DEPTH \n  Using %lf for the uniform retention depth\n\n",
                            real);
            std::fputs(text.c_str(), stdout);
            keep_run_warning(text);
            cards.retention = real;
            cards.reten_depth_given = 1;
        } else {
            cards.reten_depth_path = token;
            cards.reten_depth_map_given = 1;
        }
        break;
    case card_retention:
        cards.retention = values.real();
        cards.reten_depth_given = 1;
        break;
    case card_overtype:
        if (std::string rest = line; next_number_token(rest, token) == 1 && written_as_number(token)) {
            cards.overtype = values.integer();
        } else {
            next_token(line, token);
            const std::string word = lower_case(token);
            if (word == "explicit") cards.overtype = 1;
            else if (word == "ade") cards.overtype = 2;
            else if (word == "ade-pc") cards.overtype = 3;
            else emit_run_warning(format_text("Warning: OVERTYPE \"%s\" names no overland scheme (explicit, ade or "
                                              "ade-pc): the overland routing stays as it was.\n",
                                              token.c_str()));
        }
        break;
    case card_richards_k_option:
        token = lower_case(next_name(line)).substr(0, 4);
        if (token == "geom") cards.richards_k_option = 2;
        else if (token == "arit") cards.richards_k_option = 1;
        break;
    case card_richards_c_option:
        token = lower_case(next_name(line)).substr(0, 4);
        if (token == "have") cards.richards_c_option = 2;
        else if (token == "broo") cards.richards_c_option = 1;
        break;
    case card_richards_upper_option:
        token = lower_case(next_name(line)).substr(0, 4);
        cards.richards_upper_option = token == "gree" ? 2 : token == "aver" ? 3 : 0;
        break;
    case card_alpha: std::printf("Alpha = %lf\n", values.real()); break;
    case card_beta: std::printf("Beta = %lf\n", values.real()); break;
    case card_theta: std::printf("Theta = %lf\n", values.real()); break;
    case card_channel_gridsize: std::printf("Channel grid size = %lf\n", values.real()); break;
    case card_q_min: std::printf("Minimum channel flow = %lf\n", values.real()); break;
    case card_channel_deltat: std::printf("Channel time step = %d\n", values.integer()); break;
    case card_drain_time: std::printf("Drainage time = %d\n", values.integer()); break;
    case card_n_links: std::printf("Number of links = %d\n", values.integer()); break;
    case card_max_nodes: std::printf("Number of nodes = %d\n", values.integer()); break;
    case card_hmet_surfaways:
    case card_hmet_samson:
    case card_hmet_tav:
    case card_hmet_ascii:
    case card_hmet_ascii_pet:
        // One file name serves every format.
        cards.hmet_surfaways_path = next_name(line);
        (code == card_hmet_surfaways ? cards.hmet_surfaways_given
         : code == card_hmet_samson  ? cards.hmet_samson_given
         : code == card_hmet_tav     ? cards.hmet_tav_given
         : code == card_hmet_ascii   ? cards.hmet_ascii_given
                                     : cards.hmet_ascii_pet_given) = 1;
        break;
    case card_hmet_orog_gages:
        cards.hmet_orog_gages_path = next_name(line);
        cards.hmet_orog_gages_given = 1;
        cards.orogvar_hmet = 1;
        break;
    case card_bound_ts:
        cards.bound_ts = 1;
        cards.bound_ts_name = next_name(line).substr(0, bound_ts_name_capacity);
        break;
    case card_explic_backwater:
        cards.explic_backwater = 1;
        cards.write_chan_hotstart_path = next_name(line);
        break;
    case card_write_chan_hotstart:
        cards.write_chan_hotstart = 1;
        cards.write_chan_hotstart_path = next_name(line);
        break;
    case card_explic_hotstart:
        cards.explic_hotstart = 1;
        cards.read_chan_hotstart_path = next_name(line);
        break;
    case card_read_chan_hotstart:
        cards.read_chan_hotstart = 1;
        cards.read_chan_hotstart_path = next_name(line);
        break;
    case card_soil_erosion: {
        cards.soil_erosion_given = 1;
        // The card alone takes formula 1; a value must be a whole number
        // ("abc" once ran as formula 1).
        std::string rest = line;
        if (next_token(rest, token) == 1) cards.soil_erosion_option = values.integer();
        break;
    }
    case card_interception:
        cards.storage_capacity_given = 1;
        cards.interception_coeff_given = 1;
        break;
    case card_qob_event_num:
        // No number stores -1: no event is taken from the host.
        cards.qob_event_num = -1;
        if (words_remain(line, token)) cards.qob_event_num = values.integer();
        cards.qob_event_num_given = 1;
        break;
    case card_init_swe_depth:
        next_number_token(line, token);
        if (written_as_number(token)) {
            if ((values.refusal = whole_real(token, card_value_limits(card_init_swe_depth, 1), real))) break;
            cards.init_swe_depth_mode = 3;
            cards.init_swe_depth = real;
        } else {
            if (names_a_non_finite_number(token)) {
                values.refusal = {card_value_fault::not_finite, token, card_value_limits(card_init_swe_depth, 1)};
                break;
            }
            cards.init_swe_depth_mode = 1;
            cards.init_swe_depth_path = token;
        }
        break;
    case card_vorls_waves:
        // The card alone stands for 2.
        if (words_remain(line, token)) cards.vorls_waves = values.integer();
        else cards.vorls_waves = 0;
        if (cards.vorls_waves == 0) cards.vorls_waves = 2;
        break;
    case card_snap_retention:
        cards.snap_retention = 1;
        cards.vorls_waves = 2;
        break;
    case card_vert_snow_retention: cards.vorls_waves = 2; break;
    case card_soils_krl_p: cards.soils_krl_p = 2; break;
    case card_soils_krl_c: cards.soils_krl_c = 2; break;
    case card_soils_krl_n: cards.soils_krl_n = 2; break;
    case card_calib_comp_data:
        cards.calib_comp_data = line.compare(0, 5, "DAILY") == 0 ? 0 : line.compare(0, 5, "EVENT") == 0 ? 1 : 2;
        if (cards.calib_comp_data == 2) {
            store_error(103);
            return false;
        }
        break;
    case card_calib_obj_func:
        cards.calib_obj_func = line.compare(0, 4, "RMSE") == 0 ? 0 : line.compare(0, 4, "HMLE") == 0 ? 1 : 2;
        if (cards.calib_obj_func == 2) {
            store_error(104);
            return false;
        }
        break;
    case card_xybdyoutput_pts:
    case card_xybdyoutput_mask:
        cards.xybdyoutput_on = 1;
        cards.xybdyoutput_kind = code == card_xybdyoutput_pts ? 0 : 1;
        cards.xybdyoutput_path = next_name(line);
        break;
    // ---- cards that act at once --------------------------------------------
    case card_num_threads:
        integer = values.integer();
        if (values.refusal) break;
        if (integer < 1) {
            print_error("Error: unable to set the thread level to %d.\n", integer);
        } else {
            omp_set_num_threads(integer);
            std::printf("Setting the thread level to %d.\n", integer);
        }
        break;
    case card_super_quiet:
        cards.super_quiet = 1;
        console_quiet = true;
        break;
    case card_project_folder:
        cards.project_folder_path = next_name(line);
        if (!cards.project_folder_path.empty()) use_project_folder(cards.project_file, cards.project_folder_path);
        break;
    case card_output_folder: set_output_directory(next_name(line)); break;
    // A series file with a value it refuses stops the reading (the reader
    // has printed why).
    case card_time_series_file:
        read_time_series_file(next_name(line));
        if (error_state.code != 0) return false;
        break;
    case card_elev_series_file:
        read_elevation_series_file(next_name(line));
        if (error_state.code != 0) return false;
        break;
    case card_replace_params:
        if (parameters.replace_card.empty()) parameters.replace_card = "REPLACE_PARAMS";
        read_replace_params(next_name(line));
        break;
    case card_replace_vals:
        if (parameters.replace_card.empty()) parameters.replace_card = "REPLACE_VALS";
        read_replace_vals(next_name(line));
        break;
    case card_replace_line:
        integer = values.integer();
        // Line 0 or below names no line of the value file: every value would
        // silently be 0, so the card is refused.
        if (integer < 1)
            print_error("Error: REPLACE_LINE must name a line of the value file (1 or more), not %d.\n", integer);
        else
            replace_line = integer - 1;
        break;
    case card_nutrients:
        // A repeated NUTRIENTS card keeps the record and what the cards
        // between the two stored in it.
        cards.nutrients = 1;
        if (!cards.krl_model) cards.krl_model.reset(new krl_state());
        break;
    // A boundary file the card names and the reader refuses stops the reading.
    case card_xybdyinput_ovdep:
        cards.ov_boundary = 1;
        cards.xybdyinput_ovdep = 1;
        return read_xy_boundary_file(cards, next_name(line), "XYBDYINPUT_OVDEP", "overland", "XY_OV_DEPTH", true);
    case card_xybdyinput_gwhead:
        return read_xy_boundary_file(cards, next_name(line), "XYBDYINPUT_GWHEAD", "groundwater", "XY_GW_HEAD", true);
    case card_xybdyinput_gwheadinterp:
        return read_xy_boundary_file(cards, next_name(line), "XYBDYINPUT_GWHEADINTERP", "groundwater",
                                     "XY_GW_HEAD_INTERP", false);
    case card_xybdyinput_stflow: return read_xy_stream_boundary_file(cards, next_name(line), "XYBDYINPUT_STFLOW");
    case card_xybdyinput_sttimeseries:
        return read_xy_stream_ts_boundary_file(cards, next_name(line), "XYBDYINPUT_STTIMESERIES");
    default:
        break;
    }
    return true;
}

// Keeps where a card stands: its line (the later one of a card given twice)
// and its keyword as written, for messages that name the card.
void note_card_place(project_input& cards, int code, int line_number, const std::string& keyword) {
    if (code < 0 || static_cast<std::size_t>(code) >= cards.card_places.size()) return;
    card_place& place = cards.card_places[static_cast<std::size_t>(code)];
    place.line = line_number;
    place.keyword = keyword;
    std::transform(place.keyword.begin(), place.keyword.end(), place.keyword.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
}

// An input the card names is read from the project folder; a file of the
// same name in the working folder is not read, which the run says, since
// whoever put it there may have meant it.
void warn_of_unread_namesake(const project_input& cards, int code, int line_number, std::string name) {
    const card_file* entry = project_card_file(code);
    if (entry == nullptr || !entry->suffixes.empty() ||
        (entry->role != card_file_role::input && entry->role != card_file_role::hotstart_input))
        return;
    trim_enclosing_quotes(name);
    normalise_separators(name);
    if (name.empty() || is_absolute_name(name) || project_directory.empty()) return;
    const std::string own = project_directory + name;
    std::error_code failure;
    if (!std::filesystem::is_regular_file(own, failure) || !std::filesystem::is_regular_file(name, failure) ||
        std::filesystem::equivalent(own, name, failure) || failure)
        return;
    const card_place& place = cards.card_places[static_cast<std::size_t>(code)];
    give_run_warning(format_text("Warning: %s (card %s, line %d of the project file %s) is read from the project "
                                 "folder; the file %s in the working folder is not read.\n",
                                 own.c_str(), place.keyword.c_str(), line_number, cards.project_file.c_str(),
                                 name.c_str()));
}

// The values of a card as written, without the blanks around them.
std::string trimmed_value(const std::string& rest) {
    const std::size_t first = rest.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return rest.substr(first, rest.find_last_not_of(" \t\r") - first + 1);
}

// A value refused by its card's rules is returned in `refusal` (with false).
bool read_special_card(int code, std::string& line, project_input& cards, run_parameters& parameters,
                       rain_input& rain, card_value_check& refusal) {
    card_value_reader values(code, line);
    const std::string before = line;
    const bool read = read_special_card_values(code, line, values, cards, parameters, rain);
    // The two calibration cards compare the line's start and take no word
    // off it.
    if (read && code != card_calib_comp_data && code != card_calib_obj_func && !values.refusal)
        values.refusal = card_words_left(values.count(), values.count() == 0 && line != before, line);
    refusal = std::move(values.refusal);
    return read && !refusal;
}

// Stops the reading at a refused card value: the message names the file, the
// line, the card and the value.
void refuse_card_value(const std::string& path, int line_number, int code, const card_value_check& refusal) {
    fail_with_message(format_text("Error in project file %s, line %d: %s.\n", path.c_str(), line_number,
                                  card_value_complaint(code, refusal).c_str()));
}

}  // namespace

void read_project_file(std::string_view path, project_input& cards, run_parameters& parameters, rain_input& rain,
                       int optimizer_quiet) {
    parameters.project_not_opened = 0;
    // The project file is named from the working folder (or absolutely),
    // never from the folders of an earlier run of the process.
    reset_project_folders();
    file_handle project;
    std::string name(path);
    if (!project.open(name, "r")) {
        std::fprintf(stderr, "Error opening project file named: %s\n", name.c_str());
        parameters.project_not_opened = 1;
        // A project that is there but cannot be read is not "not found".
        if (project.open_error != ENOENT)
            fail_with_message(format_text("Error: The project file %s could not be read: %s.\n", name.c_str(),
                                          open_failure_text(project.open_error).c_str()));
        return;
    }

    std::string line;
    const bool first_line_read = read_line(project, line) != 0;
    if (!first_line_read || (line != "KOLVANPROJECT" && line != "ZAVROPROJECT")) {
        // Say what the first line must be and what it is: the usual cause is
        // a project file written without it.
        if (line.size() > 60) line = line.substr(0, 60) + "...";
        const std::string found = first_line_read ? "its first line reads \"" + line + "\"" : "the file is empty";
        std::fputs(format_text("Error: the project file %s does not begin with the line ZAVROPROJECT, which every "
                               "project file\nneeds as its first line, before its cards; %s.\n",
                               name.c_str(), found.c_str())
                       .c_str(),
                   stderr);
        std::fputs("ZAVRO Terminating....\n", stderr);
        project.close();
        raise_error(code_message_printed);
        return;
    }

    reset_card_records(cards, parameters, rain);
    cards.project_file = name;
    cards.card_places.assign(project_card_count, card_place{});
    // The names the project gives are its own: they are looked for in the
    // project file's folder first, whatever folder the program runs in.
    use_project_folder(name, {});
    int line_number = 1;
    while (read_line(project, line)) {
        ++line_number;
        std::string keyword;
        std::string rest = line;
        next_token(rest, keyword);
        const int code = lookup_project_card(line, optimizer_quiet, line_number, name);
        const card_descriptor* card = project_card_by_code(code);
        if (card == nullptr) continue;
        note_card_place(cards, code, line_number, keyword);
        const std::string written = trimmed_value(rest);
        if (std::string name; next_token(rest, name)) warn_of_unread_namesake(cards, code, line_number, name);
        card_value_check refusal;
        // A folder or file name with a blank, unquoted, would be cut at the
        // blank: the outputs sent to a folder of its first word, or a file of
        // its first word looked for. It is refused before it is taken.
        const bool folder_card = code == card_output_folder || code == card_project_folder;
        if (folder_card || card->kind == card_kind::name) {
            std::string words = written, first, more;
            if (next_token(words, first) && next_token(words, more) && more[0] != '#') {
                fail_with_message(format_text("Error in project file %s, line %d: %s takes one %s name, and "
                                              "\"%s\" is more than one word; write a name with blanks in double "
                                              "quotes.\n",
                                              name.c_str(), line_number, keyword.c_str(),
                                              folder_card ? "folder" : "file", written.c_str()));
                break;
            }
        }
        if (card->kind == card_kind::special) {
            const bool go_on = read_special_card(code, line, cards, parameters, rain, refusal);
            if (refusal) refuse_card_value(name, line_number, code, refusal);
            if (!go_on) break;
        } else if ((refusal = store_card_value(*card, line, cards))) {
            refuse_card_value(name, line_number, code, refusal);
            break;
        }
    }
}

// A project file named without a folder lies in the working folder, which
// then needs no project folder.
void use_project_folder(const std::string& project_path, const std::string& card_folder) {
    std::string folder = card_folder;
    normalise_separators(folder);
    if (!is_absolute_name(folder)) folder = folder_of(project_path) + folder;
    if (folder.empty()) return;
    set_project_directory(folder);
}

void read_project_folder(std::string_view path) {
    file_handle project;
    std::string name(path);
    if (!project.open(name, "r")) {
        std::fprintf(stderr, "Error opening project file named: %s\n", name.c_str());
        return;
    }
    // Only the folder is looked for: the header is no card, and the reader
    // of the project warns of unknown cards itself.
    std::string line;
    read_line(project, line);
    while (read_line(project, line)) {
        if (lookup_project_card(line, 1) != card_project_folder) continue;
        std::string folder;
        next_token(line, folder);
        if (!folder.empty()) use_project_folder(name, folder);
        return;
    }
    if (!folder_of(name).empty()) use_project_folder(name, {});
}

namespace {

const project_input* cards_of_run = nullptr;  // see name_cards_of_run

std::string card_line_of_run(std::string_view keyword) {
    return cards_of_run == nullptr ? std::string() : card_line(*cards_of_run, keyword);
}

}  // namespace

std::string card_line(const project_input& cards, std::string_view keywords) {
    if (cards.project_file.empty()) return {};
    // Of several cards that may name the same file ("a|b"), the one given.
    std::string_view first;
    for (std::size_t start = 0; start <= keywords.size();) {
        std::size_t end = keywords.find('|', start);
        if (end == std::string_view::npos) end = keywords.size();
        const std::string_view keyword = keywords.substr(start, end - start);
        start = end + 1;
        const card_descriptor* card = find_project_card(lower_case(std::string(keyword)));
        if (card == nullptr) continue;
        if (first.empty()) first = keyword;
        const std::size_t code = static_cast<std::size_t>(card->code);
        if (code >= cards.card_places.size() || cards.card_places[code].line <= 0) continue;
        const card_place& place = cards.card_places[code];
        return format_text("  (Card %s, line %d of the project file %s)\n", place.keyword.c_str(), place.line,
                           cards.project_file.c_str());
    }
    if (first.empty()) return {};
    std::string name(first);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return format_text("  (Card %s: not given in the project file %s)\n", name.c_str(), cards.project_file.c_str());
}

void name_cards_of_run(const project_input* cards) {
    cards_of_run = cards;
    set_card_line_finder(cards != nullptr ? card_line_of_run : nullptr);
}

}  // namespace zavro
