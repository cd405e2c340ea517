// The project-file keyword table and the project-file reader.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <omp.h>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/process_context.hpp"
#include "input/project_card_table.hpp"
#include "input/project_reader.hpp"
#include "core/base/time_series.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;
using zavro_test::write_file;

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

int classify(std::string line, std::string* rest = nullptr, std::string* printed = nullptr, int quiet = 0) {
    capture_output out(capture_output::both_streams);
    const int code = lookup_project_card(line, quiet);
    const std::string text = out.finish();
    if (printed) *printed = text;
    if (rest) *rest = line;
    return code;
}

struct project_file : ::testing::Test {
    temp_dir dir;
    project_input cards;
    run_parameters parameters;
    rain_input rain;
    std::string console;

    void SetUp() override {
        reset_path_settings();
        error_state = error_record{};
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override {
        error_state = error_record{};
        console_quiet = false;
        time_series_free_all();
        reset_path_settings();
    }
    void read(const std::string& text) {
        write_file(dir / "p.prj", text);
        capture_output out;
        capture_output err(2);
        read_project_file("p.prj", cards, parameters, rain, 0);
        console = out.finish() + err.finish();
    }
};

}  // namespace

TEST(project_card_table, every_code_has_its_keywords) {
    std::set<std::string_view> keywords;
    std::set<int> codes;
    for (const card_descriptor& card : project_card_table()) {
        EXPECT_TRUE(keywords.insert(card.keyword).second) << card.keyword;
        codes.insert(card.code);
        // Keywords are stored in lower case and find their own code.
        for (char c : card.keyword) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << card.keyword;
        const card_descriptor* found = find_project_card(card.keyword);
        ASSERT_NE(found, nullptr) << card.keyword;
        EXPECT_EQ(found->code, card.code) << card.keyword;
    }
    EXPECT_EQ(keywords.size(), 436u);
    for (int code = 0; code < project_card_count; ++code)
        EXPECT_EQ(codes.count(code), code == 57 || code == 350 ? 0u : 1u) << code;
}

TEST(project_card_table, lines_are_classified_by_their_first_token) {
    struct case_t {
        const char* line;
        int code;
        const char* rest;
        bool warns;
    } cases[] = {
        {"WATERSHED_MASK mask.asc", card_watershed_mask, "mask.asc", false},
        {"Watershed_Mask mask.asc", card_watershed_mask, "mask.asc", false},
        {"watershed_mask,mask.asc", card_watershed_mask, "mask.asc", false},
        {"\"TIMESTEP\" 10", card_timestep, "10", false},
        {"TIMESTEP 10", card_timestep, "10", false},
        {"diffusive_wave", card_chan_explic, "", false},
        {"EMBANKMENT dikes.asc", card_dike_map, "dikes.asc", false},
        {"project_path /data/run", card_project_folder, "/data/run", false},
        {"gw_flux_boundtable t.txt", card_gw_fluxboundtable, "t.txt", false},
        {"# WATERSHED_MASK x", card_none, nullptr, false},
        {"#comment", card_none, nullptr, false},
        {"", card_none, nullptr, false},
        {"  , ,\t", card_none, nullptr, false},
        {"VEK 8.0", card_none, nullptr, false},
        {"METRIC", card_none, nullptr, false},
        {"TIMESTEPS 10", card_none, nullptr, true},
        {"NOT_A_CARD 1", card_none, nullptr, true},
        {"LAKE x", card_lake, "x", false},
    };
    for (const case_t& c : cases) {
        std::string rest, printed;
        EXPECT_EQ(classify(c.line, &rest, &printed), c.code) << c.line;
        if (c.rest) {
            EXPECT_EQ(rest, c.rest) << c.line;
        }
        EXPECT_EQ(!printed.empty(), c.warns) << c.line;
    }
    std::string printed;
    classify("Mystery_Card 1", nullptr, &printed);
    EXPECT_EQ(printed, "Warning: unknown card found in the project file: mystery_card\n");
    classify("Mystery_Card 1", nullptr, &printed, 1);
    EXPECT_EQ(printed, "");
}

