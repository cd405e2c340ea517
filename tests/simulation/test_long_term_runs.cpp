// Long-term runs from the command line: a year of hourly station weather over
// a small plane, with snow storms in winter and rain storms in summer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hydromet/hmet_record.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double pi = 3.141592653589793;

// Air temperature of the synthetic year, deg C: a seasonal wave (about -10 C
// in mid-January, +22 C in mid-July) and a daily one (warmest at 15:00).
double synthetic_temperature(int day_of_year, int hour) {
    return 6.0 - 16.0 * std::cos(2 * pi * (day_of_year - 15) / 365.0) + 4.0 * std::sin(2 * pi * (hour - 9) / 24.0);
}

int fahrenheit(double celsius) { return static_cast<int>(std::lround(celsius * 9.0 / 5.0 + 32.0)); }

// One station line per hour of 2001: pressure 29.92 inHg, humidity 60 %, sky
// cover 40 %, wind 6 knots, the temperature above, daytime radiation.
void write_station_year(const fs::path& path) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::string text;
    int doy = 0;
    char line[128];
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= days[m - 1]; ++d) {
            ++doy;
            for (int h = 0; h < 24; ++h) {
                const double sun = h >= 6 && h <= 18 ? std::max(0.0, std::sin(pi * (h - 6) / 12.0)) : 0.0;
                const double global = 800.0 * sun * (0.6 + 0.4 * std::sin(pi * doy / 365.0));
                std::snprintf(line, sizeof line, "2001 %d %d %d 29.92 60 40 6 %d %.1f %.1f\n", m, d, h,
                              fahrenheit(synthetic_temperature(doy, h)), 0.7 * global, global);
                text += line;
            }
        }
    zavro_test::write_file(path, text);
}

void prepare(const zavro_test::temp_dir& dir) {
    fs::copy(std::string(ZAVRO_FIXTURES) + "/longterm", dir.path(), fs::copy_options::recursive);
    write_station_year(dir / "hmet.tav");
}

zavro_test::command_result run(const zavro_test::temp_dir& dir) {
    return zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " longterm.prj 2>&1");
}

// The numbers printed after `label`, one per occurrence.
std::vector<double> values_after(const std::string& text, const std::string& label) {
    std::vector<double> values;
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        values.push_back(zavro_test::value_after(text.substr(at), label));
    return values;
}

// The project of the fixture with `replace` put in place of the line that
// starts with `card`, and `extra` appended.
void edit_project(const zavro_test::temp_dir& dir, const std::string& card, const std::string& replace,
                  const std::string& extra) {
    std::string text;
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "longterm.prj")))
        text += (line.rfind(card, 0) == 0 ? replace : line) + "\n";
    zavro_test::write_file(dir / "longterm.prj", text + extra);
}

// The cell values of an ASCII grid file (the six header lines skipped).
std::vector<double> grid_values(const fs::path& path) {
    std::vector<double> values;
    const std::vector<std::string> lines = zavro_test::lines_of(zavro_test::read_file(path));
    for (std::size_t k = 6; k < lines.size(); ++k) {
        const char* p = lines[k].c_str();
        char* end = nullptr;
        for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
            values.push_back(v);
            p = end;
        }
    }
    return values;
}

