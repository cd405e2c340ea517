// The per-step time series: output times, the outlet hydrograph in its three
// time forms and two units, and the series at cells and overland points.
#include <gtest/gtest.h>

#include <string>

#include "core/base/process_context.hpp"
#include "output/output_steps.hpp"
#include "output_test_grid.hpp"

namespace {

using namespace output_test;

class TimeSeries : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        open(s.outlet_hydro_file, "run.otl");
        s.elapsed_time = 5.0;
        s.current_time = 2451545.25;
        s.qout = 2.0;  // m3/s; 70.629334 ft3/s
    }
    std::string outlet() { return written(s.outlet_hydro_file, "run.otl"); }
};

struct outlet_case {
    const char* name;
    int qout_cfs, strict_julian_date, long_term;
    const char* outlet_line;
    const char* second_copy;
};

TEST_F(TimeSeries, outlet_hydrograph_line_by_run_kind_and_unit) {
    s.sig_outlet_hydro_given = 1;
    s.year = 2000;
    s.day_of_year = 1;
    s.hour = 12;
    const outlet_case cases[] = {
        {"event", 0, 0, 0, "    5.00     2.000\n", "    5.00     2.000000\n"},
        {"event cfs", 1, 0, 0, "    5.00     70.629\n", "    5.00    70.629334\n"},
        {"strict Julian", 0, 1, 0, "2451545.25000000     2.000\n", "2451545.25000000     2.000000\n"},
        {"strict Julian cfs", 1, 1, 0, "2451545.25000000     70.629\n", "2451545.25000000    70.629334\n"},
        // Decimal year at noon on 1 January: 2000 + (0 x 1440 + 12 x 60) / 527040.
        {"long-term", 0, 0, 1, "   2000.00136612      2.0000\n", "   2000.00136612     2.000000\n"},
        {"long-term cfs", 1, 0, 1, "   2000.00136612     70.6293\n", "   2000.00136612    70.629334\n"},
    };
    for (const outlet_case& c : cases) {
        s.outlet_hydro_file.close();
        s.sig_outlet_hydro_file.close();
        open(s.outlet_hydro_file, "run.otl");
        open(s.sig_outlet_hydro_file, "run.sig");
        s.qout_cfs = c.qout_cfs;
        s.strict_julian_date = c.strict_julian_date;
        s.long_term = c.long_term;
        write_time_series_outputs(s);
        EXPECT_EQ(outlet(), c.outlet_line) << c.name;
        EXPECT_EQ(written(s.sig_outlet_hydro_file, "run.sig"), c.second_copy) << c.name;
    }
    EXPECT_EQ(s.outlet_line_count, 6);
}

TEST_F(TimeSeries, long_term_decimal_year_follows_the_gregorian_leap_rule) {
    s.long_term = 1;
    s.day_of_year = 100;
    s.hour = 6;
    s.minute = 30;
    const double minutes = 99 * 1440.0 + 6 * 60 + 30;  // since 1 January 00:00
    // 1900 and 2100 are common years, 2000 and 2024 leap years.
    const struct { int year; double minutes_in_year; } years[] = {
        {1900, 525600.0}, {2000, 527040.0}, {2001, 525600.0}, {2024, 527040.0}, {2100, 525600.0}};
    for (const auto& y : years) {
        s.year = y.year;
        write_time_series_outputs(s);
        EXPECT_DOUBLE_EQ(s.output_time_stamp, y.year + minutes / y.minutes_in_year) << y.year;
    }
    // The year's first minute is the whole year; its last stays below the next.
    const struct { int year, day_of_year, hour, minute; double stamp; } ends[] = {
        {2001, 1, 0, 0, 2001.0}, {2001, 365, 23, 59, 2002.0 - 1.0 / 525600}, {2024, 366, 23, 59, 2025.0 - 1.0 / 527040}};
    for (const auto& e : ends) {
        s.year = e.year, s.day_of_year = e.day_of_year, s.hour = e.hour, s.minute = e.minute;
        write_time_series_outputs(s);
        EXPECT_DOUBLE_EQ(s.output_time_stamp, e.stamp) << e.year << " day " << e.day_of_year;
    }
    s.strict_julian_date = 1;
    write_time_series_outputs(s);
    EXPECT_DOUBLE_EQ(s.output_time_stamp, s.current_time);
}

TEST_F(TimeSeries, a_line_at_the_first_pass_and_every_interval_after) {
    s.ascii_output_interval = 30;
    for (int step = 0; step <= 61; ++step) {
        s.step_count = step;
        s.elapsed_time = step * 10.0 / 60.0;
        write_time_series_outputs(s);
    }
    EXPECT_EQ(outlet(), "    0.00     2.000\n    5.00     2.000\n   10.00     2.000\n");
    EXPECT_EQ(s.outlet_line_count, 3);
}

TEST_F(TimeSeries, an_unset_interval_writes_every_pass_and_other_processes_never) {
    s.ascii_output_interval = 0;
    for (int step = 0; step < 3; ++step) {
        s.step_count = step;
        write_time_series_outputs(s);
    }
    EXPECT_EQ(s.outlet_line_count, 3);

    process_context.rank = 1;
    write_time_series_outputs(s);
    process_context.rank = 0;
    EXPECT_EQ(s.outlet_line_count, 3);
}