TEST(project_card_table, storing_cards_fill_their_fields) {
    card_values values;
    for (const card_descriptor& card : project_card_table()) {
        std::string line = "\"name with blanks\" 7";
        store_card_value(card, line, values);
        switch (card.kind) {
        case card_kind::name:
            EXPECT_EQ(values.*card.name, "name with blanks") << card.keyword;
            break;
        case card_kind::name_given:
        case card_kind::name_if_value:
            EXPECT_EQ(values.*card.name, "name with blanks") << card.keyword;
            EXPECT_EQ(values.*card.flag, 1) << card.keyword;
            break;
        case card_kind::flag:
            EXPECT_EQ(values.*card.flag, 1) << card.keyword;
            break;
        default:
            break;
        }
        line = "4.5";
        if (card.kind == card_kind::real || card.kind == card_kind::real_given) {
            // 4.5, or the middle of a card's range that does not hold it.
            const card_value_range r = card_value_limits(card.code, 1);
            double v = 4.5;
            if (!(v >= r.low && v <= r.high))
                v = std::isinf(r.low) ? r.high - 0.5 : std::isinf(r.high) ? r.low + 0.5 : (r.low + r.high) / 2;
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", v);
            line = text;
            store_card_value(card, line, values);
            EXPECT_EQ(values.*card.real, v) << card.keyword;
            line = "4.5";
        }
        if (card.kind == card_kind::integer || card.kind == card_kind::integer_given) {
            // An integer card takes no real value: 4.5 is refused, not cut to 4.
            EXPECT_EQ(store_card_value(card, line, values).fault, card_value_fault::not_an_integer) << card.keyword;
            EXPECT_EQ(values.*card.integer, 0) << card.keyword;
            line = "4";
            EXPECT_FALSE(store_card_value(card, line, values)) << card.keyword;
            EXPECT_EQ(values.*card.integer, 4) << card.keyword;
            // A whole number in a real's form, as a replacement value with a real format writes it.
            line = "4.000000";
            EXPECT_FALSE(store_card_value(card, line, values)) << card.keyword;
            EXPECT_EQ(values.*card.integer, 4) << card.keyword;
        }
    }
    // A name card without a value stores an empty name and still sets its flag;
    // GW_BOUNDFILE without a value sets nothing.
    card_values fresh;
    std::string empty;
    store_card_value(*find_project_card("moisture"), empty, fresh);
    EXPECT_EQ(fresh.moisture_given, 1);
    EXPECT_EQ(fresh.moisture_path, "");
    store_card_value(*find_project_card("gw_boundfile"), empty, fresh);
    EXPECT_EQ(fresh.gw_boundfile_given, 0);
}

TEST_F(project_file, reads_cards_into_the_records_with_their_defaults) {
    read("ZAVROPROJECT\n"
         "WATERSHED_MASK \"my maps/mask.asc\"\n"
         "ROWS 3\nCOLS 4\nGRIDSIZE 30\nTIMESTEP 10\n"
         "START_DATE 2000 2 29\nSTART_TIME 13 45\nEND_TIME 2000 3 1 6 30\n"
         "LATITUDE -33.5\nGMT -5\n"
         "GREEN_AMPT\nINF_RICHARDS\n"
         "CHAN_EXPLIC\n"
         "PRECIP_UNIF\nRAIN_INTENSITY 12.5\nRAIN_DURATION 30\n"
         "OVERTYPE ADE-PC\n"
         "RICHARDS_UPPER_OPTION something\n"
         "ROUGHNESS r1.asc\nROUGHNESS r2.asc\n"
         "HMET_SAMSON a.txt\nHMET_TAV b.txt\n"
         "INTERCEPTION\n"
         "EXPLIC_BACKWATER first\nWRITE_CHAN_HOTSTART second\n"
         "ALPHA 0.5\n"
         "UNITS 2\n"
         "MANNING_N 0.05");  // the last card has no line feed
    EXPECT_EQ(cards.watershed_mask_path, "my maps/mask.asc");
    EXPECT_EQ(parameters.rows, 3);
    EXPECT_EQ(parameters.cols, 4);
    EXPECT_EQ(parameters.gridsize, 30.0);
    EXPECT_EQ(parameters.start_year, 2000);
    EXPECT_EQ(parameters.start_month, 2);
    EXPECT_EQ(parameters.start_day, 29);
    EXPECT_EQ(parameters.start_hour, 13);
    EXPECT_EQ(parameters.start_minute, 45);
    EXPECT_EQ(parameters.end_minute, 30);
    EXPECT_EQ(parameters.latitude, -33.5);
    EXPECT_EQ(parameters.latitude_given, 1);
    EXPECT_EQ(parameters.longitude_given, 0);
    EXPECT_EQ(parameters.gmt_given, 1);
    EXPECT_EQ(parameters.infiltration_method, infiltration_kind::richards);
    EXPECT_EQ(parameters.channel_method, 3);
    EXPECT_EQ(cards.chan_explic, 1);
    EXPECT_EQ(rain.precip_source, 0);
    EXPECT_EQ(rain.rain_intensity, 12.5);
    EXPECT_EQ(rain.rain_duration, 30);
    EXPECT_EQ(rain.gage_interpolation, 0);
    EXPECT_EQ(cards.overtype, 3);
    EXPECT_EQ(cards.richards_upper_option, 0);
    EXPECT_EQ(cards.roughness_path, "r2.asc");
    EXPECT_EQ(cards.hmet_surfaways_path, "b.txt");
    EXPECT_EQ(cards.hmet_samson_given, 1);
    EXPECT_EQ(cards.hmet_tav_given, 1);
    EXPECT_EQ(cards.storage_capacity_given, 1);
    EXPECT_EQ(cards.interception_coeff_given, 1);
    EXPECT_EQ(cards.storage_capacity_path, "");
    EXPECT_EQ(cards.write_chan_hotstart_path, "second");
    EXPECT_EQ(cards.explic_backwater, 1);
    EXPECT_EQ(cards.write_chan_hotstart, 1);
    EXPECT_EQ(cards.manning_n, 0.05);
    EXPECT_EQ(cards.manning_n_given, 1);
    // Defaults of cards that did not appear.
    EXPECT_EQ(cards.m_river, 1.0);
    EXPECT_EQ(cards.m_lake, 10.0);
    EXPECT_EQ(cards.event_min_q, 0.1);
    EXPECT_EQ(cards.soil_moist_depth, 0.4);
    EXPECT_EQ(cards.aquifer_delta_z, -999.9);
    EXPECT_EQ(cards.qob_event_num, -1);
    EXPECT_EQ(cards.chan_ph, 7.2);
    EXPECT_EQ(cards.calib_obj_func, 2);
    EXPECT_NE(console.find("Alpha = 0.500000\n"), std::string::npos);
    EXPECT_NE(console.find("Units flag = 2\n"), std::string::npos);
    EXPECT_EQ(error_state.code, 0);
}

