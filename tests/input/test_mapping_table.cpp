// The mapping table file: keyword recognition, finding a table and its index
// map, the fixed-column rows, the index-map reader and the table check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "input/mapping_table.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;
using zavro_test::write_file;

// A row line: identifier right-aligned in characters 1-6, description in
// 7-86, values from character 87 on.
std::string row(int id, const std::string& values, const std::string& description = " row") {
    std::string text = std::to_string(id);
    text.insert(0, 6 - text.size(), ' ');
    return text + (description + std::string(80, ' ')).substr(0, 80) + values;
}

std::string lines(std::initializer_list<std::string> all) {
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    return text;
}

// Console output without the lines the file opener prints for names it cannot find.
std::string without_open_notes(const std::string& printed) {
    std::string kept;
    std::size_t start = 0;
    while (start < printed.size()) {
        std::size_t end = printed.find('\n', start);
        end = end == std::string::npos ? printed.size() : end + 1;
        if (printed.compare(start, 31, "Error getting new filename from") != 0) kept += printed.substr(start, end - start);
        start = end;
    }
    return kept;
}

std::string index_map_text(int rows, int cols, const std::string& values) {
    return "north: 10\nsouth: 0\neast: 10\nwest: 0\nrows: " + std::to_string(rows) + "\ncols: " + std::to_string(cols) +
           "\n" + values;
}

// A 3 x 3 grid whose centre cell lies outside the watershed:
//   1 2 3
//   4 . 5
//   6 7 8
class MapTableTest : public ::testing::Test {
protected:
    temp_dir dir;
    imatrix1 mask;
    double north = 0, south = 0, east = 0, west = 0;
    int map_rows = 0, map_cols = 0;
    file_handle summary;

    void SetUp() override {
        error_state = error_record{};
        console_quiet = false;
        reset_path_settings();
        std::string folder = dir.folder();
        set_project_directory(folder);
        alloc_int_matrix_named(mask, 4, 4, "mask");
        const int numbers[3][3] = {{1, 2, 3}, {4, 0, 5}, {6, 7, 8}};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) mask[i][j] = numbers[i - 1][j - 1];
    }
    void TearDown() override {
        reset_path_settings();
        error_state = error_record{};
    }

    index_map_grid grid(int quiet = 0) {
        return index_map_grid{north, south, east, west, map_rows, map_cols, mask, 3, 3, &summary, quiet};
    }

    file_handle open(const std::string& name, const std::string& text) {
        write_file(dir / name, text);
        file_handle file;
        EXPECT_TRUE(file.open(name, "r"));
        return file;
    }

    // Reads `map_text` as an index map against the grid; returns the result
    // code and what was printed.
    int read_map(const std::string& map_text, int max_id, imatrix1& matrix, std::string& printed, int quiet = 0) {
        file_handle file = open("map.idx", map_text);
        index_map_grid g = grid(quiet);
        capture_output out(capture_output::both_streams);
        const int code = read_index_map(file, "map.idx", g, matrix, max_id);
        printed = out.finish();
        return code;
    }
};

TEST(MapTableKind, KeywordsByPrefixInTheirOrder) {
    struct kind_case {
        const char* line;
        int kind;
    };
    const kind_case cases[] = {
        {"ROUGHNESS \"Soils\"", maptable_kind::roughness},
        {"ROUGH_EXP soils", maptable_kind::rough_exp},
        {"RICHARDS_EQN_INFILTRAIION_HAVERCAMP x", maptable_kind::richards_havercamp},
        {"RICHARDS_EQN_INFILTRATION_HAVERCAMP x", 0},  // only the spelling with "INFILTRAIION"
        {"RICHARDS_EQN_INFILTRATION_BROOKS x", maptable_kind::richards_brooks},
        {"GROUNDWATER_BOUNDARY map", maptable_kind::groundwater_boundary},  // before GROUNDWATER
        {"GROUNDWATER map", maptable_kind::groundwater},
        {"KRL_SOIL_C map", maptable_kind::krl_soil_c},
        {"KRL_OTH map", maptable_kind::krl_oth},
        {"NUM_CONTAM 2", maptable_kind::num_contam},
        {"NUM_SED 2", maptable_kind::num_sed},
        {"INDEX_MAP a.idx A", maptable_kind::index_map},
        {"PRECIP_CONC 1 2", maptable_kind::precip_conc},
        {"PARTITION 3", maptable_kind::partition},
        {"MULTI_LAYER_SOIL map", maptable_kind::multi_layer_soil},
        {"RATINGCURVES", maptable_kind::ratingcurves},
        {"roughness map", 0},  // case-sensitive
        {"ID    DESCRIPTION", 0},
        {"", 0},
    };
    for (const kind_case& c : cases) EXPECT_EQ(maptable_kind_from_card(c.line), c.kind) << c.line;
}

