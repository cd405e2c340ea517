// The parameter readers of the mapping table file, on a 3 x 3 test basin
// (fixtures/maptables) whose centre cell lies outside the watershed:
//   cell numbers   1 2 3      soils.idx   1 2 2
//                  4 . 5                  3 . 1
//                  6 7 8                  2 2 3
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/elevation_series.hpp"
#include "input/parameter_tables.hpp"
#include "core/base/time_series.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;
using zavro_test::write_file;
namespace fs = std::filesystem;

const std::string fixture_folder = std::string(ZAVRO_FIXTURES) + "/maptables/";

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

std::string index_map_text(const std::string& values) {
    return "north: 100\nsouth: 0\neast: 100\nwest: 0\nrows: 3\ncols: 3\n" + values;
}

// What a reader returned and printed, and the error record after it.
struct outcome {
    int result = 0;
    std::string printed;
    int fatal = 0;
    int code = 0;
    bool printed_has(const std::string& text) const { return printed.find(text) != std::string::npos; }
};

class ParameterTableTest : public ::testing::Test {
protected:
    temp_dir dir;
    imatrix1 mask;
    double north = 0, south = 0, east = 0, west = 0;
    int map_rows = 0, map_cols = 0;
    file_handle summary;
    std::string basin = fixture_folder + "basin.cmt";

    void SetUp() override {
        error_state = error_record{};
        console_quiet = false;
        time_series_free_all();
        well_table_list.clear();
        use_folder(fixture_folder);
        alloc_int_matrix_named(mask, 4, 4, "mask");
        const int numbers[3][3] = {{1, 2, 3}, {4, 0, 5}, {6, 7, 8}};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) mask[i][j] = numbers[i - 1][j - 1];
    }
    void TearDown() override {
        reset_path_settings();
        error_state = error_record{};
        time_series_free_all();
        elevation_series_free_all();
        well_table_list.clear();
    }

    // Index map names in a mapping file are found in the project folder.
    void use_folder(const std::string& folder) {
        reset_path_settings();
        std::string name = folder;
        set_project_directory(name);
    }

    // A mapping file and index maps in the temporary folder, which becomes the project folder.
    std::string write_inputs(const std::string& cmt, const std::map<std::string, std::string>& maps = {}) {
        write_file(dir / "test.cmt", cmt);
        for (const auto& [name, text] : maps) write_file(dir / name, text);
        use_folder(dir.folder());
        return (dir / "test.cmt").string();
    }

    index_map_grid grid() { return index_map_grid{north, south, east, west, map_rows, map_cols, mask, 3, 3, &summary, 0}; }

    template <class Read>
    outcome run(Read read) {
        error_state = error_record{};
        capture_output out(capture_output::both_streams);
        outcome o;
        o.result = read();
        o.printed = out.finish();
        o.fatal = error_state.fatal;
        o.code = error_state.code;
        return o;
    }

    static vec1 cell_vector(double fill) {
        vec1 v;
        alloc_double_vector(v, 8, "cells");
        for (int c = 1; c <= 8; ++c) v[c] = fill;
        return v;
    }
};

void expect_cells(const vec1& v, const std::vector<double>& expected, const char* what) {
    for (int c = 1; c <= 8; ++c) EXPECT_DOUBLE_EQ(v[c], expected[static_cast<std::size_t>(c - 1)]) << what << ", cell " << c;
}