TEST_F(project_file, cards_read_in_ways_of_their_own) {
    struct case_t {
        const char* cards;
        std::function<void(const project_input&)> check;
    } cases[] = {
        {"OVERTYPE 1", [](const project_input& c) { EXPECT_EQ(c.overtype, 1); }},
        {"OVERTYPE sideways", [](const project_input& c) { EXPECT_EQ(c.overtype, 2); }},
        {"RICHARDS_K_OPTION Arithmetic", [](const project_input& c) { EXPECT_EQ(c.richards_k_option, 1); }},
        {"RICHARDS_C_OPTION havercamp", [](const project_input& c) { EXPECT_EQ(c.richards_c_option, 2); }},
        {"RICHARDS_UPPER_OPTION average", [](const project_input& c) { EXPECT_EQ(c.richards_upper_option, 3); }},
        {"QOB_EVENT_NUM", [](const project_input& c) {
             EXPECT_EQ(c.qob_event_num, -1);
             EXPECT_EQ(c.qob_event_num_given, 1);
         }},
        {"QOB_EVENT_NUM 4", [](const project_input& c) { EXPECT_EQ(c.qob_event_num, 4); }},
        {"INIT_SWE_DEPTH 0.25", [](const project_input& c) {
             EXPECT_EQ(c.init_swe_depth_mode, 3);
             EXPECT_EQ(c.init_swe_depth, 0.25);
         }},
        {"INIT_SWE_DEPTH swe.asc", [](const project_input& c) {
             EXPECT_EQ(c.init_swe_depth_mode, 1);
             EXPECT_EQ(c.init_swe_depth_path, "swe.asc");
         }},
        {"VORLS_WAVES 0", [](const project_input& c) { EXPECT_EQ(c.vorls_waves, 2); }},
        {"VERT_SNOW_RETENTION", [](const project_input& c) { EXPECT_EQ(c.vorls_waves, 2); }},
        {"RETEN_DEPTH 2.5", [](const project_input& c) {
             EXPECT_EQ(c.retention, 2.5);
             EXPECT_EQ(c.reten_depth_given, 1);
             EXPECT_EQ(c.reten_depth_map_given, 0);
         }},
        {"RETEN_DEPTH ret.asc", [](const project_input& c) {
             EXPECT_EQ(c.reten_depth_path, "ret.asc");
             EXPECT_EQ(c.reten_depth_map_given, 1);
         }},
        {"NO3_KM 0.5\nDP_KOC 3", [](const project_input& c) {
             ASSERT_EQ(c.nutrient_partition.size(), 13u);
             EXPECT_EQ(c.nutrient_partition[2], 0.5);
             EXPECT_EQ(c.nutrient_partition[12], 3.0);
         }},
        {"SOIL_EROSION", [](const project_input& c) {
             EXPECT_EQ(c.soil_erosion_given, 1);
             EXPECT_EQ(c.soil_erosion_option, 1);
         }},
        {"BOUND_TS stage series", [](const project_input& c) {
             EXPECT_EQ(c.bound_ts, 1);
             EXPECT_EQ(c.bound_ts_name, "stage");
         }},
        {"XYBDYOUTPUT_MASK m.asc", [](const project_input& c) {
             EXPECT_EQ(c.xybdyoutput_on, 1);
             EXPECT_EQ(c.xybdyoutput_kind, 1);
             EXPECT_EQ(c.xybdyoutput_path, "m.asc");
         }},
        {"NON_ORTHO_CHANNELS", [](const project_input& c) { EXPECT_EQ(c.chan_explic, 1); }},
    };
    for (const case_t& c : cases) {
        read(std::string("ZAVROPROJECT\n") + c.cards + "\n");
        SCOPED_TRACE(c.cards);
        c.check(cards);
    }
}

