// Input the set-up must not pass over in silence, met through the executable
// as a user meets it: a warning that names file, line and word (on the
// console and in the start-up report of the summary), or a refusal where the
// run could not be right.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::run_command;
using zavro_test::write_file;

const std::string exe = ZAVRO_EXE;

// A row of a mapping table: the identifier in characters 1-6, the
// description from 7 on and the values from character `column` on (87 is
// where they belong).
std::string table_row(int id, const std::string& description, const std::string& values, std::size_t column = 87) {
    std::string text = std::to_string(id);
    text.insert(0, 6 - text.size(), ' ');
    text += " " + description;
    text.resize(column - 1, ' ');
    return text + values;
}

// Green-Ampt infiltration on a grid of 2 x 3 cells and two soils, copied into
// a fresh folder: green_ampt.prj, soils.cmt and its index map soils.idx.
struct soils_project {
    zavro_test::temp_dir dir;
    soils_project() {
        fs::copy(std::string(ZAVRO_FIXTURES) + "/infiltration", dir.path(), fs::copy_options::recursive);
    }
    std::string text(const std::string& name) const { return read_file(dir / name); }
    void replace(const std::string& name, const std::string& from, const std::string& to) const {
        std::string content = text(name);
        const std::size_t at = content.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        write_file(dir / name, content.replace(at, from.size(), to));
    }
    zavro_test::command_result run() const { return run_command("cd " + dir.str() + " && " + exe + " green_ampt.prj"); }
};

const std::string loam_values = "0.36 11.0 0.45 0.25 0.05 0.30 0.10";
const std::string clay_values = "0.18 20.0 0.40 0.15 0.08 0.35 0.20";

}  // namespace

// Each case changes the project and gives its warning; the run goes on and
// the summary's start-up report holds the warning too.
TEST(input_warning_runs, what_the_set_up_reads_past_is_a_warning_naming_file_line_and_word) {
    struct case_t {
        const char* what;
        std::function<void(const soils_project&)> change;
        std::string warning;
    } cases[] = {
        {"a misspelt table name",
         [](const soils_project& p) {
             write_file(p.dir / "soils.cmt", p.text("soils.cmt") + "WETLAND_PROPERTEIS \"Soils\"\nNUM_IDS 1\nID NAME\n" +
                                                 table_row(1, "fen", "10 20 8640 30 0 0.1 0.2") + "\n");
         },
         "Warning: line 23 of the mapping table file soils.cmt begins the table \"WETLAND_PROPERTEIS\", which is no "
         "table that ZAVRO reads: the table is not read.\n"},
        {"a value beyond the table's columns",
         [](const soils_project& p) {
             p.replace("soils.cmt", table_row(2, "clay loam", clay_values), table_row(2, "clay loam", clay_values + " 7.5"));
         },
         "Warning: the row at line 7 of the GREEN_AMPT_INFILTRATION table in file soils.cmt holds more than the 7 "
         "values the table takes; \"7.5\" and what follows it are not read.\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        soils_project p;
        c.change(p);
        const auto r = p.run();
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.warning), std::string::npos) << r.output;
        const std::string summary = p.text("run.sum");
        const std::size_t warned = summary.find(c.warning);
        EXPECT_NE(warned, std::string::npos) << summary;
        EXPECT_LT(warned, summary.find("Running...."));  // in the start-up report
    }
}

// A row whose first value was typed one place early, ending at character 86
// with a blank at 87, would be read shifted by one value: it is refused.
TEST(input_warning_runs, a_row_that_reads_two_ways_is_refused) {
    soils_project p;
    std::string shifted = table_row(2, "clay loam", clay_values, 83);  // 0.18 in characters 83-86
    ASSERT_EQ(shifted.substr(82, 5), "0.18 ");
    p.replace("soils.cmt", table_row(2, "clay loam", clay_values), shifted);
    const auto r = p.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Error: the row at line 7 of the GREEN_AMPT_INFILTRATION table in file soils.cmt holds "
                            "the number \"0.18\" at character 83, ending right before character 87"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Running...."), std::string::npos);
}

