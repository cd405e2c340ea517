// Set-up messages name the card they concern, through the executable: the
// message keeps its own text and is followed by a line with the card and its
// line in the project file (or that the project does not give it), on the
// console and, once the summary is open, in the summary. An output named in a
// folder that does not exist stops the run at set-up, naming its card.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::write_file;

// The last line of `text` that begins with `keyword` (1 for the first line):
// of a card given twice, the later one counts.
int line_of(const std::string& text, const std::string& keyword) {
    int n = 0, found = 0;
    for (const std::string& line : zavro_test::lines_of(text)) {
        ++n;
        if (line.rfind(keyword + " ", 0) == 0 || line == keyword) found = n;
    }
    return found;
}

}  // namespace

TEST(setup_card_lines, set_up_messages_name_their_card) {
    struct case_t {
        const char* add;      // cards put at the end of the tilted plane's project
        const char* message;  // the message as it always was
        const char* card;     // the card the added line names
        bool given;           // the project gives the card
        bool in_summary;      // the run stops after its summary was opened
    } cases[] = {
        {"TIMESTEP 0.0005\n", "Error: Time step is 0 seconds.\n", "TIMESTEP", true, false},
        {"MANNING_N 0\n", "\nInvalid spatially uniform overland flow Manning n value=0.000000\nZAVRO exiting.\n",
         "MANNING_N", true, true},
        {"WATER_TABLE maps/elevation.asc\nGW_SIMULATION\n",
         "Error: Unable to open groundwater boundary file.\n  (File: )\n", "GW_BOUNDFILE", false, true},
        {"NUTRIENTS\nAQ_ENV\n", "Error: unable to open the aquatic environment file .\n", "AQ_ENV", true, true},
        {"MAPPING_TABLE missing.cmt\n", "Unable to open Mapping Table file: missing.cmt\n", "MAPPING_TABLE", true,
         false},
        // Outputs into a folder that does not exist: refused at set-up, not
        // when the folder is first written to; the run writes nothing, not
        // even its summary.
        {"MAP_TYPE 0\nFLOOD_GRID no_such_folder\n",
         "Error: the flood grid flood_grid.asc (FLOOD_GRID names its folder) would be written into the folder ",
         "FLOOD_GRID", true, false},
        {"MAP_TYPE 0\nDEPTH no_such_folder\n", "Error: the DEPTH map frames would be written into the folder ",
         "DEPTH", true, false},
        {"WRITE_OV_HOTSTART no_such_folder/depth.hot\n",
         "Error: WRITE_OV_HOTSTART would be written into the folder ", "WRITE_OV_HOTSTART", true, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.add);
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
        const std::string project = read_file(dir / "tilted_plane.prj") + c.add;
        write_file(dir / "refused.prj", project);
        const auto r = zavro_test::run_command("cd '" + dir.str() + "' && '" + ZAVRO_EXE + "' refused.prj");
        EXPECT_EQ(r.status, 1);
        const std::string card_line =
            c.given ? "  (Card " + std::string(c.card) + ", line " + std::to_string(line_of(project, c.card)) +
                          " of the project file refused.prj)\n"
                    : "  (Card " + std::string(c.card) + ": not given in the project file refused.prj)\n";
        const std::size_t message = r.output.find(c.message);
        ASSERT_NE(message, std::string::npos) << r.output;
        // The card line follows the message (after the folder, for the refused outputs).
        EXPECT_NE(r.output.find(card_line, message), std::string::npos) << r.output;
        if (c.in_summary) {
            const std::string summary = read_file(dir / "run.sum");
            const std::size_t in_summary = summary.find(c.message);
            EXPECT_NE(in_summary, std::string::npos) << summary;
            EXPECT_NE(summary.find(card_line, in_summary), std::string::npos) << summary;
        } else {
            EXPECT_FALSE(fs::exists(dir / "run.otl"));
        }
    }
}
