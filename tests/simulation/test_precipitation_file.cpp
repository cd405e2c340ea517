// The precipitation file reader and the radar grid routines.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "simulation/precipitation_file.hpp"
#include "support/test_support.hpp"
#include "precip_test_grid.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;

class PrecipFile : public ::testing::Test {
protected:
    void SetUp() override { precip_test::clear_errors(); }
    void TearDown() override { precip_test::clear_errors(); }

    // Opens `text` as a precipitation file.
    void open(const std::string& text) {
        zavro_test::write_file(dir / "rain.pre", text);
        ASSERT_TRUE(file.open((dir / "rain.pre").string(), "r"));
    }

    // The next event of the open file, with what the reader printed.
    int read(std::string* printed = nullptr) {
        capture_output out(capture_output::both_streams);
        const int result = read_precip_file(file, *p);
        const std::string text = out.finish();
        if (printed != nullptr) *printed = text;
        return result;
    }

    temp_dir dir;
    file_handle file;
    std::unique_ptr<precipitation_state> p = std::make_unique<precipitation_state>();
};

TEST_F(PrecipFile, reads_events_one_after_another_with_keywords_in_any_case) {
    open("EVENT \"Storm one\"\n"
         "nrgag 2\n"
         "NrPdS 3\n"
         "COORD 100.0 200.0 gage A\n"
         "coord 300 400\n"
         "GAGES 97 6 1 10 00 0.0 1.0\n"
         "GAGES 97 6 1 10 15 3.0 2.5\n"
         "gages 2003 6 1 11 15 6.0 4.0\n"
         "\r\n"
         "EVENT second\r\n"
         "NRPDS 2 NRGAG 1\r\n"
         "COORD 5 5\r\n"
         "RATES 2003 6 2 0 0 1.5\r\n"
         "RATES 2003 6 2 0 0 2.5\r\n");

    ASSERT_EQ(read(), precip_event_read);
    EXPECT_EQ(p->event_title, "\"Storm one\"");
    EXPECT_EQ(p->gage_count, 2);
    EXPECT_EQ(p->record_count, 3);
    EXPECT_EQ(p->gages_flag, 1);
    EXPECT_DOUBLE_EQ(p->gage_x[2], 300.0);
    EXPECT_DOUBLE_EQ(p->gage_y[1], 200.0);
    EXPECT_EQ(p->precip_times.records[1].year, 1997);  // a two-digit year is of the 1900s
    EXPECT_EQ(p->precip_times.records[3].year, 2003);
    EXPECT_EQ(p->precip_times.records[2].minute, 15);
    EXPECT_DOUBLE_EQ(p->precip_values.rows[2][2], 2.5);
    EXPECT_DOUBLE_EQ(p->precip_values.rows[1][3], 6.0);

    // Two records at one time are accepted; the type flags restart per event.
    ASSERT_EQ(read(), precip_event_read);
    EXPECT_EQ(p->event_title, "second");
    EXPECT_EQ(p->rates_flag, 1);
    EXPECT_EQ(p->gages_flag, 0);
    EXPECT_DOUBLE_EQ(p->precip_values.rows[1][2], 2.5);

    EXPECT_EQ(read(), precip_no_event);
    EXPECT_EQ(error_state.fatal, 0);
}

// The title is the rest of the EVENT line, kept to 254 characters.
TEST_F(PrecipFile, a_long_event_title_is_cut_to_254_characters) {
    const std::string title(300, 't');
    open("EVENT " + title + "\nNRGAG 1\nNRPDS 1\nCOORD 0 0\nGAGES 2000 1 1 0 0 1\n");
    ASSERT_EQ(read(), precip_event_read);
    EXPECT_EQ(p->event_title, title.substr(0, 254));
}

