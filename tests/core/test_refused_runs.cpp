// Runs that cannot start, through the executable: a run refused for its
// values stops before it opens any output, so the files of an earlier run
// stay as they were; an output folder that cannot be made stops the run
// without writing anywhere else; a quiet run of a batch leaves the next run
// its console.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::run_command;
using zavro_test::write_file;

const std::string exe = ZAVRO_EXE;

// The project `name` of fixtures/projects with the line that begins with
// `drop` taken out (when given) and `add` put at its end.
std::string changed_project(const fs::path& folder, const std::string& name, const std::string& drop,
                            const std::string& add) {
    std::string kept;
    for (const std::string& line : zavro_test::lines_of(read_file(folder / name)))
        if (drop.empty() || line.rfind(drop, 0) != 0) kept += line + "\n";
    return kept + add;
}

}  // namespace

TEST(refused_runs, a_run_refused_for_its_values_leaves_an_earlier_run_s_outputs) {
    struct case_t {
        const char* project;
        const char* drop;
        const char* add;
        const char* summary;  // the output names of the project
        const char* hydrograph;
        const char* message;
    } cases[] = {
        {"tilted_plane.prj", "", "TOT_TIME 0\n", "run.sum", "run.otl",
         "Error: the run length (card TOT_TIME) is 0 minutes; a run needs a length of at least one minute.\n"},
        {"tilted_plane.prj", "", "ROWS 20000\nCOLS 20000\n", "run.sum", "run.otl",
         "Error: a grid of 20000 rows and 20000 columns (cards ROWS and COLS) has more than 100000000 positions.\n"},
        {"tilted_plane.prj", "", "TIMESTEP 0.0005\n", "run.sum", "run.otl", "Error: Time step is 0 seconds.\n"},
        {"tilted_plane.prj", "", "OUTSLOPE 0\n", "run.sum", "run.otl", "Error: Outlet slope not specified.\n"},
        // The mesh channel routing would route nothing: refused, naming the card.
        {"tilted_plane.prj", "", "CHAN_MESH\n", "run.sum", "run.otl",
         "Error: The CHAN_MESH card asks for the mesh channel routing, which ZAVRO does not have: the channels\n"
         "would not be routed, and the water that the cells give them would be lost. Use CHAN_EXPLIC.\n"
         "  (File: refused.prj)\n"},
        // An unquoted folder name with a blank is refused, not cut to its
        // first word (no folder "my" is made, out_time.out included).
        {"tilted_plane.prj", "", "OUTPUT_FOLDER my results\n", "run.sum", "run.otl",
         "Error in project file refused.prj, line 29: OUTPUT_FOLDER takes one folder name, and \"my results\" is "
         "more than one word; write a name with blanks in double quotes.\n"},
        {"long_term_south.prj", "LATITUDE", "", "south.sum", "south.otl",
         "Error: Latitude and longitude of basin centroid required for long-term simulations.\n"},
        {"long_term_south.prj", "GMT", "", "south.sum", "south.otl",
         "Error: GMT time offset required for long-term simulations.\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.project) + " " + c.drop + c.add);
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
        write_file(dir / "refused.prj", changed_project(dir.path(), c.project, c.drop, c.add));
        write_file(dir / c.summary, "summary of an earlier run\n");
        write_file(dir / c.hydrograph, "hydrograph of an earlier run\n");
        const auto r = run_command("cd " + dir.str() + " && " + exe + " refused.prj");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(read_file(dir / c.summary), "summary of an earlier run\n");
        EXPECT_EQ(read_file(dir / c.hydrograph), "hydrograph of an earlier run\n");
        EXPECT_FALSE(fs::exists(dir / "maskmap"));
        EXPECT_FALSE(fs::exists(dir / "my"));
    }
}

// ROWS and COLS that the mask does not have are refused from the mask's
// header, before a grid of their size is made: under an address space of
// 250 MB a grid of 9999 x 10000 (400 MB of cell numbers) over the 3 x 4
// mask ends with the size message, not out of memory.
TEST(refused_runs, a_grid_size_the_mask_does_not_have_is_refused_before_it_is_allocated) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address space cannot be limited under the address sanitizer";
#endif
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    write_file(dir / "big.prj", changed_project(dir.path(), "tilted_plane.prj", "", "ROWS 9999\nCOLS 10000\n"));
    const auto r =
        run_command("cd " + dir.str() + " && OMP_NUM_THREADS=1 prlimit --as=250000000 " + exe + " big.prj");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Incorrect number of rows and columns in map: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("memory"), std::string::npos) << r.output;
}

// The output folder lies under a file, so it cannot be made: the run stops
// on its first output and names the folder; nothing lands in the project or
// working folder instead.
TEST(refused_runs, an_output_folder_that_cannot_be_made_stops_the_run) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    write_file(dir / "blocker", "a file, not a folder\n");
    write_file(dir / "out.prj", changed_project(dir.path(), "tilted_plane.prj", "", "OUTPUT_FOLDER blocker/out\n"));
    const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
    const auto r = run_command("cd " + dir.str() + " && " + exe + " out.prj");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Error: unable to make the output folder blocker/out/ (OUTPUT_FOLDER card); run.sum is "
                            "not written.\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(zavro_test::snapshot_files(dir.path()), before);  // nothing written, nothing changed
}

