#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/julian_date.hpp"
#include "core/base/line_reader.hpp"
#include "core/state/run_state.hpp"
#include "input/elevation_series_file.hpp"
#include "input/time_series_file.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;

// Every test starts and ends with an empty list and a clear error record.
class TimeSeries : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        time_series_free_all();
        error_state = error_record{};
    }
};

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

time_series* add_series(const std::string& name, std::vector<double> times, std::vector<double> values) {
    time_series* s = new_time_series();
    s->name = name;
    s->times = std::move(times);
    s->values = std::move(values);
    return s;
}

// Writes `text` to a file, reads it as a time series file and returns what was
// printed; `path` gets the file's name.
std::string read_series_text(const temp_dir& dir, const std::string& text, std::string& path, int& blocks) {
    path = (dir / "series.ts").string();
    zavro_test::write_file(path, text);
    capture_output out(capture_output::both_streams);
    blocks = read_time_series_file(path);
    return out.finish();
}

TEST_F(TimeSeries, LinearLookUpAgainstHandValues) {
    struct lookup_case {
        const char* what;
        std::vector<double> times, values;
        double t, expected;
    };
    const std::vector<double> t3{1, 2, 4}, v3{10, 20, 40};
    const std::vector<double> t_step{1, 2, 2, 3}, v_step{10, 20, 30, 40};
    const lookup_case cases[] = {
        {"before the first time", t3, v3, 0.5, 10},
        {"on the first time", t3, v3, 1, 10},
        {"halfway: the mean", t3, v3, 1.5, 15},
        {"on an inner time", t3, v3, 2, 20},
        {"inside the second interval", t3, v3, 3.5, 35},
        {"on the last time", t3, v3, 4, 40},
        {"after the last time", t3, v3, 9, 40},
        {"one row, later", {5}, {7}, 100, 7},
        {"one row, earlier", {5}, {7}, -100, 7},
        // Two rows at one time: the first of them at that time, then on from the last.
        {"equal times: before", t_step, v_step, 1.5, 15},
        {"equal times: on them", t_step, v_step, 2, 20},
        {"equal times: just after", t_step, v_step, 2.5, 35},
        {"equal first times: on them", {1, 1, 2}, {10, 20, 30}, 1, 10},
        {"equal first times: after", {1, 1, 2}, {10, 20, 30}, 1.5, 25},
        {"equal last times: on them, the last row", {1, 2, 2}, {10, 20, 30}, 2, 30},
        {"equal last times: after", {1, 2, 2}, {10, 20, 30}, 3, 30},
        {"all times equal", {2, 2, 2}, {10, 20, 30}, 2, 10},
    };
    for (const lookup_case& c : cases) {
        time_series_free_all();
        const time_series* s = add_series("S", c.times, c.values);
        EXPECT_DOUBLE_EQ(time_series_value_at(c.t, s), c.expected) << c.what;
    }
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(TimeSeries, LookUpsInAnyOrderFromParallelThreads) {
    // Values 2 t on t = 0 .. 100: every look-up, made from many threads in
    // falling order, must come back as 2 t.
    std::vector<double> times, values;
    for (int i = 0; i <= 100; ++i) {
        times.push_back(i);
        values.push_back(2.0 * i);
    }
    const time_series* s = add_series("ramp", times, values);
    const int n = 20000;
    std::vector<double> got(n);
#pragma omp parallel for schedule(static)
    for (int k = 0; k < n; ++k) got[k] = time_series_value_at(100.0 - k * 0.005, s);
    int wrong = 0;
    for (int k = 0; k < n; ++k)
        if (std::fabs(got[k] - 2.0 * (100.0 - k * 0.005)) > 1e-9) ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST_F(TimeSeries, FailedLookUpsPrintAndStopTheRun) {
    struct failure_case {
        const char* what;
        const time_series* series;
        double t;
        const char* message;
        int fatal;
    };
    const time_series* empty = add_series("Dry weir", {}, {});
    const time_series* fine = add_series("Fine", {1, 2}, {10, 20});
    const failure_case cases[] = {
        {"no series", nullptr, 1.0,
         "Error: attempting to extract a value from a time series that does not exist.\n\n", 1},
        {"no rows", empty, 1.0,
         "Error: attempting to extract a value from a time series [Dry weir] with no entries.\n\n", 1},
        {"a time that is not a number", fine, std::nan(""),
         "Error: something is really messed up with your time series [Fine].\n", 0},
    };
    for (const failure_case& c : cases) {
        error_state = error_record{};
        capture_output out(capture_output::both_streams);
        EXPECT_EQ(time_series_value_at(c.t, c.series), 0.0) << c.what;
        EXPECT_EQ(out.finish(), c.message) << c.what;
        EXPECT_EQ(error_state.fatal, c.fatal) << c.what;
        EXPECT_EQ(error_state.code, 0) << c.what << ": the code is reported at once";
    }
}

TEST_F(TimeSeries, ReadsTwoBlocksAndShiftsRelativeTimes) {
    const std::string text =
        "Series of the test watershed\n"
        "ZAVRO_TS\n"
        "  \"Inflow at gate 3\"  \n"
        "RELATIVE\n"
        "0 0 1 6 0 5.0\n"
        "0 0 2 0 0 7.0\n"
        "END_TS\n"
        "notes between the blocks\n"
        "ZAVRO_TS\n"
        "Q_in\n"
        "ABSOLUTE\n"
        "2020 6 1 0 0 1.5\n"
        "2020 6 1 12 0 2.5\n"
        "END_TS\n";
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CRLF" : "LF");
        time_series_free_all();
        temp_dir dir;
        std::string path;
        int blocks = 0;
        const std::string printed = read_series_text(dir, crlf ? with_crlf(text) : text, path, blocks);
        EXPECT_EQ(printed, "Read time series Inflow at gate 3\nRead time series Q_in\n2 time series read from file " +
                               path + "\n");
        EXPECT_EQ(blocks, 2);
        ASSERT_EQ(time_series_list.size(), 2u);

        const time_series& relative = *time_series_list[0];
        EXPECT_EQ(relative.name, "Inflow at gate 3");
        EXPECT_EQ(relative.relative, 1);
        ASSERT_EQ(relative.count(), 2);
        EXPECT_DOUBLE_EQ(relative.times[0], 1.25);  // day 1, 6:00
        EXPECT_DOUBLE_EQ(relative.times[1], 2.0);

        const time_series& absolute = *time_series_list[1];
        EXPECT_EQ(absolute.relative, 0);
        ASSERT_EQ(absolute.count(), 2);
        EXPECT_DOUBLE_EQ(absolute.times[0], julian_date(2020, 6, 1, 0, 0, 0));
        EXPECT_DOUBLE_EQ(absolute.values[1], 2.5);

        // After the start time is added the relative series is looked up in
        // Julian dates, and a second shift leaves it alone.
        auto state = init_run_state();
        state->current_time = julian_date(2020, 6, 1, 0, 0, 0);
        shift_relative_time_series(*state);
        shift_relative_time_series(*state);
        EXPECT_EQ(relative.relative, 0);
        EXPECT_DOUBLE_EQ(relative.times[0], state->current_time + 1.25);
        EXPECT_DOUBLE_EQ(time_series_value_at(state->current_time + 1.625, &relative), 6.0);
        EXPECT_DOUBLE_EQ(absolute.times[0], julian_date(2020, 6, 1, 0, 0, 0));
    }
}

TEST_F(TimeSeries, FaultyBlocksAreReportedAndNothingHalfReadIsStored) {
    struct block_case {
        const char* what;
        std::string text;
        std::string printed;  // with @ standing for the file's name
        std::vector<std::pair<std::string, int>> series;  // name and row count
    };
    const std::string long_name(200, 'n');
    const block_case cases[] = {
        {"no rows", "ZAVRO_TS\nE\nABSOLUTE\nEND_TS\n", "Read time series E\n1 time series read from file @\n",
         {{"E", 0}}},
        {"no END_TS, rows kept", "ZAVRO_TS\nA\nABSOLUTE\n2020 1 1 0 0 1\n2020 1 2 0 0 2\n",
         "Error: time series [A] in file @ has no END_TS line before the end of the file; its 2 rows are kept.\n"
         "Read time series A\n1 time series read from file @\n",
         {{"A", 2}}},
        {"no END_TS and no rows", "ZAVRO_TS\nA\nABSOLUTE\n",
         "Error: time series [A] in file @ has no END_TS line before the end of the file; it has no rows and is "
         "dropped.\n0 time series read from file @\n",
         {}},
        {"no END_TS before the next block, rows kept",
         "ZAVRO_TS\nA\nABSOLUTE\n2020 1 1 0 0 1\nZAVRO_TS\nB\nABSOLUTE\n2020 1 1 0 0 3\nEND_TS\n",
         "Error: time series [A] in file @ has no END_TS line before the next ZAVRO_TS line (line 5); its 1 rows are "
         "kept.\nRead time series A\nRead time series B\n2 time series read from file @\n",
         {{"A", 1}, {"B", 1}}},
        {"no END_TS before the next block, no rows",
         "ZAVRO_TS\nA\nABSOLUTE\nZAVRO_TS\nB\nABSOLUTE\n2020 1 1 0 0 3\nEND_TS\n",
         "Error: time series [A] in file @ has no END_TS line before the next ZAVRO_TS line (line 4); it has no rows "
         "and is dropped.\nRead time series B\n1 time series read from file @\n",
         {{"B", 1}}},
        {"short rows are skipped, blank lines passed over",
         "ZAVRO_TS\nA\nABSOLUTE\n2020 1 1 0 0 1\n2020 1 1 6 0\n\n2020 1 1 x 0 4\n2020 1 2 0 0 2\nEND_TS\n",
         "Error: time series [A] in file @, line 5: a row needs year, month, day, hour, minute and value; the row is "
         "skipped.\n"
         "Error: time series [A] in file @, line 7: a row needs year, month, day, hour, minute and value; the row is "
         "skipped.\nRead time series A\n1 time series read from file @\n",
         {{"A", 2}}},
        {"a long name is cut, a long row is read whole",
         "ZAVRO_TS\n" + long_name + "\nABSOLUTE\n2020 1 1 0 0 1" + std::string(600, ' ') + "trailing note\nEND_TS\n",
         "Warning: time series name in file @ longer than 149 characters, cut to [" + long_name.substr(0, 149) +
             "]\nRead time series " + long_name.substr(0, 149) + "\n1 time series read from file @\n",
         {{long_name.substr(0, 149), 1}}},
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.what);
        time_series_free_all();
        temp_dir dir;
        std::string path;
        int blocks = 0;
        const std::string printed = read_series_text(dir, c.text, path, blocks);
        std::string expected;
        for (char ch : c.printed) {
            if (ch == '@')
                expected += path;
            else
                expected += ch;
        }
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(blocks, static_cast<int>(c.series.size()));
        ASSERT_EQ(time_series_list.size(), c.series.size());
        for (std::size_t i = 0; i < c.series.size(); ++i) {
            EXPECT_EQ(time_series_list[i]->name, c.series[i].first);
            EXPECT_EQ(time_series_list[i]->count(), c.series[i].second);
            EXPECT_EQ(time_series_list[i]->values.size(), time_series_list[i]->times.size());
        }
    }
}