TEST(MapTableKind, EveryKeywordReadsBackAsItsKind) {
    // The keyword of each code, put back through the recogniser, gives the code.
    std::vector<int> codes = {maptable_kind::num_ids, maptable_kind::index_map, maptable_kind::num_contam, maptable_kind::num_sed, maptable_kind::multi_layer_soil, maptable_kind::ratingcurves, maptable_kind::precip_conc,
                              maptable_kind::partition};
    for (int k = 1; k <= 33; ++k) codes.push_back(k);
    for (int code : codes) {
        std::string keyword;
        maptable_card_from_kind(code, keyword);
        ASSERT_FALSE(keyword.empty()) << code;
        EXPECT_EQ(maptable_kind_from_card(keyword + " x"), code) << keyword;
    }
    std::string untouched = "kept";
    maptable_card_from_kind(0, untouched);
    maptable_card_from_kind(34, untouched);
    EXPECT_EQ(untouched, "kept");
    EXPECT_EQ(maptable_values_per_row(maptable_kind::green_ampt_infiltration), 7);
    EXPECT_EQ(maptable_values_per_row(maptable_kind::krl_soil_koc), 6);
    EXPECT_EQ(maptable_values_per_row(maptable_kind::rough_exp), 1);
    EXPECT_EQ(maptable_values_per_row(maptable_kind::multi_layer_soil), 0);
}

TEST_F(MapTableTest, FindsTheTableAndItsIndexMap) {
    struct find_case {
        const char* what;
        std::string text;
        int kind;
        int found;
        const char* index_file;
    };
    const std::string header = "ZAVRO_INDEX_MAP_TABLES";
    const find_case cases[] = {
        {"later INDEX_MAP of one name wins",
         lines({header, "INDEX_MAP old.idx \"Soils\"", "INDEX_MAP \"new file.idx\" \"Soils\"", "ROUGHNESS \"Soils\""}),
         maptable_kind::roughness, 1, "new file.idx"},
        {"name with blanks taken verbatim", lines({header, "INDEX_MAP lu.idx Land use", "RETENTION Land use"}),
         maptable_kind::retention, 1, "lu.idx"},
        {"trailing blank does not match", lines({header, "INDEX_MAP lu.idx Land use", "RETENTION Land use "}),
         maptable_kind::retention, 0, ""},
        {"header may continue", lines({header + " version 2 note\r", "INDEX_MAP s.idx S", "ROUGHNESS S"}), maptable_kind::roughness,
         1, "s.idx"},
        {"lower-case header holds no table", lines({"zavro_index_map_tables", "INDEX_MAP s.idx S", "ROUGHNESS S"}),
         maptable_kind::roughness, 0, ""},
        {"long names", lines({header, "INDEX_MAP " + std::string(400, 'f') + " " + std::string(300, 'n'),
                              "ROUGHNESS " + std::string(300, 'n')}),
         maptable_kind::roughness, 1, nullptr},
        {"card right after the header", lines({header, "TIME_SERIES_INDEX", "NUM_IDS 1"}), maptable_kind::time_series_index, 1, ""},
        {"card line naming no map", lines({header, "INDEX_MAP s.idx S", "ROUGHNESS"}), maptable_kind::roughness, 0, ""},
        {"kind absent", lines({header, "INDEX_MAP s.idx S", "ROUGHNESS S"}), maptable_kind::interception, 0, ""},
        {"tables in any order",
         lines({header, "INDEX_MAP s.idx S", "INDEX_MAP t.idx T", "ROUGHNESS S", "NUM_IDS 0", "ID", "GROUNDWATER T"}),
         maptable_kind::groundwater, 1, "t.idx"},
    };
    for (const find_case& c : cases) {
        file_handle file = open("table.cmt", c.text);
        std::string index_file = "stale";
        EXPECT_EQ(maptable_find_table(file, c.kind, index_file), c.found) << c.what;
        EXPECT_EQ(index_file, c.index_file != nullptr ? std::string(c.index_file) : std::string(400, 'f')) << c.what;
    }
    file_handle closed;
    std::string index_file = "stale";
    EXPECT_EQ(maptable_find_table(closed, maptable_kind::roughness, index_file), 0);
    EXPECT_EQ(index_file, "");
}