TEST(LongTermRuns, SnowMapShowsTheBookedSnowAndSoilWaterLinesFollowTheSoilStore) {
    // Daily grid files of the snow water equivalent to 5 August 16:00, while
    // the August storm still rains: that event closes at the run's end.
    zavro_test::temp_dir dir;
    prepare(dir);
    edit_project(dir, "TOT_TIME", "TOT_TIME         312000", "SNOW_SWE_FILE swe\\\nMAP_TYPE 0\nMAP_FREQ 1440\n");
    fs::create_directory(dir / "swe");
    const auto r = run(dir);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string sum = zavro_test::read_file(dir / "year.sum");

    // Each frame: 12 cells of 900 m2 with one snow depth. The winter storms'
    // snow (108 m3, then 194.4 m3 as the event summaries book it) lies in the
    // frames until the spring melt; the frames of June on hold none.
    std::vector<double> totals;  // m3 per frame
    for (int frame = 1;; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "swe.%04d.asc", frame);
        if (!fs::exists(dir / "swe" / name)) break;
        const std::vector<double> v = grid_values(dir / "swe" / name);
        ASSERT_EQ(v.size(), 12u) << name;
        for (const double x : v) ASSERT_NEAR(x, v[0], 1e-6) << name;
        totals.push_back(v[0] * 900.0 * 12.0);
    }
    ASSERT_GE(totals.size(), 217u);  // one a day from 1 January, and the end of the run
    const std::vector<double> booked = values_after(sum, "final volume of snow (cu. m):");
    ASSERT_EQ(booked.size(), 4u);
    EXPECT_NEAR(totals[0], 0.0, 1e-9);
    EXPECT_NEAR(totals[25], booked[0], 0.07);   // 26 January
    EXPECT_NEAR(totals[45], booked[1], 0.07);   // 15 February
    for (std::size_t k = 160; k < totals.size(); ++k) EXPECT_NEAR(totals[k], 0.0, 1e-9) << "frame " << k + 1;
    EXPECT_NEAR(totals.back(), zavro_test::value_after(sum, "Final volume of snow="), 0.07);

    // Soil water: the run starts at 0.25 / 0.45 of saturation and dries
    // before the first storm; the August event ends with the run, so its
    // final basin-averaged soil water is the soil store the run's balance
    // closes with, over the same pore space.
    const std::vector<double> initial = values_after(sum, "initial basin-averaged soil water content:");
    const std::vector<double> final_content = values_after(sum, "final basin-averaged soil water content:");
    ASSERT_EQ(initial.size(), 4u);
    ASSERT_EQ(final_content.size(), 4u);
    EXPECT_GT(initial[0], 0.0);
    EXPECT_LT(initial[0], 100.0 * 0.25 / 0.45);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_GT(final_content[k], 0.0);
        EXPECT_LE(final_content[k], 100.0);
        // Between storms the soil only dries.
        if (k + 1 < 4) {
            EXPECT_LE(initial[k + 1], final_content[k] + 0.005);
        }
    }
    const double v0 = zavro_test::value_after(sum, "Initial volume in soil over simple soil depth");
    const double v1 = zavro_test::value_after(sum, "Final volume in soil over simple soil depth");
    ASSERT_GT(v0, 0.0);
    EXPECT_NEAR(final_content[3], 100.0 * 0.25 / 0.45 * v1 / v0, 0.006);
    EXPECT_NEAR(zavro_test::value_after(sum, "Overall mass balance error ="), 0.0, 1e-6);
    // The long-term header of every event; the separator before all but the first.
    EXPECT_EQ(sum.find("ZAVRO LONG-TERM RUNOFF SIMULATION SUMMARY- EVENT 1\n") <
                  sum.find("------------------------------------------------------------------------------\n"),
              true);
    EXPECT_NE(sum.find("\n\n------------------------------------------------------------------------------\n"
                       "       ZAVRO LONG-TERM RUNOFF SIMULATION SUMMARY- EVENT 4\n"),
              std::string::npos);
    EXPECT_NE(sum.find("Deardorff bare-soil evaporation was calculated.\n"), std::string::npos);
}

TEST(LongTermRuns, StartDateRunClosesEveryEventItRuns) {
    // From 1 March: the May and August storms run, and each writes its summary.
    zavro_test::temp_dir dir;
    prepare(dir);
    edit_project(dir, "TOT_TIME", "TOT_TIME         400000", "START_DATE 2001 3 1\nSTART_TIME 0 0\n");
    const auto r = run(dir);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string sum = zavro_test::read_file(dir / "year.sum");
    EXPECT_EQ(sum.find("SUMMARY- EVENT 1\n"), std::string::npos);
    EXPECT_EQ(sum.find("SUMMARY- EVENT 2\n"), std::string::npos);
    EXPECT_NE(sum.find("SUMMARY- EVENT 3\n"), std::string::npos) << sum;
    EXPECT_NE(sum.find("SUMMARY- EVENT 4\n"), std::string::npos) << sum;
    EXPECT_EQ(values_after(sum, "mass conservation error:").size(), 2u);
    for (const double e : values_after(sum, "mass conservation error:")) EXPECT_NEAR(e, 0.0, 1e-6);
}