// The grid header that GIS tools write serves every map: an index map in
// that form gives the run of its six-line form.
TEST(input_warning_runs, every_grid_reader_takes_the_gis_header) {
    soils_project six_lines, gis;
    const std::string header = "ncols 3\nnrows 2\nxllcorner 0.0\nyllcorner 0.0\ncellsize 30.0\nNODATA_value -9999\n";
    write_file(gis.dir / "soils.idx", header + "1 1 2\n2 1 2\n");
    write_file(gis.dir / "mask.asc", header + "1 1 1\n1 1 1\n");
    const auto a = six_lines.run();
    const auto b = gis.run();
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_NE(b.output.find("In map soils.idx category 2 has 3 values\n"), std::string::npos) << b.output;
    EXPECT_EQ(gis.text("run.otl"), six_lines.text("run.otl"));
}

// A map whose rows and columns differ from the grid's is refused with both
// sizes, and the one that holds them the other way round is named so.
TEST(input_warning_runs, a_map_of_another_size_names_both_sizes) {
    struct case_t {
        const char* what;
        std::function<void(const soils_project&)> change;
        std::string message;
    } cases[] = {
        {"ROWS and COLS swapped in the project",
         [](const soils_project& p) {
             p.replace("green_ampt.prj", "ROWS             2\nCOLS             3", "ROWS 3\nCOLS 2");
         },
         "Incorrect number of rows and columns in map: mask.asc\n  The map has 2 rows and 3 columns; the project "
         "(cards ROWS and COLS) gives 3 rows and 2 columns: are ROWS and COLS swapped?\n"},
        {"an index map of 3 rows and 2 columns",
         [](const soils_project& p) {
             write_file(p.dir / "soils.idx", "north: 60.0\nsouth: 0.0\neast: 90.0\nwest: 0.0\nrows: 3\ncols: 2\n"
                                             "1 1\n2 2\n1 2\n");
         },
         "Incorrect number of rows and columns in map: soils.idx\n  The map has 3 rows and 2 columns; the project "
         "(cards ROWS and COLS) gives 2 rows and 3 columns: are ROWS and COLS swapped?\n"},
        {"an index map one row short",
         [](const soils_project& p) {
             write_file(p.dir / "soils.idx", "north: 60.0\nsouth: 0.0\neast: 90.0\nwest: 0.0\nrows: 1\ncols: 3\n"
                                             "1 1 2\n");
         },
         "Incorrect number of rows in map: soils.idx\n  The map has 1 rows and 3 columns; the project (cards ROWS and "
         "COLS) gives 2 rows and 3 columns.\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        soils_project p;
        c.change(p);
        const auto r = p.run();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_NE(p.text("run.sum").find(c.message), std::string::npos);
    }
}

// An outlet with watershed cells on all four sides: a warning at set-up.
TEST(input_warning_runs, an_outlet_inside_the_watershed_is_a_warning) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    const std::string warning = "Warning: the outlet cell 6 (OUTROW 2, OUTCOL 2) is not on the boundary of the "
                                "watershed mask";
    std::string project = read_file(dir / "tilted_plane.prj");
    auto r = run_command("cd " + dir.str() + " && " + exe + " tilted_plane.prj");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("is not on the boundary"), std::string::npos);  // the corner cell 12 is

    project.replace(project.find("OUTROW           3\nOUTCOL           4"), 37, "OUTROW 2\nOUTCOL 2");
    write_file(dir / "inner.prj", project);
    r = run_command("cd " + dir.str() + " && " + exe + " inner.prj");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(warning), std::string::npos) << r.output;
    EXPECT_NE(read_file(dir / "run.sum").find(warning), std::string::npos);
}
