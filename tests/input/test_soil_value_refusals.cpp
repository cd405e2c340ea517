// Soil and roughness values that no soil or surface can have, and mapping
// tables written out of their layout, run through the real executable on the
// Green-Ampt project of tests/fixtures/infiltration (2 x 3 cells of 30 m,
// soils 1 "loam" and 2 "clay loam"). Each refusal exits 1 before the time
// loop, names the file, the place (line and identifier, or cell row and
// column) and the value, and leaves every input file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using project_files = std::map<std::string, std::string>;

const std::string fixture_folder = std::string(ZAVRO_FIXTURES) + "/infiltration";

project_files green_ampt_project() {
    project_files files;
    for (const char* name : {"green_ampt.prj", "soils.cmt", "soils.idx", "mask.asc", "elevation.asc"})
        files[name] = zavro_test::read_file(fs::path(fixture_folder) / name);
    return files;
}

void replace_once(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A table row as the fixture writes it: identifier in characters 1-6, the
// description, and the values from character 87 on.
std::string table_row(int id, const std::string& description, const std::string& values) {
    std::string line = std::string(5, ' ') + std::to_string(id) + " " + description;
    line.resize(86, ' ');
    return line + values;
}

const std::string loam_row = table_row(1, "loam", "0.36 11.0 0.45 0.25 0.05 0.30 0.10");
const std::string loam_moisture_row = table_row(1, "loam", "0.15");

// A 2 x 3 map with the fixture's header and these rows.
std::string grid_map(const std::string& rows) {
    return "north: 60.0\nsouth: 0.0\neast: 90.0\nwest: 0.0\nrows: 2\ncols: 3\n" + rows;
}

struct run_case {
    const char* what;
    std::function<void(project_files&)> edit;
    int status;                          // the exit status expected
    std::vector<std::string> messages;   // texts the output must hold
};

void check_run(const run_case& c) {
    SCOPED_TRACE(c.what);
    project_files files = green_ampt_project();
    c.edit(files);
    if (::testing::Test::HasFatalFailure()) return;
    zavro_test::temp_dir dir;
    for (const auto& [name, text] : files) zavro_test::write_file(dir / name, text);
    const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());

    const zavro_test::command_result r =
        zavro_test::run_command("cd " + dir.str() + " && " + std::string(ZAVRO_EXE) + " green_ampt.prj");
    EXPECT_EQ(r.status, c.status) << r.output;
    for (const std::string& message : c.messages) EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
    if (c.status != 0) {
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << "refused before the time loop";
    }
    // The run writes its own outputs; the user's inputs stay as they were.
    EXPECT_TRUE(zavro_test::changed_files(before, dir.path()).empty());
}

