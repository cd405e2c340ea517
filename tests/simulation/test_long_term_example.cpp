// The bundled long-term example, run as the README runs it: a year of hourly
// weather and twelve storms over the V-shaped catchment (3,000 cells of 30 m).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double catchment_area = 3000 * 30.0 * 30.0;  // m2

// The numbers printed after `label`, one per occurrence.
std::vector<double> values_after(const std::string& text, const std::string& label) {
    std::vector<double> values;
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        values.push_back(zavro_test::value_after(text.substr(at), label));
    return values;
}

// Depth of each storm of storms_2001.gag, mm: the sum of its interval depths.
std::vector<double> storm_depths(const std::string& gage_file) {
    std::vector<double> depths;
    for (const std::string& line : zavro_test::lines_of(gage_file)) {
        if (line.rfind("EVENT", 0) == 0) depths.push_back(0.0);
        if (line.rfind("GAGES", 0) == 0 && !depths.empty())
            depths.back() += std::stod(line.substr(line.find_last_of(' ') + 1));
    }
    return depths;
}

// Copies the example's inputs and the catchment maps they read into `dir`.
void copy_example(const zavro_test::temp_dir& dir) {
    const std::string examples = std::string(ZAVRO_FIXTURES) + "/../../examples";
    fs::create_directories(dir / "v_catchment");
    fs::copy(examples + "/v_catchment/maps", dir / "v_catchment" / "maps", fs::copy_options::recursive);
    fs::create_directories(dir / "long_term");
    for (const char* name : {"year.prj", "year.cmt", "hmet_2001.tav", "storms_2001.gag"})
        fs::copy(examples + "/long_term/" + name, dir / "long_term" / name);
}

