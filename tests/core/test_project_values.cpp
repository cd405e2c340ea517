// Applying the project's values, the option checks, the time-step settings
// and the opening of the run's files, on small fixture projects.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/model_files.hpp"
#include "core/run/option_checks.hpp"
#include "core/base/replace_params.hpp"
#include "core/run/run_parameters.hpp"
#include "core/state/run_state.hpp"
#include "input/mapping_table.hpp"
#include "input/project_card_table.hpp"
#include "core/base/time_series.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::read_file;
using zavro_test::temp_dir;
using zavro_test::write_file;
namespace fs = std::filesystem;

namespace {

struct project_values : ::testing::Test {
    temp_dir dir;
    std::unique_ptr<run_state> state;
    std::string console;

    void SetUp() override {
        reset_path_settings();
        error_state = error_record{};
        fs::current_path(dir.path());
    }
    void TearDown() override {
        if (state) {
            close_model_files(*state);
            destroy_run_state(*state);
        }
        error_log_file = nullptr;
        error_state = error_record{};
        reset_path_settings();
        free_replace_params();
        replace_active = 0;
        replace_line = 0;
        replace_count = 0;
    }
    // Reads and applies a project made of the given cards.
    void apply(const std::string& cards) {
        write_file(dir / "p.prj", "ZAVROPROJECT\n" + cards);
        state = init_run_state();
        state->project_path = "p.prj";
        capture_output out(capture_output::both_streams);
        apply_run_parameters(*state, "p.prj");
        console = out.finish();
    }
    // The code the option checks give a project with a precipitation file, a
    // step, an outlet slope and a run length, and the given cards (a card
    // given twice keeps its later value).
    int checked_code(const std::string& cards) {
        apply("PRECIP_FILE rain.gag\nTIMESTEP 30\nOUTSLOPE 0.01\nTOT_TIME 60\n" + cards);
        capture_output out(capture_output::both_streams);
        check_project_options(*state);
        console += out.finish();
        const int code = error_state.code;
        error_state = error_record{};
        return code;
    }
    void time_settings() {
        capture_output out(capture_output::both_streams);
        apply_time_step_settings(*state);
        console += out.finish();
    }
    void open_files() {
        capture_output out(capture_output::both_streams);
        open_project_files(*state);
        console += out.finish();
    }
};

const std::string basic_cards =
    "WATERSHED_MASK mask.asc\nELEVATION elev.asc\nSUMMARY run.sum\nOUTLET_HYDRO run.otl\n"
    "TIMESTEP 30\nOUTSLOPE 0.001\nHYD_FREQ 15\nMAP_FREQ 60\n";

}  // namespace

TEST_F(project_values, the_fixture_project_applies_its_derived_values) {
    fs::copy_file(std::string(ZAVRO_FIXTURES) + "/projects/tilted_plane.prj", dir / "plane.prj");
    state = init_run_state();
    capture_output out(capture_output::both_streams);
    apply_run_parameters(*state, "plane.prj");
    console = out.finish();
    EXPECT_NE(console.find("reading run parameters from project file: plane.prj\n"), std::string::npos);
    EXPECT_NE(console.find("Warning: unknown card found in the project file: unknown_card\n"), std::string::npos);
    EXPECT_NE(console.find("\nfinished reading project file\n"), std::string::npos);
    EXPECT_EQ(state->uniform_precip, 1);
    EXPECT_DOUBLE_EQ(state->current_time, 2451544.5);
    EXPECT_EQ(state->start_yyyymmdd, 20000101);
    EXPECT_EQ(state->start_hhmm, 0);
    EXPECT_EQ(state->rain_intensity, 12.0);
    EXPECT_EQ(state->rain_duration, 30.0);
    EXPECT_EQ(state->rain_falling, 1);
    EXPECT_DOUBLE_EQ(state->event_min_q, 0.05);
    EXPECT_DOUBLE_EQ(state->soil_moist_depth, 30.0);
    EXPECT_NE(state->infiltration_scheme, infiltration_kind::green_ampt);  // the card is commented out in the fixture
    EXPECT_EQ(state->overtype, 1);
    EXPECT_EQ(state->manning_n_given, 1);
    EXPECT_EQ(state->watershed_mask_path, "maps/mask.asc");
    EXPECT_EQ(state->explic_hotstart_path, "run1.dht");
    EXPECT_EQ(state->explic_hotstart_q_path, "run1.qht");
    EXPECT_EQ(state->map_ascii_frames, 1);  // MAP_TYPE not given: 0
}

// NON_ORTHO_CHANNELS sets the explicit channel switch, as CHAN_EXPLIC does:
// routing the channels, not a switch that the method choice then clears;
// the last channel method card wins either way.
TEST_F(project_values, non_ortho_channels_routes_the_channels_explicitly) {
    const struct {
        std::string cards;
        int explicit_channels;
    } cases[] = {
        {"NON_ORTHO_CHANNELS\n", 1},
        {"CHAN_MESH\nNON_ORTHO_CHANNELS\n", 1},
        {"NON_ORTHO_CHANNELS\nCHAN_MESH\n", 0},
    };
    for (const auto& c : cases) {
        apply(c.cards);
        EXPECT_EQ(state->chan_explic, c.explicit_channels) << c.cards;
        close_model_files(*state);
        destroy_run_state(*state);
        state = nullptr;
    }
}

