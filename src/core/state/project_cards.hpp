// The card records that the project-file reader zeroes, defaults and fills
// card by card, and the run's working fields that take the card values the
// model reads. Each card has one home, named in project_cards.inc: the
// working fields (copied from the record by the code generated here from the
// table, or derived from it by the code that applies the project), the card
// record itself, or none for a card that has no effect.
//
// For a card CARD the field named after the card in lower case holds its
// value, the same name ending in _given its given-flag and ending in _path
// its file name (see project_cards.inc for the kind of every card).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/handed_deleter.hpp"
#include "overland/infiltration_scheme.hpp"

namespace zavro {

struct krl_state;
// Destroys a nutrient record (defined with the run's state, so that the card
// records need not see its type).
struct krl_state_deleter {
    void operator()(krl_state* record) const;
};
// The boundary input a nested model receives from its parent, and the
// boundary files a run writes for a nested model (destroying the record ends
// and closes them): records of the input and output floors, each made with
// its destroyer (core/base/handed_deleter.hpp).
struct xy_input;
struct xy_output;

// The code of a project-file card (0 to 427); `card_none` (176) for comment
// lines, empty lines, ignored and unknown keywords.
enum project_card : int {
#define ZAVRO_CARD(code, keyword, kind, field, home) ZAVRO_CARD_CODE_##kind(code, field)
#define ZAVRO_CARD_CODE_name(code, field) card_##field = code,
#define ZAVRO_CARD_CODE_name_given(code, field) card_##field = code,
#define ZAVRO_CARD_CODE_name_if_value(code, field) card_##field = code,
#define ZAVRO_CARD_CODE_flag(code, field) card_##field = code,
#define ZAVRO_CARD_CODE_integer(code, field) card_##field = code,
#define ZAVRO_CARD_CODE_integer_given(code, field) card_##field = code,
#define ZAVRO_CARD_CODE_real(code, field) card_##field = code,
#define ZAVRO_CARD_CODE_real_given(code, field) card_##field = code,
#define ZAVRO_CARD_CODE_special(code, field) card_##field = code,
#define ZAVRO_CARD_CODE_ignored(code, field) card_##field = code,
#define ZAVRO_CARD_CODE_comment(code, field) card_none = code,
#define ZAVRO_CARD_CODE_alias(code, field)
#include "core/state/project_cards.inc"
#undef ZAVRO_CARD_CODE_name
#undef ZAVRO_CARD_CODE_name_given
#undef ZAVRO_CARD_CODE_name_if_value
#undef ZAVRO_CARD_CODE_flag
#undef ZAVRO_CARD_CODE_integer
#undef ZAVRO_CARD_CODE_integer_given
#undef ZAVRO_CARD_CODE_real
#undef ZAVRO_CARD_CODE_real_given
#undef ZAVRO_CARD_CODE_special
#undef ZAVRO_CARD_CODE_ignored
#undef ZAVRO_CARD_CODE_comment
#undef ZAVRO_CARD_CODE_alias
#undef ZAVRO_CARD
};

inline constexpr int project_card_count = 428;  // codes 0 .. 427

// The fields of a storing card, by its kind.
#define ZAVRO_CARD_FIELDS_name(field) std::string field##_path;
#define ZAVRO_CARD_FIELDS_name_given(field) \
    std::string field##_path;               \
    int field##_given = 0;
#define ZAVRO_CARD_FIELDS_name_if_value(field) ZAVRO_CARD_FIELDS_name_given(field)
#define ZAVRO_CARD_FIELDS_flag(field) int field = 0;
#define ZAVRO_CARD_FIELDS_integer(field) int field = 0;
#define ZAVRO_CARD_FIELDS_integer_given(field) \
    int field = 0;                             \
    int field##_given = 0;
#define ZAVRO_CARD_FIELDS_real(field) double field = 0;
#define ZAVRO_CARD_FIELDS_real_given(field) \
    double field = 0;                       \
    int field##_given = 0;
#define ZAVRO_CARD_FIELDS_special(field)
#define ZAVRO_CARD_FIELDS_ignored(field)
#define ZAVRO_CARD_FIELDS_comment(field)
#define ZAVRO_CARD_FIELDS_alias(field)

// The values of cards read by code of their own that the model takes from
// the working fields: a base of both the card record and the working fields,
// copied whole from the one to the other when the project is applied.
struct special_card_values {
    std::string reten_depth_path;       // RETEN_DEPTH: retention depth map
    int reten_depth_map_given = 0;      // RETEN_DEPTH names a map
    int reten_depth_given = 0;          // a uniform retention depth was given
    int overtype = 0;                   // overland scheme: 1 explicit, 2 ade, 3 ade-pc
    std::string hmet_surfaways_path;    // the hydrometeorological file of every HMET format
    int hmet_surfaways_given = 0;       // format switches of the HMET cards
    int hmet_samson_given = 0;
    int hmet_tav_given = 0;
    int hmet_ascii_given = 0;
    int hmet_ascii_pet_given = 0;
    std::string hmet_orog_gages_path;   // orographic gage file
    int hmet_orog_gages_given = 0;
    int soil_erosion_given = 0;         // SOIL_EROSION
    int richards_k_option = 0;          // 1 arithmetic, 2 geometric mean conductivity
    int richards_c_option = 0;          // 1 Brooks-Corey, 2 Havercamp
    int richards_upper_option = 0;      // upper boundary: 2 green_ampt, 3 average, else 0
    int qob_event_num = 0;              // event number in the host environment, -1 none
    int qob_event_num_given = 0;
    int vorls_waves = 0;                // snow retention option (2 for SNAP/VERT retention)
    int snap_retention = 0;
    int super_quiet = 0;                // no console progress at all
    int xybdyinput_ovdep = 0;           // overland boundary depths from a parent model
    int soils_krl_p = 0;                // soil-nutrient options (2 when the card is given)
    int soils_krl_c = 0;
    int soils_krl_n = 0;
};

// The values that the cards store, by card, as the reader stores them: the
// base of the card record `project_input`.
struct card_values : special_card_values {
#define ZAVRO_CARD(code, keyword, kind, field, home) ZAVRO_CARD_FIELDS_##kind(field)
#include "core/state/project_cards.inc"
#undef ZAVRO_CARD