TEST_F(project_file, the_header_must_be_the_project_word) {
    struct case_t {
        const char* text;
        bool accepted;
    } cases[] = {
        {"ZAVROPROJECT\nROWS 3\n", true},
        {"KOLVANPROJECT\nROWS 3\n", true},
        {"ZAVROPROJECT\r\nROWS 3\r\n", true},  // Windows line ends read as Unix ones
        {"zavroproject\nROWS 3\n", false},
        {"ZAVROPROJECT \nROWS 3\n", false},
        {"", false},
    };
    for (const case_t& c : cases) {
        parameters.rows = -5;
        error_state = error_record{};
        read(c.text);
        SCOPED_TRACE(c.text);
        if (c.accepted) {
            EXPECT_EQ(parameters.rows, 3);
            EXPECT_EQ(error_state.fatal, 0);
        } else {
            EXPECT_EQ(parameters.rows, -5);  // the records are left as they were
            EXPECT_EQ(error_state.fatal, 1);
            EXPECT_NE(console.find(" does not begin with the line ZAVROPROJECT, which every project file\n"
                                   "needs as its first line, before its cards; "),
                      std::string::npos);
            EXPECT_NE(console.find("ZAVRO Terminating....\n"), std::string::npos);
            EXPECT_EQ(console.find("KOLVAN"), std::string::npos);
        }
    }
}

TEST_F(project_file, windows_line_ends_read_the_same) {
    const std::string text = "ZAVROPROJECT\nSUMMARY run.sum\nMANNING_N 0.04\nGREEN_AMPT\nPRECIP_FILE rain.gag\n";
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    read(crlf);
    EXPECT_EQ(cards.summary_path, "run.sum");
    EXPECT_EQ(cards.manning_n, 0.04);
    EXPECT_EQ(parameters.infiltration_method, infiltration_kind::green_ampt);
    EXPECT_EQ(rain.precip_file_path, "rain.gag");
}

TEST_F(project_file, reading_ends_on_the_documented_errors) {
    struct case_t {
        const char* text;
        int code;
        const char* what;
    } cases[] = {
        {"ZAVROPROJECT\nOV_INIT_NO3 1.0\nROWS 3\n", 79, "OV_INIT_XXX"},
        {"ZAVROPROJECT\nAQ_ENV a.txt\nROWS 3\n", 79, "AQ_ENV"},
        {"ZAVROPROJECT\nOUT_HYD_DO d.txt\nROWS 3\n", 79, "OUT_HYD_XXX"},
        {"ZAVROPROJECT\nCALIB_OBJ_FUNC rmse\nROWS 3\n", 104, ""},
        {"ZAVROPROJECT\nCALIB_COMP_DATA hourly\nROWS 3\n", 103, ""},
    };
    for (const case_t& c : cases) {
        error_state = error_record{};
        read(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_state.code, c.code);
        EXPECT_EQ(error_state.what, c.what);
        EXPECT_EQ(parameters.rows, 0);  // reading ended before ROWS
    }
    error_state = error_record{};
    read("ZAVROPROJECT\nCALIB_OBJ_FUNC HMLE\nCALIB_COMP_DATA EVENTS\nROWS 3\n");
    EXPECT_EQ(cards.calib_obj_func, 1);
    EXPECT_EQ(cards.calib_comp_data, 1);
    EXPECT_EQ(parameters.rows, 3);
}

TEST_F(project_file, cards_that_act_at_once) {
    write_file(dir / "series.ts", "ZAVRO_TS\nflow\nABSOLUTE\n2000 1 1 0 0 1.0\n2000 1 1 1 0 2.0\nEND_TS\n");
    read("ZAVROPROJECT\n"
         "PROJECT_FOLDER " + dir.str() + "\n"
         "OUTPUT_FOLDER results\n"
         "TIME_SERIES_FILE series.ts\n"
         "NUM_THREADS 0\n"
         "SUPER_QUIET\n");
    EXPECT_EQ(project_directory, dir.folder());
    EXPECT_EQ(output_directory, "results/");
    EXPECT_EQ(time_series_list.size(), 1u);
    EXPECT_NE(console.find("Error: unable to set the thread level to 0.\n"), std::string::npos);
    EXPECT_TRUE(console_quiet);
    EXPECT_EQ(cards.super_quiet, 1);
}

