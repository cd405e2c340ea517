// The bundled erosion storm (examples/v_catchment) run at several steps:
// its sediment series must converge as the step shrinks, a step too long
// for the sediment must say so, and the water at the outlet must carry its
// sediment, not the other way round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/model_files.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path example = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment";

// Replaces the line of `text` that starts with `key`.
std::string with_line(std::string text, const std::string& key, const std::string& line) {
    const std::size_t at = text.find("\n" + key);
    if (at == std::string::npos) return text + line + "\n";
    const std::size_t end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at - 1, line);
}

// The example's project, its storm cut to `minutes`, at `step` s, series
// every minute.
std::string storm(int minutes, int step) {
    std::string project = zavro_test::read_file(example / "erosion_storm.prj");
    project = with_line(project, "TOT_TIME", "TOT_TIME         " + std::to_string(minutes));
    project = with_line(project, "TIMESTEP", "TIMESTEP         " + std::to_string(step));
    return with_line(project, "HYD_FREQ", "HYD_FREQ         1");
}

// The rows of the outlet sediment series: time, clay, silt, sand, bed.
std::vector<std::vector<double>> series_rows(const std::string& text) { return zavro_test::number_rows(text); }

}  // namespace

// The first 40 minutes of the storm, through the program at 1, 5, 10 and
// 30 s (run side by side): every column of the outlet sediment series at 5
// and 10 s keeps within 5 % of its peak of the 1-s run at every minute (the
// clay of the 10-s run once rose 53 % above it at 35 minutes), and so does
// what the land gives the stream of each class (the stream cells keep their
// bed, so the silt and sand there come from the land: the sand, which
// settles within a second, once reached the stream in proportion to the
// step, 0.04, 0.18 and 0.36 m3 at 1, 5 and 10 s); the 1-s run gives no
// warning. At 30 s the wash load that left keeps within 5 % of
// the 1-s run's, or the summary warns that the step is too long for the
// sediment.
TEST(sediment_step_runs, the_erosion_storm_converges_as_the_step_shrinks) {
    const int steps[] = {1, 5, 10, 30};
    zavro_test::temp_dir dirs[4];
    std::string command = "(";
    for (int i = 0; i < 4; ++i) {
        fs::copy(example, dirs[i].path(), fs::copy_options::recursive);
        zavro_test::write_file(dirs[i] / "erosion_storm.prj", storm(40, steps[i]));
        command += " (cd '" + dirs[i].str() + "' && " ZAVRO_EXE " erosion_storm.prj > run.log 2>&1;"
                   " echo $? > status) &";
    }
    ASSERT_EQ(zavro_test::run_command(command + " wait )").status, 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(zavro_test::read_file(dirs[i] / "status"), "0\n") << zavro_test::read_file(dirs[i] / "run.log");

    const auto fine = series_rows(zavro_test::read_file(dirs[0] / "erosion.sed"));
    ASSERT_EQ(fine.size(), 41u);
    for (int i : {1, 2}) {
        const auto rows = series_rows(zavro_test::read_file(dirs[i] / "erosion.sed"));
        ASSERT_EQ(rows.size(), fine.size());
        for (std::size_t column = 1; column <= 4; ++column) {
            double peak = 0;
            for (const auto& row : fine) peak = std::max(peak, row[column]);
            ASSERT_GT(peak, 1e-6) << column;
            for (std::size_t r = 0; r < rows.size(); ++r)
                EXPECT_NEAR(rows[r][column], fine[r][column], 0.05 * peak)
                    << "TIMESTEP " << steps[i] << ", column " << column << ", minute " << fine[r][0];
        }
    }
    const std::string warning = "is too long for the overland sediment";
    const std::string fine_summary = zavro_test::read_file(dirs[0] / "erosion.sum");
    // What the land gives the stream, class by class.
    for (int i : {1, 2}) {
        const std::string summary = zavro_test::read_file(dirs[i] / "erosion.sum");
        for (int k = 1; k <= 3; ++k) {
            const std::string label = "Total sediment " + std::to_string(k) + " transported into channels:";
            const double fine_volume = zavro_test::value_after(fine_summary, label);
            ASSERT_GT(fine_volume, 1e-3) << label;
            EXPECT_NEAR(zavro_test::value_after(summary, label), fine_volume, 0.05 * fine_volume)
                << "TIMESTEP " << steps[i] << ", " << label;
        }
    }
    EXPECT_EQ(fine_summary.find(warning), std::string::npos);
    const std::string long_summary = zavro_test::read_file(dirs[3] / "erosion.sum");
    const double exported = zavro_test::value_after(fine_summary, "Event wash-load outlet discharge:");
    const double long_exported = zavro_test::value_after(long_summary, "Event wash-load outlet discharge:");
    ASSERT_GT(exported, 1.0);
    if (std::fabs(long_exported - exported) > 0.05 * exported) {
        EXPECT_NE(long_summary.find(warning), std::string::npos) << long_exported << " m3 against " << exported;
    }
}

namespace {

struct outlet_step {
    double minutes = 0;
    double water = 0;     // m3/s through the outlet node
    double sediment = 0;  // m3/s of every class through it
};
std::vector<outlet_step> outlet_steps;
int stream_cells_seen = 0;
double stream_soil_lost = 0;  // m3 of parent soil that the stream cells gave up

void record_channel_step(zavro::run_state& s) {
    const double before = s.channel.last;
    zavro::channel_routing_step(s);
    stream_cells_seen = 0;
    stream_soil_lost = 0;
    for (int k = 1; k <= s.streamcells; ++k)
        for (int e = 1; e <= s.gst_ncellsingrid[k]; ++e) {
            ++stream_cells_seen;
            for (int c = 1; c <= s.num_sed; ++c) stream_soil_lost -= s.ov_sed->vol_sed[s.gst_gnum[k][e]][c][1];
        }
    if (s.channel.last == before || s.outlet_fine_rate.empty()) return;
    double sediment = 0;
    for (int k = 1; k <= s.num_fine_classes; ++k) sediment += s.outlet_fine_rate[k];
    for (int k = 1; k <= s.num_sand_classes + 1; ++k) sediment += s.outlet_sand_rate[k];
    outlet_steps.push_back({s.elapsed_time, s.qout, sediment});
}

}  // namespace

// The first 20 minutes of the storm, when the first water reaches the
// stream and the outlet: in every channel step the sediment leaving the
// outlet is at most a fifth of the water's volume (it was once up to 12
// times the water between 6 and 15 minutes). The cells the stream runs
// through keep the parent soil of their bed.
TEST(sediment_step_runs, the_outlet_water_carries_its_sediment) {
    using namespace zavro;
    zavro_test::temp_dir dir;
    fs::copy(example, dir.path(), fs::copy_options::recursive);
    zavro_test::write_file(dir / "erosion_storm.prj", storm(20, 10));
    reset_path_settings();
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    run_steps steps = model_run_steps();
    steps.channel_routing_step = record_channel_step;
    outlet_steps.clear();
    {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        run_single_simulation("erosion_storm.prj", nullptr, run_console::full, steps);
        out.finish();
    }
    fs::current_path(cwd);
    reset_path_settings();
    ASSERT_EQ(error_state.fatal, 0);
    ASSERT_EQ(outlet_steps.size(), 120u);
    double carried = 0;
    for (const outlet_step& step : outlet_steps) {
        EXPECT_LE(step.sediment, 0.2 * step.water) << step.minutes << " min";
        carried += step.sediment;
    }
    EXPECT_GT(carried, 0.0);
    EXPECT_GT(stream_cells_seen, 0);
    EXPECT_EQ(stream_soil_lost, 0.0);
}
