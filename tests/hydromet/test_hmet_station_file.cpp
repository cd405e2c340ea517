// The hourly station file and what every station format shares: unit
// conversions, the repair of missing values, the per-run repair memory and
// the temperature-by-elevation correction.
#include <gtest/gtest.h>

#include "hmet_test_support.hpp"
#include "hydromet/hmet_record.hpp"

namespace {

using namespace zavro;
using hmet_test::fixture;
using hmet_test::next_record;
using hmet_test::open_and_count;
using station_file = hmet_test::reader_test;

constexpr double mbar_per_inhg = 1013.25 / 29.92;

// station.tav: line 1 all valid; line 2 (hour 1) all missing, with no earlier
// value for the hour, so the per-hour quantities take physical defaults while
// pressure, sky cover and wind take line 1's; line 3 (hour 0) repairs from line 1.
TEST_F(station_file, converts_units_and_repairs_missing_values) {
    hmet_reader reader;
    hmet_record record;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    ASSERT_EQ(open_and_count(reader, record, hmet_format::station, fixture("station.tav")), 0);
    EXPECT_EQ(record.hmet_record_count, 3);
    EXPECT_EQ(record.hmet_start_date, (hmet_date{2000, 1, 1, 0}));
    EXPECT_EQ(record.hmet_end_date, (hmet_date{2000, 1, 2, 0}));

    ASSERT_EQ(next_record(reader, record), 11);
    EXPECT_DOUBLE_EQ(record.hmet_pressure, 29.92 * mbar_per_inhg);
    EXPECT_DOUBLE_EQ(record.hmet_relative_humidity, 80);
    EXPECT_DOUBLE_EQ(record.hmet_cloud_cover, 5.0);
    EXPECT_DOUBLE_EQ(record.hmet_wind_speed, 10 * 0.514444);
    EXPECT_NEAR(record.hmet_air_temperature, 10.0, 1e-12);
    EXPECT_EQ(record.hmet_repaired_points, 0);

    ASSERT_EQ(next_record(reader, record), 11);
    EXPECT_EQ(record.hmet_start_date, (hmet_date{2000, 1, 1, 1}));
    EXPECT_DOUBLE_EQ(record.hmet_pressure, 29.92 * mbar_per_inhg);  // 999 is missing: last valid pressure
    EXPECT_DOUBLE_EQ(record.hmet_cloud_cover, 5.0);
    EXPECT_DOUBLE_EQ(record.hmet_wind_speed, 10 * 0.514444);
    EXPECT_DOUBLE_EQ(record.hmet_relative_humidity, 50.0);  // no earlier hour-1 value: default, never 0
    EXPECT_DOUBLE_EQ(record.hmet_air_temperature, 15.0);
    EXPECT_DOUBLE_EQ(record.hmet_direct_radiation, 0.0);      // 10000 is missing
    EXPECT_DOUBLE_EQ(record.hmet_global_radiation, 9999.9);   // 9999.9 is a value
    EXPECT_EQ(record.hmet_repaired_points, 6);

    ASSERT_EQ(next_record(reader, record), 11);
    EXPECT_DOUBLE_EQ(record.hmet_pressure, 30.0 * mbar_per_inhg);
    EXPECT_DOUBLE_EQ(record.hmet_relative_humidity, 80);  // hour 0's last valid value
    EXPECT_DOUBLE_EQ(record.hmet_wind_speed, 10 * 0.514444);
    EXPECT_NEAR(record.hmet_air_temperature, 15.0, 1e-12);
    EXPECT_EQ(record.hmet_repaired_points, 8);

    EXPECT_EQ(next_record(reader, record), -1);
    const std::string text = out.finish();
    EXPECT_NE(text.find("End of hmet_TAV file encountered after 3 lines\n"), std::string::npos);
    // One warning per quantity that needed a default, naming it and its line.
    EXPECT_NE(text.find("the default relative humidity (50 percent) is used. The first such value is on line 2."),
              std::string::npos);
    EXPECT_NE(text.find("the default air temperature (15 C)"), std::string::npos);
    EXPECT_EQ(text.find("pressure (1013.25 mbar)"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 0);
}

// A second run in the same process starts from a fresh memory: its first
// missing value takes the default, not the last valid value of the first run.
TEST_F(station_file, two_readers_do_not_share_repair_memory) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "valid.tav", "2001 6 1 12 29.00 40 30 4 77 500 600\n");
    zavro_test::write_file(dir / "missing.tav", "2001 6 1 12 999 999 999 999 999 99999 99999\n");
    hmet_record first, second;
    {
        hmet_reader reader;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        ASSERT_EQ(open_and_count(reader, first, hmet_format::station, (dir / "valid.tav").string()), 0);
        ASSERT_EQ(next_record(reader, first), 11);
    }
    hmet_reader reader;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    ASSERT_EQ(open_and_count(reader, second, hmet_format::station, (dir / "missing.tav").string()), 0);
    ASSERT_EQ(next_record(reader, second), 11);
    out.finish();
    EXPECT_DOUBLE_EQ(second.hmet_pressure, 1013.25);
    EXPECT_DOUBLE_EQ(second.hmet_air_temperature, 15.0);
    EXPECT_DOUBLE_EQ(second.hmet_direct_radiation, 0.0);
    EXPECT_DOUBLE_EQ(second.hmet_wind_speed, 2.0);
    EXPECT_EQ(second.hmet_repaired_points, 7);
}