TEST(LongTermRuns, YearOfWeatherStoresWinterSnowAndClosesEveryBalance) {
    zavro_test::temp_dir dir;
    prepare(dir);
    const auto r = run(dir);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string sum = zavro_test::read_file(dir / "year.sum");

    // Every event of the year closes its own balance, snow included.
    const std::vector<double> errors = values_after(sum, "mass conservation error:");
    ASSERT_EQ(errors.size(), 4u) << sum;
    for (const double e : errors) EXPECT_NEAR(e, 0.0, 1e-6);

    // 10 mm in January and 8 mm in February, all below 0 C: 12 cells of
    // 900 m2 keep 108 m3 and then 194.4 m3 as snow, and nothing runs off.
    const std::vector<double> final_snow = values_after(sum, "final volume of snow (cu. m):");
    const std::vector<double> initial_snow = values_after(sum, "initial liquid-equiv. volume of snow:");
    const std::vector<double> discharge = values_after(sum, "volume of discharge:");
    ASSERT_EQ(final_snow.size(), 4u);
    ASSERT_EQ(initial_snow.size(), 4u);
    EXPECT_NEAR(final_snow[0], 108.0, 0.05);
    EXPECT_NEAR(initial_snow[1], 108.0, 0.05);
    EXPECT_NEAR(final_snow[1], 194.4, 0.05);
    EXPECT_NEAR(discharge[0], 0.0, 0.05);
    // The May and August storms find no snow left and fall as rain.
    EXPECT_NEAR(initial_snow[2], 0.0, 1e-9);
    EXPECT_NEAR(final_snow[3], 0.0, 1e-9);
    EXPECT_GT(discharge[2], 0.0);

    // The run: rain and the initial soil water end as evaporation, outflow,
    // soil, surface and snow water (volumes printed to 0.01 m3).
    const auto v = [&sum](const char* label) { return zavro_test::value_after(sum, label); };
    const double in = v("Total amount of precip=") + v("Initial volume in soil over simple soil depth");
    const double out = v("Total amount of evaporation=") + v("Total amount of discharge=") +
                       v("Final volume on surface=") + v("Final volume in soil over simple soil depth") +
                       v("Final volume of snow=");
    EXPECT_NEAR(v("Total amount of precip="), 540.0, 0.005);
    EXPECT_GT(v("Total amount of evaporation="), 0.0);
    EXPECT_NEAR(in, out, 0.03) << sum;
    EXPECT_NEAR(v("Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(v("Mass balance error of surface components ="), 0.0, 1e-6);
    EXPECT_NEAR(v("Simple soil moisture mass balance ="), 0.0, 1e-6);
}

TEST(LongTermRuns, HourlyLinesHaveTheirLayoutAndThePreviousHoursTemperature) {
    zavro_test::temp_dir dir;
    prepare(dir);
    const auto r = run(dir);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> lines = zavro_test::lines_of(zavro_test::read_file(dir / "evap_out"));
    ASSERT_GT(lines.size(), 24u * 200u);
    EXPECT_EQ(lines[0],
              "yr/mo/day  hour     avg_theta    avg_pot      avgetrate    avgfav      avgbottomfav  CFGI         "
              "temp(C)   avg_theta_L1  avg_theta_L2");
    // Every line, read back and written again in the hourly layout, gives
    // the same bytes.
    for (std::size_t k = 1; k < lines.size(); ++k) {
        int year = 0, month = 0, day = 0, hour = 0;
        double x[9];
        ASSERT_EQ(std::sscanf(lines[k].c_str(), "%d/%d/%d %d:00 %lf %lf %lf %lf %lf %lf %lf %lf %lf", &year, &month,
                              &day, &hour, &x[0], &x[1], &x[2], &x[3], &x[4], &x[5], &x[6], &x[7], &x[8]),
                  13)
            << lines[k];
        char again[256];
        std::snprintf(again, sizeof again,
                      "%d/%d/%d  %2d:00 %12.6lf %12.6lf %12.6lf %12.6lf %12.6lf %12.6lf %12.6lf%12.6lf   %12.6lf", year,
                      month, day, hour, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8]);
        ASSERT_EQ(lines[k], again);
    }
    // Hour 1 of 1 January reports the air temperature of hour 0 (10 F).
    EXPECT_EQ(lines[1].rfind("2001/1/1   1:00 ", 0), 0u) << lines[1];
    double value[9];
    ASSERT_EQ(std::sscanf(lines[1].c_str() + 16, "%lf %lf %lf %lf %lf %lf %lf %lf %lf", &value[0], &value[1],
                          &value[2], &value[3], &value[4], &value[5], &value[6], &value[7], &value[8]),
              9);
    EXPECT_NEAR(value[6], (fahrenheit(synthetic_temperature(1, 0)) - 32.0) * 5.0 / 9.0, 1e-6);
    // The first hours, before the soil evapotranspiration step has run,
    // report the soil as it was set up (moisture 0.25 in the table), not 0.
    for (std::size_t k = 1; k <= 3; ++k) {
        double theta = 0, layer1 = 0;
        ASSERT_EQ(std::sscanf(lines[k].c_str() + 16, "%lf %*f %*f %*f %*f %*f %*f %lf", &theta, &layer1), 2);
        EXPECT_NEAR(theta, 0.25, 2e-5) << lines[k];
        EXPECT_NEAR(theta, layer1, 1e-12) << lines[k];
    }
}

TEST(LongTermRuns, DecimalYearsStartAtNewYearAndTheSummarySaysWhyTheRunEnded) {
    // The fixture's last storm ends on 5 August: the run stops there, short
    // of its weather (to 31 December) and its TOT_TIME (a year). With the
    // weather cut after 30 June the run ends with its weather instead, and
    // the summary claims no early end.
    struct end_case {
        const char* name;
        int weather_days;          // days of station data kept from 1 January
        bool ended_with_last_event;
    };
    const end_case cases[] = {{"weather to 31 December", 365, true}, {"weather to 30 June", 181, false}};
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        zavro_test::temp_dir dir;
        prepare(dir);
        const std::vector<std::string> hours = zavro_test::lines_of(zavro_test::read_file(dir / "hmet.tav"));
        std::string kept;
        for (std::size_t k = 0; k < static_cast<std::size_t>(c.weather_days) * 24; ++k) kept += hours[k] + "\n";
        zavro_test::write_file(dir / "hmet.tav", kept);
        const auto r = run(dir);
        ASSERT_EQ(r.status, 0) << r.output;

        // A line a day from 1 January 00:00: line k stands at 2001 + k / 365,
        // so the first one is the year itself and every date plots on its day.
        const std::vector<std::string> otl = zavro_test::lines_of(zavro_test::read_file(dir / "year.otl"));
        ASSERT_GT(otl.size(), 150u);
        EXPECT_EQ(otl[0].substr(0, 16), "   2001.00000000");
        for (std::size_t k = 0; k < otl.size(); ++k)
            ASSERT_NEAR(std::stod(otl[k]), 2001.0 + static_cast<double>(k) / 365.0, 5e-9) << otl[k];

        const std::string sum = zavro_test::read_file(dir / "year.sum");
        const std::string ended = "The run ended with its last event on 08/05/2001 at 18:10: after the last storm the "
                                  "outlet discharge fell below EVENT_MIN_Q (1e-05 m3/s).\n"
                                  "Its weather data went on to 12/31/2001 at 23:00.\n"
                                  "Its TOT_TIME of 525600 minutes went on to 01/01/2002 at  0:00.\n";
        if (c.ended_with_last_event) {
            EXPECT_NE(sum.find(ended), std::string::npos) << sum.substr(sum.rfind("SUMMARY- EVENT"));
            // The last line stands on 5 August (day 217).
            EXPECT_NEAR(std::stod(otl.back()), 2001.0 + 216.0 / 365.0, 5e-9);
        } else {
            EXPECT_EQ(sum.find("The run ended with its last event"), std::string::npos);
            // The last daily line stands on 30 June (day 181), the day the weather ends.
            EXPECT_NEAR(std::stod(otl.back()), 2001.0 + 180.0 / 365.0, 5e-9);
        }
    }
}

