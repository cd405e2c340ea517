// What the channel set-up must not pass over in silence, met through the
// executable on the pond valley of fixtures/projects/channel_pond: a line
// that is no card, a channel bed above the ground of its cell, and a lake
// whose cards leave its levels or its cells out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::write_file;

const std::string exe = ZAVRO_EXE;

struct pond_run {
    int status = 0;
    std::string console, summary;
};

// Runs the pond project with `from` replaced by `to` in its channel file.
pond_run run_pond(const std::string& from, const std::string& to) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects/channel_pond", dir.path(), fs::copy_options::recursive);
    std::string channel = read_file(dir / "pond.chn");
    const std::size_t at = channel.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) write_file(dir / "pond.chn", channel.replace(at, from.size(), to));
    const auto r = zavro_test::run_command("cd " + dir.str() + " && " + exe + " pond.prj");
    return {r.status, r.output, read_file(dir / "pond.sum")};
}

}  // namespace

TEST(channel_warning_runs, set_up_warnings_name_the_file_line_link_node_or_cell) {
    struct case_t {
        const char* what;
        std::string from, to;
        std::vector<std::string> warnings;
    } cases[] = {
        {"a misspelt card", "LINK 3\n", "LINK 3\nDISPERSION_COEF 0.5\n",
         {"Warning: line 37 of the channel input file pond.chn begins with \"DISPERSION_COEF\", which is no card of "
          "the channel input file; the line is ignored.\n"}},
        {"a lake without its bounds", "MINWSE 98.0\nINITWSE 98.6\nMAXWSE 100.0\n", "INITWSE 98.6\n",
         {"Warning: lake 1 (link 2, LAKE card at line 29 of the channel input file pond.chn) has no MINWSE card: its "
          "lowest water-surface elevation is 0 m.\n",
          "Warning: lake 1 (link 2, LAKE card at line 29 of the channel input file pond.chn) has no MAXWSE card: its "
          "highest water-surface elevation is 0 m.\n"}},
        {"a lake without cells", "NUMPTS 9\n5 2 4 2 6 2 5 1 5 3 4 1 4 3 6 1 6 3\n", "",
         {"Warning: lake 1 (link 2, LAKE card at line 29 of the channel input file pond.chn) lists no cells (NUMPTS): "
          "it covers no cell of the grid.\n"}},
        // The weir below the pond made a plain channel link: no structure
        // takes water out of the lake.
        {"a lake without an outlet",
         "STRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE weir\nCREST_LENGTH 1\nCREST_LOW_ELEV 99.1\n"
         "DISCHARGE_COEFF_FORWARD 0.9\nDISCHARGE_COEFF_REVERSE 0.9\nNODES 2\nNODE 1\nELEV 98.0\n",
         "TRAPEZOID\nDX 10\nNODES 2\nMANNINGS_N 0.035\nNODE 1\nELEV 98.0\nXSEC\nBOTTOM_WIDTH 2\nBANKFULL_DEPTH 1\n"
         "SIDE_SLOPE 1\n",
         {"Warning: lake 1 (link 2, LAKE card at line 29 of the channel input file pond.chn) drains into link 3, which "
          "is no structure link: no structure takes water out of the lake, so it keeps all the water it receives.\n"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const pond_run r = run_pond(c.from, c.to);
        EXPECT_EQ(r.status, 0) << r.console;
        for (const std::string& warning : c.warnings) {
            EXPECT_NE(r.console.find(warning), std::string::npos) << r.console;
            EXPECT_NE(r.summary.find(warning), std::string::npos);
        }
    }
    // The pond as it stands: a lake with its bounds, its cells and a weir below it.
    const pond_run plain = run_pond("ZAVRO_CHAN\n", "ZAVRO_CHAN\n");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.console.find("Warning: lake"), std::string::npos) << plain.console;
    EXPECT_EQ(plain.console.find("no card of the channel input file"), std::string::npos);
}

// Node 1 of link 1 raised to 104 m puts the first computational node's bed
// at (104 + 100.2) / 2 = 102.1 m, above the 102.0 m of its cell (row 1,
// column 2): the side file lists it, and so do the console and the
// warnings section of the event summary.
TEST(channel_warning_runs, a_channel_bed_above_its_cell_stands_in_the_summary_warnings) {
    const pond_run r = run_pond("NODE 1\nELEV 100.5\n", "NODE 1\nELEV 104.0\n");
    EXPECT_EQ(r.status, 0) << r.console;
    const std::string warning = "Warning: the channel bed of link 1, node 1 (102.100 m) lies 0.100 m above the "
                                "ground of its cell 2 (row 1, column 2, 102.000 m).\n";
    EXPECT_NE(r.console.find(warning), std::string::npos) << r.console;
    const std::size_t section = r.summary.find("THE FOLLOWING WARNINGS ARE GIVEN:\n");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(r.summary.find("-" + warning, section), std::string::npos) << r.summary.substr(section, 800);
}