TEST_F(project_values, derived_values_follow_their_cards) {
    apply("EVENT_MIN_Q 0.001\nMAP_TYPE 3\nPEXO pexo.ctl\nMOIST_TO_PEXO moist.asc\nINF_REDIST\n"
          "CHAN_EXPLIC\nSTREAM_CELL cells.txt\nCHAN_CON_TRANS\nWRITE_CHAN_HOTSTART out\n"
          "PRECIP_FILE rain.gag\nRAIN_THIESSEN\n");
    EXPECT_DOUBLE_EQ(state->event_min_q, 0.001);
    EXPECT_EQ(state->map_ascii_frames + state->map_datasets + state->map_binary_datasets, 0);
    EXPECT_EQ(state->moist_to_pexo_path, "exchange/moist.asc");
    EXPECT_EQ(state->pexo_exchange_path, "exchange/pexo.ctl");
    EXPECT_EQ(state->infiltration_scheme, infiltration_kind::green_ampt_redistribution);
    EXPECT_EQ(state->chan_explic, 1);
    EXPECT_EQ(state->stream_cell_given, 1);
    EXPECT_EQ(state->constituent_transport_on, 1);
    EXPECT_EQ(state->explic_backwater_on, 1);
    EXPECT_EQ(state->explic_backwater_path, "out.dht");
    EXPECT_EQ(state->precip_file_given, 1);
    EXPECT_EQ(state->rain_thiessen, 1);
    EXPECT_EQ(state->rain_falling, 0);

    // Groundwater cards reach the run only with a water table and GW_SIMULATION.
    apply("GW_SIMULATION\nGW_TIMESTEP 5\n");
    EXPECT_EQ(state->gw_simulation, 0);
    EXPECT_EQ(state->gw_timestep, 0.0);
    apply("WATER_TABLE wt.asc\nGW_SIMULATION\nGW_TIMESTEP 5\n");
    EXPECT_EQ(state->gw_simulation, 1);
    EXPECT_EQ(state->stream_loss, 1);
    EXPECT_EQ(state->gw_timestep, 5.0);
    EXPECT_DOUBLE_EQ(state->aquifer_delta_z, -999.9);
}

namespace {

// A value of the card's first range that no default has: 3/8 of the way
// between finite ends, or a few units inside the one finite end.
double value_in_range(int code, bool integer) {
    const card_value_range r = card_value_limits(code, 1);
    double v = 7;
    if (std::isfinite(r.low) && std::isfinite(r.high)) v = r.low + (r.high - r.low) * 0.375;
    else if (std::isfinite(r.low)) v = r.low + 7;
    else if (std::isfinite(r.high)) v = r.high - 0.625;
    return integer ? std::round(v) : v;
}

bool copied_to_working_fields(card_home home) {
    return home == card_home::copied || home == card_home::channel || home == card_home::groundwater;
}

}  // namespace