TEST(SoilValueRefusals, out_of_range_soil_values_stop_the_run_naming_file_place_and_value) {
    const std::vector<run_case> cases = {
        {"a negative conductivity in the table",
         [](project_files& f) { replace_once(f["soils.cmt"], loam_row, table_row(1, "loam", "-1 11.0 0.45 0.25 0.05 0.30 0.10")); },
         1,
         {"Error: the row at line 6 of the GREEN_AMPT_INFILTRATION table in file soils.cmt gives identifier 1 the "
          "saturated hydraulic conductivity -1 cm/h; it must lie from 0 to 100000 cm/h.\n"}},
        {"a capillary drive of -9999 cm",
         [](project_files& f) { replace_once(f["soils.cmt"], loam_row, table_row(1, "loam", "0.36 -9999 0.45 0.25 0.05 0.30 0.10")); },
         1,
         {"line 6 of the GREEN_AMPT_INFILTRATION table in file soils.cmt gives identifier 1 the capillary head "
          "-9999 cm; it must lie from 0 to 10000 cm.\n"}},
        {"a porosity above 1",
         [](project_files& f) { replace_once(f["soils.cmt"], loam_row, table_row(1, "loam", "0.36 11.0 1.45 0.25 0.05 0.30 0.10")); },
         1,
         {"gives identifier 1 the porosity 1.45; it must lie above 0 and at most 1.\n"}},
        {"an initial moisture of 1e308",
         [](project_files& f) { replace_once(f["soils.cmt"], loam_moisture_row, table_row(1, "loam", "1e308")); },
         1,
         {"line 11 of the GREEN_AMPT_INITIAL_SOIL_MOISTURE table in file soils.cmt gives identifier 1 the initial "
          "soil moisture 1e+308; it must lie from 0 to 1.\n"}},
        {"an initial moisture above the porosity",
         [](project_files& f) { replace_once(f["soils.cmt"], loam_moisture_row, table_row(1, "loam", "0.5")); },
         1,
         {"Error: the GREEN_AMPT_INITIAL_SOIL_MOISTURE table of soils.cmt gives grid cell 1 (row 1, column 1) the "
          "initial soil moisture 0.5, above its porosity 0.45"}},
        {"nan as a conductivity",
         [](project_files& f) { replace_once(f["soils.cmt"], loam_row, table_row(1, "loam", "nan 11.0 0.45 0.25 0.05 0.30 0.10")); },
         1,
         {"Error: the row at line 6 of the GREEN_AMPT_INFILTRATION table in file soils.cmt holds \"nan\" as its "
          "value 1; every value must be a finite number.\n"}},
        {"inf as a capillary head",
         [](project_files& f) { replace_once(f["soils.cmt"], loam_row, table_row(1, "loam", "0.36 inf 0.45 0.25 0.05 0.30 0.10")); },
         1,
         {"holds \"inf\" as its value 2; every value must be a finite number.\n"}},
        {"values typed after a short name",
         [](project_files& f) { replace_once(f["soils.cmt"], loam_row, "     1 loam 0.36 11.0 0.45 0.25 0.05 0.30 0.10"); },
         1,
         {"Error: the row at line 6 of the GREEN_AMPT_INFILTRATION table in file soils.cmt ends before character "
          "87, where its values begin, but holds the number \"0.36\" at character 13; the values must begin at "
          "character 87.\n"}},
        {"a value that starts two characters early",
         [](project_files& f) {
             replace_once(f["soils.cmt"], loam_row,
                          loam_row.substr(0, 84) + "0.36 11.0 0.45 0.25 0.05 0.30 0.10");
         },
         1,
         {"holds the number \"0.36\" from character 85 across character 87, where its values begin"}},
        // Read from character 87 the row would give 11.0 as the conductivity
        // and 0 as the wilting point.
        {"values that start five characters early",
         [](project_files& f) {
             replace_once(f["soils.cmt"], loam_row,
                          loam_row.substr(0, 81) + "0.36 11.0 0.45 0.25 0.05 0.30 0.10");
         },
         1,
         {"Error: the row at line 6 of the GREEN_AMPT_INFILTRATION table in file soils.cmt ends before its value 7, "
          "and its description ends in the number \"0.36\" at character 82: the values began before character 87, "
          "where they must begin, and the first would be lost.\n"}},
        {"a conductivity map with a negative cell",
         [](project_files& f) {
             replace_once(f["green_ampt.prj"], "GREEN_AMPT\n", "GREEN_AMPT\nCONDUCTIVITY     ks.asc\n");
             f["ks.asc"] = grid_map("0.5 0.5 0.5\n0.5 -1 0.5\n");
         },
         1,
         {"Error: map ks.asc gives grid cell 5 (row 2, column 2) the saturated hydraulic conductivity -1 cm/h; it "
          "must lie from 0 to 100000 cm/h.\n"}},
        {"a roughness map with a negative cell",
         [](project_files& f) {
             replace_once(f["green_ampt.prj"], "MANNING_N        0.035\n", "ROUGHNESS        rough.asc\n");
             f["rough.asc"] = grid_map("0.035 -0.035 0.035\n0.035 0.035 0.035\n");
         },
         1,
         {"Overland Manning n=-0.035 at grid cell 2 (row 1, column 2) from map rough.asc; it must be above 0 and at "
          "most 10, as on the MANNING_N card.  Program terminating.\n"}},
        {"a roughness table with a negative row",
         [](project_files& f) {
             replace_once(f["green_ampt.prj"], "MANNING_N        0.035\n", "ROUGHNESS\n");
             f["soils.cmt"] += "ROUGHNESS \"Soils\"\nNUM_IDS 2\nID    DESCRIPTION   N\n" +
                               table_row(1, "loam", "0.035") + "\n" + table_row(2, "clay loam", "-0.05") + "\n";
         },
         1,
         {"the row at line 27 of the ROUGHNESS table in file soils.cmt gives identifier 2 the Manning's n -0.05; it "
          "must lie from 0 to 10.\n"}},
    };
    for (const run_case& c : cases) check_run(c);
}