    // ---- cards read by code of their own, kept in the card record ---------
    double retention = 0;               // RETENTION: uniform retention depth, mm
    int chan_explic = 0;                // CHAN_EXPLIC or NON_ORTHO_CHANNELS was given
    int bound_ts = 0;                   // BOUND_TS: head boundary from a time series
    std::string bound_ts_name;          // name of that series, at most 155 characters
    int explic_backwater = 0;           // EXPLIC_BACKWATER: write the channel hotstart
    int write_chan_hotstart = 0;
    std::string write_chan_hotstart_path;  // channel hotstart output name (no extension)
    int explic_hotstart = 0;            // EXPLIC_HOTSTART: read the channel hotstart
    int read_chan_hotstart = 0;
    std::string read_chan_hotstart_path;   // channel hotstart input name (no extension)
    int soil_erosion_option = 0;        // SOIL_EROSION: its integer option
    int init_swe_depth_mode = 0;        // INIT_SWE_DEPTH: 1 map name, 3 uniform depth
    double init_swe_depth = 0;          // uniform initial snow water equivalent, m
    std::string init_swe_depth_path;    // initial snow water equivalent map
    std::string project_folder_path;    // PROJECT_FOLDER
    int calib_comp_data = 0;            // 0 daily, 1 event, 2 not given
    int calib_obj_func = 0;             // 0 RMSE, 1 HMLE, 2 not given
    int xybdyoutput_on = 0;             // nested-model boundary output
    int xybdyoutput_kind = 0;           // 0 points file, 1 mask
    std::string xybdyoutput_path;       // the points or mask file
    int nutrients = 0;                  // the nutrient model is on
    std::vector<double> nutrient_partition;  // KM and KOC cards, slots 1..12; empty until the first
    std::string gw_fluxboundtable_path; // groundwater flux boundary table
};

// The working fields of the cards whose home they are (copied, channel,
// groundwater, sediment and derived cards of project_cards.inc): the base of
// the run state. A card kept in the record or without effect has no field
// here, so that no part of the model can read a value nobody copies.
struct card_working_values : special_card_values {
#define ZAVRO_CARD(code, keyword, kind, field, home) ZAVRO_CARD_WORKING_##home(kind, field)
#define ZAVRO_CARD_WORKING_copied(kind, field) ZAVRO_CARD_FIELDS_##kind(field)
#define ZAVRO_CARD_WORKING_channel(kind, field) ZAVRO_CARD_FIELDS_##kind(field)
#define ZAVRO_CARD_WORKING_groundwater(kind, field) ZAVRO_CARD_FIELDS_##kind(field)
#define ZAVRO_CARD_WORKING_sediment(kind, field) ZAVRO_CARD_FIELDS_##kind(field)
#define ZAVRO_CARD_WORKING_derived(kind, field) ZAVRO_CARD_FIELDS_##kind(field)
#define ZAVRO_CARD_WORKING_record(kind, field)
#define ZAVRO_CARD_WORKING_at_reading(kind, field)
#define ZAVRO_CARD_WORKING_no_effect(kind, field)
#define ZAVRO_CARD_WORKING_none(kind, field)
#include "core/state/project_cards.inc"
#undef ZAVRO_CARD
#undef ZAVRO_CARD_WORKING_copied
#undef ZAVRO_CARD_WORKING_channel
#undef ZAVRO_CARD_WORKING_groundwater
#undef ZAVRO_CARD_WORKING_sediment
#undef ZAVRO_CARD_WORKING_derived
#undef ZAVRO_CARD_WORKING_record
#undef ZAVRO_CARD_WORKING_at_reading
#undef ZAVRO_CARD_WORKING_no_effect
#undef ZAVRO_CARD_WORKING_none