TEST(LongTermRuns, TwoRunsInOneProcessEqualAFreshOne) {
    zavro_test::temp_dir batch, fresh;
    prepare(batch);
    prepare(fresh);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "longterm.prj",
                                               {"year.sum", "year.otl", "evap_out"});
}

// The soil water a layered run reports is the top layer's saturation, its
// water over the layer's pore space above the water table, averaged over the
// cells. The plane of tests/fixtures/quiet_surface with two layered soils
// (top layers: loam 10 cm at 0.15 of 0.45, clay loam 5 cm at 0.25 of 0.40)
// and a storm from the first hour, so that nothing dries the soil before
// the event starts: six loam cells at 1/3, five clay loam cells at 0.625
// and one clay loam cell under a water table above its ground at 1, 51.04 %.
// The loam cell (1,1) and the clay loam cell (1,3) have the table within
// their top layer (3 and 2 cm down), holding the layer's moisture over that
// depth only.
TEST(LongTermRuns, LayeredSoilWaterIsTheTopLayerSaturationOfTheLayerTable) {
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / "quiet_surface", dir.path(), fs::copy_options::recursive);
    const std::string header = "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n";
    zavro_test::write_file(dir / "maps/soils.idx", header + "1 1 2 2\n1 2 1 2\n2 2 1 1\n");
    zavro_test::write_file(dir / "maps/table.asc",
                           header + "100.97 95.0 100.58 95.0\n95.0 95.0 95.0 100.0\n95.0 95.0 95.0 95.0\n");
    std::string tables = zavro_test::read_file(dir / "soils.cmt");
    tables.insert(tables.find('\n', tables.find("INDEX_MAP")) + 1, "INDEX_MAP maps/soils.idx \"Soils\"\n");
    zavro_test::write_file(dir / "soils.cmt", tables +
                                                  "MULTI_LAYER_SOIL \"Soils\"\n"
                                                  "NUM_IDS 2\n"
                                                  "NUM_LAYERS 3\n"
                                                  "ID   DESCRIPTION  KS LAM HC THETAS THETAFC THETAWP THETAR THETA THICK\n"
                                                  "1 loam 0.36 0.25 11 0.45 0.30 0.10 0.05 0.15 10\n"
                                                  "0.18 0.25 15 0.42 0.30 0.10 0.05 0.20 20\n"
                                                  "0.10 0.25 20 0.40 0.30 0.10 0.05 0.25\n"
                                                  "2 clay loam 0.18 0.15 20 0.40 0.35 0.20 0.08 0.25 5\n"
                                                  "0.10 0.15 25 0.40 0.35 0.20 0.08 0.30 15\n"
                                                  "0.05 0.15 30 0.38 0.35 0.20 0.08 0.30\n");
    zavro_test::write_file(dir / "storm.gag", "EVENT \"storm\"\nNRGAG 1\nNRPDS 3\nCOORD 60.0 45.0\n"
                                              "GAGES 2001 6 1 0 0 0.0\nGAGES 2001 6 1 1 0 20.0\nGAGES 2001 6 1 2 0 0.0\n");
    std::string project;
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "quiet.prj")))
        project += (line == "INF_REDIST" ? std::string("INF_LAYERED_SOIL") : line) + "\n";
    zavro_test::write_file(dir / "quiet.prj", project + "WATER_TABLE maps/table.asc\n");
    const auto r = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " quiet.prj 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string sum = zavro_test::read_file(dir / "quiet.sum");
    const double expected = (6 * (0.15 / 0.45) + 5 * (0.25 / 0.40) + 1.0) / 12.0;
    EXPECT_NEAR(zavro_test::value_after(sum, "initial basin-averaged soil water content:"), 100.0 * expected, 0.005);
}

TEST(LongTermRuns, DefaultLapseRateCoolsTheAirAloft) {
    // A cell 1000 m above the gage is 5 C cooler than the gage.
    zavro::hmet_record record;
    record.hmet_orog_gages_given = 1;
    record.hmet_elev_gage = 200.0;
    record.hmet_air_temperature = 10.0;
    EXPECT_LT(zavro::default_hmet_lapse_rate, 0.0);
    zavro::vec1 elevation = zavro::vec1::zeroed(2);
    elevation[1] = 200.0;
    elevation[2] = 1200.0;
    zavro::hmet_watershed shed;
    shed.num_cells = 2;
    shed.elevation = &elevation;
    zavro::apply_station_temperature(record, shed, 0.0);
    ASSERT_GE(record.hmet_cell_air_temperature.size(), 2);
    EXPECT_NEAR(record.hmet_cell_air_temperature[1], 10.0, 1e-12);
    EXPECT_NEAR(record.hmet_cell_air_temperature[2], 5.0, 1e-12);
}

}  // namespace