TEST(LongTermExample, YearOfSnowAndStormsClosesItsBalances) {
    zavro_test::temp_dir dir;
    copy_example(dir);
    const auto r = zavro_test::run_command("cd '" + (dir / "long_term").string() + "' && " ZAVRO_EXE " year.prj 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string sum = zavro_test::read_file(dir / "long_term" / "year.sum");
    const std::vector<double> storms = storm_depths(zavro_test::read_file(dir / "long_term" / "storms_2001.gag"));
    ASSERT_EQ(storms.size(), 12u);

    // One summary per storm, each closing its own balance, snow included.
    const std::vector<double> errors = values_after(sum, "mass conservation error:");
    ASSERT_EQ(errors.size(), storms.size()) << sum;
    for (const double e : errors) EXPECT_NEAR(e, 0.0, 1e-6);

    // The three winter storms fall on frozen days: all of them is kept as
    // snow, nothing infiltrates or runs off. The pack is gone before the
    // April rain and none forms until December.
    const std::vector<double> initial_snow = values_after(sum, "initial liquid-equiv. volume of snow:");
    const std::vector<double> final_snow = values_after(sum, "final volume of snow (cu. m):");
    const std::vector<double> infiltrated = values_after(sum, "volume of infiltrated water:");
    const std::vector<double> discharge = values_after(sum, "volume of discharge:");
    ASSERT_EQ(initial_snow.size(), storms.size());
    ASSERT_EQ(final_snow.size(), storms.size());
    ASSERT_EQ(infiltrated.size(), storms.size());
    ASSERT_EQ(discharge.size(), storms.size());
    double pack_mm = 0;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(initial_snow[k], pack_mm / 1000.0 * catchment_area, 0.05) << "storm " << k + 1;
        pack_mm += storms[k];
        EXPECT_NEAR(final_snow[k], pack_mm / 1000.0 * catchment_area, 0.05) << "storm " << k + 1;
        EXPECT_NEAR(infiltrated[k], 0.0, 0.05);
        EXPECT_NEAR(discharge[k], 0.0, 0.05);
    }
    for (int k = 3; k < 10; ++k) {
        EXPECT_EQ(initial_snow[k], 0.0) << "storm " << k + 1;
        EXPECT_EQ(final_snow[k], 0.0) << "storm " << k + 1;
    }
    EXPECT_NEAR(final_snow[10], storms[10] / 1000.0 * catchment_area, 0.05);
    // Each storm's summary lists every warning its body gives: snow left at
    // the end of a storm is warned of in both, and "No Warnings." stands
    // only under a body without one.
    const std::string heading = "THE FOLLOWING WARNINGS ARE GIVEN:\n";
    std::size_t body_start = 0;
    for (std::size_t k = 0; k < storms.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "storm " << k + 1);
        const std::size_t at = sum.find(heading, body_start);
        ASSERT_NE(at, std::string::npos);
        const std::size_t list_end = sum.find("THE FOLLOWING INPUTS WERE READ:", at);
        ASSERT_NE(list_end, std::string::npos);
        const std::string body = sum.substr(body_start, at - body_start);
        const std::string list = sum.substr(at + heading.size(), list_end - at - heading.size());
        bool body_warns = false;
        for (const std::string& line : zavro_test::lines_of(body)) {
            if (line.find("WARNING") == std::string::npos) continue;
            body_warns = true;
            EXPECT_NE(list.find(line), std::string::npos) << line;
        }
        EXPECT_EQ(body_warns, final_snow[k] > 0.0);
        EXPECT_EQ(list.find("No Warnings."), body_warns ? std::string::npos : 0u) << list;
        body_start = list_end;
    }
    // The summer thunderstorms run off.
    EXPECT_GT(discharge[5], 0.1 * storms[5] / 1000.0 * catchment_area);
    EXPECT_GT(discharge[6], 0.1 * storms[6] / 1000.0 * catchment_area);

    // The year: rain and the initial soil water end as evapotranspiration,
    // outflow, drainage below the soil zone and the final surface, soil and
    // snow water (volumes printed to 0.01 m3).
    const auto v = [&sum](const char* label) { return zavro_test::value_after(sum, label); };
    double all_storms = 0;
    for (const double d : storms) all_storms += d;
    EXPECT_NEAR(v("Total amount of precip="), all_storms / 1000.0 * catchment_area, 0.005);
    const double in = v("Total amount of precip=") + v("Initial volume in soil over simple soil depth");
    const double out = v("Total amount of evaporation=") + v("Total amount of discharge=") +
                       v("Total downward flux from unsaturated zone=") + v("Final volume on surface=") +
                       v("Final volume in soil over simple soil depth") + v("Final volume of snow=");
    EXPECT_NEAR(in, out, 0.05) << sum;
    EXPECT_GT(v("Total amount of evaporation="), 0.5 * v("Total amount of precip="));
    EXPECT_NEAR(v("Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(v("Mass balance error of surface components ="), 0.0, 1e-6);
    EXPECT_NEAR(v("Simple soil moisture mass balance ="), 0.0, 1e-6);

    // The hourly soil-water line runs to the evening of the last storm.
    const std::vector<std::string> hours = zavro_test::lines_of(zavro_test::read_file(dir / "long_term" / "evap_out"));
    ASSERT_GT(hours.size(), 8700u);
    EXPECT_EQ(hours.back().rfind("2001/12/31 ", 0), 0u) << hours.back();
}

// The example's first 80 days (the three winter storms falling as snow on
// frozen ground, the pack melting in March, hourly evapotranspiration and
// soil drainage between the storms) on 1 and on 4 threads: the catchment's
// 3,000 cells share the hourly energy balance among the threads, and every
// file the run writes is the same byte for byte.
TEST(LongTermExample, WinterWritesTheSameFilesOnOneAndFourThreads) {
    std::string written[2][5];
    for (const int run : {0, 1}) {
        zavro_test::temp_dir dir;
        copy_example(dir);
        const fs::path project = dir / "long_term" / "year.prj";
        std::string text = zavro_test::read_file(project);
        const std::size_t tot = text.find("TOT_TIME         525600");
        const std::size_t step = text.find("TIMESTEP         10\n");
        ASSERT_NE(tot, std::string::npos);
        ASSERT_NE(step, std::string::npos);
        text.replace(step, 20, "TIMESTEP         60\n");
        text.replace(tot, 23, "TOT_TIME         115200");
        text += run == 0 ? "NUM_THREADS 1\n" : "NUM_THREADS 4\n";
        zavro_test::write_file(project, text);
        const auto r = zavro_test::run_command("cd '" + (dir / "long_term").string() + "' && " ZAVRO_EXE " year.prj 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        int k = 0;
        for (const char* name : {"year.sum", "year.otl", "year.swe", "evap_out", "maskmap"})
            written[run][k++] = zavro_test::read_file(dir / "long_term" / name);
    }
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(written[0][k].empty());
        EXPECT_EQ(written[1][k], written[0][k]);
    }
    // The window holds the snow of the three storms and its melt.
    EXPECT_NE(written[0][0].find("final volume of snow (cu. m):"), std::string::npos);
}

}  // namespace
