#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "input/elevation_series_file.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;

class ElevationSeries : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        elevation_series_free_all();
        error_state = error_record{};
    }
};

elevation_series* add_table(const std::string& name, std::vector<double> x, std::vector<double> y) {
    elevation_series* t = new_elevation_series();
    t->name = name;
    t->x = std::move(x);
    t->y = std::move(y);
    return t;
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Replaces every @ of `pattern` by `path`.
std::string with_path(const std::string& pattern, const std::string& path) {
    std::string out;
    for (char c : pattern) {
        if (c == '@')
            out += path;
        else
            out += c;
    }
    return out;
}

TEST_F(ElevationSeries, LinearAndStepLookUps) {
    struct lookup_case {
        const char* what;
        std::vector<double> x, y;
        double at, linear, step;
    };
    const std::vector<double> x3{1, 2, 4}, y3{10, 20, 40};
    const std::vector<double> x_eq{1, 2, 2, 3}, y_eq{10, 20, 30, 40};
    const lookup_case cases[] = {
        {"below the first x", x3, y3, 0, 10, 10},
        {"on the first x", x3, y3, 1, 10, 10},
        {"inside the first interval", x3, y3, 1.5, 15, 10},
        {"on an inner x: the step gives the pair before", x3, y3, 2, 20, 10},
        {"inside the second interval", x3, y3, 3, 30, 20},
        {"on the last x", x3, y3, 4, 40, 40},
        {"above the last x", x3, y3, 5, 40, 40},
        {"one pair", {3}, {7}, -1, 7, 7},
        {"one pair, above", {3}, {7}, 9, 7, 7},
        // Two pairs at one x: the first of them at that x, then on from the last.
        {"equal x: on them", x_eq, y_eq, 2, 20, 10},
        {"equal x: just above", x_eq, y_eq, 2.5, 35, 30},
        {"equal x: below", x_eq, y_eq, 1.5, 15, 10},
        {"equal last x: on them, the last pair", {1, 2, 2}, {10, 20, 30}, 2, 30, 30},
    };
    for (const lookup_case& c : cases) {
        elevation_series_free_all();
        const elevation_series* t = add_table("curve", c.x, c.y);
        EXPECT_DOUBLE_EQ(elevation_series_value_at(c.at, t), c.linear) << c.what;
        EXPECT_DOUBLE_EQ(elevation_series_step_at(c.at, t), c.step) << c.what;
    }
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(ElevationSeries, FailedLookUpsPrintAndStopTheRun) {
    const elevation_series* empty = add_table("Pump 2", {}, {});
    const elevation_series* fine = add_table("Fine", {1, 2}, {10, 20});
    struct failure_case {
        const char* what;
        const elevation_series* table;
        double at;
        std::string message;
        int fatal;
    };
    const failure_case cases[] = {
        {"no table", nullptr, 1.0,
         "Error: attempting to extract a value from an elevation series that does not exist.\n\n", 1},
        {"no pairs", empty, 1.0,
         "Error: attempting to extract a value from an elevation series [Pump 2] with no entries.\n\n", 1},
        {"an x that is not a number", fine, std::nan(""),
         "Error: something is really messed up with your elevation series [Fine].\n", 0},
    };
    for (const failure_case& c : cases) {
        for (const bool step : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (step ? ", step" : ", linear"));
            error_state = error_record{};
            capture_output out(capture_output::both_streams);
            const double got =
                step ? elevation_series_step_at(c.at, c.table) : elevation_series_value_at(c.at, c.table);
            EXPECT_EQ(got, 0.0);
            EXPECT_EQ(out.finish(), c.message);
            EXPECT_EQ(error_state.fatal, c.fatal);
            EXPECT_EQ(error_state.code, 0);
        }
    }
}

TEST_F(ElevationSeries, ReadsBlocksWithTheirNames) {
    const std::string text =
        "Rating curves of the test watershed\n"
        "ZAVRO_ES\n"
        "\"Weir 1 rating\" remark\n"
        "100.0 0.0\n"
        "101.5 3.25\n"
        "END_ES\n"
        "ZAVRO_ES\n"
        "pump_curve second word\n"
        "0 1\n"
        "END_ES\n";
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CRLF" : "LF");
        elevation_series_free_all();
        temp_dir dir;
        const std::string path = (dir / "curves.es").string();
        zavro_test::write_file(path, crlf ? with_crlf(text) : text);
        capture_output out(capture_output::both_streams);
        EXPECT_EQ(read_elevation_series_file(path), 2);
        EXPECT_EQ(out.finish(), "2 elevation series read from file " + path + "\n");
        ASSERT_EQ(elevation_series_list.size(), 2u);
        const elevation_series& weir = *elevation_series_list[0];
        EXPECT_EQ(weir.name, "Weir 1 rating");
        ASSERT_EQ(weir.count(), 2);
        EXPECT_DOUBLE_EQ(weir.x[1], 101.5);
        EXPECT_DOUBLE_EQ(weir.y[1], 3.25);
        EXPECT_EQ(elevation_series_list[1]->name, "pump_curve");
        EXPECT_EQ(elevation_series_list[1]->count(), 1);
    }
}