TEST_F(ParameterTableTest, GenericTableSpreadsRowsOverCells) {
    vec1 roughness_n = cell_vector(-1);
    index_map_grid g = grid();
    // Of two INDEX_MAP lines named "Soils" the later (soils.idx) is used; of
    // two rows for identifier 2 the later one.
    outcome o = run([&] { return read_mapping_table(0, basin, maptable_kind::roughness, {&roughness_n}, g); });
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.fatal, 0) << o.printed;
    expect_cells(roughness_n, {0.010, 0.025, 0.025, 0.030, 0.010, 0.025, 0.025, 0.030}, "roughness");
    EXPECT_TRUE(o.printed_has("In map soils.idx category 2 has 4 values\n"));

    // Identifier 2 of landuse.idx has no row: 0.0. Row 4 carries 99.9 at
    // character 80, which is description. PRECIP_CONC stands before the header.
    vec1 storage = cell_vector(-1);
    vec1 coefficient = cell_vector(-1);
    vec1 conc;
    alloc_double_vector(conc, 2, "conc");
    o = run([&] { return read_mapping_table(0, basin, maptable_kind::interception, {&storage, &coefficient}, g, 2, &conc); });
    EXPECT_EQ(o.result, 1);
    expect_cells(storage, {1.5, 1.5, 0.0, 3.0, 3.0, 1.5, 0.0, 0.0}, "storage");
    expect_cells(coefficient, {0.2, 0.2, 0.0, 0.4, 0.4, 0.2, 0.0, 0.0}, "coefficient");
    EXPECT_TRUE(o.printed_has("Warning: index map landuse.idx gives 3 cells of the watershed mask the identifier 2, "
                              "which no row of the INTERCEPTION table of the mapping table file "))
        << o.printed;
    EXPECT_DOUBLE_EQ(conc[1], 5.5);
    EXPECT_DOUBLE_EQ(conc[2], 6.5);

    // A null destination skips its column; maps from PLOX reach no cell.
    vec1 untouched = cell_vector(-1);
    o = run([&] { return read_mapping_table(0, basin, maptable_kind::interception, {nullptr, &untouched}, g); });
    expect_cells(untouched, {0.2, 0.2, 0.0, 0.4, 0.4, 0.2, 0.0, 0.0}, "second column only");
    untouched = cell_vector(-1);
    o = run([&] { return read_mapping_table(1, basin, maptable_kind::roughness, {&untouched}, g); });
    EXPECT_EQ(o.result, 1);
    expect_cells(untouched, std::vector<double>(8, -1.0), "plox");
    // A row that ends before its last value (trailing blanks included) keeps
    // 0.0 in its place: older tables stop before the columns they do not use.
    const std::string short_rows = write_inputs(
        lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP soils.idx S", "INTERCEPTION S", "NUM_IDS 3", "ID",
               row(1, "1.5 0.2"), row(2, "2.5   "), row(3, "3.5 0.4")}),
        {{"soils.idx", index_map_text("1 2 2\n3 0 1\n2 2 3\n")}});
    storage = cell_vector(-1);
    coefficient = cell_vector(-1);
    o = run([&] { return read_mapping_table(0, short_rows, maptable_kind::interception, {&storage, &coefficient}, g); });
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.fatal, 0) << o.printed;
    expect_cells(storage, {1.5, 2.5, 2.5, 3.5, 1.5, 2.5, 2.5, 3.5}, "short rows: storage");
    expect_cells(coefficient, {0.2, 0.0, 0.0, 0.4, 0.2, 0.0, 0.0, 0.4}, "short rows: coefficient");
}

TEST_F(ParameterTableTest, WindowsLineEndsReadTheSame) {
    for (const char* name : {"basin.cmt", "soils.idx", "landuse.idx"}) {
        std::string text = zavro_test::read_file(fixture_folder + name);
        std::string crlf;
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        write_file(dir / name, crlf);
    }
    use_folder(dir.folder());
    const std::string crlf_basin = (dir / "basin.cmt").string();
    vec1 roughness_n = cell_vector(-1);
    vec1 storage = cell_vector(-1);
    vec1 conc;
    alloc_double_vector(conc, 2, "conc");
    index_map_grid g = grid();
    outcome o = run([&] {
        return read_mapping_table(0, crlf_basin, maptable_kind::roughness, {&roughness_n}, g) +
               read_mapping_table(0, crlf_basin, maptable_kind::interception, {&storage}, g, 2, &conc);
    });
    EXPECT_EQ(o.result, 2) << o.printed;
    EXPECT_EQ(o.fatal, 0);
    expect_cells(roughness_n, {0.010, 0.025, 0.025, 0.030, 0.010, 0.025, 0.025, 0.030}, "roughness");
    expect_cells(storage, {1.5, 1.5, 0.0, 3.0, 3.0, 1.5, 0.0, 0.0}, "storage");
    EXPECT_DOUBLE_EQ(conc[2], 6.5);
}