TEST_F(TimeSeries, cell_series_gives_depth_and_face_discharge_in_cubic_metres_per_second) {
    s.in_celldepdis_location_given = 1;
    open(s.out_celldepdis_location_file, "cells.out");
    s.num_celldepdis_locations = 3;
    s.gnumlocater = ivec1::zeroed(3);
    s.gnumlocater[1] = 3;  // location 2 lies outside the watershed
    s.gnumlocater[3] = 11;
    s.overland_depth[3] = 0.012;
    s.overland_depth[11] = 0.5;
    // The face flows are m3/s already: the cell's discharge is their magnitude, 1 m3/s (not 30 times that).
    s.overland_flux_x[3] = 0.6;
    s.overland_flux_y[3] = -0.8;
    write_time_series_outputs(s);
    EXPECT_EQ(written(s.out_celldepdis_location_file, "cells.out"),
              "    5.00000000         0.012000      0.000000      0.500000        "
              "      1.000000      0.000000      0.000000  \n");

    // In ft3/s the line holds no depths.
    s.out_celldepdis_location_file.close();
    open(s.out_celldepdis_location_file, "cells.out");
    s.qout_cfs = 1;
    write_time_series_outputs(s);
    EXPECT_EQ(written(s.out_celldepdis_location_file, "cells.out"),
              "    5.00000000                35.314667      0.000000      0.000000  \n");
}

TEST_F(TimeSeries, overland_points_give_depth_and_water_surface) {
    s.overland_depths_given = s.overland_wse_given = 1;
    open(s.overland_depths_file, "depths.out");
    open(s.overland_wse_file, "wse.out");
    for (auto [rows, cols] : {std::pair{&s.overland_depth_row, &s.overland_depth_col},
                              std::pair{&s.overland_wse_row, &s.overland_wse_col}}) {
        *rows = ivec1::zeroed(2);
        *cols = ivec1::zeroed(2);
        (*rows)[1] = 1;
        (*cols)[1] = 3;
        (*rows)[2] = 2;  // outside the watershed
        (*cols)[2] = 2;
    }
    s.num_overland_depth_locations = s.num_overland_wse_locations = 2;
    s.overland_depth[3] = 0.012;
    s.elevation[3] = 100.5;
    write_time_series_outputs(s);
    EXPECT_EQ(written(s.overland_depths_file, "depths.out"), "    5.00000000     0.012000     0.000000 \n");
    EXPECT_EQ(written(s.overland_wse_file, "wse.out"), "    5.00000000   100.512000     0.000000 \n");
}

TEST_F(TimeSeries, soil_moisture_at_the_listed_cells) {
    s.in_theta_location_given = 1;
    open(s.out_theta_location_file, "theta.out");
    s.num_theta_locations = 2;
    s.cell_loc = ivec1::zeroed(2);
    s.cell_loc[1] = 3;
    write_time_series_outputs(s);  // no infiltration: no moisture is simulated
    s.surface_moisture = vec1::zeroed(s.num_cells);
    s.surface_moisture[3] = 0.25;
    s.step_count = 30;
    s.elapsed_time = 5.0;
    write_time_series_outputs(s);
    EXPECT_EQ(written(s.out_theta_location_file, "theta.out"),
              "    5.00000000     0.000000     0.000000 \n"
              "    5.00000000     0.250000     0.000000 \n");
}

TEST_F(TimeSeries, reservoir_discharge_table_row) {
    s.q5_input_given = 1;
    ASSERT_TRUE(s.qin_output_file.open(path("qin.txt"), "w"));
    s.day_of_year = 32;
    s.hour = 6;
    s.minute = 30;
    write_time_series_outputs(s);
    std::fflush(s.qin_output_file.file);
    EXPECT_EQ(zavro_test::read_file(dir / "qin.txt"), "32.3     2.0    \n");
    s.qin_output_file.close();
}

TEST_F(TimeSeries, long_term_soil_moisture_gives_the_two_layers_of_the_zone) {
    // A top layer of 10 cm; porosity 0.45. Cells: a 30 cm zone holding 2.5 cm
    // on top and 5 cm below (0.25, 0.25); a 6 cm zone (water table inside the
    // top layer) holding 1.8 cm (0.3, no second layer); a zone of no depth
    // (water table at the surface: saturated); a zone exactly as deep as the
    // top layer (no second layer, never 0/0).
    s.in_theta_location_given = 1;
    s.long_term = 1;
    s.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
    s.year = 2001;
    s.day_of_year = 1;
    s.top_layer_depth = 10.0;
    open(s.out_theta_location_file, "theta.out");
    s.num_theta_locations = 4;
    s.cell_loc = ivec1::zeroed(4);
    for (vec1* v : {&s.unsat_depth, &s.top_layer_water, &s.second_layer_water, &s.porosity})
        *v = vec1::zeroed(s.num_cells);
    const double zone[4] = {30.0, 6.0, 0.0, 10.0}, top[4] = {2.5, 1.8, 0.0, 3.0}, second[4] = {5.0, 0, 0, 0};
    for (int i = 1; i <= 4; ++i) {
        s.cell_loc[i] = i + 2;
        s.unsat_depth[i + 2] = zone[i - 1];
        s.top_layer_water[i + 2] = top[i - 1];
        s.second_layer_water[i + 2] = second[i - 1];
        s.porosity[i + 2] = 0.45;
    }
    write_time_series_outputs(s);
    EXPECT_EQ(written(s.out_theta_location_file, "theta.out"),
              "   2001.00000000     0.250000     0.250000     0.300000   999.990000     0.450000   999.990000 "
              "    0.300000   999.990000 \n");
}

}  // namespace