// Every format error names what is wrong, the line and the event, and
// stops the run.
TEST_F(PrecipFile, format_errors_are_refused_with_their_message) {
    const std::string head = "EVENT e\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n";
    const std::string long_name(151, 'r');
    struct format_case {
        const char* what;
        std::string text;
        const char* message;
        int line = 0;  // the line named, when the case names one
    } cases[] = {
        {"unknown record type", head + "DEPTH 2000 1 1 0 0 1\nGAGES 2000 1 1 1 0 1\n",
         "At least one precipitation data card type must be specified.\n"},
        {"two record types", head + "GAGES 2000 1 1 0 0 1\nRATES 2000 1 1 1 0 1\n",
         "More than one precipitation data card type has been specified.\n"},
        {"time going back", head + "GAGES 2000 1 1 10 15 1\nGAGES 2000 1 1 10 14 1\n",
         "On line no. 2, the given time of the recorded data is:    2000/1/1 10:14\n"
         "Which is earlier than the date/time on the previous line:  2000/1/1 10:15\n"},
        {"accumulation going down", head + "ACCUM 2000 1 1 0 0 2\nACCUM 2000 1 1 1 0 1.5\n",
         "On line no. 2, the accumulated precip. for gage number 1 is:  1.50000 mm\n"
         "Which is less than the accumulated precip. on the previous line:  2.00000 mm\n"},
        {"missing COORD card", "EVENT e\nNRGAG 1\nNRPDS 1\nGAGES 2000 1 1 0 0 1\n",
         "Cannot find gage coordinate card in rainfall input file for event entitled:\n       e\n"},
        {"no gage", "EVENT e\nNRGAG 0\nNRPDS 1\nGAGES 2000 1 1 0 0\n",
         "has 0 gages (NRGAG); from 1 to 10000 gages per event can be read", 2},
        {"gage count far beyond any network", "EVENT e\nNRPDS 2\nNRGAG 200000000\nCOORD 0 0\n",
         "has 200000000 gages (NRGAG); from 1 to 10000 gages per event can be read", 3},
        {"gage count at the int limit", "EVENT e\nNRGAG 2147483647\nNRPDS 1\n", "has 2147483647 gages", 2},
        {"fewer COORD lines than gages", "EVENT e\nNRGAG 3\nNRPDS 1\nCOORD 0 0\nCOORD 1 1\nGAGES 2000 1 1 0 0 1 1\n",
         "NRGAG gives 3 gages; the line of gage 3 begins with \"GAGES\".\n", 6},
        {"value table beyond memory", "EVENT e\nNRGAG 9000\nNRPDS 99999\n", "more than the 50000000 that one", 3},
        {"unreadable gage value", "EVENT e\nNRGAG 2\nNRPDS 1\nCOORD 0 0\nCOORD 1 1\nGAGES 2000 1 1 0 0 1 x\n",
         "The value of gage 2 on time record 1 is \"x\": a finite number", 6},
        {"gage value nan", head + "RATES 2000 1 1 0 0 1\nRATES 2000 1 1 1 0 nan\n",
         "The value of gage 1 on time record 2 is \"nan\"", 6},
        {"gage value inf", head + "GAGES 2000 1 1 0 0 0\nGAGES 2000 1 1 1 0 inf\n", "is \"inf\"", 6},
        {"negative depth", head + "GAGES 2000 1 1 0 0 0\nGAGES 2000 1 1 1 0 -1\n",
         "The value of gage 1 on time record 2 is -1: rain cannot be negative", 6},
        {"negative rate", head + "RATES 2000 1 1 0 0 -2\nRATES 2000 1 1 1 0 0\n", "is -2: rain cannot be negative", 5},
        {"rate beyond any storm", head + "RATES 2000 1 1 0 0 4.3e9\nRATES 2000 1 1 1 0 0\n",
         "is 4.3e+09, an intensity of 4.3e+09 mm/h", 5},
        {"depth beyond any storm", head + "GAGES 2000 1 1 0 0 0\nGAGES 2000 1 1 0 10 400\n",
         "is 400, an intensity of 2400 mm/h over the 10 minutes since the previous record", 6},
        {"depth in no time", head + "GAGES 2000 1 1 0 0 0\nGAGES 2000 1 1 0 0 1\n", "over the 0 minutes", 6},
        {"accumulated rise beyond any storm", head + "ACCUM 2000 1 1 0 0 10\nACCUM 2000 1 1 0 1 60\n",
         "an intensity of 3000 mm/h", 6},
        {"date not a number", head + "GAGES 2000 1 1 0 x 1\n", "is not a whole number: \"x\"", 5},
        {"date not a date", head + "GAGES 2000 13 1 0 0 1\nGAGES 2000 13 1 1 0 1\n", "the date 2000/13/1 0:00", 5},
        {"no record", "EVENT e\nNRGAG 1\nNRPDS 0\nCOORD 0 0\n", "has 0 time records (NRPDS)"},
        {"NRGAGE read as NRGAG E", "EVENT e\nNRGAGE 1\nNRPDS 1\n",
         "is followed by \"E\": a number of gages or the word FILES was expected"},
        {"too many records", "EVENT e\nNRGAG 1\nNRPDS 100000\n", "at most 99999 records per event can be read"},
        {"too many radar grids", "EVENT e\nNRGAG files\nNRPDS 2001\n",
         "at most 2000 radar grid files per event can be read"},
        {"radar grid name too long", "EVENT e\nNRGAG FILES\nNRPDS 1\nRADAR 2000 1 1 0 0 " + long_name + "\n",
         "has a name of 151 characters; at most 150 are allowed"},
        {"grid files with gage records", "EVENT e\nNRGAG FILES\nNRPDS 1\nGAGES 2000 1 1 0 0 grid.asc\n",
         "lists radar grid files (NRGAG FILES) but its records are not RADAR records"},
        {"radar grid that cannot be opened", "EVENT e\nNRGAG FILES\nNRPDS 1\nRADAR 2000 1 1 0 0 \"no such.asc\"\n",
         "Error: unable to read radar header in file no such.asc\n"},
    };
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.what);
        precip_test::clear_errors();
        file.close();
        p = std::make_unique<precipitation_state>();
        open(c.text);
        std::string printed;
        EXPECT_EQ(read(&printed), precip_no_event);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        if (c.line > 0) {
            EXPECT_NE(printed.find("(File " + file.name + ", line " + std::to_string(c.line) + ", event 1 \"e\")\n"),
                      std::string::npos)
                << printed;
        }
        EXPECT_EQ(error_state.fatal, 1);
    }
}