TEST_F(ParameterTableTest, GenericTableFailures) {
    const std::string soils = index_map_text("1 2 2\n3 -9 1\n2 2 3\n");
    auto table = [](const std::string& count, std::initializer_list<std::string> rows) {
        std::string text = lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP soils.idx \"Soils\"", "INDEX_MAP gone.idx Gone",
                                  "ROUGHNESS \"Soils\"", count, "ID DESCRIPTION"});
        for (const std::string& r : rows) text += r + "\n";
        return text + "RETENTION Gone\nNUM_IDS 1\nID\n" + row(1, "0.5") + "\n";
    };
    const std::string good = table("NUM_IDS 3", {row(1, "0.1"), row(2, "0.2"), row(3, "0.3")});
    struct failure_case {
        const char* what;
        std::string cmt;
        std::string map;
        int kind;
        int result;
        std::string message;
    };
    const failure_case cases[] = {
        {"index map file missing", good, soils, maptable_kind::retention, 0, "Unable to open index file gone.idx\n"},
        {"table missing", good, soils, maptable_kind::area_reduction, 0,
         "Problem reading mapping table file -- no entries found in table AREA_REDUCTION (NUM_IDS is 0)\n"},
        {"count 0", table("NUM_IDS 0", {}), soils, maptable_kind::roughness, 0, "no entries found in table ROUGHNESS (NUM_IDS is 0)"},
        {"table ends early",
         lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP soils.idx \"Soils\"", "ROUGHNESS \"Soils\"", "NUM_IDS 3", "ID",
                row(1, "0.1")}),
         soils, maptable_kind::roughness, 0, "Unexpected end of file in file: "},
        {"row identifier 0", table("NUM_IDS 3", {row(1, "0.1"), row(0, "0.2"), row(3, "0.3")}), soils, maptable_kind::roughness, 0,
         "the row at line 8 of the ROUGHNESS table in file "},
        {"negative row identifier", table("NUM_IDS 3", {row(-2, "0.1"), row(2, "0.2"), row(3, "0.3")}), soils,
         maptable_kind::roughness, 0, "the row at line 7 of the ROUGHNESS table"},
        {"row without identifier", table("NUM_IDS 3", {row(1, "0.1"), row(2, "0.2"), "      no id"}), soils,
         maptable_kind::roughness, 0, "the row at line 9 of the ROUGHNESS table"},
        // A word where a value belongs would otherwise read as a roughness of 0.
        {"value that is no number", table("NUM_IDS 3", {row(1, "0.1"), row(2, "n/a"), row(3, "0.3")}), soils,
         maptable_kind::roughness, 0, "the row at line 8 of the ROUGHNESS table in file "},
        {"value that is no number, after blanks", table("NUM_IDS 3", {row(1, "0.1"), row(2, "   O.2"), row(3, "0.3")}),
         soils, maptable_kind::roughness, 0,
         " holds \"O.2\", which is no number, in the place of its value 1 (values begin at character 87).\n"},
        {"identifier above the table", good, index_map_text("1 2 2\n3 0 1\n2 4 3\n"), maptable_kind::roughness, 1,
         "Index ID exceeds table limit, file: soils.idx [row 3:col 2]\n"},
        {"mask cell without identifier", good, index_map_text("1 2 2\n3 0 0\n2 2 3\n"), maptable_kind::roughness, 0,
         "index map soils.idx [row 2:col 3] gives a cell of the watershed mask the identifier 0"},
        {"index map ends early", good, index_map_text("1 2 2\n3 0 1\n2 2\n"), maptable_kind::roughness, 0,
         "Unexpected end of file in file: soils.idx\n"},
    };
    for (const failure_case& c : cases) {
        const std::string cmt = write_inputs(c.cmt, {{"soils.idx", c.map}});
        time_series_free_all();
        vec1 values = cell_vector(-1);
        index_map_grid g = grid();
        outcome o = run([&] { return read_mapping_table(0, cmt, c.kind, {&values}, g); });
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_TRUE(o.printed_has(c.message)) << c.what << ":\n" << o.printed;
        EXPECT_EQ(o.fatal, 1) << c.what;
        expect_cells(values, std::vector<double>(8, -1.0), c.what);
    }

    outcome o = run([&] {
        vec1 values = cell_vector(0);
        index_map_grid g = grid();
        return read_mapping_table(0, (dir / "absent.cmt").string(), maptable_kind::roughness, {&values}, g);
    });
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.printed_has("Unable to open Mapping Table file: " + (dir / "absent.cmt").string() + "\n"));
}