TEST_F(MapTableTest, CountLinesAndHeaderSkipping) {
    file_handle file = open("table.cmt", lines({"ZAVRO_INDEX_MAP_TABLES", "SEDIMENTS", "NUM_SED 3", "INDEX_MAP x y",
                                                "RATINGCURVES", "NUM_IDS 2", "PRECIP_CONC 1", "NUM_IDS 9",
                                                "ID NAME", row(5, "")}));
    // SEDIMENTS names no index map: not "found", but the file stands after its card.
    std::string index_file;
    EXPECT_EQ(maptable_find_table(file, maptable_kind::sediments, index_file), 0);
    EXPECT_EQ(maptable_read_num_sed(file), 3);
    EXPECT_EQ(maptable_read_num_ids(file), 0);  // an INDEX_MAP line is no count line
    file.close();

    file = open("table.cmt", zavro_test::read_file(dir / "table.cmt"));
    EXPECT_EQ(maptable_find_rating_curves(file), 1);
    EXPECT_EQ(maptable_read_num_ids(file), 2);
    maptable_skip_to_header(file);  // passes PRECIP_CONC and the second NUM_IDS
    int id = 0;
    EXPECT_EQ(maptable_read_row(file, id, 0, nullptr), 1);
    EXPECT_EQ(id, 5);
}

TEST_F(MapTableTest, RowsAreReadByFixedColumns) {
    const std::string at80 = std::string(73, ' ') + "99.9";  // characters 80-83 of the line
    file_handle file = open("rows.cmt", lines({row(12, "1.5 2.5", at80), row(3, "7.25"), std::string("  abc").append(90, ' ') + "1",
                                               row(-4, "1 2"), row(8, "") + "   6 x7 8",
                                               row(9, std::string("1").append(500, ' ') + "2"), row(10, "3")}));
    double values[3] = {-1, -1, -1};
    int id = 0;
    EXPECT_EQ(maptable_read_row(file, id, 2, values), 1);
    EXPECT_EQ(id, 12);
    EXPECT_DOUBLE_EQ(values[0], 1.5);
    EXPECT_DOUBLE_EQ(values[1], 2.5);

    // Fewer values than asked: the missing ones keep what they held (the last
    // digit of the previous value is not read again).
    double short_row[3] = {0, 0, 0};
    int unreadable = -1;
    EXPECT_EQ(maptable_read_row(file, id, 3, short_row, &unreadable), 0);
    EXPECT_EQ(unreadable, 0) << "a value the line does not hold is missing, not unreadable";
    EXPECT_EQ(id, 3);
    EXPECT_DOUBLE_EQ(short_row[0], 7.25);
    EXPECT_DOUBLE_EQ(short_row[1], 0.0);

    EXPECT_EQ(maptable_read_row(file, id, 1, values), 0);  // no identifier
    EXPECT_EQ(id, 0);
    EXPECT_EQ(maptable_read_row(file, id, 2, values), 1);  // read; the callers refuse it
    EXPECT_EQ(id, -4);

    double spaced[3] = {0, 0, 0};  // blanks before the first value; a word that is no number stops the row
    EXPECT_EQ(maptable_read_row(file, id, 3, spaced, &unreadable), 0);
    EXPECT_EQ(unreadable, 2) << "the word x7 stands in the place of value 2";
    EXPECT_DOUBLE_EQ(spaced[0], 6.0);
    EXPECT_DOUBLE_EQ(spaced[1], 0.0);

    // A line of any length is one row: its far values are read, and the next row is intact.
    EXPECT_EQ(maptable_read_row(file, id, 2, values), 1);
    EXPECT_DOUBLE_EQ(values[1], 2.0);
    EXPECT_EQ(maptable_read_row(file, id, 1, values), 1);
    EXPECT_EQ(id, 10);

    EXPECT_EQ(maptable_read_row(file, id, 1, values), -1);
}