TEST_F(PrecipFile, a_file_without_an_event_card_in_ten_thousand_words_is_refused) {
    std::string words;
    for (int k = 0; k < 10000; ++k) words += "word ";
    open(words + "EVENT late\n");
    std::string printed;
    EXPECT_EQ(read(&printed), precip_no_event);
    EXPECT_NE(printed.find("find the first event card.  Check the format of the rainfall input for event 0\nfile.\n"),
              std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
}

// A broken event leaves the message of its caller to the caller: no code
// here, but the place where the file ended for the caller to name.
TEST_F(PrecipFile, an_event_cut_short_is_broken_and_says_where) {
    struct broken_case {
        const char* what;
        const char* text;
        const char* message;
        const char* where;
    } cases[] = {
        {"file ends in the records", "EVENT e\nNRGAG 1\nNRPDS 2\nCOORD 0 0\nGAGES 2000 1 1 0 0 1\nGAGES 2000 1 1\n",
         "\n last year 2000 last month 1 last day 1 last hour 0 last minute 0 \n",
         "where time record 2 of 2 was expected.\n(File {}, line 7, event 1 \"e\")\n"},
        {"file ends in a record's values", "EVENT e\nNRGAG 2\nNRPDS 1\nCOORD 0 0\nCOORD 1 1\nGAGES 2000 1 1 0 0 1",
         "", "where the value of gage 2 on time record 1 was expected.\n(File {}, line 6, event 1"},
        {"file ends in the COORD lines", "EVENT e\nNRGAG 3\nNRPDS 1\nCOORD 0 0\n", "",
         "where the COORD line of gage 2 of 3 was expected.\n(File {}, line 5"},
        {"file ends before NRPDS", "EVENT e\nNRGAG 1\n", "", "where the NRGAG or NRPDS card was expected"},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.what);
        file.close();
        p = std::make_unique<precipitation_state>();
        open(c.text);
        std::string printed;
        EXPECT_EQ(read(&printed), precip_event_broken);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        std::string where = c.where;
        if (where.find("{}") != std::string::npos) where.replace(where.find("{}"), 2, file.name);
        EXPECT_NE(p->precip_broken_at.find(where), std::string::npos) << p->precip_broken_at;
        EXPECT_EQ(error_state.code, 0);
    }
}

// ---------------------------------------------------------------------------

class RadarGrid : public ::testing::Test {
protected:
    void SetUp() override { precip_test::clear_errors(); }
    void TearDown() override { precip_test::clear_errors(); }

    std::string write_grid(const std::string& name, const std::string& header, const std::string& values) {
        zavro_test::write_file(dir / name, header + values);
        return (dir / name).string();
    }

    temp_dir dir;
    radar_grid_record grid;
};

const char* const one_by_four =
    "ncols 4\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -9999\n";