TEST_F(ParameterTableTest, TimeSeriesIndexIsReadOncePerRun) {
    // Row names match a series by its beginning; a missing series still gives an entry.
    new_time_series()->name = "inflow_gage";
    outcome o = run([&] { return read_time_series_index_table(basin); });
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.printed,
              "Adding table to list: inflow... Success!\nAdding table to list: missing_series... Failure, table not found.\n");
    ASSERT_NE(time_series_index_find(1), nullptr);
    EXPECT_EQ(time_series_index_find(1)->series, time_series_list[0].get());
    ASSERT_NE(time_series_index_find(4), nullptr);
    EXPECT_EQ(time_series_index_find(4)->series, nullptr);

    // The run's teardown empties the index; the next run reads it again with
    // its first table, against its own series.
    time_series_free_all();
    EXPECT_EQ(time_series_index_read, 0);
    new_time_series()->name = "inflow";
    vec1 roughness_n = cell_vector(0);
    index_map_grid g = grid();
    o = run([&] { return read_mapping_table(0, basin, maptable_kind::roughness, {&roughness_n}, g); });
    EXPECT_EQ(time_series_index_read, 1);
    ASSERT_NE(time_series_index_find(1), nullptr);
    EXPECT_EQ(time_series_index_find(1)->series, time_series_list[0].get());
    o = run([&] { return read_mapping_table(0, basin, maptable_kind::interception, {&roughness_n}, g); });
    EXPECT_FALSE(o.printed_has("Adding table")) << "read once per run";
}

TEST_F(ParameterTableTest, SedimentClasses) {
    int num_sed = -1;
    vec1 spec_grav, part_diam, f_bind;
    std::vector<std::string> names;
    run([&] { return read_sediment_table(basin, num_sed, spec_grav, part_diam, names, f_bind); });
    ASSERT_EQ(num_sed, 2);
    EXPECT_DOUBLE_EQ(spec_grav[1], 2.65);
    EXPECT_DOUBLE_EQ(spec_grav[2], 2.70);
    EXPECT_DOUBLE_EQ(part_diam[1], 0.002);
    EXPECT_DOUBLE_EQ(f_bind[2], 0.1);
    EXPECT_EQ(names, (std::vector<std::string>{"", "clay.out", "sand.out"}));

    const std::string cmt = write_inputs(lines({"ZAVRO_INDEX_MAP_TABLES", "SEDIMENTS", "NUM_SED 0"}));
    outcome o = run([&] { return read_sediment_table(cmt, num_sed, spec_grav, part_diam, names, f_bind); });
    EXPECT_EQ(num_sed, 0);
    EXPECT_EQ(o.fatal, 0);

    const std::string infinite = write_inputs(
        lines({"ZAVRO_INDEX_MAP_TABLES", "SEDIMENTS", "NUM_SED 1", "DESCRIPTION",
               std::string("clay").append(36, ' ') + " 2.65 inf 0.0 clay.out"}));
    o = run([&] { return read_sediment_table(infinite, num_sed, spec_grav, part_diam, names, f_bind); });
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.printed_has("Error: size class 1 of the SEDIMENTS table in file " + infinite +
                              " gives the value inf; every value must be a finite number.\n"))
        << o.printed;

    // More classes than lines (here one short, and a mistyped count) stop
    // with code 70 before anything is made by the count.
    for (const char* count : {"NUM_SED 2", "NUM_SED 2000000000"}) {
        const std::string short_table = write_inputs(
            lines({"ZAVRO_INDEX_MAP_TABLES", "SEDIMENTS", count, "DESCRIPTION", "clay 2.65 0.002 0.0 clay.out"}));
        names.clear();
        o = run([&] { return read_sediment_table(short_table, num_sed, spec_grav, part_diam, names, f_bind); });
        EXPECT_EQ(o.fatal, 1) << count;
        EXPECT_TRUE(o.printed_has("Unexpected end of file in file: " + short_table + "\n")) << count << o.printed;
        EXPECT_EQ(num_sed, 0) << count;
        EXPECT_TRUE(names.empty()) << count;
    }
}