TEST_F(MapTableTest, PrecipitationConcentrationsBeforeTheHeader) {
    file_handle file = open("p.cmt", lines({"PRECIP_CONC 0.5 1.5", "PARTITION 2", "ID HEADER", row(1, "9")}));
    vec1 conc;
    alloc_double_vector(conc, 3, "conc");
    maptable_read_precip_conc(file, 3, conc);
    EXPECT_DOUBLE_EQ(conc[1], 0.5);
    EXPECT_DOUBLE_EQ(conc[2], 1.5);
    EXPECT_DOUBLE_EQ(conc[3], 0.0);
    double value = 0;
    int id = 0;
    EXPECT_EQ(maptable_read_row(file, id, 1, &value), 1);  // the header is gone, the row is next
    EXPECT_DOUBLE_EQ(value, 9.0);
}

TEST_F(MapTableTest, IndexMapHoldsActiveCellsAndCountsCategories) {
    ASSERT_TRUE(summary.open((dir / "summary.out").string(), "w"));
    imatrix1 matrix;
    std::string printed;
    // The centre cell is outside the mask: any integer there is ignored.
    ASSERT_EQ(read_map(index_map_text(3, 3, "3 3 1\n7 -99999999999 1\r\n3 0 3\n"), 7, matrix, printed), 0);
    EXPECT_EQ(printed,
              "In map map.idx category 1 has 2 values\nIn map map.idx category 3 has 4 values\n"
              "In map map.idx category 7 has 1 values\n");
    EXPECT_EQ(matrix[0][0], 3);
    EXPECT_EQ(matrix[1][0], 7);
    EXPECT_EQ(matrix[1][1], 0);
    EXPECT_EQ(matrix[2][1], 0);
    EXPECT_EQ(map_rows, 3);
    EXPECT_DOUBLE_EQ(north, 10.0);

    // quiet: the report goes to the summary file only.
    ASSERT_EQ(read_map(index_map_text(3, 3, "1 1 1\n1 0 1\n1 1 1\n"), 1, matrix, printed, 1), 0);
    EXPECT_EQ(printed, "");
    summary.close();
    EXPECT_EQ(zavro_test::read_file(dir / "summary.out"),
              "In map map.idx category 1 has 2 values\nIn map map.idx category 3 has 4 values\n"
              "In map map.idx category 7 has 1 values\nIn map map.idx category 1 has 8 values\n");

    // The map's no-data value outside the watershed, as an integer or a real.
    north = south = east = west = 0;
    ASSERT_EQ(read_map("ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 3.3333333333333335\nNODATA_value "
                       "-9999\n3 3 1\n7 -9999.0 1\n3 0 3\n",
                       7, matrix, printed),
              0)
        << printed;
    EXPECT_EQ(matrix[1][1], 0);
}

// A 3 x 3 index map as a GIS exports it, with -9999 for no data.
std::string gis_index_map(const std::string& values) {
    return "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 3.3333333333333335\nNODATA_value -9999\n" +
           values;
}

