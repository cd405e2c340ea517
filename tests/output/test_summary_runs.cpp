// Whole runs through the executable whose summaries must say only what
// happened: a warning the run gives, at set-up or while it runs, stands in
// the summary's warnings, the map list names only the maps that were written, a Green-Ampt
// run gives the water its soils hold with a closed balance, and an event
// without runoff gives no peak date.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::value_after;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// True when the warnings section of the first event summary lists `warning`.
bool listed(const std::string& summary, const std::string& warning) {
    const std::size_t section = summary.find("THE FOLLOWING WARNINGS ARE GIVEN:\n");
    const std::size_t end = summary.find("THE FOLLOWING INPUTS WERE READ:", section);
    const std::size_t at = summary.find("\n-" + warning, section);
    return section != std::string::npos && at != std::string::npos && at < end;
}

// The long-term fixture cut to four days of May with its May storm; the
// weather of 19 May 10:00 gives a sky cover of 150 percent, which the
// evapotranspiration step takes as 1.0 with a warning.
void prepare_cloudy_days(const zavro_test::temp_dir& dir) {
    constexpr double pi = 3.141592653589793;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/longterm", dir.path(), fs::copy_options::recursive);
    std::string weather;
    char line[128];
    for (int day = 18; day <= 22; ++day)
        for (int h = 0; h < 24; ++h) {
            const double sun = h >= 6 && h <= 18 ? std::sin(pi * (h - 6) / 12.0) : 0.0;
            const int cover = day == 19 && h == 10 ? 150 : 40;
            std::snprintf(line, sizeof line, "2001 5 %d %d 29.92 60 %d 6 60 %.1f %.1f\n", day, h, cover, 560.0 * sun,
                          800.0 * sun);
            weather += line;
        }
    zavro_test::write_file(dir / "hmet.tav", weather);
    zavro_test::write_file(dir / "may.gag",
                           "EVENT \"May rain\"\nNRGAG 1\nNRPDS 3\nCOORD 60.0 45.0\nGAGES 2001 5 20 12 0 0.0\n"
                           "GAGES 2001 5 20 13 0 12.0\nGAGES 2001 5 20 14 0 0.0\n");
    std::string project;
    for (const std::string& card : zavro_test::lines_of(zavro_test::read_file(dir / "longterm.prj"))) {
        if (card.rfind("PRECIP_FILE", 0) == 0) project += "PRECIP_FILE      may.gag\n";
        else if (card.rfind("TOT_TIME", 0) == 0) project += "TOT_TIME         4320\n";
        else project += card + "\n";
    }
    zavro_test::write_file(dir / "longterm.prj", project);
}

TEST(summary_runs, a_warning_given_during_a_long_term_run_stands_in_the_warnings) {
    zavro_test::temp_dir dir;
    prepare_cloudy_days(dir);
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " longterm.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string warning = "WARNING: Cloud cover > 1.0 in evapo_trans - possible problem with hmet file \n"
                                "(first at cell 1; taken as 1.0)\n";
    EXPECT_TRUE(has(run.output, warning)) << run.output;
    const std::string summary = zavro_test::read_file(dir / "year.sum");
    EXPECT_TRUE(listed(summary, warning)) << summary;
    EXPECT_FALSE(has(summary, "No Warnings."));
    // The set-up warning on the map interval stands there too.
    EXPECT_TRUE(listed(summary, "Warning: Write solution time step not specified, defaulting to 6 hours.\n"));

    // A batch of two: each run lists its own warning once, as a lone run does.
    zavro_test::temp_dir batch, fresh;
    prepare_cloudy_days(batch);
    prepare_cloudy_days(fresh);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "longterm.prj", {"year.sum"});
}

// The infiltration fixture (six cells of 30 m, a 30 mm/h storm for 40
// minutes) with `cards` added to its project `base`; the run's summary.
class InfiltrationRun : public ::testing::Test {
protected:
    zavro_test::temp_dir dir;
    void SetUp() override {
        fs::copy(std::string(ZAVRO_FIXTURES) + "/infiltration", dir.path(), fs::copy_options::recursive);
    }
    std::string summary_of(const std::string& base, const std::string& cards,
                           const std::string& replaced = {}, const std::string& by = {}) {
        std::string project = zavro_test::read_file(dir / base) + cards;
        if (!replaced.empty()) project.replace(project.find(replaced), replaced.size(), by);
        zavro_test::write_file(dir / "run.prj", project);
        const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " run.prj 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        return zavro_test::read_file(dir / "run.sum");
    }
    // The map list of the summary, from its heading to the next list.
    static std::string map_list(const std::string& summary) {
        const std::size_t from = summary.find(" THE FOLLOWING OUTPUT MAPS WERE WRITTEN");
        const std::size_t to = summary.find(" THE FOLLOWING ASCII OUTPUT FILES", from);
        if (from == std::string::npos || to == std::string::npos) return "(no map list)";
        return summary.substr(from, to - from);
    }
};