TEST_F(ParameterTableTest, SoilErosionPropertiesAndClassFractions) {
    vec1 splash = cell_vector(-1), detach = cell_vector(-1), exponent = cell_vector(-1), critical = cell_vector(-1),
         sed_k = cell_vector(-1);
    std::map<std::pair<int, int>, double> fractions;
    const sed_fraction_sink keep = [&](int cell, int size_class, double f) { fractions[{cell, size_class}] = f; };
    index_map_grid g = grid();
    outcome o = run([&] {
        return read_soil_erosion_table(0, basin, splash, detach, exponent, critical, sed_k, keep, g, 2);
    });
    EXPECT_EQ(o.result, 1) << o.printed;
    expect_cells(splash, {1, 11, 11, 21, 1, 11, 11, 21}, "splash_K");
    expect_cells(sed_k, {5, 15, 15, 25, 5, 15, 15, 25}, "sed_K");
    EXPECT_EQ(fractions.size(), 16u);
    EXPECT_DOUBLE_EQ((fractions[{4, 1}]), 0.8);
    EXPECT_DOUBLE_EQ((fractions[{4, 2}]), 0.2);
    EXPECT_DOUBLE_EQ((fractions[{5, 2}]), 0.4);

    // Three classes in the SEDIMENTS table, two in this one: code 91, left
    // for the set-up's error check to report.
    o = run([&] { return read_soil_erosion_table(0, basin, splash, detach, exponent, critical, sed_k, keep, g, 3); });
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.code, 91);
    EXPECT_EQ(error_state.row, 3);
    EXPECT_EQ(error_state.col, 2);
    EXPECT_EQ(o.printed, "");
}

TEST_F(ParameterTableTest, WellTableAndItsIndexMap) {
    imatrix1 wells;
    index_map_grid g = grid();
    outcome o = run([&] { return read_well_table(0, basin, g, wells); });
    ASSERT_EQ(o.result, 1) << o.printed;
    // Row "0 2.5 9": a constant rate 2.5; row "1 4 0": rate type 1 from series 4. Last row first.
    ASSERT_EQ(well_table_list.size(), 2u);
    EXPECT_EQ(well_table_list[0].id, 2);
    EXPECT_EQ(well_table_list[0].rate_type, 1);
    EXPECT_DOUBLE_EQ(well_table_list[0].constant_rate, 0.0);
    EXPECT_EQ(well_table_list[0].series_id, 4);
    EXPECT_EQ(well_table_list[1].id, 1);
    EXPECT_EQ(well_table_list[1].rate_type, 0);
    EXPECT_DOUBLE_EQ(well_table_list[1].constant_rate, 2.5);
    EXPECT_EQ(well_table_list[1].series_id, 0);
    EXPECT_EQ(wells[1][2], 2);
    EXPECT_EQ(wells[2][0], 1);
    EXPECT_EQ(wells[0][0], 0);

    const std::string cmt = write_inputs(lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP w.idx W"}));
    o = run([&] { return read_well_table(0, cmt, g, wells); });
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(o.printed_has("no entries found in table WELL_TABLE (NUM_IDS is 0)"));
    EXPECT_TRUE(well_table_list.empty());
}

// A rate flag other than 0 (constant) or 1 (series) is refused naming the
// well and the line: 0.5 would have run as a well withdrawing nothing.
TEST_F(ParameterTableTest, WellTableRateFlagOtherThanZeroOrOneIsRefused) {
    imatrix1 wells;
    index_map_grid g = grid();
    for (const char* flag : {"0.5", "2", "-1"}) {
        const std::string cmt = write_inputs(
            lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP w.idx W", "WELL_TABLE W", "NUM_IDS 2", "ID",
                   row(1, "0 2.5 0"), row(3, std::string(flag) + " 4 0")}),
            {{"w.idx", index_map_text("0 1 0\n0 0 0\n3 0 0\n")}});
        outcome o = run([&] { return read_well_table(0, cmt, g, wells); });
        EXPECT_EQ(o.result, 0) << flag;
        EXPECT_EQ(o.fatal, 1) << flag;
        EXPECT_TRUE(o.printed_has(std::string("The WELL_TABLE row of well 3 (line 7) gives the rate flag ") + flag))
            << o.printed;
        EXPECT_TRUE(well_table_list.empty());
    }
}

