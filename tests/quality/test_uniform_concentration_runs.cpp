// The oldest consistency test of a transport model, through whole runs: rain
// that carries a fixed concentration (2 g/m3) onto clean, dry ground and into
// a channel whose water starts at that concentration must give that
// concentration in every wet cell and every wet node, in every frame of the
// maps and series, at any time step, and what leaves through the outlet must
// be that concentration times the water that left. The fixture is
// tests/fixtures/ov_contaminant (15 cells of 30 m draining south; 40 mm/h for
// 45 min) without its clean point source and without an initial load, run on
// a plane (the water leaves at the outlet cell), on the plane with Green-Ampt
// infiltration, and with the channel along the middle column.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/run/model_files.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "support/test_support.hpp"

using namespace zavro;
namespace fs = std::filesystem;

namespace {

using zavro_test::dataset_frames;

constexpr double rain_conc = 2.0;  // g/m3, PRECIP_CONC of the fixture's table

struct outlet_totals {
    double mass_kg = 0;    // dissolved mass that left through the outlet (cell or channel node)
    double volume_m3 = 0;  // water that left through the outlet
};
outlet_totals recorded;

void record_outlet(run_state& s) {
    recorded.volume_m3 = s.total_amount_of_discharge;
    recorded.mass_kg = s.chan_explic ? s.chan_con_outlet[1] : s.OV_MASS_OUT[1];
    close_model_files(s);
}

struct run_case {
    const char* project;
    bool infiltration;
    int timestep;  // s
};

}  // namespace

TEST(uniform_concentration_runs, rain_at_a_fixed_concentration_keeps_it_everywhere_at_any_step) {
    const run_case cases[] = {
        {"plane.prj", false, 1},  {"plane.prj", false, 10},  {"plane.prj", false, 30},
        {"plane.prj", true, 1},   {"plane.prj", true, 10},   {"plane.prj", true, 30},
        {"stream.prj", true, 1},  {"stream.prj", true, 10},  {"stream.prj", true, 30},
        {"stream.prj", false, 30},
    };
    for (const run_case& rc : cases) {
        SCOPED_TRACE(testing::Message() << rc.project << (rc.infiltration ? " with" : " without")
                                        << " infiltration, TIMESTEP " << rc.timestep);
        zavro_test::temp_dir dir;
        reset_path_settings();
        fs::copy(fs::path(ZAVRO_FIXTURES) / "ov_contaminant", dir.path(), fs::copy_options::recursive);
        const bool channel = std::string(rc.project) == "stream.prj";
        std::string project;
        for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / rc.project))) {
            if (line.rfind("OV_POINT_SOURCE", 0) == 0) continue;
            if (line == "GREEN_AMPT" && !rc.infiltration) continue;
            if (line.rfind("TIMESTEP", 0) == 0) {
                project += "TIMESTEP " + std::to_string(rc.timestep) + "\n";
            } else if (line.rfind("HYD_FREQ", 0) == 0) {
                project += "HYD_FREQ 1\n";
            } else if (line.rfind("MAP_FREQ", 0) == 0) {
                project += "MAP_FREQ 5\n";
            } else {
                project += line + "\n";
            }
        }
        project += "MAP_TYPE 1\nDEPTH depth.dat\nALL_CONTAM_OUTPUT\n";
        if (channel) project += "CHAN_CON_TRANS\nINIT_CHAN_CONC 2.0\n";
        zavro_test::write_file(dir / rc.project, project);
        // No initial overland concentration: the ground starts clean and dry.
        std::string table = zavro_test::read_file(dir / "tracer.cmt");
        const std::string with_init = " 0.05 0 0 0 0 0.5 0 0", clean = " 0.05 0 0 0 0 0 0 0";
        ASSERT_NE(table.find(with_init), std::string::npos);
        table.replace(table.find(with_init), with_init.size(), clean);
        zavro_test::write_file(dir / "tracer.cmt", table);

        fs::current_path(dir.path());
        run_steps steps = model_run_steps();
        steps.close_model_files = record_outlet;
        recorded = {};
        std::string console;
        {
            zavro_test::capture_output out(zavro_test::capture_output::both_streams);
            run_single_simulation(rc.project, nullptr, run_console::full, steps);
            console = out.finish();
        }
        ASSERT_EQ(error_state.fatal, 0) << console;

        // Every wet cell of every map frame holds the rain's concentration.
        const auto depths = dataset_frames(zavro_test::read_file(dir / "depth.dat"));
        const auto concs = dataset_frames(zavro_test::read_file(dir / "bromide.out.conc"));
        ASSERT_EQ(depths.size(), concs.size());
        int wet_cells = 0;
        for (std::size_t f = 0; f < depths.size(); ++f)
            for (std::size_t k = 0; k < depths[f].size(); ++k) {
                if (depths[f][k] < 0.001) continue;
                ++wet_cells;
                EXPECT_NEAR(concs[f][k], rain_conc, 1e-6 * rain_conc) << "frame " << f << " cell " << k + 1;
            }
        EXPECT_GT(wet_cells, 10);

        // Every wet channel node of every series frame too. The nodes hold it
        // to the water balance of the channel routing, which at 30 s keeps
        // its nearly dry nodes from going below empty by a few parts in 1e5.
        if (channel) {
            int wet_nodes = 0;
            for (const auto& frame : zavro_test::link_one_frames(zavro_test::read_file(dir / "bromide.out.chan.conc")))
                for (const double c : frame) {
                    if (c == 0.0) continue;  // a dry node
                    ++wet_nodes;
                    EXPECT_NEAR(c, rain_conc, 5e-4 * rain_conc);
                }
            EXPECT_GT(wet_nodes, 10);
        }

        // What left took the concentration of the water that left.
        ASSERT_GT(recorded.volume_m3, 1.0);
        EXPECT_NEAR(recorded.mass_kg * 1000.0 / recorded.volume_m3, rain_conc, 1e-9 * rain_conc);
        reset_path_settings();
    }
}
