// Values no watershed can have, in the lumped models' parameter files, the
// hourly station file, the snow band file, the Richards soil table, the
// aquifer bottom and the grid headers, each run through the real program on
// a valid project with one value changed: the run stops at set-up with
// status 1, the message names the file, the line (or the cell) and the
// value, and none of the user's files is changed.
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

// Applies the change of `c` in the project folder `dir` (after writing
// `extra_file`, when given), runs `project` and checks the refusal.
void expect_refused_in(const zavro_test::temp_dir& dir, const std::string& project, const refused_case& c,
                       const std::string& extra_file = {}, const std::string& extra_text = {}) {
    SCOPED_TRACE(c.file + ": " + c.to);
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

// The same on a copy of the fixture `folder`.
void expect_refused(const std::string& folder, const std::string& project, const refused_case& c,
                    const std::string& extra_file = {}, const std::string& extra_text = {}) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/" + folder, dir.path(), fs::copy_options::recursive);
    expect_refused_in(dir, project, c, extra_file, extra_text);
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
        {"sac.par", "lzpk 0.01\n", "lzpk -1e308\n",
         "gives lzpk the value \"-1e308\", which is outside its range, 0 to 1.\n  (File: sac.par)\n"},
    };
    for (const refused_case& c : sacramento) expect_refused("lumped", "sac_storm.prj", c);

    const refused_case stores[] = {
        {"cgw.par", "slow_max 40\n", "slow_max 1e308\n",
         "Error: Line 2 of the conceptual groundwater parameter file gives slow_max the value \"1e308\", which is "
         "outside its range, 0 to 5000.\n  (File: cgw.par)\n"},
        // A negative capacity or rate is refused, not replaced by a default.
        {"cgw.par", "slow_max 40\n", "slow_max -1\n",
         "Error: Line 2 of the conceptual groundwater parameter file gives slow_max the value \"-1\", which is "
         "outside its range, 0 to 5000.\n  (File: cgw.par)\n"},
        {"cgw.par", "slow_rate 0.01\n", "slow_rate -0.01\n",
         "Error: Line 4 of the conceptual groundwater parameter file gives slow_rate the value \"-0.01\", which is "
         "outside its range, 0 to 1.\n  (File: cgw.par)\n"},
        {"cgw.par", "fast_max 20\n", "fast_max 0\n",
         "Error: The conceptual groundwater parameter file gives fast_max the value 0; a store holds at least 0.1 mm.\n"
         "  (File: cgw.par)\n"},
        {"cgw.par", "fast_rate 0.2\n", "fast_rate 1.5\n",
         "gives fast_rate the value \"1.5\", which is outside its range, 0 to 1."},
        {"cgw.par", "slow_content 0.5\n", "slow_content 3\n",
         "gives slow_content the value \"3\", which is outside its range, 0 to 1."},
        {"cgw.par", "slow_content 0.5\n", "slow_content -7\n",
         "gives slow_content the value \"-7\", which is outside its range, 0 to 1."},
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

// A melt factor or correction factor no snow can have: infinite melt, or
// precipitation divided by a negative factor.
TEST(snow_band_refusals, melt_parameters_outside_their_ranges) {
    const std::string bands =
        "Number_Bands: 2\n"
        "Lower_Elevation Upper_Elevation MF_Min MF_Max SCF FR_USE TIPM NMF FUA PLWHC\n"
        "0 100.05 0.2 1.2 1.0 0.0 0.2 0.2 0.18 0.05\n"
        "100.05 100000000 0.1 1.4 1.0 0.0 0.2 0.2 0.18 0.05\n";
    const std::string weather = two_days_of_weather();
    const refused_case cases[] = {
        {"bands.txt", "100.05 100000000 0.1", "100.05 100000000 -inf",
         "Error: Line 4 of the snow elevation band file gives MF_Min of band 2 the value \"-inf\", which is not a "
         "finite number.\n  (File: bands.txt)\n"},
        {"bands.txt", "1.2 1.0", "1.2 -2e9",
         "Error: Line 3 of the snow elevation band file gives SCF of band 1 the value \"-2e9\", which is outside its "
         "range, 0.1 to 10.\n"},
        {"bands.txt", "0.2 0.2 0.18 0.05\n100", "1.5 0.2 0.18 0.05\n100",
         "gives TIPM of band 1 the value \"1.5\", which is outside its range, 0 to 1."},
        {"bands.txt", "Number_Bands: 2", "Number_Bands: 2.5",
         "Error: Line 1 of the snow elevation band file gives Number_Bands: the value \"2.5\", which is not a whole "
         "number.\n"},
    };
    for (const refused_case& c : cases) {
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/longterm", dir.path(), fs::copy_options::recursive);
        zavro_test::write_file(dir / "longterm.prj",
                               zavro_test::read_file(dir / "longterm.prj") + "NWSRFS_ELEV_SNOW bands.txt\n");
        zavro_test::write_file(dir / "hmet.tav", weather);
        // The project runs with the valid bands (its one day of weather ends it).
        expect_refused_in(dir, "longterm.prj", c, "bands.txt", bands);
    }
}

// A bubbling pressure of 0 divides the pressure head by zero; a negative
// saturated content or a residual content at the saturated one gives no
// soil at all.
TEST(richards_soil_refusals, layer_values_outside_their_ranges) {
    const std::string layer_1 = "1.0 0.45 0.05 0.15 0.08 0.25 20 2.0 10.0 0.5\n";
    const std::string layer_2 = "1.0 0.45 0.05 0.15 0.08 0.25 20 2.0 10.0 1.0\n";
    const refused_case cases[] = {
        {"soil_layers.txt", layer_1, "1.0 0.45 0.05 0.15 0.08 0.25 20 2.0 0 0.5\n",
         "Error: Line 3 of the soil layer input file gives the size of the bubbling pressure (cm) of layer 1 of soil "
         "type 1 the value \"0\", which is outside its range, 0.01 to 100000.\n  (File: soil_layers.txt)\n"},
        {"soil_layers.txt", layer_2, "1.0 -0.45 0.05 0.15 0.08 0.25 20 2.0 10.0 1.0\n",
         "Error: Line 4 of the soil layer input file gives the saturated water content of layer 2 of soil type 1 the "
         "value \"-0.45\", which is outside its range, 0.01 to 1.\n"},
        {"soil_layers.txt", layer_2, "1.0 0.45 0.45 0.45 0.08 0.25 20 2.0 10.0 1.0\n",
         "Error: Line 4 of the soil layer input file gives layer 2 of soil type 1 the residual water content 0.45, "
         "which is not below its saturated water content 0.45.\n"},
        {"soil_layers.txt", layer_1, "1.0 0.45 0.05 0.5 0.08 0.25 20 2.0 10.0 0.5\n",
         "gives layer 1 of soil type 1 the initial water content 0.5, outside its residual and saturated water "
         "contents, 0.05 to 0.45.\n"},
        {"soil_layers.txt", layer_1, "1.0 0.45 0.05 0.15 0.08 0.25 20 -2.0 10.0 0.5\n",
         "gives the pore-size distribution index of layer 1 of soil type 1 the value \"-2\", which is outside its "
         "range, 0.01 to 100."},
        {"soil_layers.txt", layer_1, "1e9 0.45 0.05 0.15 0.08 0.25 20 2.0 10.0 0.5\n",
         "gives the saturated conductivity (cm/h) of layer 1 of soil type 1 the value \"1000000000\""},
    };
    for (const refused_case& c : cases) expect_refused("richards", "richards.prj", c);
}

// One aquifer bottom far below the ground would fill 12 cells with more
// groundwater than a sea; a map whose south edge lies above its north edge,
// or that lies elsewhere than the mask, would put its values on other cells.
TEST(groundwater_map_refusals, aquifer_bottoms_and_map_headers) {
    const refused_case cases[] = {
        {"maps/aquifer_bottom.asc", "cols: 4\n90.0 90.0 90.0 90.0\n90.0", "cols: 4\n90.0 90.0 90.0 90.0\n-2147483649",
         "Error: map maps/aquifer_bottom.asc gives grid cell 5 (row 2, column 1) the aquifer bottom -2147483649 m, "
         "2147483749 m below its ground elevation 100.09 m; an aquifer bottom lies at most 10000 m below the "
         "ground.\n"},
        {"maps/aquifer_bottom.asc", "cols: 4\n90.0", "cols: 4\n-9910.0",
         "gives grid cell 1 (row 1, column 1) the aquifer bottom -9910 m, 10010.09 m below"},
        {"maps/water_table.asc", "south: 0.0", "south: 100.0",
         "Error: the header of map maps/water_table.asc gives the edges north 90, south 100, east 120, west 0; the "
         "south edge must lie below the north edge and the west edge left of the east edge.\n"},
        {"maps/water_table.asc", "north: 90.0\nsouth: 0.0", "north: 120.0\nsouth: 30.0",
         "Error: map maps/water_table.asc covers north 120, south 30, east 120, west 0, and the watershed mask north "
         "90, south 0, east 120, west 0; the map's values would fall on other cells.\n"},
        {"maps/aquifer_bottom.asc", "west: 0.0", "west: 30.0", "Error: map maps/aquifer_bottom.asc covers north 90"},
        {"maps/gw_bound.asc", "east: 120.0\nwest: 0.0", "east: 0.0\nwest: 120.0",
         "Error: the header of map maps/gw_bound.asc gives the edges north 90, south 0, east 0, west 120;"},
    };
    for (const refused_case& c : cases) expect_refused("groundwater", "aquifer.prj", c);
}

}  // namespace