TEST_F(TimeSeries, MissingFileIsReportedWithoutCode) {
    temp_dir dir;
    const std::string path = (dir / "absent.ts").string();
    capture_output out(capture_output::both_streams);
    EXPECT_EQ(read_time_series_file(path), -1);
    const std::string printed = out.finish();  // the file handle names the failed open first
    EXPECT_TRUE(printed.ends_with("Error: Time series file not found [" + path + "]\n")) << printed;
    EXPECT_TRUE(time_series_list.empty());
    EXPECT_EQ(error_state.code, 0);
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(TimeSeries, FindMatchesTheFirstNameThatBeginsWithTheText) {
    time_series* q_in = add_series("Q_in", {1}, {1});
    add_series("Q", {1}, {2});
    time_series* stage = add_series("Stage gate", {1}, {3});
    EXPECT_EQ(time_series_find("Q"), q_in);
    EXPECT_EQ(time_series_find("Stage"), stage);
    EXPECT_EQ(time_series_find("Stage gate"), stage);
    EXPECT_EQ(time_series_find("Q_in_upper"), nullptr);  // longer than every name
    EXPECT_EQ(time_series_find("q"), nullptr);           // case counts
}

TEST_F(TimeSeries, IndexLookUpTakesTheNewestEntry) {
    time_series* a = add_series("A", {1, 2}, {10, 20});
    time_series* c = add_series("C", {1, 2}, {30, 50});
    time_series_index_add(3, a);
    time_series_index_add(5, nullptr);  // a table row whose series was not found
    time_series_index_add(3, c);
    EXPECT_DOUBLE_EQ(time_series_value_by_index(3, 1.5), 40.0);
    EXPECT_EQ(error_state.fatal, 0);

    {
        capture_output out(2);
        EXPECT_EQ(time_series_value_by_index(9, 1.5), 0.0);
        EXPECT_EQ(out.finish(),
                  "Error: attempting to extract a value from an unknown time series in the time series table.    "
                  "Check the mapping table file (.cmt). The specified time series index is 9, but the \nindex is not "
                  "found in the time series index table.\n\n");
        EXPECT_EQ(error_state.fatal, 1);
    }
    error_state = error_record{};
    {
        capture_output out(2);
        EXPECT_EQ(time_series_value_by_index(5, 1.5), 0.0);
        EXPECT_EQ(out.finish(), "Error: attempting to extract a value from a time series that does not exist.\n\n");
        EXPECT_EQ(error_state.fatal, 1);
    }
}

TEST_F(TimeSeries, FreeAllEmptiesTheIndexWithTheSeries) {
    time_series_index_add(1, add_series("A", {1}, {1}));
    time_series_index_read = 1;
    time_series_free_all();
    EXPECT_TRUE(time_series_list.empty());
    EXPECT_TRUE(time_series_index_list.empty());
    EXPECT_EQ(time_series_index_read, 0);
    EXPECT_EQ(time_series_index_find(1), nullptr);
}

TEST_F(TimeSeries, TheRunsTeardownEmptiesEverySeriesListOfTheRun) {
    // A batch run: the second run must not reach the first run's series
    // through a stale index entry, nor find the first run's curves by name.
    for (int run = 1; run <= 2; ++run) {
        auto state = init_run_state();
        EXPECT_TRUE(time_series_list.empty()) << "run " << run;
        EXPECT_TRUE(time_series_index_list.empty()) << "run " << run;
        EXPECT_EQ(time_series_index_read, 0) << "run " << run;
        EXPECT_TRUE(elevation_series_list.empty()) << "run " << run;
        time_series_index_add(1, add_series("inflow", {1, 2}, {run * 1.0, run * 1.0}));
        time_series_index_read = 1;
        elevation_series* curve = new_elevation_series();
        curve->name = "weir";
        curve->x = {0, 1};
        curve->y = {0, run * 10.0};
        EXPECT_DOUBLE_EQ(time_series_value_by_index(1, 1.5), run * 1.0);
        EXPECT_DOUBLE_EQ(elevation_series_value_at(1.0, elevation_series_find("weir")), run * 10.0);
        capture_output out(capture_output::both_streams);
        destroy_run_state(*state);
        state.reset();
        out.finish();
    }
    EXPECT_TRUE(time_series_list.empty());
    EXPECT_TRUE(time_series_index_list.empty());
    EXPECT_EQ(time_series_index_read, 0);
    EXPECT_EQ(time_series_index_find(1), nullptr);
    EXPECT_TRUE(elevation_series_list.empty());
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(TimeSeries, PointSeriesFromOneTable) {
    const std::string text =
        "header of the boundary file\n"
        "2020 6 1 0 0 1.0 2.0 3.0\n"
        "\n"
        "2020 6 1 12 0 2.0 3.0 4.0\n"
        "END_TS\n"
        "after\n";
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CRLF" : "LF");
        time_series_free_all();
        temp_dir dir;
        const std::string path = (dir / "points.txt").string();
        zavro_test::write_file(path, crlf ? with_crlf(text) : text);
        file_handle file;
        ASSERT_TRUE(file.open(path, "r"));
        std::string line;
        ASSERT_EQ(read_line(file, line), 1);

        capture_output out(capture_output::both_streams);
        const time_series* first = read_point_time_series(file, 3, "XY_OV_DEPTH");
        EXPECT_EQ(out.finish(), "");
        ASSERT_EQ(time_series_list.size(), 3u);
        EXPECT_EQ(first, time_series_list[0].get());
        const char* names[] = {"XY_OV_DEPTH_0000", "XY_OV_DEPTH_0001", "XY_OV_DEPTH_0002"};
        for (int k = 0; k < 3; ++k) {
            const time_series& s = *time_series_list[k];
            EXPECT_EQ(s.name, names[k]);
            EXPECT_EQ(s.relative, 0);
            ASSERT_EQ(s.count(), 2);
            EXPECT_DOUBLE_EQ(s.times[1], julian_date(2020, 6, 1, 12, 0, 0));
            EXPECT_DOUBLE_EQ(s.values[1], 2.0 + k);
        }
        // The END_TS line is left for the caller.
        ASSERT_EQ(read_line(file, line), 1);
        EXPECT_EQ(line, "END_TS");
    }
}

// A row short of a value, or whose minute is not a number, refuses the
// whole table: a boundary that lost a row would hold its value over the gap.
TEST_F(TimeSeries, PointSeriesRefuseAnIncompleteRow) {
    for (const char* row : {"2020 6 1 1 0 1.5 2.5", "2020 6 1 1 nan 1.5 2.5 3.5"}) {
        SCOPED_TRACE(row);
        time_series_free_all();
        error_state = error_record{};
        temp_dir dir;
        const std::string path = (dir / "points.txt").string();
        zavro_test::write_file(path, std::string("header\n2020 6 1 0 0 1.0 2.0 3.0\n") + row + "\nEND_TS\n");
        file_handle file;
        ASSERT_TRUE(file.open(path, "r"));
        std::string line;
        ASSERT_EQ(read_line(file, line), 1);
        capture_output out(capture_output::both_streams);
        EXPECT_EQ(read_point_time_series(file, 3, "XY_OV_DEPTH"), nullptr);
        EXPECT_NE(out.finish().find("Error: XY_OV_DEPTH series in file " + path +
                                    ", line 3: a row needs year, month, day, hour, minute and 3 values.\n"),
                  std::string::npos);
        EXPECT_TRUE(time_series_list.empty());
        EXPECT_EQ(error_state.code, code_message_printed);
    }
    error_state = error_record{};
}

TEST_F(TimeSeries, PointSeriesEdges) {
    temp_dir dir;
    const std::string path = (dir / "points.txt").string();
    zavro_test::write_file(path, "2020 6 1 0 0 1.0\nEND_TS\n");
    {
        // No series wanted: nothing created, the rows passed over.
        file_handle file;
        ASSERT_TRUE(file.open(path, "r"));
        EXPECT_EQ(read_point_time_series(file, 0, "KIND"), nullptr);
        EXPECT_TRUE(time_series_list.empty());
        std::string line;
        ASSERT_EQ(read_line(file, line), 1);
        EXPECT_EQ(line, "END_TS");
    }
    {
        // A kind name of 150 characters is cut to 100 before the number.
        file_handle file;
        ASSERT_TRUE(file.open(path, "r"));
        const time_series* s = read_point_time_series(file, 1, std::string(150, 'k'));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, std::string(100, 'k') + "_0000");
        EXPECT_EQ(s->count(), 1);
    }
    time_series_free_all();
    zavro_test::write_file(path, "2020 6 1 0 0 1.0\n");
    {
        file_handle file;
        ASSERT_TRUE(file.open(path, "r"));
        capture_output out(2);
        const time_series* s = read_point_time_series(file, 1, "BND");
        EXPECT_EQ(out.finish(), "Error: BND series in file " + path +
                                    " have no END_TS line; their rows end at the end of the file.\n");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->count(), 1);
    }
}

TEST(TimeSeriesKeyword, PrefixesInOrder) {
    EXPECT_EQ(time_series_keyword("END_TS"), 3);
    EXPECT_EQ(time_series_keyword("END_TSX trailing"), 3);
    EXPECT_EQ(time_series_keyword("ABSOLUTE"), 2);
    EXPECT_EQ(time_series_keyword("RELATIVE time"), 1);
    EXPECT_EQ(time_series_keyword("ZAVRO_TS"), 0);
    EXPECT_EQ(time_series_keyword(" ZAVRO_TS"), 4);  // at the start of the line only
    EXPECT_EQ(time_series_keyword("relative"), 4);   // case counts
    EXPECT_EQ(time_series_keyword(""), 4);
}

}  // namespace
