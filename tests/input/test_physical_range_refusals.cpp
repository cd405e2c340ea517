// Values no watershed can have in the lumped models' parameter files and the
// hourly station file, each run through the real program on a valid project
// with one value changed: the run stops at set-up with status 1, the message
// names the file, the line and the value, and none of the user's files is
// changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

struct refused_case {
    std::string file;     // the file of the project that is changed
    std::string from;     // text of the valid file ...
    std::string to;       // ... replaced by this
    std::string message;  // must appear in the output
};

// Copies the fixture `folder`, applies the change, runs `project` and checks
// the refusal.
void expect_refused(const std::string& folder, const std::string& project, const refused_case& c,
                    const std::string& extra_file = {}, const std::string& extra_text = {}) {
    SCOPED_TRACE(c.file + ": " + c.to);
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/" + folder, dir.path(), fs::copy_options::recursive);
    if (!extra_file.empty()) zavro_test::write_file(dir / extra_file, extra_text);
    std::string text = zavro_test::read_file(dir / c.file);
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    zavro_test::write_file(dir / c.file, text);
    const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());

    const zavro_test::command_result r =
        zavro_test::run_command("cd '" + dir.str() + "' && '" + std::string(ZAVRO_EXE) + "' " + project + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
    EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
}

// A capacity of 0 divides by zero in the step, a huge one gives infinite
// volumes, a negative one negative storage; a rate above 1 drains more than
// the store holds.
TEST(lumped_parameter_refusals, capacities_rates_and_counts_outside_their_ranges) {
    const refused_case sacramento[] = {
        {"sac.par", "uzfwm 20\n", "uzfwm 1e308\n",
         "Error: Line 5 of the Sacramento parameter file gives uzfwm the value \"1e308\", which is outside its range, "
         "0.1 to 5000.\n  (File: sac.par)\n"},
        {"sac.par", "uztwm 30\n", "uztwm -1\n",
         "Error: Line 4 of the Sacramento parameter file gives uztwm the value \"-1\", which is outside its range, 0.1 "
         "to 5000.\n  (File: sac.par)\n"},
        {"sac.par", "lzfsm 25\n", "lzfsm 0\n", "gives lzfsm the value \"0\", which is outside its range, 0.1 to 5000."},
        {"sac.par", "num_basins 1\n", "num_basins nan\n",
         "Error: Line 3 of the Sacramento parameter file gives num_basins the value \"nan\", which is not a finite "
         "number.\n"},
        {"sac.par", "num_basins 1\n", "num_basins 2\n", "gives num_basins the value \"2\", which is outside its range"},
        {"sac.par", "rexp 1.8\n", "rexp 1e5\n", "gives rexp the value \"1e5\", which is outside its range, 0 to 10."},
        {"sac.par", "pfree 0.2\n", "pfree 1.5\n", "gives pfree the value \"1.5\", which is outside its range, 0 to 1."},
        {"sac.par", "lzfpm 60\n", "lzfpm 60mm\n", "gives lzfpm the value \"60mm\", which is not a number."},
    };
    for (const refused_case& c : sacramento) expect_refused("lumped", "sac_storm.prj", c);

    const refused_case stores[] = {
        {"cgw.par", "slow_max 40\n", "slow_max -1\n",
         "Error: Line 2 of the conceptual groundwater parameter file gives slow_max the value \"-1\", which is outside "
         "its range, 0.1 to 5000.\n  (File: cgw.par)\n"},
        {"cgw.par", "fast_max 20\n", "fast_max 0\n", "gives fast_max the value \"0\", which is outside its range"},
        {"cgw.par", "fast_rate 0.2\n", "fast_rate 1.5\n",
         "gives fast_rate the value \"1.5\", which is above its greatest value, 1."},
        {"cgw.par", "slow_content 0.5\n", "slow_content 3\n",
         "gives slow_content the value \"3\", which is above its greatest value, 1."},
    };
    for (const refused_case& c : stores) expect_refused("lumped", "cgw_storm.prj", c);
}

// Two days of hourly weather for the long-term fixture, valid throughout.
std::string two_days_of_weather() {
    std::string text;
    char line[96];
    for (int day = 1; day <= 2; ++day)
        for (int h = 0; h < 24; ++h) {
            std::snprintf(line, sizeof line, "2001 1 %d %d 29.92 80 50 10 %d 0.0 0.0\n", day, h, 20 + h);
            text += line;
        }
    return text;
}

// Line 3 of the station file (hour 2 of 1 January) with one value changed.
TEST(station_file_refusals, values_outside_the_weather_a_station_records) {
    const std::string line = "2001 1 1 2 29.92 80 50 10 22 0.0 0.0\n";
    const std::string file_line = "Error: Line 3 of the hourly weather file gives ";
    const refused_case cases[] = {
        {"hmet.tav", line, "2001 1 1 2 -1 80 50 10 22 0.0 0.0\n",
         file_line + "the pressure (inches of mercury) the value \"-1\", which is outside its range, 8 to 35.\n"
                     "  (File: hmet.tav)\n"},
        {"hmet.tav", line, "2001 1 1 -1 29.92 80 50 10 22 0.0 0.0\n",
         file_line + "the hour the value \"-1\", which is outside its range, 0 to 24.\n"},
        {"hmet.tav", line, "2001 1 1 2 29.92 80 50 2147483648 22 0.0 0.0\n",
         file_line + "the wind speed (knots) the value \"2147483648\", which is outside its range, 0 to 200.\n"},
        {"hmet.tav", line, "2001 1 1 2 29.92 80 50 10 " + std::string(400, '7') + " 0.0 0.0\n",
         "the air temperature (deg F) the value \"777"},
        {"hmet.tav", line, "2001 1 1 2 29.92 80 50 10 22.5 0.0 0.0\n",
         file_line + "the air temperature (deg F) the value \"22.5\", which is not a whole number.\n"},
        {"hmet.tav", line, "2001 1 1 2 29.92 120 50 10 22 0.0 0.0\n",
         file_line + "the relative humidity (percent) the value \"120\", which is outside its range, 0 to 100.\n"},
        {"hmet.tav", line, "2001 13 1 2 29.92 80 50 10 22 0.0 0.0\n",
         file_line + "the month the value \"13\", which is outside its range, 1 to 12.\n"},
        {"hmet.tav", line, "2001 1 1 2 29.92 80 50 10 22 nan 0.0\n",
         file_line + "the direct radiation (W/m2) the value \"nan\", which is not a finite number.\n"},
    };
    for (const refused_case& c : cases) expect_refused("longterm", "longterm.prj", c, "hmet.tav", two_days_of_weather());
}

}  // namespace