// The first run of a batch is quiet (its value line gives SUPER_QUIET), the
// second is not (a comment line): the second prints its set-up lines, as a
// lone run of it does.
TEST(refused_runs, a_quiet_run_of_a_batch_leaves_the_next_run_its_console) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    write_file(dir / "quiet.par", "1\n[QUIET] \"%s\"\n");
    write_file(dir / "quiet.val", "SUPER_QUIET\n#\n");
    const std::string plane = read_file(dir / "tilted_plane.prj");
    write_file(dir / "batch.prj", "ZAVROPROJECT\nREPLACE_PARAMS quiet.par\nREPLACE_VALS quiet.val\n[QUIET]\n" +
                                      plane.substr(plane.find('\n') + 1));
    const auto r = run_command("cd " + dir.str() + " && " + exe + " -b2 batch.prj");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string line = "reading watershed mask from file: maps/mask.asc\n";
    const std::size_t first = r.output.find(line);
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(line, first + 1), std::string::npos);  // once: the quiet run prints none
    EXPECT_LT(r.output.find("Run time: "), first);                  // the first run ended before it
    EXPECT_NE(read_file(dir / "0000_run.sum").find(line), std::string::npos);
}

// A refusal names its cause: the card or file to mend, on standard error and,
// once the summary is open, in the summary; never a line of the file search
// before it, nor the name of another program.
TEST(refused_runs, a_refusal_names_its_cause_on_standard_error_and_in_the_summary) {
    const std::string land_tables =
        "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP maps/landuse.asc \"Land use\"\nROUGHNESS \"Land use\"\nNUM_IDS 1\n"
        "ID    DESCRIPTION                                                                  MANNING_N\n"
        "     1 pasture                                                                        0.035\n"
        "EVAPOTRANSPIRATION \"Land use\"\nNUM_IDS 1\n"
        "ID    DESCRIPTION                                                                  ALBEDO VHEIGHT TCOEFF "
        "CANOPY\n"
        "     1 pasture                                                                        0.23 0.12 0.8 70\n";
    struct case_t {
        const char* what;
        const char* project;
        const char* drop;
        const char* add;
        const char* summary;  // the project's summary, when it is open at the refusal
        const char* message;
    } cases[] = {
        {"a grid size the mask does not have", "tilted_plane.prj", "GRIDSIZE", "GRIDSIZE 10.0\n", "run.sum",
         "Error: The grid size specified in the project file (card GRIDSIZE): 10.0000 m differs from\n"
         "the north-south dimension of the raster grid cells 30.0000 m as calculated\n"
         "from the WATERSHED_MASK header.  Check your data to make sure they agree.\nZAVRO terminating.\n"
         "  (File: maps/mask.asc)\n  (Card GRIDSIZE, line 28 of the project file refused.prj)\n"},
        {"a roughness table whose index map is missing", "tilted_plane.prj", "MANNING_N", "MAPPING_TABLE land.cmt\n",
         "run.sum",
         "Invalid spatially uniform overland flow Manning n value=0.000000\nZAVRO exiting.\n"
         "  (No roughness values: the index map maps/landuse.asc of the ROUGHNESS table of the mapping table file "
         "land.cmt cannot be opened.)\n"},
        {"an evapotranspiration table whose index map is missing", "long_term_south.prj", "MAPPING_TABLE",
         "MAPPING_TABLE land.cmt\n", nullptr,
         "Error: Albedo values not specified for long term simulation. Check project file.\n"
         "  (Reason: the index map maps/landuse.asc of the EVAPOTRANSPIRATION table of the mapping table file "
         "land.cmt cannot be opened)\n"},
        {"a misspelt OUTLET_HYDRO", "tilted_plane.prj", "OUTLET_HYDRO", "OUTLET_HYDR run.otl\n", "run.sum",
         "Error: Unable to open output hydrograph file.\n  (File: )\n"
         "  (Reason: no file is named: the card that names it is missing from the project file or misspelt)\n"
         "  (Card OUTLET_HYDRO: not given in the project file refused.prj)\n"},
        // A refusal for an output's place writes nothing, its summary included.
        {"a FLOOD_GRID that names a file", "tilted_plane.prj", "", "FLOOD_GRID out/flood.asc\n", nullptr,
         "  (Reason: FLOOD_GRID expects the name of an existing folder, into which the run writes flood_grid.asc; "
         "\"out/flood.asc\" is taken as that folder, not as the file)\n"},
        {"an unquoted mask name with a blank", "tilted_plane.prj", "WATERSHED_MASK",
         "WATERSHED_MASK my maps/mask.asc\n", nullptr,
         "Error in project file refused.prj, line 28: WATERSHED_MASK takes one file name, and \"my maps/mask.asc\" "
         "is more than one word; write a name with blanks in double quotes.\n"},
        {"a project file without its first line", "tilted_plane.prj", "ZAVROPROJECT", "", nullptr,
         "Error: the project file refused.prj does not begin with the line ZAVROPROJECT, which every project file\n"
         "needs as its first line, before its cards; its first line reads \"# A small tilted plane with a uniform "
         "storm\".\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
        write_file(dir / "land.cmt", land_tables);
        write_file(dir / "refused.prj", changed_project(dir.path(), c.project, c.drop, c.add));
        const auto r = run_command("cd " + dir.str() + " && { " + exe + " refused.prj 2>stderr.txt; }");
        EXPECT_EQ(r.status, 1);
        const std::string errors = read_file(dir / "stderr.txt");
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        if (c.summary != nullptr) {
            EXPECT_NE(read_file(dir / c.summary).find(c.message), std::string::npos);
        }
        for (const char* stray : {"Error getting new filename", "KOLVAN", "dos2unix"})
            EXPECT_EQ((r.output + errors).find(stray), std::string::npos) << stray;
    }
}