// A NUM_THREADS card sets the count of its own run only: the next run of the
// same process (a batch) starts again from the process's count.
TEST_F(project_file, the_thread_count_of_a_card_lasts_one_run) {
    read("ZAVROPROJECT\nNUM_THREADS 2\n");
    EXPECT_EQ(omp_get_max_threads(), 2);
    read("ZAVROPROJECT\nROWS 3\n");
    EXPECT_EQ(omp_get_max_threads(), process_context.thread_count);
}

TEST_F(project_file, a_missing_file_sets_the_not_opened_flag) {
    capture_output err(2);
    capture_output out(1);
    read_project_file("absent.prj", cards, parameters, rain, 0);
    out.finish();
    EXPECT_EQ(parameters.project_not_opened, 1);
    EXPECT_EQ(err.finish(), "Error opening project file named: absent.prj\n");
}

TEST_F(project_file, the_project_folder_scan) {
    std::filesystem::create_directories(dir / "sub");
    write_file(dir / "sub" / "a.prj", "ZAVROPROJECT\nROWS 3\n");
    read_project_folder((dir / "sub" / "a.prj").string());
    EXPECT_EQ(project_directory, (dir / "sub").string() + "/");
    write_file(dir / "b.prj", "ZAVROPROJECT\nPROJECT_PATH \\data\\run\n");
    capture_output out(capture_output::both_streams);
    read_project_folder((dir / "b.prj").string());
    out.finish();
    EXPECT_EQ(project_directory, "/data/run/");
}