    // ---- working values of cards read by code of their own, made when the
    // project is applied
    int chan_explic = 0;                // explicit channel routing is the channel method
    int bound_ts = 0;                   // BOUND_TS, with explicit channel routing
    std::string bound_ts_name;          // name of that series, at most 155 characters
    std::string gw_fluxboundtable_path; // groundwater flux boundary table, with GW_SIMULATION
};

// The homes a card's value can have (see project_cards.inc).
enum class card_home { copied, channel, groundwater, sediment, derived, record, at_reading, no_effect, none };

// Copies the cards of one home (copied, channel, groundwater or sediment)
// from the record into the working fields of the same names; a value with a
// given-flag only when the card is given.
void copy_card_home(card_home home, card_working_values& working, const card_values& cards);

// Where a card stands in the project file, for messages that name it.
struct card_place {
    int line = 0;         // line of the project file (the later of a card given twice); 0 when not given
    std::string keyword;  // the keyword as written there, in capitals
};

// The cards and the file names they give.
struct project_input : card_values {
    // The project file as it was opened, and where each card stands in it
    // (by card code; empty until a project file has been read).
    std::string project_file;
    std::vector<card_place> card_places;
    // The boundary files this run writes for a nested model (XYBDYOUTPUT
    // cards); set up before the time loop, closed at the run's teardown; null
    // until the set-up.
    handed_ptr<xy_output> xy_out;
    // The nutrient record, built at the NUTRIENTS card and filled by the
    // nutrient cards after it; null without that card. Each reading of a
    // project starts without one.
    std::unique_ptr<krl_state, krl_state_deleter> krl_model;
    // The boundary values of a parent model, made at the first XYBDYINPUT
    // card; null without one.
    handed_ptr<xy_input> xy_io;
};

// The grid, clock and method values.
struct run_parameters {
    int units = 0;                  // units flag
    int rows = 0;                   // grid rows
    int cols = 0;                   // grid columns
    double gridsize = 0;            // cell edge length, m
    int tot_time = 0;               // run length, minutes
    double timestep = 0;            // model step, s
    int start_day = 0, start_month = 0, start_year = 0;  // START_DATE
    int start_hour = 0, start_minute = 0;                // START_TIME
    int outrow = 0, outcol = 0;     // outlet cell
    double latitude = 32.0;         // basin centroid, degrees north
    int latitude_given = 0;
    double longitude = -90.0;       // basin centroid, degrees east
    int longitude_given = 0;
    double gmt = 0;                 // offset of local time from GMT, hours
    int gmt_given = 0;
    int qout_cfs = 0;               // outlet discharge in cfs
    int quiet = 0;
    double outslope = 0;            // outlet slope
    double hyd_freq = 0;            // hydrograph output interval, minutes
    int map_freq = 0;               // map output interval, minutes
    int map_type = 0;               // map output form
    int project_not_opened = 0;     // set by the reader when the project file cannot be opened
    infiltration_kind infiltration_method = infiltration_kind::none;  // the last infiltration card met
    int channel_method = 0;         // 0 none, 1 PREISS, 2 DRAIN, 3 EXPLIC, 4 MESH, 5 BACKWATER
    int end_day = 0, end_month = 0, end_year = 0, end_hour = 0, end_minute = 0;  // END_TIME
    double st_time_step = 0;        // channel (stream) step, s
    int gw_fluxboundtable_given = 0;
    std::string replace_card;       // first REPLACE_PARAMS or REPLACE_VALS card met; empty when none
};

// The precipitation source.
struct rain_input {
    int precip_source = 0;          // 0 uniform storm, 1 precipitation file
    int gage_interpolation = 1;     // 0 inverse distance, 1 Thiessen
    double rain_intensity = 0;      // uniform storm, mm/h
    int rain_duration = 0;          // uniform storm, minutes
    std::string precip_file_path;   // precipitation file
};

}  // namespace zavro