TEST_F(station_file, a_short_line_stops_the_counting_pass_naming_line_and_parameter) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "short.tav", "2000 1 1 0 29.92 80 50 10 50 0 0\n2000 1 1 1 29.92 80 50 ten 50 0 0\n");
    hmet_reader reader;
    hmet_record record;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_EQ(open_and_count(reader, record, hmet_format::station, (dir / "short.tav").string()), -1);
    const std::string text = out.finish();
    EXPECT_EQ(text.rfind("Error: Problem encountered in hmet_TAV file, line 2, near parameter 8\n\n", 0), 0u);
    EXPECT_EQ(error_state.code, code_message_printed);
}

TEST_F(station_file, an_empty_file_counts_no_record_and_ends_at_once) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "empty.tav", "");
    hmet_reader reader;
    hmet_record record;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    ASSERT_EQ(open_and_count(reader, record, hmet_format::station, (dir / "empty.tav").string()), 0);
    EXPECT_EQ(record.hmet_record_count, 0);
    EXPECT_EQ(next_record(reader, record), -1);
}

// Cell temperature = (elevation - reference) / 1000 x gradient + gage temperature.
struct elevation_setup {
    imatrix1 mask = alloc_int_matrix(1, 3);
    vec1 elevation = vec1::zeroed(3);
    hmet_watershed shed;
    elevation_setup() {
        for (int j = 1; j <= 3; ++j) mask[1][j] = 1;
        elevation[1] = 100;
        elevation[2] = 600;
        elevation[3] = 1100;
        shed = {1, 3, 3, 0, 100, 100, &mask, &elevation};
    }
};

// With the fixed lapse rate and its default, temperature falls 5 C per 1000 m
// of rise above the gage.
TEST_F(station_file, the_default_lapse_rate_cools_cells_above_the_gage) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "h.tav", "2000 1 1 0 29.92 80 50 10 50 0 0\n");  // 10 C
    elevation_setup s;
    hmet_reader reader;
    hmet_record record;
    record.hmet_orog_gages_given = 1;
    record.hmet_elev_gage = 100;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    ASSERT_EQ(open_and_count(reader, record, hmet_format::station, (dir / "h.tav").string(), s.shed), 0);
    ASSERT_EQ(next_record(reader, record, s.shed), 11);
    EXPECT_NEAR(record.hmet_cell_air_temperature[1], 10.0, 1e-12);
    EXPECT_NEAR(record.hmet_cell_air_temperature[2], 7.5, 1e-12);
    EXPECT_NEAR(record.hmet_cell_air_temperature[3], 5.0, 1e-12);
    EXPECT_NEAR(record.hmet_temperature_history[0][0], 10.0, 1e-12);
}

// Second gage 1000 m above the first and 6 C colder: -6 C per 1000 m. Two
// gages at one height give no gradient (warned) instead of a division by 0;
// a second-gage file shorter than the weather file is warned about.
TEST_F(station_file, a_second_gage_file_sets_the_hours_gradient) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "h.tav", "2000 1 1 0 29.92 80 50 10 50 0 0\n2000 1 1 1 29.92 80 50 10 50 0 0\n");
    struct case_t {
        const char* orog;
        double cell2, cell3;
        const char* warning;
    } cases[] = {
        {"a b\nG1 100 G2 1100\ny m d h t\n2000 1 1 0 4.0\n2000 1 1 1 4.0\n", 7.0, 4.0, nullptr},
        {"a b\nG1 100 G2 100\ny m d h t\n2000 1 1 0 4.0\n2000 1 1 1 4.0\n", 10.0, 10.0, "stand at 100 m"},
        {"a b\nG1 100 G2 1100\ny m d h t\n2000 1 1 0 4.0\n", 7.0, 4.0, "ended after line 4"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.orog);
        zavro_test::write_file(dir / "orog.txt", c.orog);
        elevation_setup s;
        hmet_reader reader;
        hmet_record record;
        record.hmet_orog_gages_given = 1;
        record.orog_gages_file_given = 1;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        ASSERT_EQ(open_and_count(reader, record, hmet_format::station, (dir / "h.tav").string(), s.shed,
                                 (dir / "orog.txt").string()),
                  0);
        ASSERT_EQ(next_record(reader, record, s.shed), 11);
        ASSERT_EQ(next_record(reader, record, s.shed), 11);
        const std::string text = out.finish();
        EXPECT_NEAR(record.hmet_cell_air_temperature[2], c.cell2, 1e-12);
        EXPECT_NEAR(record.hmet_cell_air_temperature[3], c.cell3, 1e-12);
        EXPECT_NEAR(record.hmet_temperature_history[1][1], 4.0, 1e-12);
        if (c.warning != nullptr) {
            EXPECT_NE(text.find(c.warning), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("Have an Issue with the correct time"), std::string::npos);
        EXPECT_EQ(error_state.fatal, 0);
    }
}

TEST(hmet_date_roll, hour_24_rolls_through_month_and_year_ends) {
    struct case_t {
        hmet_date in, out;
        bool rolled;
    } cases[] = {
        {{1996, 2, 28, 24}, {1996, 2, 29, 0}, true},
        {{1997, 2, 28, 24}, {1997, 3, 1, 0}, true},
        {{1999, 12, 31, 24}, {2000, 1, 1, 0}, true},
        {{1999, 4, 30, 24}, {1999, 5, 1, 0}, true},
        {{2000, 5, 3, 7}, {2000, 5, 3, 7}, true},
        {{1999, 13, 1, 24}, {1999, 13, 1, 24}, false},
        {{1999, 0, 1, 24}, {1999, 0, 1, 24}, false},
    };
    for (const case_t& c : cases) {
        hmet_date d = c.in;
        EXPECT_EQ(roll_hmet_date(d), c.rolled);
        EXPECT_EQ(d, c.out);
    }
}

}  // namespace