TEST_F(MapTableTest, IndexMapFailures) {
    struct map_case {
        const char* what;
        std::string text;
        int code;
        const char* message;
    };
    const map_case cases[] = {
        {"identifier above the table", index_map_text(3, 3, "1 1 1\n1 0 1\n1 5 1\n"), 71,
         "Index ID exceeds table limit, file: map.idx [row 3:col 2]\n"},
        {"map ends early", index_map_text(3, 3, "1 1 1\n1 0 1\n1 1\n"), 70, "Unexpected end of file in file: map.idx\n"},
        {"header ends early", "north: 1\nsouth: 0\neast: 1\n", code_message_printed,
         "Unexpected end of file in file: map.idx\n"},
        {"negative identifier inside the mask", index_map_text(3, 3, "1 1 1\n1 0 -2\n1 1 1\n"), code_message_printed,
         "index map map.idx [row 2:col 3] gives a cell of the watershed mask the negative identifier -2"},
        {"value that is no integer", index_map_text(3, 3, "1 1 x\n"), code_message_printed,
         "index map map.idx [row 1:col 3] holds \"x\", which is not an integer"},
        // Read whole in every cell, the last included, and named at its own column.
        {"a fraction in the last cell", index_map_text(3, 3, "1 1 1\n1 0 1\n1 1 3.9\n"), code_message_printed,
         "index map map.idx [row 3:col 3] holds \"3.9\", which is not an integer"},
        {"a fraction in a middle cell", index_map_text(3, 3, "1 3.9 1\n1 0 1\n1 1 1\n"), code_message_printed,
         "index map map.idx [row 1:col 2] holds \"3.9\", which is not an integer"},
        {"letters after the digits", index_map_text(3, 3, "1 1 1\n1 0 1\n1 1 3x"), code_message_printed,
         "index map map.idx [row 3:col 3] holds \"3x\", which is not an integer"},
        {"an exponent", index_map_text(3, 3, "1 1 1\n1 0 1\n1 1 1e308\n"), code_message_printed,
         "index map map.idx [row 3:col 3] holds \"1e308\", which is not an integer"},
        {"rows and columns", index_map_text(2, 4, ""), 72,
         "Incorrect number of rows and columns in map: map.idx\n  The map has 2 rows and 4 columns; the project "
         "(cards ROWS and COLS) gives 3 rows and 3 columns.\n"},
        {"rows", index_map_text(4, 3, ""), 73, "Incorrect number of rows in map: map.idx\n"},
        {"columns", index_map_text(3, 2, ""), 74, "Incorrect number of columns in map: map.idx\n"},
        // The values are counted, and the map's no-data value stands only outside the watershed.
        {"a value too many", index_map_text(3, 3, "1 1 1\n1 0 1\n1 1 1 1\n"), code_message_printed,
         "Error: map map.idx holds 10 values; its header gives 3 rows x 3 columns, 9 values.\n"},
        {"a value too few, counted", index_map_text(3, 3, "1 1 1\n1 0 1\n1 1\n"), 70,
         "  The map map.idx holds 8 values; its header gives 3 rows x 3 columns, 9 values.\n"},
        {"no data inside the watershed", gis_index_map("1 1 1\n1 -9999 1\n1 -9999 1\n"), code_message_printed,
         "Error: index map map.idx [row 3:col 2] holds its NODATA_value -9999 in a cell of the watershed mask"},
        {"no data written as a real inside the watershed", gis_index_map("1 -9999.0 1\n1 0 1\n1 1 1\n"),
         code_message_printed, "Error: index map map.idx [row 1:col 2] holds its NODATA_value -9999.0"},
    };
    for (const map_case& c : cases) {
        error_state = error_record{};
        north = south = east = west = 0;  // no grid yet: a failed header leaves part of its edges
        imatrix1 matrix;
        std::string printed;
        EXPECT_EQ(read_map(c.text, 4, matrix, printed), c.code) << c.what;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.what << ": " << printed;
        EXPECT_EQ(error_state.fatal, 1) << c.what;
        EXPECT_EQ(printed.find("category"), std::string::npos) << c.what;
    }
}