namespace {

// The keywords of the project file by code, aliases of one code joined by a
// slash: the list the pre-processing tools write from, kept here apart from
// the card table so that an edit of the table is caught.
const char* const documented_keywords =
    "0 units; 1 gridsize; 2 rows; 3 cols; 4 tot_time; 5 timestep; 6 outslope; 7 outrow; 8 outcol; "
    "9 mapping_table; 10 manning_n; 11 hyd_freq; 12 map_freq; 13 map_type; 14 reten_depth; "
    "15 include_channel_depth; 16 precip_unif; 17 rain_intensity; 18 rain_duration; 19 chan_preiss; "
    "20 chan_explic / diffusive_wave; 21 chan_drain; 22 latitude; 23 longitude; 24 gmt; 25 long_term; "
    "26 albedo; 27 vheight; 28 tcoeff; 29 canopy; 30 wilting_point; 31 et_calc_penman; "
    "32 et_calc_deardorff; 33 event_min_q; 34 hmet_surfaways; 35 hmet_samson; 36 hmet_tav; 37 qout_cfs; "
    "38 quiet; 39 start_date; 40 start_time; 41 soil_moist_depth; 42 top_layer_depth; "
    "43 mixing_layer_depth; 44 overbank_flow; 45 overbank_max_dv; 46 head_bound; 47 bound_depth; "
    "48 bound_ts; 49 k_river; 50 m_river; 51 explic_backwater; 52 explic_hotstart; "
    "53 overland_backwater; 54 stream_loss; 55 inf_layered_soil; 56 soil_type_map; 58 hmet_ascii; "
    "59 hmet_ascii_pet; 60 hmet_orog_gages; 61 soil_erosion; 62 adjust_channel_bed; 63 soil_erodability; "
    "64 crop_management; 65 conservation_practice; 66 sand_map; 67 silt_map; 68 in_sed_loc; "
    "69 vol_sed_susp; 70 max_sed_flux; 71 net_sed_volume; 72 outlet_sed_flux; 73 outlet_sed_tss; "
    "74 out_tss_loc; 75 out_sed_loc; 76 sand_size; 77 silt_size; 78 clay_size; 79 water_temp; "
    "80 sed_porosity; 81 adjust_elev; 82 strict_julian_date; 83 optimize; 84 optimize_sed; "
    "85 soil_layer_input_file; 86 inf_richards; 87 richards_weight; 88 richards_dtheta_max; "
    "89 richards_k_option; 90 richards_c_option; 91 richards_upper_option; 92 richards_iter_max; "
    "93 water_table; 94 aquifer_bottom; 95 aquifer_delta_z; 96 in_theta_location; 97 out_theta_location; "
    "98 overtype; 99 seasonal_rs; 100 watershed_mask; 101 elevation; 102 initial_depth; "
    "103 storage_capacity; 104 interception_coeff; 105 interception; 106 roughness; 107 conductivity; "
    "108 contam_map; 109 capillary; 110 porosity; 111 moisture; 112 pore_index; 113 residual_sat; "
    "114 lake; 115 lake_elev; 116 lake_output; 117 m_lake; 118 radar_intensity; 119 links; 120 nodes; "
    "121 channel_input; 122 dis_profile; 123 dis_profile_out; 124 wat_surf_profile; "
    "125 wat_surf_profile_out; 126 precip_file; 127 discharge; 128 depth; 129 inf_depth; 130 surf_moist; "
    "131 rate_of_infil; 132 dis_rain; 133 gw_recharge_cum; 134 gw_recharge_inc; 135 chan_depth; "
    "136 chan_sed_flux; 137 chan_discharge; 138 chan_stage; 139 chan_velocity; 140 in_hyd_location; "
    "141 out_hyd_location; 142 in_gwflux_location; 143 out_gwflux_location; 144 in_celldepdis_location; "
    "145 out_celldepdis_location; 146 alpha; 147 beta; 148 theta; 149 channel_gridsize; "
    "150 channel_deltat; 151 drain_time; 152 q_min; 153 n_links; 154 max_nodes; 155 suppress_printing; "
    "156 lakes_mask; 157 lakes_elevation; 158 materials; 159 fline; 160 section_table; 161 retention; "
    "162 green_ampt; 163 inf_redist; 164 no_cont_inf_redist; 165 area_reduction; "
    "166 unif_area_reduction; 167 rain_inv_distance; 168 rain_thiessen; 169 radar_mm; 170 summary; "
    "171 outlet_hydro; 172 sig_outlet_hydro; 173 vek_hydro; 174 cell_hydro; 175 chan_backwater; "
    "176 vek / metric / simulation_input; 177 snow_roughness; 178 snow_darcy; 179 snow_reynolds; "
    "180 snow_no_infiltrate; 181 gw_simulation; 182 gw_assign_theta; 183 gw_lsor_dir; 184 gw_timestep; "
    "185 gw_lsor_con; 186 single_unsat_sat; 187 gw_leakage_rate; 188 gw_relax_coeff; "
    "189 gw_fluxboundtable / gw_flux_boundtable; 190 gw_boundfile; 191 gw_output; 192 gw_porosity_map; "
    "193 gw_unif_porosity; 194 gw_hycond_map; 195 gw_unif_hycond; 196 gw_well_level; "
    "197 out_well_location; 198 overland_depths; 199 overland_depth_location; 200 overland_wse; "
    "201 overland_wse_location; 202 qob; 203 pexo; 204 qob_event_num; 205 pexo_first; 206 moist_to_pexo; "
    "207 ksat_to_pexo; 208 rough_to_pexo; 209 poros_to_pexo; 210 erosivity_to_pexo; "
    "211 crop_fact_to_pexo; 212 net_erosion_to_pexo; 213 moist_from_pexo; 214 ksat_from_pexo; "
    "215 rough_from_pexo; 216 erosivity_from_pexo; 217 crop_fact_from_pexo; 218 et_demand_from_pexo; "
    "219 out_dep_location; 220 out_con_location; 221 out_mass_location; 222 chan_con_trans; "
    "223 chan_point_input; 224 chan_decay_coef; 225 chan_disp_coef; 226 init_chan_conc; "
    "227 ov_con_trans; 228 all_contam_output; 229 ov_point_source; 230 ov_con_map; 231 ov_decay_coef; "
    "232 ov_disp_coef; 233 ov_uptake_rate; 234 kinetics_timestep_factor; "
    "235 soil_kinetics_timestep_factor; 236 ov_mass_load; 237 soil_con_trans / soil_contam; "
    "238 soil_static_conc; 239 sediment_contam; 240 xwindows; 241 xrain; 242 xgwrecharge; 243 xdepth; "
    "244 xinfdep; 245 x_freq; 246 xchan; 247 xwin_width; 248 xwin_height; 249 xbig; 250 xsurf; "
    "251 non_ortho_channels; 252 stream_cell; 253 dike_map / embankment; 254 lowspot_file; "
    "255 max_courant_number; 256 chan_mesh; 257 first_order_chan_q; 258 write_chan_hotstart; "
    "259 hotstart_is_depth; 260 read_chan_hotstart; 261 write_ov_hotstart; "
    "262 ov_init_depth / read_ov_hotstart; 263 read_sm_hotstart; 264 write_sm_hotstart; "
    "265 overland_lake_map; 266 overland_lake_file; 267 sacramento / sacramento_pars; 268 topo_index; "
    "269 conceptual_gw; 270 topo_index_cgs; 271 storm_sewer; 272 grid_pipe; 273 superlink_c_opt; "
    "274 high_head_release; 275 superlink_drainmod; 276 pipe_flow; 277 pipe_head; 278 pipe_tile; "
    "279 superlink_junc_location; 280 superlink_node_location; 281 superlink_junc_flow; "
    "282 superlink_node_flow; 283 pause; 284 flush_buffer; 285 flood_grid; 286 flood_stream; "
    "287 ov_boundary; 288 time_series_file; 289 use_wells; 290 elev_series_file; 291 lake_pump; "
    "292 plox_file; 293 plox_base_grid; 294 plox_base_stream; 295 plox_compression; "
    "296 plox_datasetgroup; 297 stream_info; 298 q5_input; 299 nutrients; 300 aq_env; 301 ov_init_no2; "
    "302 ov_init_no3; 303 ov_init_nh4; 304 ov_init_on; 305 ov_init_op; 306 ov_init_dp; 307 ov_init_alg; "
    "308 ov_init_cbod; 309 ov_init_do; 310 ov_doc_init; 311 ov_doc_foc; 312 ov_dispersion; "
    "313 st_init_no2; 314 st_init_no3; 315 st_init_nh4; 316 st_init_on; 317 st_init_op; 318 st_init_dp; "
    "319 st_init_alg; 320 st_init_cbod; 321 st_init_do; 322 sourcefile; 323 out_ov_no2; 324 out_ov_no3; "
    "325 out_ov_nh4; 326 out_ov_on; 327 out_ov_op; 328 out_ov_dp; 329 out_ov_alg; 330 out_ov_cbod; "
    "331 out_ov_do; 332 out_st_no2; 333 out_st_no3; 334 out_st_nh4; 335 out_st_on; 336 out_st_op; "
    "337 out_st_dp; 338 out_st_alg; 339 out_st_cbod; 340 out_st_do; 341 out_hyd_no2; 342 out_hyd_no3; "
    "343 out_hyd_nh4; 344 out_hyd_on; 345 out_hyd_op; 346 out_hyd_dp; 347 out_hyd_alg; 348 out_hyd_cbod; "
    "349 out_hyd_do; 351 ntr_sum; 352 replace_params; 353 replace_vals; 354 replace_line; "
    "355 replace_folder / output_folder; 356 ov_pump; 357 init_elev_head; 358 end_time; 359 fyssi; "
    "360 daily_output; 361 super_quiet; 362 q5_fluxes; 363 q5_nodes_to_segs; 364 q5_segment_map; "
    "365 q5_segment_fluxes; 366 num_threads; 367 st_time_step; 368 calib_comp_data; 369 calib_obs_data; "
    "370 calib_obj_func; 371 st_mapping_table; 372 project_folder / project_path; 373 analyzers; "
    "374 total_ov_n; 375 total_ov_p; 376 total_chan_n; 377 total_chan_kn; 378 total_chan_p; 379 chan_ph; "
    "380 soils_krl_p; 381 soils_krl_c; 382 soils_krl_n; 383 no2_koc; 384 no3_koc; 385 nh4_koc; "
    "386 on_koc; 387 op_koc; 388 dp_koc; 389 no2_km; 390 no3_km; 391 nh4_km; 392 on_km; 393 op_km; "
    "394 dp_km; 395 init_swe_depth; 396 snow_swe_file; 397 nwsrfs_snow; 398 eb_snow; "
    "399 nwsrfs_retention; 400 vorls_waves; 401 snap_retention; 402 vert_snow_retention; "
    "403 route_lat_snow; 404 nwsrfs_elev_snow; 405 orogvar_hmet; 406 nwsrfs_mf_max; 407 nwsrfs_mf_min; "
    "408 nwsrfs_fr_use; 409 nwsrfs_scf; 410 hmet_elev_gage; 411 hmet_lapse_rate; 412 nwsrfs_tipm; "
    "413 nwsrfs_nmf; 414 nwsrfs_fua; 415 nwsrfs_plwhc; 416 snow_temp_base; 417 snow_temp; "
    "418 xybdyoutput_pts; 419 xybdyoutput_mask; 420 xybdyoutput_ovdep; 421 xybdyoutput_gwhead; "
    "422 xybdyoutput_stflow; 423 xybdyinput_ovdep; 424 xybdyinput_gwhead; 425 xybdyinput_stflow; "
    "426 xybdyinput_sttimeseries; 427 xybdyinput_gwheadinterp";

std::vector<std::pair<int, std::string>> documented_cards() {
    std::vector<std::pair<int, std::string>> cards;
    std::string text = documented_keywords;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("; ", at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        const std::size_t blank = item.find(' ');
        const int code = std::stoi(item.substr(0, blank));
        std::string names = item.substr(blank + 1);
        for (std::size_t slash; (slash = names.find(" / ")) != std::string::npos; names.erase(0, slash + 3))
            cards.emplace_back(code, names.substr(0, slash));
        cards.emplace_back(code, names);
        at = end + 2;
    }
    return cards;
}

}  // namespace