TEST_F(ParameterTableTest, WetlandsAreNumberedByFirstOccurrence) {
    int count = 0;
    std::vector<wetland> wetlands;
    ivec1 wetland_mask;
    alloc_int_vector(wetland_mask, 8, "wetland_mask");
    index_map_grid g = grid();
    outcome o = run([&] { return read_wetland_table(0, basin, count, wetlands, wetland_mask, g); });
    ASSERT_EQ(o.result, 1) << o.printed;
    EXPECT_EQ(count, 2);
    // Identifier 7 comes first in the map: record 1; identifier 2 record 2.
    ASSERT_GE(wetlands.size(), 3u);
    EXPECT_DOUBLE_EQ(wetlands[1].value_1_scaled, 0.1);
    EXPECT_DOUBLE_EQ(wetlands[1].layer_depth, 0.2);
    EXPECT_DOUBLE_EQ(wetlands[1].layer_conductivity, 1.0);
    EXPECT_DOUBLE_EQ(wetlands[1].blend_depth, 0.3);
    EXPECT_DOUBLE_EQ(wetlands[1].linear_coefficient, 0.5);
    EXPECT_DOUBLE_EQ(wetlands[1].unused, 0.0);
    EXPECT_DOUBLE_EQ(wetlands[1].surface_roughness, 0.05);
    EXPECT_DOUBLE_EQ(wetlands[1].value_7_scaled, 0.5);
    EXPECT_DOUBLE_EQ(wetlands[2].layer_conductivity, 0.1);
    const int numbers[9] = {0, 0, 1, 1, 0, 2, 2, 0, 0};
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(wetland_mask[c], numbers[c]) << "cell " << c;
}

TEST_F(ParameterTableTest, WetlandFailures) {
    const auto table = [](int first, int second) {
        return lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP w.idx W", "WETLAND_PROPERTIES W", "NUM_IDS 2", "ID",
                      row(first, "1 2 3 4 5 6 7"), row(second, "1 2 3 4 5 6 7")});
    };
    struct wetland_case {
        const char* what;
        std::string cmt;
        std::string map;
        std::string message;
    };
    const wetland_case cases[] = {
        {"fewer identifiers in the map", table(2, 7), index_map_text("0 7 7\n0 0 0\n0 0 0\n"),
         "It contains\n1 ID's, while the mapping table file contains 2 ID's."},
        {"identifier above 300", table(2, 301), index_map_text("0 301 0\n0 0 0\n2 0 0\n"),
         "is over 300!  This is highly unusual."},
        {"map identifier without a row", table(2, 7), index_map_text("0 5 0\n0 0 0\n2 0 0\n"),
         "wetland identifier 5 of index map w.idx has no row in the WETLAND_PROPERTIES table"},
        {"table missing", lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP w.idx W"}), index_map_text(""),
         "no entries found in table WETLAND_PROPERTIES"},
        // Manning's law divides by the roughness; a negative layer would drain a pool it does not hold.
        {"surface roughness 0",
         lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP w.idx W", "WETLAND_PROPERTIES W", "NUM_IDS 2", "ID",
                row(2, "1 2 3 4 5 0.1 7"), row(7, "1 2 3 4 5 0 7")}),
         index_map_text("0 7 7\n0 0 0\n2 0 0\n"),
         "Error: the row at line 7 of the WETLAND_PROPERTIES table in file "},
        {"surface roughness 0, the identifier and value",
         lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP w.idx W", "WETLAND_PROPERTIES W", "NUM_IDS 2", "ID",
                row(2, "1 2 3 4 5 0.1 7"), row(7, "1 2 3 4 5 0 7")}),
         index_map_text("0 7 7\n0 0 0\n2 0 0\n"),
         "gives identifier 7 the wetland surface roughness 0; it must lie above 0 and at most 10.\n"},
        {"negative layer depth",
         lines({"ZAVRO_INDEX_MAP_TABLES", "INDEX_MAP w.idx W", "WETLAND_PROPERTIES W", "NUM_IDS 2", "ID",
                row(2, "1 -2 3 4 5 0.1 7"), row(7, "1 2 3 4 5 0.1 7")}),
         index_map_text("0 7 7\n0 0 0\n2 0 0\n"),
         "gives identifier 2 the wetland layer depth -2 mm; it must lie from 0 to 100000 mm.\n"},
    };
    for (const wetland_case& c : cases) {
        const std::string cmt = write_inputs(c.cmt, {{"w.idx", c.map}});
        int count = 0;
        std::vector<wetland> wetlands;
        ivec1 wetland_mask;
        alloc_int_vector(wetland_mask, 8, "wetland_mask");
        index_map_grid g = grid();
        outcome o = run([&] { return read_wetland_table(0, cmt, count, wetlands, wetland_mask, g); });
        EXPECT_EQ(o.result, 0) << c.what;
        EXPECT_EQ(o.fatal, 1) << c.what;
        EXPECT_TRUE(o.printed_has(c.message)) << c.what << ":\n" << o.printed;
        EXPECT_TRUE(wetlands.empty()) << c.what;
    }
}