TEST_F(MapTableTest, CellsTakeValuesByTheirOwnNumber) {
    // A cell without an identifier (row 1, column 2 = cell 2) shifts no
    // later cell; the check names it.
    imatrix1 matrix;
    alloc_int_matrix_named(matrix, 3, 3, "ids");
    const int ids[3][3] = {{1, 0, 2}, {2, 0, 1}, {3, 3, 9}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) matrix[i][j] = ids[i][j];
    vec1 cells;
    alloc_double_vector(cells, 8, "cells");
    for (int c = 1; c <= 8; ++c) cells[c] = -1.0;
    assign_table_values_to_cells(cells, {0.0, 10.0, 20.0, 30.0}, matrix, mask, 3, 3);
    const double expected[9] = {0, 10, -1, 20, 20, 10, 30, 30, -1};  // identifier 9 has no value either
    for (int c = 1; c <= 8; ++c) EXPECT_DOUBLE_EQ(cells[c], expected[c]) << "cell " << c;

    capture_output out(capture_output::both_streams);
    maptable_rows table;
    table.ids = {1, 2, 3};
    table.max_id = 3;
    const std::string table_file = "soils.cmt";
    EXPECT_EQ(check_index_map_covers_mask(matrix, mask, 3, 3, "soils.idx", {table, "ROUGHNESS", table_file}), 0);
    EXPECT_NE(out.finish().find("index map soils.idx [row 1:col 2] gives a cell of the watershed mask the identifier 0"),
              std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
}

TEST_F(MapTableTest, CheckPrintsOneAlignedLinePerTable) {
    write_file(dir / "s.idx", "");
    write_file(dir / "check.cmt",
               lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP s.idx S", "INDEX_MAP missing.idx M", "ROUGHNESS S", "NUM_IDS 1",
                      "ROUGH_EXP M", "NUM_IDS 1", "SEDIMENTS", "NUM_SED 0", "CONTAMINANT_TRANSPORT", "NUM_CONTAM 2",
                      "KRL_SOIL_KOC S"}));
    maptable_presence present;
    present.fill(-1);
    capture_output out(capture_output::both_streams);
    check_mapping_tables((dir / "check.cmt").string(), present, 0, 0);
    const std::string printed = without_open_notes(out.finish());
    // The table whose index map file is missing warns, naming the map and
    // the line of the table that names it, and counts as absent.
    const std::string first_lines = "\nChecking 2D grid mapping tables...\n"
                                    "  Roughness..........................Y\n"
                                    "Warning: the index map missing.idx of the Rough_exp table is found neither "
                                    "beside the table nor in the project folder (INDEX_MAP, line 3 of the mapping "
                                    "table file " + (dir / "check.cmt").string() + "): the table is taken as absent.\n"
                                    "  Rough_exp..........................N\n"
                                    "  Interception.......................N\n"
                                    "  Retention..........................N\n";
    EXPECT_EQ(printed.substr(0, first_lines.size()), first_lines);
    EXPECT_NE(printed.find("  Multi layer G&A Infiltration.......N\n"), std::string::npos);
    EXPECT_NE(printed.find("  Sediments..........................N\n"), std::string::npos);  // NUM_SED 0
    EXPECT_NE(printed.find("  Contaminants.......................Y\n"), std::string::npos);
    EXPECT_NE(printed.find("  KRL Groundwater Phosphorus.........N\n  KRL Groundwater Other"), std::string::npos);
    EXPECT_TRUE(printed.ends_with("  KRL Soil Km........................N\n  KRL Soil Koc.......................Y\n"));
    EXPECT_EQ(present[0], 1);
    EXPECT_EQ(present[1], 0);
    EXPECT_EQ(present[10], 0);
    EXPECT_EQ(present[12], 1);
    EXPECT_EQ(present[31], 1);

    // quiet: nothing printed, the flags still set; maps from PLOX: no map table is usable.
    present.fill(-1);
    capture_output quiet_out(capture_output::both_streams);
    check_mapping_tables((dir / "check.cmt").string(), present, 1, 1);
    EXPECT_EQ(without_open_notes(quiet_out.finish()), "");
    EXPECT_EQ(present[0], 0);
    EXPECT_EQ(present[12], 1);
    EXPECT_EQ(present[31], 0);
}

