// The set-up driver on the three-cell grid of fixtures/setup: the steps run
// in order, and a process that is switched on but not built yet stops the
// set-up where its step stands, with a message that says so.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "setup_test_support.hpp"

namespace setup_test {
namespace {

namespace fs = std::filesystem;

class SetupDriver : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        for (const char* name : {"mask_3x4.asc", "elevation_3x4.asc", "green_ampt.prj"})
            fs::copy_file(fixture_folder + name, dir / name);
        open_maps(s);
    }

    void open_maps(run_state& r) {
        r.watershed_mask_path = "mask_3x4.asc";
        r.elevation_path = "elevation_3x4.asc";
        std::string name = r.watershed_mask_path;
        ASSERT_TRUE(r.watershed_mask_file.open(name, "r"));
        name = r.elevation_path;
        ASSERT_TRUE(r.elevation_file.open(name, "r"));
    }
};

TEST_F(SetupDriver, a_plain_project_is_set_up_step_by_step) {
    const outcome o = run([&] { read_model_inputs(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    const std::vector<std::string> lines = {"reading watershed mask from file: mask_3x4.asc\n",
                                            "number of grid cells in watershed: 3\n",
                                            "reading elevation map from file: elevation_3x4.asc\n",
                                            "outlet is in grid cell: 3\n"};
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = o.printed.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after position " << at << " in\n" << o.printed;
        at = found + line.size();
    }
    ASSERT_EQ(s.num_cells, 3);
    EXPECT_EQ(s.mask.rows(), 4);
    EXPECT_EQ(s.mask.cols(), 5);
    EXPECT_DOUBLE_EQ(s.elevation[3], 99.0);
    EXPECT_TRUE(s.exchange_map_buffer.empty());  // only the host-environment exchange writes maps through it
    for (int k = 1; k <= 3; ++k) {
        EXPECT_DOUBLE_EQ(s.dist_rough[k], 0.035);
        EXPECT_DOUBLE_EQ(s.retent_dep[k], 0.0);
    }
    EXPECT_TRUE(s.PHEADOLD.empty());
    EXPECT_EQ(s.q5_coupling, nullptr);
}

// An overland-only run with the explicit scheme holds the arrays of its own
// processes and none of those that are off: no constituent, exfiltration or
// exchange arrays, no scratch grid, no depth coefficient of the roughness.
TEST_F(SetupDriver, an_overland_only_run_allocates_no_array_of_a_process_that_is_off) {
    s.overtype = 1;
    ASSERT_TRUE(run([&] { read_model_inputs(s); }).ok());
    for (const vec1* used : {&s.overland_depth, &s.rain_rate, &s.slope_x, &s.slope_y,
                             &s.overland_flux_x, &s.overland_flux_y, &s.elevation, &s.dist_rough, &s.retent_dep})
        EXPECT_EQ(used->size(), 3);
    for (const ivec1* used : {&s.rightcon, &s.leftcon, &s.belowcon, &s.abovecon}) EXPECT_EQ(used->size(), 3);
    struct unused_array {
        const char* name;
        bool empty;
    };
    const unused_array unused[] = {
        {"overland_depth_prev", s.overland_depth_prev.empty()},
        {"yes_exfil", s.yes_exfil.empty()},
        {"exchange_map_buffer", s.exchange_map_buffer.empty()},
        {"data", s.data.empty()},
        {"moisture", s.moisture.empty()},
        {"snow_swe", s.snow_swe.empty()},
        {"boundary_type", s.boundary_type.empty()},
        {"overland_depth_work", s.overland_depth_work.empty()},  // the alternating-direction schemes' only
        {"roughness_exp", s.roughness_exp.empty()},              // only with the mapping table's coefficient
    };
    for (const unused_array& a : unused) EXPECT_TRUE(a.empty) << a.name;
}

TEST_F(SetupDriver, orographic_gages_default_their_elevation_and_lapse_rate) {
    s.hmet_orog_gages_given = 1;
    s.hmet_elev_gage = 123.0;   // not given: replaced
    s.hmet_lapse_rate_given = 1;
    s.hmet_lapse_rate = 6.5;
    ASSERT_TRUE(run([&] { read_model_inputs(s); }).ok());
    EXPECT_DOUBLE_EQ(s.hmet_elev_gage, 0.0);
    EXPECT_DOUBLE_EQ(s.hmet_lapse_rate, 6.5);
}

TEST_F(SetupDriver, a_refused_process_stops_the_set_up_at_its_step) {
    struct switch_case {
        std::function<void(run_state&)> switch_on;
        std::string message;
        bool roughness_read;  // whether the set-up got past the roughness step
    };
    const std::vector<switch_case> cases = {
        {[](run_state& r) {
             r.soil_erosion_given = 1;
             r.project_input.soil_erosion_option = 12;
         },
         "Error: a SOIL_EROSION value above 9 selects sediment mode 2, which carries the size classes as "
         "transported constituents with overland erosion off. ZAVRO refuses it: no process gives those "
         "constituents any mass, so the run would report erosion that never happens.",
         true},
    };
    for (const switch_case& c : cases) {
        SCOPED_TRACE(c.message);
        std::unique_ptr<run_state> fresh = init_run_state();
        run_state& r = *fresh;
        r.rows = r.grid_rows = 3;
        r.cols = r.grid_cols = 4;
        r.gridsize = 100.0;
        r.outrow = r.outcol = 2;
        r.manning_n = 0.035;
        r.overtype = 1;
        ASSERT_NO_FATAL_FAILURE(open_maps(r));
        c.switch_on(r);
        const outcome o = run([&] { read_model_inputs(r); });
        EXPECT_EQ(o.fatal, 1);
        EXPECT_TRUE(o.has(c.message)) << o.printed;
        // Nothing after the stopping step ran.
        EXPECT_EQ(!r.dist_rough.empty() && r.dist_rough[1] > 0.0, c.roughness_read);
        destroy_run_state(r);
    }
}

TEST_F(SetupDriver, a_green_ampt_project_without_soil_parameters_stops_at_set_up) {
    const std::string exe = ZAVRO_EXE;
    const zavro_test::command_result r = zavro_test::run_command("cd " + dir.str() + " && " + exe + " green_ampt.prj");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("outlet is in grid cell: 3\n"
                            "Error: Green-Ampt infiltration needs the saturated hydraulic conductivity of every cell"),
              std::string::npos)
        << r.output;
    const std::string summary = zavro_test::read_file(dir / "run.sum");
    EXPECT_NE(summary.find("reading watershed mask from file: mask_3x4.asc\n"
                           "number of grid cells in watershed: 3\n"),
              std::string::npos)
        << summary;
    EXPECT_EQ(zavro_test::read_file(dir / "maskmap").substr(0, 5), "north");
}

}  // namespace
}  // namespace setup_test