TEST_F(ParameterTableTest, ContaminantsOneIndexMapPerConstituent) {
    std::array<array2d<double>, 8> tables;
    std::array<array2d<double>*, 8> values;
    for (std::size_t k = 0; k < 8; ++k) values[k] = &tables[k];
    checked_array<double> precip, partition_coef;
    int count = 0;
    std::vector<std::string> descriptions, outputs;
    index_map_grid g = grid();
    outcome o = run([&] {
        return read_contaminant_table(basin, values, precip, partition_coef, g, 8, count, descriptions, outputs);
    });
    ASSERT_EQ(o.result, 1) << o.printed;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(descriptions, (std::vector<std::string>{"", "Nitrate", "Tracer dye"}));
    EXPECT_EQ(outputs, (std::vector<std::string>{"", "nitrate.out", "tracer.out"}));
    // The tracer has no PRECIP_CONC line: its concentration stays 0 and its
    // PARTITION line is still read.
    EXPECT_TRUE(o.printed_has("\nReading contaminant table...  2 contaminants found\n"));
    EXPECT_TRUE(o.printed_has("  Checking Nitrate............................In map contam_a.idx category 1 has 5 "
                              "values\nIn map contam_a.idx category 2 has 3 values\nfound and read index map\n"));
    EXPECT_TRUE(o.printed_has("Error in reading the precip concentration of constituent #2\n"));
    ASSERT_EQ(precip.count, 2);
    EXPECT_DOUBLE_EQ(precip[1], 0.5);
    EXPECT_DOUBLE_EQ(precip[2], 0.0);
    EXPECT_DOUBLE_EQ(partition_coef[1], 1.5);
    EXPECT_DOUBLE_EQ(partition_coef[2], 2.5);
    // contam_a.idx gives cells 4, 5, 7 identifier 2, the others 1.
    ASSERT_EQ(tables[0].count, 2);
    EXPECT_DOUBLE_EQ(tables[0].row(1)[1], 1.0);
    EXPECT_DOUBLE_EQ(tables[0].row(1)[4], 11.0);
    EXPECT_DOUBLE_EQ(tables[7].row(1)[8], 8.0);
    EXPECT_DOUBLE_EQ(tables[7].row(2)[7], 38.0);
    EXPECT_DOUBLE_EQ(tables[3].row(2)[1], 24.0);
    EXPECT_EQ(o.fatal, 0);
}