TEST(SoilValueRefusals, a_mapping_table_whose_header_or_table_is_not_found_is_named) {
    const std::vector<run_case> cases = {
        {"a renamed header line",
         [](project_files& f) { replace_once(f["soils.cmt"], "ZAVRO_INDEX_MAP_TABLES", "ZAVRO_INDEX_TABLES"); },
         1,
         {"Error: the mapping table file soils.cmt does not begin with the line ZAVRO_INDEX_MAP_TABLES (its first "
          "line reads \"ZAVRO_INDEX_TABLES  soils of the infiltration runs\"), so none of its tables can be found.\n"}},
        {"a renamed table label",
         [](project_files& f) { replace_once(f["soils.cmt"], "GREEN_AMPT_INFILTRATION \"Soils\"", "GREEN_AMPT_INFILTRATON \"Soils\""); },
         1,
         {"Error: Green-Ampt infiltration needs the saturated hydraulic conductivity of every cell: give its map "
          "(card CONDUCTIVITY) or the GREEN_AMPT_INFILTRATION table of the mapping table file (mapping table file "
          "soils.cmt holds no such table).\n"}},
        {"no initial moisture table",
         [](project_files& f) {
             replace_once(f["soils.cmt"], "GREEN_AMPT_INITIAL_SOIL_MOISTURE \"Soils\"", "INITIAL_SOIL_MOISTURE \"Soils\"");
         },
         1,
         {"but the mapping table file soils.cmt holds no GREEN_AMPT_INITIAL_SOIL_MOISTURE table and no MOISTURE map "
          "is given.\n"}},
    };
    for (const run_case& c : cases) check_run(c);
}

TEST(SoilValueRefusals, byte_order_marks_and_an_all_zero_conductivity_table_let_the_run_go_on) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<run_case> cases = {
        {"a byte-order mark on the project, the table, the index map and the grids",
         [&](project_files& f) {
             for (const char* name : {"green_ampt.prj", "soils.cmt", "soils.idx", "mask.asc", "elevation.asc"})
                 f[name] = bom + f[name];
         },
         0,
         {"G&A Infiltration...................Y\n", "Running...."}},
        {"a conductivity of 0 in every row",
         [](project_files& f) {
             replace_once(f["soils.cmt"], loam_row, table_row(1, "loam", "0 11.0 0.45 0.25 0.05 0.30 0.10"));
             replace_once(f["soils.cmt"], "0.18 20.0 0.40", "0 20.0 0.40");
         },
         0,
         {"Warning: every row of the GREEN_AMPT_INFILTRATION table in file soils.cmt gives the saturated hydraulic "
          "conductivity 0: are its values at character 87 of the rows?\n"}},
    };
    for (const run_case& c : cases) check_run(c);
}

// A table whose index map cannot be read: the message names the map, the
// table that uses it and the identifiers, and a file name cut at a blank is
// shown with the quotes it needs.
TEST(SoilValueRefusals, an_index_map_the_table_cannot_use_is_named) {
    const std::vector<run_case> cases = {
        {"the soil index map is missing",
         [](project_files& f) { f.erase("soils.idx"); },
         1,
         {"GREEN_AMPT_INFILTRATION table of the mapping table file (the index map soils.idx of the "
          "GREEN_AMPT_INFILTRATION table of the mapping table file soils.cmt cannot be opened).\n"}},
        {"an unquoted file name with a blank",
         [](project_files& f) {
             f["my soils.idx"] = f["soils.idx"];
             f.erase("soils.idx");
             replace_once(f["soils.cmt"], "INDEX_MAP soils.idx", "INDEX_MAP my soils.idx");
         },
         1,
         {"Warning: the INDEX_MAP line 2 of the mapping table file soils.cmt names the file \"my\", which is not "
          "there, while \"my soils.idx\" is: a file name with blanks must be written in double quotes, as in "
          "INDEX_MAP \"my soils.idx\" and the map's name.\n",
          "(mapping table file soils.cmt holds no such table)"}},
        {"a cell with an identifier the table lacks",
         [](project_files& f) { replace_once(f["soils.idx"], "2 1 2\n", "2 1 7\n"); },
         1,
         {"Index ID exceeds table limit, file: soils.idx [row 2:col 3]\n"
          "  The cell holds the identifier 7, which no row of its table has (the largest is 2).\n"
          "  The GREEN_AMPT_INFILTRATION table of the mapping table file soils.cmt has the identifiers 1, 2.\n"}},
        {"a cell with an identifier below the largest that has no row",
         [](project_files& f) {
             replace_once(f["soils.cmt"], loam_moisture_row, table_row(3, "loam", "0.15"));
         },
         0,
         {"Warning: index map soils.idx gives 3 cells of the watershed mask the identifier 1, which no row of the "
          "GREEN_AMPT_INITIAL_SOIL_MOISTURE table of the mapping table file soils.cmt has: those cells take 0 for "
          "each of its values.\n"}},
    };
    for (const run_case& c : cases) check_run(c);
}

}  // namespace