// A grid of heavy rain warns for its first 20 cells and counts the rest.
TEST_F(RadarGrid, a_grid_of_heavy_rain_warns_for_its_first_cells_and_counts_the_rest) {
    std::string values;
    for (int k = 0; k < 30; ++k) values += "5 ";
    const std::string path =
        write_grid("heavy.asc", "ncols 30\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -9999\n",
                   values + "\n");
    ASSERT_EQ(read_radar_header(grid, path), 0);
    capture_output out(capture_output::both_streams);
    ASSERT_EQ(read_radar_grid(path, grid, false), 0);
    const std::string printed = out.finish();
    std::size_t lines = 0;
    for (std::size_t at = printed.find("really big precip"); at != std::string::npos;
         at = printed.find("really big precip", at + 1))
        ++lines;
    EXPECT_EQ(lines, 20u) << printed;
    EXPECT_NE(printed.find("Warning: 10 further cells of radar precip file " + path +
                           " were above 100 mm/hr and reset to 100.0.\n"),
              std::string::npos)
        << printed;
    EXPECT_DOUBLE_EQ(grid.precip_data[29], 100.0);
}

TEST_F(RadarGrid, values_are_cleaned_converted_and_capped) {
    const std::string path = write_grid("g.asc", one_by_four, "-9999 0.5 5 0\n");
    ASSERT_EQ(read_radar_header(grid, path), 0);
    EXPECT_DOUBLE_EQ(grid.top_edge, 5.0);

    // Inches per hour: no-data and 0 stay 0, 0.5 in/h is 12.7 mm/h,
    // 5 in/h is 127 mm/h and is cut to 100 with a warning.
    capture_output out(capture_output::both_streams);
    ASSERT_EQ(read_radar_grid(path, grid, false), 0);
    const std::string printed = out.finish();
    EXPECT_DOUBLE_EQ(grid.precip_data[0], 0.0);
    EXPECT_NEAR(grid.precip_data[1], 12.7, 1e-12);
    EXPECT_DOUBLE_EQ(grid.precip_data[2], 100.0);
    EXPECT_DOUBLE_EQ(grid.precip_data[3], 0.0);
    EXPECT_NE(printed.find("Warning: really big precip value (127.000000) in cell (0,2) from radar rainfall.\n"
                           " resetting value to 100.0\n"),
              std::string::npos);
    EXPECT_NE(printed.find("Peak rainfall rate read: 100.000000 mm/hr\n"), std::string::npos);

    // Millimetres per hour are taken as they are.
    capture_output quiet(capture_output::both_streams);
    ASSERT_EQ(read_radar_grid(path, grid, true), 0);
    EXPECT_DOUBLE_EQ(grid.precip_data[1], 0.5);
    EXPECT_DOUBLE_EQ(grid.precip_data[2], 5.0);
}

TEST_F(RadarGrid, a_grid_that_cannot_be_read_keeps_the_previous_values_and_names_the_file) {
    const std::string good = write_grid("good.asc", one_by_four, "1 1 1 1\n");
    ASSERT_EQ(read_radar_header(grid, good), 0);
    {
        capture_output out(capture_output::both_streams);
        ASSERT_EQ(read_radar_grid(good, grid, true), 0);
    }
    struct bad_case {
        const char* what;
        std::string path;
        const char* message;
    } cases[] = {
        {"missing file", (dir / "missing.asc").string(), "Error: unable to open radar precip file "},
        {"other grid size", write_grid("wide.asc", "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -9999\n", "1 1 1 1 1\n"),
         "does not match the radar grid of 1 rows and 4 columns"},
        {"value cut short", write_grid("short.asc", one_by_four, "2 2 x\n"),
         "The value at row 1, column 3 (line 7) is \"x\": a finite number was expected"},
        {"file cut short", write_grid("shorter.asc", one_by_four, "2 2\n"),
         "The file ends at row 1, column 3 of its 1 rows and 4 columns"},
        {"nan", write_grid("nan.asc", one_by_four, "2 nan 2 2\n"), "row 1, column 2 (line 7) is \"nan\""},
        {"beyond any storm", write_grid("big.asc", one_by_four, "2 2 4.3e9 2\n"),
         "The value at row 1, column 3 (line 7) is an intensity of 4.3e+09 mm/h"},
        {"a value beyond the grid", write_grid("long.asc", one_by_four, "2 2\n2 2 2\n"),
         "The file holds 5 values; its header gives 1 rows x 4 columns, 4 values.\n"},
        {"a decimal comma", write_grid("comma.asc", one_by_four, "2 2,5 2 2\n"),
         "is \"2,5\": a finite number was expected.\nA number takes a point as its decimal mark (12.5) and no "
         "thousands separator.\n"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        capture_output out(capture_output::both_streams);
        EXPECT_EQ(read_radar_grid(c.path, grid, true), -1);
        const std::string printed = out.finish();
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.path), std::string::npos) << printed;
        EXPECT_DOUBLE_EQ(grid.precip_data[0], 1.0);
    }
    // Radar products mark cleared cells with values below 0: they read as no rain.
    ASSERT_EQ(read_radar_grid(write_grid("neg.asc", one_by_four, "2 2 2 -1\n"), grid, true), 0);
    EXPECT_EQ(grid.precip_data[3], 0.0);
}