TEST_F(ParameterTableTest, ContaminantFailures) {
    const std::string block = lines({"\"Dye\" \"Map\" \"dye.out\"", "PRECIP_CONC 1", "PARTITION 1", "NUM_IDS 1", "ID",
                                     row(1, "1 2 3 4 5 6 7 8")});
    const std::string ones = index_map_text("1 1 1\n1 0 1\n1 1 1\n");
    struct contam_case {
        const char* what;
        std::string cmt;
        int code_shown;  // the message that must be printed
        std::string message;
    };
    const std::string head = "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP m.idx \"Map\"\n";
    const contam_case cases[] = {
        {"count 0", head + "CONTAMINANT_TRANSPORT\nNUM_CONTAM 0\n", 125,
         "Error: The number of contaminants is not a positive value.\n"},
        {"count line missing", head + "CONTAMINANT_TRANSPORT\nNUM_IDS 1\n", 125,
         "Error: The number of contaminants is not a positive value.\n"},
        {"wrong header", "ZAVRO_TABLES\nCONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n" + block, 69,
         "Error reading the contaminant transport tables in the mapping table file.\n"},
        {"table missing", head, 69, "Error reading the contaminant transport tables in the mapping table file.\n"},
        {"index map name unmatched (names keep their quotes)",
         "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP m.idx Map\nCONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n" + block, 69,
         "unable to match index map\n"},
        // A mistyped count must not make the value arrays grow by it.
        {"count far beyond the file", head + "CONTAMINANT_TRANSPORT\nNUM_CONTAM 2000000000\n" + block, 70,
         "Unexpected end of file in file: "},
        {"a partition coefficient that is not a number",
         head + "CONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n\"Dye\" \"Map\" \"dye.out\"\nPRECIP_CONC 1\nPARTITION nan\n", 4000,
         "Error: Line 7 of the mapping table file gives PARTITION of the CONTAMINANT_TRANSPORT table the value "
         "\"nan\", which is not a finite number.\n  (File: "},
    };
    for (const contam_case& c : cases) {
        const std::string cmt = write_inputs(c.cmt, {{"m.idx", ones}});
        std::array<array2d<double>, 8> tables;
        std::array<array2d<double>*, 8> values;
        for (std::size_t k = 0; k < 8; ++k) values[k] = &tables[k];
        checked_array<double> precip, partition_coef;
        int count = 0;
        std::vector<std::string> descriptions, outputs;
        index_map_grid g = grid();
        outcome o = run([&] {
            return read_contaminant_table(cmt, values, precip, partition_coef, g, 8, count, descriptions, outputs);
        });
        EXPECT_EQ(o.result, 0) << c.what;
        EXPECT_EQ(o.fatal, 1) << c.what;
        EXPECT_TRUE(o.printed_has(c.message)) << c.what << ":\n" << o.printed;
    }
}

TEST_F(ParameterTableTest, RatingCurvesOfBoundaryCells) {
    new_elevation_series()->name = "weir_crest";
    ivec1 types;
    alloc_int_vector(types, 3, "boundary_type");
    vec1 values;
    alloc_double_vector(values, 3, "boundary_value");
    types[1] = 6, values[1] = 3.9;  // truncated to 3: "weir" begins "weir_crest"
    types[2] = 5, values[2] = 3.0;  // not a rating-curve cell
    types[3] = 7, values[3] = 3.0;
    std::vector<overland_boundary_record> records;
    outcome o = run([&] { return read_rating_curve_table(basin, records, types, values, 3); });
    EXPECT_EQ(o.result, 1);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].rating_curve, elevation_series_list[0].get());
    EXPECT_EQ(records[2].rating_curve, nullptr);
    EXPECT_EQ(records[3].rating_curve, elevation_series_list[0].get());
    EXPECT_EQ(o.code, 0);

    values[3] = 5.0;  // names "nosuch_curve": code 86 with the fatal flag, for the set-up's check
    o = run([&] { return read_rating_curve_table(basin, records, types, values, 3); });
    EXPECT_EQ(records[3].rating_curve, nullptr);
    EXPECT_EQ(o.code, 86);
    EXPECT_EQ(o.fatal, 1);
}

TEST(QuotedFields, SplitAndRemoveQuotes) {
    std::string line = "\"Nitrate load\" x \"Map A\"  \"out.txt\"";
    std::string field;
    split_quoted_field(line, field);
    EXPECT_EQ(field, "\"Nitrate load\"");
    EXPECT_EQ(line, "\"Map A\"  \"out.txt\"");
    split_quoted_field(line, field);
    EXPECT_EQ(field, "\"Map A\"");
    split_quoted_field(line, field);
    EXPECT_EQ(field, "\"out.txt\"");
    EXPECT_EQ(line, "");
    line = "no quotes";
    split_quoted_field(line, field);
    EXPECT_EQ(field, "");
    line = "\"unclosed";
    split_quoted_field(line, field);
    EXPECT_EQ(field, "\"unclosed\"");
    remove_quotes(field);
    EXPECT_EQ(field, "unclosed");
}

}  // namespace
