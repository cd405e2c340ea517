// Runs of the executable with a soil column under every cell: the event's and
// the run's balances close, the columns agree with Green-Ampt on a
// sharp-front soil, the moisture profiles are written at the listed nodes,
// and a batch of two runs gives what a fresh run gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::value_after;

const fs::path fixtures = fs::path(ZAVRO_FIXTURES) / "richards";

void copy_fixture(const zavro_test::temp_dir& dir) {
    for (const auto& entry : fs::directory_iterator(fixtures)) fs::copy_file(entry.path(), dir / entry.path().filename().string());
}

zavro_test::command_result run(const zavro_test::temp_dir& dir, const std::string& project) {
    return zavro_test::run_command("cd '" + dir.str() + "' && '" + ZAVRO_EXE + "' " + project + " 2>&1");
}

std::string run_summary(const std::string& project) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    const auto r = run(dir, project);
    EXPECT_EQ(r.status, 0) << r.output;
    return zavro_test::read_file(dir / "run.sum");
}

// Rain = infiltration + runoff + water left on the surface; the columns
// gain what infiltrated less what drained out of their bottom; the run's
// overall balance closes.
TEST(richards_runs, event_and_column_balances_close) {
    const std::string sum = run_summary("richards.prj");
    const double rain = value_after(sum, "volume of rainfall to overland:");
    const double infiltrated = value_after(sum, "volume of infiltrated water:");
    const double discharge = value_after(sum, "volume of discharge:");
    const double surface = value_after(sum, "volume remaining on surface:");
    EXPECT_NEAR(rain, 30.0 / 1000.0 * 2.0 * 900.0 * 2.0, 1e-6);  // 30 mm/h for 2 h on two cells
    EXPECT_NEAR(rain, infiltrated + discharge + surface, 0.1);
    EXPECT_GT(infiltrated, 0.2 * rain);
    EXPECT_NEAR(value_after(sum, "mass conservation error:"), 0.0, 1e-4);

    const double start = value_after(sum, "Initial volume in soils (cu. m.):");
    const double end = value_after(sum, "Final volume in soils (cu. m.):");
    const double net = value_after(sum, "net vol infiltrated to soil (cu. m.):");
    const double drained = value_after(sum, "vol groundwater recharge (cu. m):");
    // 100 cm of soil at 0.15 under two cells of 900 m2; the last node is not counted.
    EXPECT_GT(start, 0.9 * 270.0);
    EXPECT_LE(start, 270.0 + 1e-6);
    EXPECT_NEAR(end - start, net - drained, 0.1);
    EXPECT_NEAR(value_after(sum, "Richard equation mass balance error"), 0.0, 1e-3);
    EXPECT_NEAR(value_after(sum, "Initial volume in soils="), start, 0.01);  // m3, not cm
    EXPECT_NEAR(value_after(sum, "Overall mass balance error ="), 0.0, 1e-3);
}

// A Brooks-Corey soil with lambda = 2 wets with a sharp front; its
// Green-Ampt form (capillary drive hb (2 + 3 lambda) / (1 + 3 lambda) =
// 11.43 cm) under the same storm infiltrates nearly the same volume. The
// column resolves the front on 0.5 cm nodes: agreement within 20 %.
TEST(richards_runs, agrees_with_green_ampt_on_a_sharp_front_soil) {
    const std::string richards = run_summary("richards.prj");
    const std::string green_ampt = run_summary("green_ampt.prj");
    const double f_r = value_after(richards, "volume of infiltrated water:");
    const double f_g = value_after(green_ampt, "volume of infiltrated water:");
    EXPECT_NEAR(f_r, f_g, 0.2 * f_g);
    // Both pond: the rain (3 cm/h) exceeds the conductivity (1 cm/h).
    const double rain = value_after(richards, "volume of rainfall to overland:");
    EXPECT_LT(f_r, rain);
    EXPECT_LT(f_g, rain);
}

// The listed nodes' moisture: it starts at the initial content, the top
// node wets first, and nothing exceeds saturation.
TEST(richards_runs, moisture_profiles_are_written_at_the_listed_nodes) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    const auto r = run(dir, "richards.prj");
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream lines(zavro_test::read_file(dir / "theta.out"));
    std::string line;
    int rows = 0;
    double t = 0, top = 0, mid = 0, deep = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf %lf", &t, &top, &mid, &deep), 4) << line;
        if (rows == 0) {
            EXPECT_DOUBLE_EQ(top, 0.15);
            EXPECT_DOUBLE_EQ(deep, 0.15);
        }
        for (double v : {top, mid, deep}) {
            EXPECT_GE(v, 0.05);
            EXPECT_LE(v, 0.45 + 1e-9);
        }
        ++rows;
    }
    EXPECT_GT(rows, 10);
    EXPECT_GT(top, 0.3);
    EXPECT_GT(mid, 0.3);
}

// The default surface face holds ponded water back from a dry soil: the set-up
// says so on the console and in the summary, and names the cards to choose;
// a run that chose another face is not warned.
TEST(richards_runs, default_surface_face_is_warned_at_set_up) {
    const std::string advice = "Choose\nRICHARDS_UPPER_OPTION average with RICHARDS_K_OPTION arithmetic.\n";
    struct face_case {
        const char* cards;
        bool warned;
    };
    for (const face_case c : {face_case{"", true}, face_case{"RICHARDS_UPPER_OPTION unknown\n", true},
                              face_case{"RICHARDS_UPPER_OPTION average\nRICHARDS_K_OPTION arithmetic\n", false},
                              face_case{"RICHARDS_UPPER_OPTION green_ampt\n", false}}) {
        SCOPED_TRACE(c.cards);
        zavro_test::temp_dir dir;
        copy_fixture(dir);
        zavro_test::write_file(dir / "face.prj", zavro_test::read_file(dir / "richards.prj") + c.cards);
        const auto r = run(dir, "face.prj");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string sum = zavro_test::read_file(dir / "run.sum");
        EXPECT_EQ(r.output.find(advice) != std::string::npos, c.warned) << r.output;
        EXPECT_EQ(sum.find("Warning: the Richards soil columns use the default surface face") != std::string::npos,
                  c.warned);
        EXPECT_EQ(sum.find(advice) != std::string::npos, c.warned);
        // It stands in the summary's warnings as well, not in the start-up report only.
        const std::size_t section = sum.find("THE FOLLOWING WARNINGS ARE GIVEN:\n");
        ASSERT_NE(section, std::string::npos);
        EXPECT_EQ(sum.find("\n-Warning: the Richards soil columns use the default surface face", section) !=
                      std::string::npos,
                  c.warned);
    }
}

TEST(richards_runs, batch_runs_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    copy_fixture(batch);
    copy_fixture(fresh);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "richards.prj",
                                               {"run.sum", "run.otl", "theta.out"});
}

}  // namespace