TEST(project_card_table, every_documented_keyword_in_every_spelling) {
    const auto cards = documented_cards();
    ASSERT_EQ(cards.size(), 436u);
    std::set<std::string> known;
    for (const auto& [code, keyword] : cards) known.insert(keyword);

    for (const auto& [code, keyword] : cards) {
        std::string upper = keyword, mixed = keyword;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        mixed[0] = upper[0];
        for (const std::string& line :
             {keyword + " v", upper + " v", mixed + "\tv", "\"" + upper + "\" v", "  " + keyword + ",v"}) {
            std::string rest, printed;
            EXPECT_EQ(classify(line, &rest, &printed), code) << line;
            EXPECT_EQ(printed, "") << line;
            if (code != card_none) {
                EXPECT_EQ(rest, "v") << line;
            }
        }
        // An alias reaches the storage of its card.
        if (code != card_none) {
            EXPECT_EQ(find_project_card(keyword), project_card_by_code(code)) << keyword;
        }
        // A word that only begins with a keyword, or is one cut short, is unknown.
        for (const std::string& word : {keyword + "x", keyword.substr(0, keyword.size() - 1)}) {
            if (word.empty() || known.count(word)) continue;
            std::string printed;
            EXPECT_EQ(classify(word + " 1", nullptr, &printed), card_none) << word;
            EXPECT_EQ(printed, "Warning: unknown card found in the project file: " + word + "\n") << word;
        }
    }
    // The table holds nothing beyond the list.
    for (const card_descriptor& card : project_card_table()) {
        EXPECT_TRUE(known.count(std::string(card.keyword))) << card.keyword;
    }
}