TEST_F(ElevationSeries, FaultyBlocksAreReportedAndNothingHalfReadIsStored) {
    struct block_case {
        const char* what;
        std::string text;
        std::string printed;  // @ stands for the file's name
        std::vector<std::pair<std::string, int>> tables;
    };
    const std::string long_name(160, 'r');
    const block_case cases[] = {
        {"no END_ES, pairs kept", "ZAVRO_ES\nA\n1 2\n",
         "Error: elevation series [A] in file @ has no END_ES line before the end of the file; its 1 pairs are "
         "kept.\n1 elevation series read from file @\n",
         {{"A", 1}}},
        {"no END_ES and no pairs", "ZAVRO_ES\nA\n",
         "Error: elevation series [A] in file @ has no END_ES line before the end of the file; it has no pairs and "
         "is dropped.\n0 elevation series read from file @\n",
         {}},
        {"no END_ES before the next block", "ZAVRO_ES\nA\n1 2\nZAVRO_ES\nB\n3 4\nEND_ES\n",
         "Error: elevation series [A] in file @ has no END_ES line before the next ZAVRO_ES line (line 4); its 1 "
         "pairs are kept.\n2 elevation series read from file @\n",
         {{"A", 1}, {"B", 1}}},
        {"short pair lines skipped, blank lines passed over", "ZAVRO_ES\nA\n1 10\n2\n\n3 x\n4 40\nEND_ES\n",
         "Error: elevation series [A] in file @, line 4: a pair line needs two numbers (x and y); the line is "
         "skipped.\n"
         "Error: elevation series [A] in file @, line 6: a pair line needs two numbers (x and y); the line is "
         "skipped.\n1 elevation series read from file @\n",
         {{"A", 2}}},
        {"a long name is cut", "ZAVRO_ES\n" + long_name + "\n1 2\nEND_ES\n",
         "Warning: elevation series name in file @ longer than 149 characters, cut to [" + long_name.substr(0, 149) +
             "]\n1 elevation series read from file @\n",
         {{long_name.substr(0, 149), 1}}},
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.what);
        elevation_series_free_all();
        temp_dir dir;
        const std::string path = (dir / "curves.es").string();
        zavro_test::write_file(path, c.text);
        capture_output out(capture_output::both_streams);
        EXPECT_EQ(read_elevation_series_file(path), static_cast<int>(c.tables.size()));
        EXPECT_EQ(out.finish(), with_path(c.printed, path));
        ASSERT_EQ(elevation_series_list.size(), c.tables.size());
        for (std::size_t i = 0; i < c.tables.size(); ++i) {
            EXPECT_EQ(elevation_series_list[i]->name, c.tables[i].first);
            EXPECT_EQ(elevation_series_list[i]->count(), c.tables[i].second);
            EXPECT_EQ(elevation_series_list[i]->y.size(), elevation_series_list[i]->x.size());
        }
    }
}

TEST_F(ElevationSeries, MissingFileIsReportedWithoutCode) {
    temp_dir dir;
    const std::string path = (dir / "absent.es").string();
    capture_output out(capture_output::both_streams);
    EXPECT_EQ(read_elevation_series_file(path), -1);
    const std::string printed = out.finish();  // the file handle names the failed open first
    EXPECT_TRUE(printed.ends_with("Error: Elevation series file not found [" + path + "]\n")) << printed;
    EXPECT_TRUE(elevation_series_list.empty());
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(ElevationSeries, FindByPrefixAndAFreshListForEachRun) {
    // A second run reading a file with the same names must find its own
    // tables, not the first run's.
    temp_dir dir;
    const std::string path = (dir / "curves.es").string();
    for (const double outflow : {5.0, 9.0}) {
        elevation_series_free_all();
        zavro_test::write_file(path, "ZAVRO_ES\nweir_rating\n0 0\n1 " + std::to_string(outflow) + "\nEND_ES\n");
        capture_output out(capture_output::both_streams);
        read_elevation_series_file(path);
        out.finish();
        const elevation_series* t = elevation_series_find("weir");
        ASSERT_NE(t, nullptr);
        EXPECT_DOUBLE_EQ(elevation_series_value_at(1.0, t), outflow);
    }
    EXPECT_EQ(elevation_series_find("weir_rating_2"), nullptr);
    EXPECT_EQ(elevation_series_find("Weir"), nullptr);
    elevation_series_free_all();
    EXPECT_TRUE(elevation_series_list.empty());
    EXPECT_EQ(elevation_series_find(""), nullptr);
}

}  // namespace