// Every card whose working fields are copied from the card record arrives in
// them with the value written in the project: a project that gives each such
// card a value of its own (with explicit channels and groundwater, which the
// channel and groundwater cards need), then each working field beside its
// card's value. A card left out of the copy fails here by name.
TEST_F(project_values, every_copied_card_reaches_its_working_fields) {
    std::string cards = "CHAN_EXPLIC\nWATER_TABLE wt.asc\nGW_SIMULATION\nOVERTYPE explicit\nQOB_EVENT_NUM 7\n";
    std::map<int, double> written;
    for (const card_descriptor& card : project_card_table()) {
        if (!copied_to_working_fields(card.home)) continue;
        std::string line(card.keyword);
        switch (card.kind) {
        case card_kind::name:
        case card_kind::name_given:
        case card_kind::name_if_value: line += " f_" + std::string(card.keyword); break;
        case card_kind::integer:
        case card_kind::integer_given:
        case card_kind::real:
        case card_kind::real_given: {
            const bool integer = card.kind == card_kind::integer || card.kind == card_kind::integer_given;
            written[card.code] = value_in_range(card.code, integer);
            char text[40];
            std::snprintf(text, sizeof text, integer ? " %.0f" : " %.17g", written[card.code]);
            line += text;
            break;
        }
        default: break;
        }
        cards += line + "\n";
    }
    // The mapping tables are looked through as the project is applied.
    write_file(dir / "f_mapping_table", "ZAVRO_INDEX_MAP_TABLES\n");
    write_file(dir / "f_st_mapping_table", "");
    apply(cards);
    ASSERT_EQ(error_state.fatal, 0) << console;
    const run_state& w = *state;
    const project_input& c = state->project_input;
    const auto keyword = [](int code) { return std::string(project_card_keyword(code)); };
    const auto name = [&](int code, const std::string& working, const std::string& card) {
        EXPECT_EQ(card, "f_" + keyword(code)) << keyword(code);
        EXPECT_EQ(working, card) << keyword(code);
    };
    const auto given = [&](int code, int working, int card) {
        EXPECT_EQ(card, 1) << keyword(code);
        EXPECT_EQ(working, 1) << keyword(code);
    };
    const auto number = [&](int code, double working, double card) {
        EXPECT_EQ(card, written.at(code)) << keyword(code);
        EXPECT_EQ(working, card) << keyword(code);
    };
#define ZAVRO_CARD(code, keyword, kind, field, home) CHECK_HOME_##home(code, kind, field)
#define CHECK_HOME_copied(code, kind, field) CHECK_KIND_##kind(code, field)
#define CHECK_HOME_channel(code, kind, field) CHECK_KIND_##kind(code, field)
#define CHECK_HOME_groundwater(code, kind, field) CHECK_KIND_##kind(code, field)
#define CHECK_HOME_sediment(code, kind, field)
#define CHECK_HOME_derived(code, kind, field)
#define CHECK_HOME_record(code, kind, field)
#define CHECK_HOME_at_reading(code, kind, field)
#define CHECK_HOME_no_effect(code, kind, field)
#define CHECK_HOME_none(code, kind, field)
#define CHECK_KIND_name(code, field) name(code, w.field##_path, c.field##_path);
#define CHECK_KIND_name_given(code, field) \
    name(code, w.field##_path, c.field##_path); \
    given(code, w.field##_given, c.field##_given);
#define CHECK_KIND_name_if_value(code, field) CHECK_KIND_name_given(code, field)
#define CHECK_KIND_flag(code, field) given(code, w.field, c.field);
#define CHECK_KIND_integer(code, field) number(code, w.field, c.field);
#define CHECK_KIND_integer_given(code, field) \
    number(code, w.field, c.field);           \
    given(code, w.field##_given, c.field##_given);
#define CHECK_KIND_real(code, field) CHECK_KIND_integer(code, field)
#define CHECK_KIND_real_given(code, field) CHECK_KIND_integer_given(code, field)
#define CHECK_KIND_special(code, field)
#define CHECK_KIND_ignored(code, field)
#define CHECK_KIND_comment(code, field)
#define CHECK_KIND_alias(code, field)
#include "core/state/project_cards.inc"
#undef ZAVRO_CARD
    // Cards read by code of their own travel whole to the working fields.
    EXPECT_EQ(w.overtype, 1);
    EXPECT_EQ(w.qob_event_num, 7);
    EXPECT_EQ(w.qob_event_num_given, 1);
}

// Applying the project writes nothing: the table is opened with the run's
// other files, after the check that no output is written over an input.
TEST_F(project_values, the_reservoir_discharge_table_gets_its_header_with_the_other_outputs) {
    apply("Q5_INPUT qin.txt\n");
    EXPECT_FALSE(state->qin_output_file.is_open());
    EXPECT_FALSE(fs::exists(dir / "qin.txt"));
    open_project_files(*state);
    EXPECT_TRUE(state->qin_output_file.is_open());
    state->qin_output_file.close();
    EXPECT_EQ(read_file(dir / "qin.txt"), "  output from ZAVRO\n\n    JDAY     QIN\n");

    // Named like the project file, it is not opened at all.
    error_state = error_record{};
    apply("Q5_INPUT p.prj\n");
    open_project_files(*state);
    EXPECT_EQ(error_state.code, 137);
    EXPECT_EQ(error_state.what, "Q5_INPUT and the project file");
    EXPECT_FALSE(state->qin_output_file.is_open());
    EXPECT_EQ(read_file(dir / "p.prj"), "ZAVROPROJECT\nQ5_INPUT p.prj\n");
}

TEST_F(project_values, projects_that_cannot_be_applied) {
    state = init_run_state();
    capture_output out(capture_output::both_streams);
    apply_run_parameters(*state, "missing.prj");
    out.finish();
    EXPECT_EQ(error_state.code, 3);
    error_state = error_record{};
    apply("MAP_TYPE 4\n");
    EXPECT_EQ(error_state.code, 5);
    // A project whose reading ended on an error is not applied.
    error_state = error_record{};
    apply("MANNING_N 0.03\nST_INIT_DO 2\nROWS 3\n");
    EXPECT_EQ(error_state.code, 79);
    EXPECT_EQ(error_state.what, "ST_INIT_XXX");
    EXPECT_EQ(state->manning_n_given, 0);
    EXPECT_EQ(console.find("finished reading project file"), std::string::npos);
}

TEST_F(project_values, card_combinations_the_model_cannot_run) {
    const std::string long_term = "LONG_TERM\nINF_REDIST\nALBEDO a.asc\n";
    struct case_t {
        std::string cards;
        int code;
    } cases[] = {
        {"MANNING_N 0.03\nROUGHNESS r.asc\n", 6},
        {"LONG_TERM\nET_CALC_PENMAN\nET_CALC_DEARDORFF\n", 7},
        {"HMET_SAMSON a\nHMET_TAV b\n", 8},
        {"LONG_TERM\n", 9},
        {"PRECIP_UNIF\nRAIN_DURATION 10\n", 11},  // the card of a dry storm given with 0 is named below
        {"LONG_TERM\nET_CALC_DEARDORFF\nGREEN_AMPT\n", 20},
        {"LONG_TERM\nET_CALC_DEARDORFF\nINF_REDIST\n", 21},
        {long_term + "ET_CALC_PENMAN\n", 22},
        {long_term + "ET_CALC_PENMAN\nVHEIGHT v\nTCOEFF t\nCANOPY c\n", 25},
        {"INF_RICHARDS\nWATER_TABLE w\nGW_SIMULATION\nGW_UNIF_POROSITY 0.3\nGW_UNIF_HYCOND 1\n", 32},
        {"INF_RICHARDS\nWATER_TABLE w\nGW_SIMULATION\nAQUIFER_DELTA_Z 0\nGW_UNIF_POROSITY 0.3\nGW_UNIF_HYCOND 1\n", 0},
        {"CHAN_PREISS\n", 35},
        {"CHAN_DRAIN\n", 411},
        {"CHAN_BACKWATER\n", 411},
        {"WATER_TABLE w\nGW_SIMULATION\nGW_POROSITY_MAP p\nGW_UNIF_POROSITY 0.3\n", 38},
        {"WATER_TABLE w\nGW_SIMULATION\nGW_UNIF_POROSITY 0.3\nGW_HYCOND_MAP h\nGW_UNIF_HYCOND 1\n", 40},
        {"WATER_TABLE w\nGW_SIMULATION\nGW_UNIF_POROSITY 0.3\nGW_UNIF_HYCOND 1\nSACRAMENTO s\n", 42},
        {"QOB\n", 43},
        {"QOB\nPEXO p\nQOB_EVENT_NUM -2\n", 44},
        {"QOB\nPEXO p\nWATER_TABLE w\nGW_SIMULATION\nGW_UNIF_POROSITY 0.3\nGW_UNIF_HYCOND 1\n", 45},
        {"PEXO p\n", 46},
        {"PRECIP_UNIF\nRAIN_INTENSITY 5\nRAIN_DURATION 10\nMANNING_N 0.03\n", 0},
    };
    for (const case_t& c : cases) EXPECT_EQ(checked_code(c.cards), c.code) << c.cards;
    // A storm given as dry is refused naming the card and its line.
    EXPECT_EQ(checked_code("PRECIP_UNIF\nRAIN_INTENSITY 5\nRAIN_DURATION 0\n"), code_message_printed);
    EXPECT_NE(console.find("Error: the uniform storm (PRECIP_UNIF) rains nothing: RAIN_DURATION is 0 (line "),
              std::string::npos)
        << console;
}

TEST_F(project_values, groundwater_warnings_do_not_end_the_checks) {
    // Neither porosity nor conductivity source: both warnings, and the
    // Sacramento conflict after them is still found.
    EXPECT_EQ(checked_code("WATER_TABLE w\nGW_SIMULATION\nSACRAMENTO s\n"), 42);
    EXPECT_NE(console.find("Warning: You have specified neither spatially-varied, uniform, or mapping table porosity"),
              std::string::npos);
    EXPECT_NE(console.find("Warning: You have specified neither spatially-varied, uniform, or mapping table hydraulic"),
              std::string::npos);
}

TEST_F(project_values, layered_soil_ignores_the_green_ampt_maps) {
    checked_code("INF_LAYERED_SOIL\nCONDUCTIVITY k.asc\nMOISTURE m.asc\n");
    EXPECT_EQ(state->conductivity_given, 0);
    EXPECT_EQ(state->moisture_given, 0);
    EXPECT_EQ(state->chan_discharge_output_on, 0);
}

TEST_F(project_values, time_step_settings) {
    struct case_t {
        std::string cards;
        double step;
        int hydrograph_steps;
        int map_steps;
        int code;
    } cases[] = {
        {"TIMESTEP 30\nHYD_FREQ 15\nMAP_FREQ 60\nOUTSLOPE 0.01\n", 30, 30, 120, 0},
        {"TIMESTEP 7\nHYD_FREQ 60\nMAP_FREQ 60\nOUTSLOPE 0.01\n", 7, 514, 514, 0},
        {"TIMESTEP 30\nST_TIME_STEP 0.005\nHYD_FREQ 15\nOUTSLOPE 0.01\n", 30, 30, 720, 0},
        {"TIMESTEP 30\nST_TIME_STEP 10\nHYD_FREQ 15\nOUTSLOPE 0.01\n", 10, 90, 2160, 0},
        // A 120 s step with a one-minute interval writes every step, not never.
        {"TIMESTEP 120\nHYD_FREQ 1\nMAP_FREQ 1\nOUTSLOPE 0.01\n", 120, 1, 1, 0},
        {"TIMESTEP 30\nOUTSLOPE 0.01\n", 30, 120, 720, 0},
        {"TIMESTEP 30\nHYD_FREQ 15\nMAP_FREQ -5\nOUTSLOPE 0.01\n", 30, 30, 720, 0},
        {"TIMESTEP 0.001\n", 0.001, 0, 0, 52},
        {"TIMESTEP 30\nHYD_FREQ 15\n", 30, 30, 720, 56},
    };
    for (const case_t& c : cases) {
        // The values are checked before any file is opened; only a project
        // that passes the checks gets its settings.
        SCOPED_TRACE(c.cards);
        apply("TOT_TIME 60\nPRECIP_FILE rain.gag\n" + c.cards);
        capture_output out(capture_output::both_streams);
        check_project_options(*state);
        out.finish();
        EXPECT_EQ(error_state.code, c.code);
        if (c.code == 0) {
            time_settings();
            EXPECT_DOUBLE_EQ(state->timestep, c.step);
            EXPECT_EQ(state->ascii_output_interval, c.hydrograph_steps);
            EXPECT_EQ(state->map_freq, c.map_steps);
            EXPECT_EQ(error_state.fatal, 0);
        }
        error_state = error_record{};
    }
    apply("TIMESTEP 30\nOUTSLOPE 0.01\n");
    time_settings();
    EXPECT_NE(console.find("\nWarning: Write hydrograph time step not specified, defaulting to 1 hour.\n"),
              std::string::npos);
    EXPECT_NE(console.find("Warning: Write solution time step not specified, defaulting to 6 hours.\n"),
              std::string::npos);
}

TEST_F(project_values, long_term_runs_need_a_position_and_a_gmt_offset) {
    // A long-term project the other checks accept.
    const std::string base = "HYD_FREQ 15\nMAP_FREQ 60\nLONG_TERM\nET_CALC_DEARDORFF\nINF_RICHARDS\n";
    struct case_t {
        std::string cards;
        int code;
    } cases[] = {
        {base + "LATITUDE -33\nLONGITUDE -70.5\nGMT -4\n", 0},  // a southern, western basin runs
        {base + "LATITUDE 45\nLONGITUDE 0\nGMT 1\n", 0},
        {base + "LONGITUDE 10\nGMT 1\n", 57},
        // A position off the Earth is refused where the card is read.
        {base + "LATITUDE 95\nLONGITUDE 10\nGMT 1\n", code_message_printed},
        {base + "LATITUDE 45\nLONGITUDE -181\nGMT 1\n", code_message_printed},
        {base + "LATITUDE 45\nLONGITUDE 10\n", 58},
    };
    for (const case_t& c : cases) EXPECT_EQ(checked_code(c.cards), c.code) << c.cards;
}

TEST_F(project_values, the_run_files_open_by_the_path_rules) {
    write_file(dir / "mask.asc", "");
    write_file(dir / "elev.asc", "");
    apply(basic_cards + "GREEN_AMPT\nINF_REDIST\nLONG_TERM\n");
    open_files();
    EXPECT_EQ(error_state.code, 4);
    EXPECT_EQ(error_state.what, "hydromet data");
    EXPECT_TRUE(state->summary_file.is_open());
    EXPECT_EQ(error_log_file, &state->summary_file);
    EXPECT_TRUE(fs::exists(dir / "run.otl"));
    EXPECT_TRUE(fs::exists(dir / "evap_out"));
    close_model_files(*state);
    EXPECT_EQ(read_file(dir / "evap_out"),
              "yr/mo/day  hour     avg_theta    avg_pot      avgetrate    avgfav      avgbottomfav  CFGI         "
              "temp(C)   avg_theta_L1  avg_theta_L2\n");
}

TEST_F(project_values, required_files_that_are_missing) {
    write_file(dir / "mask.asc", "");
    write_file(dir / "elev.asc", "");
    struct case_t {
        std::string cards;
        int code;
        const char* what;
        const char* file;
    } cases[] = {
        {"WATERSHED_MASK mask.asc\nELEVATION elev.asc\n", 4, "output summary", ""},
        {"WATERSHED_MASK none.asc\n", 4, "watershed mask", "none.asc"},
        {basic_cards + "GREEN_AMPT\nCONDUCTIVITY k.asc\n", 4, "Ks", "k.asc"},
        {basic_cards + "IN_HYD_LOCATION none.loc\n", 4, "hydrograph location", "none.loc"},
        {basic_cards + "OV_INIT_DEPTH a.asc\nREAD_SM_HOTSTART b.asc\n", 4, "soil moisture hotstart", "b.asc"},
        {basic_cards + "WATER_TABLE w.asc\nGW_SIMULATION\nGW_UNIF_POROSITY 0.3\nGW_UNIF_HYCOND 1\n", 4,
         "groundwater boundary", ""},
        {basic_cards + "GREEN_AMPT\n", 0, "", ""},
    };
    for (const case_t& c : cases) {
        apply(c.cards);
        open_files();
        SCOPED_TRACE(c.cards);
        EXPECT_EQ(error_state.code, c.code);
        EXPECT_EQ(error_state.what, c.what);
        EXPECT_EQ(error_state.file, c.file);
        close_model_files(*state);
        error_log_file = nullptr;
        error_state = error_record{};
    }
}

TEST_F(project_values, tables_in_the_mapping_file_replace_missing_maps) {
    write_file(dir / "mask.asc", "");
    write_file(dir / "elev.asc", "");
    write_file(dir / "soils.idx", "");
    write_file(dir / "gw.idx", "");
    write_file(dir / "map.cmt",
               "ZAVRO_INDEX_MAP_TABLES\n"
               "INDEX_MAP soils.idx \"soils\"\n"
               "INDEX_MAP gw.idx \"gw\"\n"
               "GREEN_AMPT_INFILTRATION \"soils\"\nNUM_IDS 0\n"
               "GREEN_AMPT_INITIAL_SOIL_MOISTURE \"soils\"\nNUM_IDS 0\n"
               "GROUNDWATER_BOUNDARY \"gw\"\nNUM_IDS 0\n");
    apply(basic_cards + "MAPPING_TABLE map.cmt\nGREEN_AMPT\nCONDUCTIVITY k.asc\n"
                        "WATER_TABLE w.asc\nGW_SIMULATION\nGW_UNIF_POROSITY 0.3\nGW_UNIF_HYCOND 1\n"
                        "AQUIFER_BOTTOM w.asc\n");
    write_file(dir / "w.asc", "");
    open_files();
    EXPECT_EQ(error_state.code, 0) << error_state.what;
}

TEST_F(project_values, a_southern_long_term_fixture_takes_its_values_from_the_tables) {
    // Latitude -34.6 and longitude -58.4: south of the equator and west of
    // Greenwich. MANNING_N with a Roughness table, and Penman-Monteith without
    // the evapotranspiration map cards but with an Evapotranspiration table,
    // are both accepted.
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    state = init_run_state();
    {
        capture_output out(capture_output::both_streams);
        apply_run_parameters(*state, "long_term_south.prj");
        check_project_options(*state);
        console = out.finish();
    }
    EXPECT_EQ(error_state.code, 0);
    EXPECT_EQ(state->maptable_present[maptable_check::roughness], 1);
    EXPECT_EQ(state->maptable_present[maptable_check::evapotranspiration], 1);
    EXPECT_EQ(state->roughness_given, 0);
    EXPECT_EQ(state->manning_n_given, 1);
    EXPECT_EQ(state->albedo_given, 1);
    EXPECT_EQ(state->wilting_point_given, 1);
    EXPECT_EQ(state->hmet_ascii_given, 1);
    EXPECT_EQ(state->hmet_surfaways_path, "hmet.txt");
    EXPECT_EQ(state->rain_thiessen, 1);
    EXPECT_EQ(state->uniform_precip, 0);
    // Defaults of the cards the project leaves out.
    EXPECT_DOUBLE_EQ(state->soil_moist_depth, 40.0);
    EXPECT_DOUBLE_EQ(state->event_min_q, 0.1);
    EXPECT_EQ(state->richards_k_option, 2);
    EXPECT_EQ(state->overtype, 2);

    time_settings();
    EXPECT_EQ(error_state.code, 0);
    EXPECT_EQ(error_state.fatal, 0);
    EXPECT_DOUBLE_EQ(state->latitude, -34.6);
    EXPECT_DOUBLE_EQ(state->longitude, -58.4);
    EXPECT_DOUBLE_EQ(state->gmt, -3.0);
    EXPECT_EQ(state->ascii_output_interval, 60);  // 60 min at 60 s
    EXPECT_EQ(state->map_freq, 360);              // not given: 6 hours
    EXPECT_EQ(state->grid_rows, 3);
    EXPECT_EQ(state->grid_cols, 4);
    EXPECT_DOUBLE_EQ(state->gridsize, 30.0);
}

TEST_F(project_values, refusals_print_their_messages) {
    struct case_t {
        std::string cards;
        int code;
        const char* first_line;
    } cases[] = {
        {"MANNING_N 0.03\nROUGHNESS r.asc\n", 6,
         "Error: You have specified both spatially-varied and uniform Manning roughness\n"},
        {"LONG_TERM\nET_CALC_DEARDORFF\nGREEN_AMPT\n", 20,
         "Error: For long-term simulations, you must specify the redistribution form\n"},
        {"CHAN_PREISS\n", 35, "Error: Preissmann implicit channel routing is not supported by ZAVRO.\n"},
        // The drain and backwater cards are named, not the implicit scheme.
        {"CHAN_DRAIN\n", 411, "Error: The CHAN_DRAIN card asks for the drain or backwater channel initialisation"},
        {"CHAN_BACKWATER\n", 411, "Error: The CHAN_BACKWATER card asks for the drain or backwater channel"},
        {"PEXO p\n", 46, "Error: You have specified that ZAVRO is being run with PEXO, but you did\n"},
    };
    for (const case_t& c : cases) {
        apply("PRECIP_FILE rain.gag\n" + c.cards);
        capture_output out(capture_output::both_streams);
        check_project_options(*state);
        EXPECT_EQ(error_state.code, c.code) << c.cards;
        EXPECT_EQ(error_state.fatal, 1) << c.cards;
        report_error(error_state);
        const std::string printed = out.finish();
        EXPECT_EQ(printed.rfind(std::string("\n") + c.first_line, 0), 0u) << printed;
        error_state = error_record{};
    }
}

TEST_F(project_values, intervals_that_do_not_fit_a_step_count) {
    // A 120 s step and a one-minute interval: every step, with a warning.
    apply("TOT_TIME 60\nTIMESTEP 120\nHYD_FREQ 1\nMAP_FREQ 1\nOUTSLOPE 0.01\n");
    time_settings();
    EXPECT_NE(console.find("Warning: the hydrograph output interval of 1 minutes is shorter than the time step of "
                           "120 s; writing every step.\n"),
              std::string::npos);
    EXPECT_NE(console.find("Warning: the map output interval of 1 minutes"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 0);
    // Intervals too long to count in an int are cut to the largest count.
    apply("TIMESTEP 30\nHYD_FREQ 1e12\nMAP_FREQ 2147483647\nOUTSLOPE 0.01\n");
    time_settings();
    EXPECT_EQ(state->ascii_output_interval, INT_MAX);
    EXPECT_EQ(state->map_freq, INT_MAX);
    // A step that is not a number is refused when the project is read.
    apply("TIMESTEP nan\nHYD_FREQ 15\nOUTSLOPE 0.01\n");
    EXPECT_EQ(error_state.code, code_message_printed);
    EXPECT_NE(console.find("Error in project file p.prj, line 2: card TIMESTEP: \"nan\" is not a finite number.\n"),
              std::string::npos);
    error_state = error_record{};
    // A run of no length is refused, unless its end is set otherwise.
    EXPECT_EQ(checked_code("TOT_TIME 0\n"), code_message_printed);
    EXPECT_NE(console.find("Error: the run length (card TOT_TIME) is 0 minutes;"), std::string::npos);
    EXPECT_EQ(
        checked_code("TOT_TIME 0\nLONG_TERM\nET_CALC_DEARDORFF\nINF_RICHARDS\nLATITUDE 45\nLONGITUDE 10\nGMT 1\n"), 0);
}

TEST_F(project_values, location_outputs_that_cannot_be_written) {
    // The output names lie in a folder that does not exist; the message of
    // each code takes its pair of names in the order the reporter expects.
    write_file(dir / "mask.asc", "");
    write_file(dir / "elev.asc", "");
    write_file(dir / "pts.loc", "");
    struct case_t {
        std::string cards;
        int code;
        std::string what;
        std::string file;
    } cases[] = {
        {"IN_HYD_LOCATION pts.loc\nOUT_HYD_LOCATION no/h.out\n", 51, "out hydrograph file", "no/h.out"},
        {"IN_GWFLUX_LOCATION pts.loc\nOUT_GWFLUX_LOCATION no/g.out\n", 51, "out groundwater flux file",
         "no/g.out"},
        {"IN_CELLDEPDIS_LOCATION pts.loc\nOUT_CELLDEPDIS_LOCATION no/c.out\n", 51, "out cell dep dis file",
         "no/c.out"},
        {"IN_HYD_LOCATION pts.loc\nOUT_HYD_LOCATION h.out\nOUT_DEP_LOCATION no/d.out\n", 50, "no/d.out", "pts.loc"},
        {"CHAN_EXPLIC\nCHANNEL_INPUT pts.loc\nSTREAM_CELL pts.loc\nIN_HYD_LOCATION pts.loc\n"
         "OUT_HYD_LOCATION h.out\nOUT_CON_LOCATION no/m.out\n",
         49, "no/m.out", "pts.loc"},
        {"IN_THETA_LOCATION pts.loc\nOUT_THETA_LOCATION no/t.out\n", 48, "pts.loc",
         "no/t.out (out_theta_location_file)"},
        {"SUPERLINK_JUNC_LOCATION pts.loc\nSUPERLINK_JUNC_FLOW no/j.out\n", 51, "no/j.out", "pts.loc"},
    };
    for (const case_t& c : cases) {
        apply(basic_cards + c.cards);
        open_files();
        SCOPED_TRACE(c.cards);
        EXPECT_EQ(error_state.code, c.code);
        EXPECT_EQ(error_state.what, c.what);
        EXPECT_EQ(error_state.file, c.file);
        EXPECT_EQ(error_state.fatal, 1);
        close_model_files(*state);
        error_log_file = nullptr;
        error_state = error_record{};
    }
}

TEST_F(project_values, richards_soil_files_are_needed_only_without_a_richards_table) {
    write_file(dir / "mask.asc", "");
    write_file(dir / "elev.asc", "");
    write_file(dir / "soils.idx", "");
    const std::string cards = basic_cards + "INF_RICHARDS\nSOIL_TYPE_MAP none.idx\nSOIL_LAYER_INPUT_FILE none.txt\n";
    apply(cards);
    open_files();
    EXPECT_EQ(error_state.code, 4);
    EXPECT_EQ(error_state.what, "soil type");
    EXPECT_EQ(error_state.file, "none.idx");
    close_model_files(*state);
    error_log_file = nullptr;
    error_state = error_record{};

    write_file(dir / "map.cmt", "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP soils.idx \"soils\"\n"
                                "RICHARDS_EQN_INFILTRATION_BROOKS \"soils\"\nNUM_IDS 0\n");
    apply(cards + "MAPPING_TABLE map.cmt\n");
    open_files();
    EXPECT_EQ(error_state.code, 0) << error_state.what;
    EXPECT_TRUE(state->evap_out_file.is_open());
}

TEST_F(project_values, a_hotstart_failure_lets_the_opening_go_on) {
    // The failure is recorded, the later files are still opened, and a later
    // failure replaces it.
    write_file(dir / "mask.asc", "");
    write_file(dir / "elev.asc", "");
    apply(basic_cards + "OV_INIT_DEPTH none.asc\nLAKE_OUTPUT lakes.out\n");
    open_files();
    EXPECT_EQ(error_state.code, 4);
    EXPECT_EQ(error_state.what, "overland hotstart");
    EXPECT_EQ(error_state.fatal, 1);
    EXPECT_TRUE(state->lake_output_file.is_open());
    close_model_files(*state);
    error_log_file = nullptr;
    error_state = error_record{};

    apply(basic_cards + "OV_INIT_DEPTH none.asc\nIN_HYD_LOCATION none.loc\n");
    open_files();
    EXPECT_EQ(error_state.what, "hydrograph location");
    EXPECT_EQ(error_state.file, "none.loc");
}

TEST_F(project_values, run_files_follow_the_project_folder_and_the_run_number) {
    // Inputs are found in the project folder when the working directory does
    // not hold them; outputs go into the project folder, and in a batch run
    // they carry the run number in front of their names.
    fs::create_directories(dir / "basin");
    fs::create_directories(dir / "elsewhere");
    write_file(dir / "basin" / "mask.asc", "");
    write_file(dir / "basin" / "elev.asc", "");
    write_file(dir / "elsewhere" / "p.prj",
               "ZAVROPROJECT\nPROJECT_FOLDER " + (dir / "basin").string() + "\n" + basic_cards);
    fs::current_path(dir / "elsewhere");
    numbered_output = 1;
    run_index = 2;
    state = init_run_state();
    {
        capture_output out(capture_output::both_streams);
        apply_run_parameters(*state, "p.prj");
        open_project_files(*state);
        out.finish();
    }
    EXPECT_EQ(error_state.code, 0) << error_state.what << " " << error_state.file;
    EXPECT_EQ(state->watershed_mask_file.name, (dir / "basin" / "mask.asc").string());
    EXPECT_TRUE(fs::exists(dir / "basin" / "0002_run.sum"));
    EXPECT_TRUE(fs::exists(dir / "basin" / "0002_run.otl"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "0002_run.sum"));
}

TEST_F(project_values, the_start_up_report) {
    write_file(dir / "mask.asc", "");
    write_file(dir / "elev.asc", "");
    apply(basic_cards);
    open_files();
    write_startup_report(*state, "p.prj");
    close_model_files(*state);
    EXPECT_EQ(read_file(dir / "run.sum"),
              "\n\n_________ZAVRO start-up information________\n"
              "Run parameters read from VEK project file: p.prj\n");

    // With replacement parameters, their values follow.
    write_file(dir / "params.txt", "1\n[N] \"%4.2lf\"\n");
    write_file(dir / "values.txt", "0.05\n");
    apply("REPLACE_PARAMS params.txt\nREPLACE_VALS values.txt\nMANNING_N [N]\n" + basic_cards);
    EXPECT_DOUBLE_EQ(state->manning_n, 0.05);
    open_files();
    {
        capture_output out(capture_output::both_streams);
        write_startup_report(*state, "p.prj");
        EXPECT_EQ(out.finish(), "\nUsing replacement values:\n [N]            = 0.05\n\n");
    }
    close_model_files(*state);
    EXPECT_EQ(read_file(dir / "run.sum"),
              "\n\n_________ZAVRO start-up information________\n"
              "Run parameters read from VEK project file: p.prj\n"
              "\nUsing replacement values:\n  [N]            = 0.05\n\n");
}