TEST_F(project_file, lines_of_any_length_are_read_whole) {
    const std::string name = std::string(5000, 'a') + ".sum";
    read("ZAVROPROJECT\n# " + std::string(100000, '#') + "\nSUMMARY " + name + "\nROWS 3\n");
    EXPECT_EQ(cards.summary_path, name);
    EXPECT_EQ(parameters.rows, 3);
    EXPECT_EQ(error_state.code, 0);
}

TEST_F(project_file, a_retention_number_on_the_map_card_warns) {
    read("ZAVROPROJECT\nRETEN_DEPTH 2.5\n");
    EXPECT_EQ(console,
              "Warning: Incorrect use of RETEN_DEPTH card\n  Usage: RETEN_DEPTH <filename>-or-\n"
              "RETENTION <value>  -or-\nRETEN_DEPTH \n  Using 2.500000 for the uniform retention depth\n\n");
    EXPECT_EQ(cards.retention, 2.5);
    EXPECT_EQ(cards.reten_depth_map_given, 0);
}

// Every value range of the card table is enforced where the card is read:
// a value just beyond either end of each range stops the reading with the
// file, the line, the card and the value, whatever reader (the table's or a
// rule of the card's own) takes the card.
TEST_F(project_file, every_card_range_refuses_values_beyond_it) {
    const auto text_of = [](double v) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", v);
        return std::string(buffer);
    };
    int ranges = 0;
    for (int code = 0; code < project_card_count; ++code) {
        const card_descriptor* card = project_card_by_code(code);
        if (card == nullptr) continue;
        std::vector<card_value_range> limits;
        for (int position = 1;; ++position) {
            const card_value_range r = card_value_limits(code, position);
            if (std::isinf(r.low) && std::isinf(r.high)) break;
            limits.push_back(r);
        }
        for (std::size_t target = 0; target < limits.size(); ++target) {
            for (const bool above : {false, true}) {
                const card_value_range& r = limits[target];
                const double end = above ? r.high : r.low;
                if (std::isinf(end)) continue;
                const double step = std::fmax(1.0, std::fabs(end));
                const double beyond = above ? end + step : end - step;
                // The other values at the low end of their ranges (1 for a
                // calendar field, so that every date exists).
                std::string line = upper(card->keyword);
                for (std::size_t k = 0; k < limits.size(); ++k) {
                    const card_value_range& other = limits[k];
                    const double fine = std::isinf(other.low) ? std::fmin(other.high, 1.0)
                                                              : std::fmax(other.low, std::fmin(1.0, other.high));
                    line += ' ';
                    line += text_of(k == target ? beyond : fine);
                }
                ++ranges;
                error_state = error_record{};
                // The nutrient cards fill the record that NUTRIENTS makes.
                const std::string keyword(card->keyword);
                const bool nutrient = keyword.starts_with("ov_init_") || keyword.starts_with("ov_doc_") ||
                                      keyword == "ov_dispersion" || keyword.starts_with("st_init_");
                read("ZAVROPROJECT\n" + std::string(nutrient ? "NUTRIENTS" : "# a comment") + "\n" + line + "\n");
                SCOPED_TRACE(line);
                EXPECT_EQ(error_state.code, code_message_printed);
                EXPECT_NE(console.find("Error in project file p.prj, line 3: card " + upper(card->keyword) + ": the " +
                                       std::string(r.what) + " " + text_of(beyond) + " lies "),
                          std::string::npos)
                    << console;
            }
        }
    }
    EXPECT_GT(ranges, 100);
    error_state = error_record{};
}