// Redistribution asks for no map by itself: the soil moisture and
// infiltration rate lines, like the form lines, follow the maps written.
// Each set-up warning is printed on the console and stands in the summary's
// warnings (the tilted plane of fixtures/projects, whose Unknown_Card is one).
TEST(summary_runs, set_up_warnings_stand_in_the_summary_s_warnings) {
    struct case_t {
        const char* drop;  // a card taken out of the project
        const char* add;   // cards put at its end
        const char* warning;
    } cases[] = {
        {"", "", "Warning: unknown card found in the project file: unknown_card\n"},
        {"HYD_FREQ", "", "Warning: Write hydrograph time step not specified, defaulting to 1 hour.\n"},
        {"MAP_FREQ", "", "Warning: Write solution time step not specified, defaulting to 6 hours.\n"},
        {"HYD_FREQ", "HYD_FREQ 0.1\n",
         "Warning: the hydrograph output interval of 0.1 minutes is shorter than the time step of 10 s; writing "
         "every step.\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.warning);
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
        std::string project;
        for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "tilted_plane.prj")))
            if (*c.drop == '\0' || line.rfind(c.drop, 0) != 0) project += line + "\n";
        zavro_test::write_file(dir / "warned.prj", project + c.add);
        const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " warned.prj");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(has(r.output, c.warning)) << r.output;
        const std::string summary = zavro_test::read_file(dir / "run.sum");
        EXPECT_TRUE(listed(summary, c.warning)) << summary;
        EXPECT_FALSE(has(summary, "No Warnings."));
    }
}

TEST_F(InfiltrationRun, the_map_list_names_the_maps_the_run_wrote) {
    std::string summary = summary_of("inf_redist.prj", "MAP_TYPE 0\n");
    EXPECT_EQ(map_list(summary), " THE FOLLOWING OUTPUT MAPS WERE WRITTEN EVERY 120 TIMESTEP(S):\n\n") << summary;

    summary = summary_of("inf_redist.prj", "MAP_TYPE 1\nSURF_MOIST smoist.dat\n");
    EXPECT_EQ(map_list(summary), " THE FOLLOWING OUTPUT MAPS WERE WRITTEN EVERY 120 TIMESTEP(S):\n"
                                 "Soil surface moisture maps were output.\n"
                                 "ASCII VEK maps of:\n"
                                 "     distributed surface moisture.\n\n")
        << summary;
    EXPECT_TRUE(has(zavro_test::read_file(dir / "smoist.dat"), "TS 1 "));
}

// Green-Ampt keeps each cell's infiltrated depth: the totals give the water
// the soils hold (what infiltrated, as the run starts from no counted soil
// water), and the overall balance, taken from the cells, closes.
TEST_F(InfiltrationRun, green_ampt_soils_hold_what_infiltrated) {
    const std::string summary = summary_of("green_ampt.prj", "");
    const double infiltrated = value_after(summary, "Total amount of infiltration=");
    EXPECT_GT(infiltrated, 10.0) << summary;
    EXPECT_NEAR(value_after(summary, "Final volume in soils="), infiltrated, 0.01) << summary;
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-5) << summary;
    zavro_test::expect_event_balances_close(summary);
}

// A storm of 1 mm/h that the soils take whole: the event has no peak, and
// its summary gives no date for one.
TEST_F(InfiltrationRun, an_event_without_runoff_gives_no_peak_date) {
    const std::string summary =
        summary_of("green_ampt.prj", "", "RAIN_INTENSITY   30.0", "RAIN_INTENSITY   1.0");
    EXPECT_TRUE(has(summary, "Event peak discharge (cubic meters per second):        0.0000\n")) << summary;
    EXPECT_FALSE(has(summary, "peak occured"));
    EXPECT_FALSE(has(summary, "date/time of peak"));
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-5) << summary;
}

}  // namespace