TEST_F(MapTableTest, CheckOfAMissingFileIsCode64) {
    maptable_presence present;
    present.fill(7);
    capture_output out(capture_output::both_streams);
    check_mapping_tables((dir / "nothere.cmt").string(), present, 0, 0);
    EXPECT_EQ(without_open_notes(out.finish()),
              "\nUnable to open Mapping Table file: " + (dir / "nothere.cmt").string() + "\n");
    EXPECT_EQ(present[5], 7);
    EXPECT_EQ(error_state.fatal, 1);
}

TEST(MapTableRow, ValuesOutOfTheirColumnAreFaultsAndShortRowsAreNot) {
    using fault = maptable_row_fault;
    struct row_case {
        const char* what;
        std::string line;
        fault::kind_t kind;
        int value;        // for the value faults
        int character;    // for the column faults
        std::string word;
        double first;     // the first value read (0 when none)
    };
    const std::string padded_loam = row(1, "", " loam");  // identifier and description, nothing from 87 on
    const row_case cases[] = {
        {"values typed after a short name", "     1 loam 0.36 11.0 0.45", fault::values_before_column, 0, 13, "0.36",
         0},
        {"a number in a description that ends early", "     1 soil of zone 2", fault::values_before_column, 0, 21,
         "2", 0},
        {"a number running across character 87", row(1, "").substr(0, 84) + "12.5 3", fault::straddles_values_column,
         0, 85, "12.5", 0},
        // With a blank at 87, read from there the values would move up by one.
        {"a number ending right before character 87", row(1, "").substr(0, 82) + "0.18 3.6 2",
         fault::touches_values_column, 0, 83, "0.18", 0},
        // Values typed five characters early: the first ends inside the
        // description, the second stands at 87, and the row comes up short.
        {"values five characters early", row(1, "").substr(0, 81) + "0.23 0.12", fault::short_after_number, 2, 82,
         "0.23", 0.12},
        {"a number just within the description's last ten characters", row(1, "").substr(0, 76) +
             "7" + std::string(9, ' ') + "0.12", fault::short_after_number, 2, 77, "7", 0.12},
        {"nan", row(1, "nan 2"), fault::not_finite, 1, 0, "nan", 0},
        {"inf as the second value", row(1, "1.5 -inf"), fault::not_finite, 2, 0, "-inf", 1.5},
        {"a word for a value", row(1, "1.5 x2"), fault::unreadable_value, 2, 0, "x2", 1.5},
        // Older tables stop before the columns they do not use.
        {"a row that ends before its last values", row(1, "1.5"), fault::none, 0, 0, "", 1.5},
        {"a description without numbers and no values", padded_loam, fault::none, 0, 0, "", 0},
        {"words that only begin like numbers", "     1 Infiltration basin .e", fault::none, 0, 0, "", 0},
        {"a description that ends in a number before a blank", row(1, "3.6", " zone 12"), fault::none, 0, 0, "", 3.6},
        {"a number eleven characters before the values", row(1, "").substr(0, 75) + "7" + std::string(10, ' ') + "3.6",
         fault::none, 0, 0, "", 3.6},
        {"a number right before the values of a full row", row(1, "").substr(0, 81) + "7    3.6 2", fault::none, 0, 0,
         "", 3.6},
        {"a description running into the value", row(1, "3.6", std::string(79, 'x') + "z"), fault::none, 0, 0, "",
         3.6},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.what);
        double values[2] = {0, 0};
        int id = 0;
        fault f;
        maptable_parse_row(c.line, id, 2, values, f);
        EXPECT_EQ(id, 1);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.value, c.value);
        EXPECT_EQ(f.character, c.character);
        EXPECT_EQ(f.word, c.word);
        EXPECT_DOUBLE_EQ(values[0], c.first);
    }
}

