// The two fixed-column archive formats: Surface Airways element records
// (one line per element per day) and SAMSON hourly records.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "hmet_test_support.hpp"

namespace {

using namespace zavro;
using hmet_test::fixture;
using hmet_test::next_record;
using hmet_test::open_and_count;
using archive_formats = hmet_test::reader_test;

// surface_airways.txt: day 1 has PR, RH, TM (32 + h F), TS and WI lines and no
// radiation; day 2 has DR (1234), RH, TM (40 F, hour 0 missing), TS and WI
// (hour 5 missing) and no PR line.
TEST_F(archive_formats, surface_airways_gives_one_record_per_hour_of_each_day) {
    hmet_reader reader;
    hmet_record record;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    ASSERT_EQ(open_and_count(reader, record, hmet_format::surface_airways, fixture("surface_airways.txt")), 0);
    EXPECT_EQ(record.hmet_record_count, 48);
    EXPECT_EQ(record.hmet_start_date, (hmet_date{2000, 1, 1, 0}));
    EXPECT_EQ(record.hmet_end_date, (hmet_date{2000, 1, 2, 0}));

    for (int h = 0; h < 24; ++h) {
        ASSERT_EQ(next_record(reader, record), 0);
        EXPECT_EQ(record.hmet_start_date, (hmet_date{2000, 1, 1, h}));
        EXPECT_NEAR(record.hmet_air_temperature, h * 0.5555555555555556, 1e-12);
        EXPECT_DOUBLE_EQ(record.hmet_relative_humidity, 50 + h);
        EXPECT_NEAR(record.hmet_pressure, 1013.25, 1e-3);
        EXPECT_DOUBLE_EQ(record.hmet_cloud_cover, 5);
        EXPECT_DOUBLE_EQ(record.hmet_wind_speed, 10 * 0.514444);
        EXPECT_DOUBLE_EQ(record.hmet_direct_radiation, 0);  // no DR line this day
    }
    EXPECT_EQ(record.hmet_repaired_points, 0);
    for (int h = 0; h < 24; ++h) {
        ASSERT_EQ(next_record(reader, record), 0);
        EXPECT_EQ(record.hmet_start_date, (hmet_date{2000, 1, 2, h}));
        EXPECT_DOUBLE_EQ(record.hmet_direct_radiation, 123.4);
        EXPECT_NEAR(record.hmet_pressure, 1013.25, 1e-3);  // no PR line: the last valid pressure
        EXPECT_NEAR(record.hmet_air_temperature, h == 0 ? 0.0 : 8 * 0.5555555555555556, 1e-12);
        EXPECT_DOUBLE_EQ(record.hmet_wind_speed, 10 * 0.514444);
    }
    EXPECT_EQ(record.hmet_repaired_points, 24 + 1 + 1);
    EXPECT_EQ(next_record(reader, record), -1);
    const std::string text = out.finish();
    EXPECT_NE(text.find("DRAD GRAD PRES RHUM TMPD TSKC WIND\n 1  0  1  2  2  2  2\n"), std::string::npos);
    EXPECT_EQ(text.find("Warning"), std::string::npos);
}

TEST_F(archive_formats, surface_airways_element_counts_must_match_temperature) {
    hmet_reader reader;
    hmet_record record;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_EQ(open_and_count(reader, record, hmet_format::surface_airways,
                             fixture("surface_airways_short_humidity.txt")),
              1);
    const std::string text = out.finish();
    EXPECT_NE(text.find("There is an error in the Surface Airways hydrometeorology\ndata file.  There appears to be "
                        "a different number of \ndays of rel. humidity data than temperature data."),
              std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
}

// samson_no_final_newline.txt: three hours, the last line without a line
// break and with month 13; hour 24 of 28 February 1996 is 29 February hour 0.
TEST_F(archive_formats, samson_keeps_its_last_record_and_repairs_missing_values) {
    hmet_reader reader;
    hmet_record record;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    ASSERT_EQ(open_and_count(reader, record, hmet_format::samson, fixture("samson_no_final_newline.txt")), 0);
    EXPECT_EQ(record.hmet_record_count, 3);
    EXPECT_EQ(record.hmet_start_date, (hmet_date{1996, 2, 28, 23}));
    EXPECT_EQ(record.hmet_end_date, (hmet_date{1996, 13, 1, 24}));
    EXPECT_EQ(record.hmet_station_name, "MADISON               ");
    EXPECT_DOUBLE_EQ(record.hmet_station_latitude, 43 + 8 / 60.0);
    EXPECT_DOUBLE_EQ(record.hmet_station_longitude, 89 + 20 / 60.0);

    ASSERT_EQ(next_record(reader, record), 1);
    EXPECT_DOUBLE_EQ(record.hmet_air_temperature, 10.5);
    EXPECT_DOUBLE_EQ(record.hmet_pressure, 1000);
    EXPECT_DOUBLE_EQ(record.hmet_wind_speed, 3.5);
    EXPECT_DOUBLE_EQ(record.hmet_cloud_cover, 5);
    EXPECT_DOUBLE_EQ(record.hmet_relative_humidity, 80);

    ASSERT_EQ(next_record(reader, record), 1);
    EXPECT_EQ(record.hmet_start_date, (hmet_date{1996, 2, 29, 0}));
    EXPECT_DOUBLE_EQ(record.hmet_pressure, 1000);        // last valid
    EXPECT_DOUBLE_EQ(record.hmet_wind_speed, 3.5);       // last valid
    EXPECT_DOUBLE_EQ(record.hmet_cloud_cover, 5);        // last valid
    EXPECT_DOUBLE_EQ(record.hmet_air_temperature, 15);   // no earlier value of hour 0: default
    EXPECT_DOUBLE_EQ(record.hmet_relative_humidity, 50);
    EXPECT_EQ(record.hmet_repaired_points, 7);

    ASSERT_EQ(next_record(reader, record), 1);
    EXPECT_DOUBLE_EQ(record.hmet_air_temperature, -2.0);
    EXPECT_DOUBLE_EQ(record.hmet_direct_radiation, 120);
    EXPECT_EQ(next_record(reader, record), -1);
    const std::string text = out.finish();
    EXPECT_NE(text.find("gives month 13, which is not a month"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 0);
}

// A value no weather has (a pressure of -1 mbar, a wind of 500 m/s) stops
// the run at the record that gives it, naming the file, the line and the value.
TEST_F(archive_formats, samson_values_no_weather_has_are_refused) {
    const std::string head = "~14837 MADISON                WI  -6 N 43 08  W089 20\n~YR MO DA HR I    1    2       3       4       5       6       7\n";
    const std::string good = " 96 02 28 23 0 1415                 0       0    05     10.5       080 1000       3.5\n";
    struct refused {
        std::string line, message;
    };
    const refused cases[] = {
        {" 96 02 28 23 0 1415                 0       0    05     10.5       080   -1       3.5\n",
         "Line 4 of the hourly weather file gives the pressure (mbar) the value \"-1\", which is outside its range, "
         "250 to 1200.\n"},
        {" 96 02 28 23 0 1415                 0       0    05     10.5       080 1000     500.0\n",
         "Line 4 of the hourly weather file gives the wind speed (m/s) the value \"500\", which is outside its range, "
         "0 to 110.\n"},
    };
    for (const refused& c : cases) {
        zavro_test::temp_dir dir;
        zavro_test::write_file(dir / "s.txt", head + good + c.line);
        error_state = error_record{};
        hmet_reader reader;
        hmet_record record;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        ASSERT_EQ(open_and_count(reader, record, hmet_format::samson, (dir / "s.txt").string()), 0);
        ASSERT_EQ(next_record(reader, record), 1);
        EXPECT_EQ(error_state.code, 0);
        next_record(reader, record);
        const std::string text = out.finish();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find("(File: " + (dir / "s.txt").string() + ")"), std::string::npos) << text;
        EXPECT_EQ(error_state.code, code_message_printed);
    }
}

// A month that is not a month is reported and reading goes on: nothing is
// taken from standard input, so batch and calibration runs never hang.
TEST_F(archive_formats, a_bad_month_does_not_wait_for_a_key) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "keys.txt", "7\n");
    std::FILE* keys = std::fopen((dir / "keys.txt").string().c_str(), "r");
    ASSERT_NE(keys, nullptr);
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fileno(keys), 0), 0);
    {
        hmet_reader reader;
        hmet_record record;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        ASSERT_EQ(open_and_count(reader, record, hmet_format::samson, fixture("samson_no_final_newline.txt")), 0);
        while (next_record(reader, record) == 1) {
        }
    }
    EXPECT_EQ(lseek(0, 0, SEEK_CUR), 0);  // the key is still unread
    dup2(saved, 0);
    close(saved);
    std::fclose(keys);
}

}  // namespace