// A header whose counts are not a grid, or more values than its file holds,
// gives no radar values and -1 (the reader then stops the run).
TEST_F(RadarGrid, a_header_without_a_usable_grid_is_refused) {
    struct header_case {
        const char* what;
        const char* header;
        const char* message;
    } cases[] = {
        {"no columns", "ncols 0\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -9999\n", ""},
        {"counts beyond an int", "ncols 1e12\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -9999\n", ""},
        {"no cell size", "ncols 4\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 0\nNODATA_value -9999\n", ""},
        // It is refused before anything is sized by it.
        {"more values than the file holds", "ncols 2\nnrows 2147483647\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -9999\n",
         "declares 2147483647 rows x 2 columns, more values than the file holds.\n"},
        // Each line holds its label and one whole value.
        {"a count that is no whole number", "ncols 4.5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -9\n",
         "gives ncols the value \"4.5\", not a whole number.\n"},
        {"a misspelt label", "ncols 4\nnrow 1\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value -9\n",
         "begins with \"nrow\" where the nrows line belongs.\n"},
        {"a decimal comma", "ncols 4\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5,0\nNODATA_value -9\n",
         "gives cellsize the value \"5,0\", not a finite number; write the decimal with a point (5.0, not 5,0).\n"},
        {"a cell size with letters", "ncols 4\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 30abc\nNODATA_value -9\n",
         "gives cellsize the value \"30abc\", not a finite number.\n"},
        {"a no-data line without its number", "ncols 4\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 5\nNODATA_value\n",
         "line 6 of radar grid file "},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.what);
        radar_grid_record fresh;
        capture_output out(capture_output::both_streams);
        EXPECT_EQ(read_radar_header(fresh, write_grid("h.asc", c.header, "1\n")), -1);
        EXPECT_NE(out.finish().find(c.message), std::string::npos);
        EXPECT_TRUE(fresh.precip_data.empty());
    }
}

// A 2 x 2 watershed of 10 m cells (north 1000, west 0) on a radar grid of
// 5 m cells, 2 rows x 4 columns, lower-left corner (0, 980): top edge 990.
TEST_F(RadarGrid, cells_map_onto_the_radar_cell_under_their_centre) {
    auto s = precip_test::small_watershed(2, 2);
    grid.grid_rows = grid.grid_cols = 2;
    grid.grid_north = 1000;
    grid.grid_west = 0;
    grid.grid_cell_size = 10;
    grid.num_cells = 4;
    alloc_int_vector(grid.zavro_to_precip, 4, "zavro_to_precip");
    const std::string path = write_grid("map.asc", "ncols 4\nnrows 2\nxllcorner 0\nyllcorner 980\ncellsize 5\nNODATA_value -1\n", "1 2 3 4\n5 6 7 8\n");
    ASSERT_EQ(map_cells_to_radar(path, grid, s->mask), 0);
    // Row 1 centres (y 995) lie above the radar top and take radar row 0.
    EXPECT_EQ(grid.zavro_to_precip[1], 1);
    EXPECT_EQ(grid.zavro_to_precip[2], 3);
    EXPECT_EQ(grid.zavro_to_precip[3], 5);
    EXPECT_EQ(grid.zavro_to_precip[4], 7);

    ASSERT_EQ(read_radar_grid(path, grid, true), 0);
    {
        capture_output out(capture_output::both_streams);
        ASSERT_TRUE(apply_radar_precip(grid, s->rain_rate.data()));
        EXPECT_NE(out.finish().find("Peak rainfall applied to watershed: 8.000000 mm/hr\n"), std::string::npos);
    }
    EXPECT_DOUBLE_EQ(s->rain_rate[1], 2.0);
    EXPECT_DOUBLE_EQ(s->rain_rate[4], 8.0);

    // A radar grid that does not reach the eastern cells.
    const std::string narrow = write_grid("narrow.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 980\ncellsize 5\nNODATA_value -1\n", "1 2\n3 4\n");
    capture_output out(capture_output::both_streams);
    EXPECT_EQ(map_cells_to_radar(narrow, grid, s->mask), -2);
    EXPECT_NE(out.finish().find("Error!! p_I=0, p_J=3\n"), std::string::npos);
    EXPECT_EQ(error_state.code, 102);
    EXPECT_EQ(error_state.fatal, 1);
}

}  // namespace