TEST_F(MapTableTest, TableValuesAreHeldToTheirPhysicalRange) {
    const std::string table = lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP s.idx S", "GREEN_AMPT_INFILTRATION S",
                                     "NUM_IDS 2", "ID NAME", row(3, "0.5 10 0.4"), row(4, "2 10 0.45 0 0 0 -0.1")});
    file_handle file = open("ga.cmt", table);
    std::string index_file;
    ASSERT_EQ(maptable_find_table(file, maptable_kind::green_ampt_infiltration, index_file), 1);
    ASSERT_EQ(maptable_read_num_ids(file), 2);
    maptable_skip_to_header(file);
    maptable_rows rows;
    ASSERT_TRUE(maptable_read_rows(file, "ga.cmt", 2, 7, "GREEN_AMPT_INFILTRATION", rows));
    EXPECT_EQ(rows.lines, (std::vector<int>{6, 7}));
    capture_output out(capture_output::both_streams);
    EXPECT_FALSE(maptable_check_ranges(rows, maptable_kind::green_ampt_infiltration, "ga.cmt"));
    EXPECT_NE(out.finish().find("Error: the row at line 7 of the GREEN_AMPT_INFILTRATION table in file ga.cmt gives "
                                "identifier 4 the wilting point -0.1; it must lie from 0 to 1.\n"),
              std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);

    // A needed column that is 0 in every row is worth a word, not a stop.
    error_state = error_record{};
    maptable_rows roughness;
    roughness.values = 1;
    roughness.ids = {1, 2};
    roughness.lines = {5, 6};
    roughness.data = {0.0, 0.0};
    capture_output warned(capture_output::both_streams);
    EXPECT_TRUE(maptable_check_ranges(roughness, maptable_kind::roughness, "n.cmt"));
    EXPECT_EQ(warned.finish(), "Warning: every row of the ROUGHNESS table in file n.cmt gives the Manning's n 0: are "
                               "its values at character 87 of the rows?\n");
    EXPECT_EQ(error_state.fatal, 0);
    // The nutrient concentrations of the overland water are never negative.
    roughness.data = {-5.0, 1e30};
    capture_output refused(capture_output::both_streams);
    EXPECT_FALSE(maptable_check_ranges(roughness, maptable_kind::krl_n, "n.cmt"));
    EXPECT_NE(refused.finish().find("of the KRL_N table in file n.cmt gives identifier 1 the nitrogen concentration "
                                    "-5 g/m3; it must lie from 0 to 1e+12 g/m3."),
              std::string::npos);
    error_state = error_record{};
}

TEST_F(MapTableTest, AnUnknownHeaderIsNamedAndAByteOrderMarkIsNot) {
    const std::string bom = "\xEF\xBB\xBF";
    write_file(dir / "s.idx", bom + index_map_text(3, 3, "1 1 1\n1 0 1\n1 1 1\n"));
    write_file(dir / "marked.cmt", bom + lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP s.idx S", "ROUGHNESS S"}));
    write_file(dir / "renamed.cmt", lines({"ZAVRO_MAPPING_TABLES", "INDEX_MAP s.idx S", "ROUGHNESS S"}));

    maptable_presence present;
    present.fill(0);
    capture_output out(capture_output::both_streams);
    check_mapping_tables((dir / "marked.cmt").string(), present, 0, 1);
    EXPECT_EQ(present[maptable_check::roughness], 1);
    EXPECT_EQ(error_state.fatal, 0);
    check_mapping_tables((dir / "renamed.cmt").string(), present, 0, 1);
    EXPECT_TRUE(without_open_notes(out.finish())
                    .starts_with("Error: the mapping table file " + (dir / "renamed.cmt").string() +
                                 " does not begin with the line ZAVRO_INDEX_MAP_TABLES (its first line reads "
                                 "\"ZAVRO_MAPPING_TABLES\"), so none of its tables can be found.\n"));
    EXPECT_EQ(error_state.fatal, 1);

    // The index map reader takes the map value by value: the mark is passed over there too.
    error_state = error_record{};
    imatrix1 matrix;
    std::string printed;
    EXPECT_EQ(read_map(bom + index_map_text(3, 3, "1 2 1\n1 0 1\n1 1 1\n"), 2, matrix, printed, 1), 0) << printed;
    EXPECT_EQ(matrix[0][1], 2);
}

}  // namespace
