// Output cards without a writer: a project that gives one stops at set-up,
// names the card and writes nothing, and every output card of the card table
// is either written by some run or listed as unbuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "input/unbuilt_outputs.hpp"
#include "input/project_card_table.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::run_command;
namespace fs = std::filesystem;

namespace {

const std::string exe = ZAVRO_EXE;

std::string upper(std::string_view text) {
    std::string u(text);
    std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return u;
}

// The files below `folder`, leaving out the run-time log that every run
// appends to, a failed one too.
std::set<std::string> file_names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& [name, contents] : zavro_test::snapshot_files(folder))
        if (name != "out_time.out") names.insert(name);
    return names;
}

// Output cards whose files a run writes today (some only together with the
// card or process that feeds them: locations, channels, lakes, map interval).
const std::set<std::string> written_cards = {
    "explic_backwater", "adjust_elev", "out_theta_location", "lake_output", "discharge", "depth",
    "inf_depth", "surf_moist", "rate_of_infil", "dis_rain", "chan_depth", "chan_discharge", "chan_stage",
    "chan_velocity", "out_hyd_location", "out_celldepdis_location", "summary", "outlet_hydro",
    "sig_outlet_hydro", "vek_hydro", "overland_depths", "overland_wse", "out_dep_location",
    "write_chan_hotstart", "write_ov_hotstart", "write_sm_hotstart", "flood_grid", "q5_input", "optimize",
    "gw_output", "gw_well_level", "gw_recharge_cum", "gw_recharge_inc", "out_gwflux_location", "snow_swe_file",
    "pipe_flow", "pipe_head", "pipe_tile", "superlink_junc_flow", "superlink_node_flow",
    "vol_sed_susp", "max_sed_flux", "net_sed_volume", "outlet_sed_flux", "outlet_sed_tss", "out_tss_loc",
    "out_sed_loc", "chan_sed_flux", "fyssi", "out_con_location", "out_mass_location", "total_ov_n", "total_ov_p",
    "total_chan_n", "total_chan_kn", "total_chan_p", "ov_con_map", "q5_segment_fluxes", "flood_stream",
    "snow_temp", "xybdyoutput_ovdep", "xybdyoutput_gwhead", "xybdyoutput_stflow",
};

// The maps handed to the host environment at an event transition; they are
// written by that exchange, which has checks of its own.
const std::set<std::string> exchange_cards = {
    "moist_to_pexo",
    "ksat_to_pexo",
    "rough_to_pexo",
    "poros_to_pexo",
};

// Nutrient outputs: the project reader refuses them (they need the nutrient
// model, which stops the run itself), so they never reach set-up.
bool refused_nutrient_output(std::string_view keyword) {
    return keyword.starts_with("out_ov_") || keyword.starts_with("out_st_") || keyword.starts_with("out_hyd_");
}

}  // namespace

TEST(unbuilt_outputs, every_output_card_is_written_or_listed_as_unbuilt) {
    std::set<std::string> unbuilt;
    for (const unbuilt_output_card& u : unbuilt_output_cards()) {
        const std::string keyword(project_card_keyword(u.code));
        ASSERT_FALSE(keyword.empty()) << u.code;
        EXPECT_TRUE(unbuilt.insert(keyword).second) << keyword << " is listed twice";
        const card_file* file = project_card_file(u.code);
        ASSERT_NE(file, nullptr) << keyword << " names no file";
        EXPECT_TRUE(file->role == card_file_role::output || file->role == card_file_role::hotstart_output)
            << keyword << " is no output card";
        EXPECT_EQ(written_cards.count(keyword), 0u) << keyword << " is both written and unbuilt";
    }
    for (const card_file& file : project_card_files()) {
        if (file.role != card_file_role::output && file.role != card_file_role::hotstart_output) continue;
        const std::string keyword(project_card_keyword(file.code));
        const bool known = unbuilt.count(keyword) || written_cards.count(keyword) || exchange_cards.count(keyword) ||
                           refused_nutrient_output(keyword);
        EXPECT_TRUE(known) << keyword << ": an output card must be written by a run or listed as unbuilt";
    }
}

// Each unbuilt card, added alone to a project that otherwise runs: exit 1 at
// set-up, the card named in the message, and not a file written (neither the
// card's file nor the summary and hydrograph of the run).
TEST(unbuilt_outputs, each_unbuilt_output_card_stops_the_run_at_set_up) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    const std::string project = zavro_test::read_file(dir / "tilted_plane.prj");

    for (const unbuilt_output_card& u : unbuilt_output_cards()) {
        const std::string keyword = upper(project_card_keyword(u.code));
        zavro_test::write_file(dir / "asks.prj", project + keyword + " asked_output\n");
        const std::set<std::string> before = file_names(dir.path());

        const auto r = run_command("cd " + dir.str() + " && " + exe + " asks.prj");
        EXPECT_EQ(r.status, 1) << keyword << "\n" << r.output;
        EXPECT_NE(r.output.find("Error: " + std::string(u.what) + " (" + keyword +
                                " card) is not available yet in this version of ZAVRO.\n"),
                  std::string::npos)
            << keyword << "\n" << r.output;
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << keyword;
        EXPECT_EQ(file_names(dir.path()), before) << keyword << " left files behind";
    }
}

// A nutrient output card never reaches set-up: the reader refuses it without
// the nutrient model and the run fails without writing anything.
TEST(unbuilt_outputs, a_nutrient_output_card_fails_the_run) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    const std::string project = zavro_test::read_file(dir / "tilted_plane.prj");
    for (const char* card : {"OUT_OV_NO3 ov_no3.out", "OUT_HYD_DO hyd_do"}) {
        zavro_test::write_file(dir / "asks.prj", project + card + "\n");
        const std::set<std::string> before = file_names(dir.path());
        const auto r = run_command("cd " + dir.str() + " && " + exe + " asks.prj");
        EXPECT_EQ(r.status, 1) << card << "\n" << r.output;
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << card;
        EXPECT_EQ(file_names(dir.path()), before) << card;
    }
}
