// The display system's hydrograph file: its header, the outlet discharges ten
// to a line, and one block per hydrograph location read back from the series
// the run wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/display_hydrograph.hpp"
#include "output_test_grid.hpp"

namespace {

using namespace output_test;

class DisplayHydrograph : public OutputTest {
protected:
    // An outlet hydrograph of `m` lines, discharge i at line i.
    std::string outlet_lines(int m) {
        std::string text;
        for (int i = 1; i <= m; ++i) text += format_text("%8.2lf %9.3lf\n", 5.0 * (i - 1), 1.0 * i);
        return text;
    }
};

TEST_F(DisplayHydrograph, outlet_discharges_ten_to_a_line_without_locations) {
    file_handle outlet, locations, out;
    std::string name;
    open_input(outlet, name, "run.otl", outlet_lines(25));
    open(out, "run.vek");
    // The header claims one more outlet line than the file holds: nothing is
    // written for it, and the last line is not read twice.
    write_vek_hydrograph_file(outlet, out.file, locations, {}, 20000601, 1230, 30, 26);
    std::string expected = "KELDARO_VEK_HYDROGRAPH_FILE\n0\n20000601\n1230\n30\n26\n";
    for (int i = 1; i <= 25; ++i) expected += format_text("%11.4lf", 1.0 * i) + (i % 10 == 0 ? "\n" : " ");
    EXPECT_EQ(written(out, "run.vek"), expected);
}

TEST_F(DisplayHydrograph, one_block_per_location_from_the_location_series) {
    file_handle outlet, locations, out;
    std::string name;
    open_input(outlet, name, "run.otl", outlet_lines(12));
    std::string series;
    for (int i = 1; i <= 12; ++i) series += format_text("%14.8lf %12.6lf %12.6lf \n", 5.0 * (i - 1), 0.5 * i, -1.0 * i);
    open_input(locations, name, "loc.out", series);
    open(out, "run.vek");
    const std::vector<std::string> lines = {"1 3", "2 7"};
    write_vek_hydrograph_file(outlet, out.file, locations, lines, 20000601, 1230, 30, 12);
    std::string expected = "KELDARO_VEK_HYDROGRAPH_FILE\n2\n20000601\n1230\n30\n12\n1 3\n2 7\n";
    for (int i = 1; i <= 12; ++i) expected += format_text("%11.4lf", 1.0 * i) + (i % 10 == 0 ? "\n" : " ");
    for (double factor : {0.5, -1.0}) {
        expected += "\n";
        for (int i = 1; i <= 12; ++i) expected += format_text("%11.4lf", factor * i) + (i % 10 == 0 ? "\n" : " ");
    }
    EXPECT_EQ(written(out, "run.vek"), expected);
}

}  // namespace
