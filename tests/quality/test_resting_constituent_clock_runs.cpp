// Between the events of a long-term run the water's clocks rest while the
// surface is quiet, and the overland constituents, which move only with the
// water, rest with them. The quiet plane of tests/fixtures/quiet_surface (a
// June storm of 60 mm/h, a day and a half of quiet, a drizzle; one-minute
// steps) run with and without a tracer in the rain: the tracer adds no pass,
// the water results are the same bytes, and what leaves through the outlet
// carries the rain's concentration.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/model_files.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "support/test_support.hpp"

using namespace zavro;
namespace fs = std::filesystem;

namespace {

constexpr double C = 1000.0;  // g/m3 = 1 kg/m3 in the rain

struct run_record {
    int passes = 0;
    double discharge_m3 = 0;  // water out of the outlet cell
    double outlet_kg = 0;     // tracer out of the outlet cell
};
run_record recorded;

void record_run(run_state& s) {
    recorded.passes = s.pass_count;
    recorded.discharge_m3 = s.total_amount_of_discharge;
    recorded.outlet_kg = s.ov_con_trans ? s.OV_MASS_OUT[1] : 0.0;
    close_model_files(s);
}

struct quiet_run {
    run_record record;
    std::string hydrograph, summary;
};

// With `snow`, the storm falls at 20 F on a frozen morning, and the rest of
// the two days, at 60 F, melt the pack between the storms.
quiet_run run_quiet_plane(bool tracer, bool snow = false) {
    zavro_test::temp_dir dir;
    reset_path_settings();
    fs::copy(fs::path(ZAVRO_FIXTURES) / "quiet_surface", dir.path(), fs::copy_options::recursive);
    if (snow) {
        std::istringstream hours(zavro_test::read_file(dir / "hmet.tav"));
        std::string weather, line;
        while (std::getline(hours, line)) {
            std::istringstream in(line);
            std::string w[11];
            for (std::string& word : w) in >> word;
            w[8] = w[2] == "1" && std::stoi(w[3]) <= 8 ? "20" : "60";  // air temperature, F
            for (const std::string& word : w) weather += word + " ";
            weather += "\n";
        }
        zavro_test::write_file(dir / "hmet.tav", weather);
        zavro_test::write_file(dir / "quiet.prj", zavro_test::read_file(dir / "quiet.prj") +
                                                      "NWSRFS_SNOW\nSNOW_TEMP_BASE 0.0\n");
    }
    // A storm of 60 mm/h, which runs off the plane.
    std::string gage = zavro_test::read_file(dir / "storm.gag");
    gage.replace(gage.find("6 1 7 0 20.0"), 12, "6 1 7 0 60.0");
    zavro_test::write_file(dir / "storm.gag", gage);
    if (tracer) {
        std::string table = zavro_test::read_file(dir / "tracer.cmt");
        table.replace(table.find("PRECIP_CONC 0.0"), 15, "PRECIP_CONC 1000.0");
        zavro_test::write_file(dir / "tracer.cmt", table);
        zavro_test::write_file(dir / "quiet.prj", zavro_test::read_file(dir / "quiet.prj") +
                                                      "MAPPING_TABLE tracer.cmt\nOV_CON_TRANS\n");
    }
    fs::current_path(dir.path());
    run_steps steps = model_run_steps();
    steps.close_model_files = record_run;
    recorded = {};
    std::string console;
    {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        run_single_simulation("quiet.prj", nullptr, run_console::full, steps);
        console = out.finish();
    }
    EXPECT_EQ(error_state.fatal, 0) << console;
    return {recorded, zavro_test::read_file(dir / "quiet.otl"), zavro_test::read_file(dir / "quiet.sum")};
}

}  // namespace

TEST(resting_constituent_clock_runs, a_tracer_rests_with_the_quiet_surface) {
    const quiet_run water = run_quiet_plane(false);
    const quiet_run traced = run_quiet_plane(true);
    // Two days of one-minute steps: the water rests in the quiet spell, and
    // the tracer with it.
    EXPECT_LT(water.record.passes, 2880 - 100);
    EXPECT_EQ(traced.record.passes, water.record.passes);
    EXPECT_TRUE(traced.hydrograph == water.hydrograph);
    for (const char* label : {"Total amount of discharge=", "Total amount of infiltration=",
                              "Final volume on surface=", "Total amount of precip="})
        EXPECT_EQ(zavro_test::value_after(traced.summary, label), zavro_test::value_after(water.summary, label))
            << label;
    EXPECT_GT(traced.record.discharge_m3, 1.0);
    EXPECT_NEAR(traced.record.outlet_kg, C / 1000.0 * traced.record.discharge_m3,
                0.005 * C / 1000.0 * traced.record.discharge_m3);
    for (const double e : zavro_test::values_after(traced.summary, "Contam mass balance error"))
        EXPECT_NEAR(e, 0.0, 1e-4);
}

// The storm's snow melts in the quiet spell, and its tracer with it; the water
// stands on the resting surface until the drizzle's event. The melt's mass is
// that event's initial mass, booked once: the event's book gives it as the
// initial mass and the drizzle's alone as precipitation, and closes.
TEST(resting_constituent_clock_runs, melt_between_the_storms_is_the_next_event_initial_mass) {
    const quiet_run traced = run_quiet_plane(true, true);
    const std::vector<double> snow = zavro_test::values_after(traced.summary, "final volume of snow (cu. m):");
    const std::vector<double> rain = zavro_test::values_after(traced.summary, "volume of rainfall to overland:");
    const std::vector<double> initial =
        zavro_test::values_after(traced.summary, "Initial Dissolved Mass on Overland");
    const std::vector<double> precipitation = zavro_test::values_after(traced.summary, "Precipitation gain");
    ASSERT_EQ(snow.size(), 2u);
    ASSERT_EQ(initial.size(), 2u);
    ASSERT_EQ(precipitation.size(), 2u);
    EXPECT_GT(snow[0], 100.0);  // m3: the storm fell as snow
    EXPECT_EQ(snow[1], 0.0);
    EXPECT_NEAR(initial[1], snow[0] * C / 1000.0, 0.01);
    EXPECT_NEAR(precipitation[1], rain[1] * C / 1000.0, 0.01);
    for (const double e : zavro_test::values_after(traced.summary, "Dissolved mass balance error"))
        EXPECT_NEAR(e, 0.0, 1e-4);
    for (const double e : zavro_test::values_after(traced.summary, "Contam mass balance error"))
        EXPECT_NEAR(e, 0.0, 1e-4);
}
