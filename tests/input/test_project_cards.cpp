// The project-file keyword table and the project-file reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "core/console.hpp"
#include "core/error_state.hpp"
#include "core/file_handle.hpp"
#include "input/project_card_table.hpp"
#include "input/project_reader.hpp"
#include "input/time_series.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;
using zavro_test::write_file;

namespace {

int classify(std::string line, std::string* rest = nullptr, std::string* printed = nullptr, int quiet = 0) {
    capture_output out;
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
            store_card_value(card, line, values);
            EXPECT_EQ(values.*card.real, 4.5) << card.keyword;
        }
        if (card.kind == card_kind::integer || card.kind == card_kind::integer_given) {
            store_card_value(card, line, values);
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
    EXPECT_EQ(parameters.infiltration_method, 4);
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
            EXPECT_NE(console.find("File Does not Appear to be a Valid ZAVRO/KOLVAN Project file\n"
                                   "Perhaps you Should Issue a 'dos2unix' Command if you are on a Unix machine?\n"
                                   "ZAVRO Terminating....\n"),
                      std::string::npos);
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
    EXPECT_EQ(parameters.infiltration_method, 1);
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
        {"ZAVROPROJECT\nNUTRIENTS\nROWS 3\n", code_message_printed, ""},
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

TEST_F(project_file, a_missing_file_sets_the_not_opened_flag) {
    capture_output err(2);
    capture_output out;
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
    capture_output out;
    read_project_folder((dir / "b.prj").string());
    out.finish();
    EXPECT_EQ(project_directory, "/data/run/");
}
