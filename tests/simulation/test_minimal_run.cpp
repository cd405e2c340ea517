// A whole run of the small tilted-plane project through the model's own
// steps: the storm's rain falls on the plane and runs off through the
// outlet, the run ends at its run length, and the water balance closes.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

using namespace zavro;
namespace fs = std::filesystem;

namespace {

struct finished_event_record {
    int events = 0;
    double rain_volume = 0;     // m3
    double surface_volume = 0;  // m3
    double outlet_volume = 0;   // m3
    double error = 0;
    int passes = 0;
    std::vector<double> depths;  // m, per cell
};
finished_event_record recorded;

void record_finish_event(run_state& s) {
    const bool closing = s.event_finished != 0;
    finish_event(s);
    if (!closing) return;
    recorded.events += 1;
    recorded.rain_volume = s.event_reference_volume;
    recorded.surface_volume = s.final_volume_on_surface;
    recorded.outlet_volume = s.volume_of_discharge;
    recorded.error = s.mass_conservation_error;
    recorded.passes = s.pass_count;
    recorded.depths.assign(s.overland_depth.data() + 1, s.overland_depth.data() + 1 + s.num_cells);
}

}  // namespace

// Runs a project of the fixture folder with the model's steps, recording the
// event closed at the end.
std::string run_fixture_project(const std::string& project) {
    zavro_test::temp_dir dir;
    reset_path_settings();
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    fs::current_path(dir.path());
    run_steps steps = model_run_steps();
    steps.finish_event = record_finish_event;
    recorded = {};
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const int result = run_single_simulation(project, nullptr, run_console::full, steps);
    const std::string console = out.finish();
    EXPECT_EQ(result, 0) << console;
    EXPECT_EQ(error_state.fatal, 0) << console;
    reset_path_settings();
    return console;
}

TEST(minimal_run, the_storm_runs_off_and_the_balance_closes) {
    run_fixture_project("tilted_plane.prj");

    // 12 mm/h for 30 minutes on 12 cells of 30 m: 6 mm over 10,800 m2, of
    // which part has left through the outlet by the end of the run.
    ASSERT_EQ(recorded.events, 1);
    EXPECT_NEAR(recorded.rain_volume, 0.006 * 10800, 1e-9);
    EXPECT_GT(recorded.outlet_volume, 0.0);
    EXPECT_NEAR(recorded.surface_volume + recorded.outlet_volume, recorded.rain_volume, 1e-9);
    EXPECT_NEAR(recorded.error, 0.0, 1e-12);
    ASSERT_EQ(recorded.depths.size(), 12u);
    for (double depth : recorded.depths) EXPECT_GE(depth, 0.0);
    // 120 minutes of 10 s steps: the pass at the run length ends it.
    EXPECT_EQ(recorded.passes, 721);
}

TEST(minimal_run, a_gage_file_storm_rains_its_recorded_depth) {
    const std::string console = run_fixture_project("tilted_plane_gages.prj");
    EXPECT_NE(console.find("reading precip data from file: two_storms.gag"), std::string::npos);
    // An event-only run simulates the first event of the file: 3 + 3 mm.
    EXPECT_NE(console.find("Precip. file contains 2 events, simulating first event only"), std::string::npos);
    ASSERT_EQ(recorded.events, 1);
    EXPECT_NEAR(recorded.rain_volume, 0.006 * 10800, 1e-9);
    EXPECT_NEAR(recorded.surface_volume + recorded.outlet_volume, recorded.rain_volume, 1e-9);
    EXPECT_NEAR(recorded.error, 0.0, 1e-12);
}
