// The run's files through the real executable: an output named like an input
// or like another output stops the run at set-up with both cards named and
// every file of the user unchanged; and the project and output folders work
// from a working folder that is neither of them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "input/project_card_table.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::run_command;
using zavro_test::write_file;

const std::string exe = ZAVRO_EXE;

// The tilted plane of 3 x 4 cells with Green-Ampt soils from a mapping table
// whose index map lies beside the other maps: a project with inputs opened
// at set-up and inputs that their own readers open later.
void write_plane_project(const fs::path& folder, const std::string& cards) {
    fs::create_directories(folder / "maps");
    const std::string maps = std::string(ZAVRO_FIXTURES) + "/projects/maps/";
    fs::copy_file(maps + "mask.asc", folder / "maps" / "mask.asc");
    fs::copy_file(maps + "elevation.asc", folder / "maps" / "elevation.asc");
    write_file(folder / "maps" / "soils.idx",
               "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n"
               "1 1 2 2\n1 1 2 2\n1 1 2 2\n");
    write_file(folder / "soils.cmt",
               "ZAVRO_INDEX_MAP_TABLES\n"
               "INDEX_MAP maps/soils.idx \"Soils\"\n"
               "GREEN_AMPT_INFILTRATION \"Soils\"\n"
               "NUM_IDS 2\n"
               "    IDDESCRIPTION Ks(cm/h) Hc(cm) porosity pore_index residual field_cap wilting\n"
               "     1 sandy_loam                                                                     1.09 11.01 0.453 0.322 0.041 0.19 0.085\n"
               "     2 silt_loam                                                                      0.34 16.68 0.501 0.211 0.015 0.284 0.135\n"
               "GREEN_AMPT_INITIAL_SOIL_MOISTURE \"Soils\"\n"
               "NUM_IDS 2\n"
               "    IDDESCRIPTION moisture\n"
               "     1 sandy_loam                                                                     0.15\n"
               "     2 silt_loam                                                                      0.2\n");
    write_file(folder / "plane.prj",
               "ZAVROPROJECT\n" + cards +
                   "WATERSHED_MASK   maps/mask.asc\n"
                   "ELEVATION        maps/elevation.asc\n"
                   "MAPPING_TABLE    soils.cmt\n"
                   "GREEN_AMPT\n"
                   "ROWS 3\nCOLS 4\nGRIDSIZE 30.0\nTOT_TIME 30\nTIMESTEP 10\n"
                   "OUTROW 3\nOUTCOL 4\nOUTSLOPE 0.001\nHYD_FREQ 5\nMAP_FREQ 60\n"
                   "START_DATE 2000 1 1\nSTART_TIME 0 0\n"
                   "PRECIP_UNIF\nRAIN_INTENSITY 12.0\nRAIN_DURATION 20\n"
                   "MANNING_N 0.035\nOVERTYPE explicit\nNUM_THREADS 1\n");
}

std::set<std::string> names_below(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// Each output name below reaches a file that the run reads or writes. The run
// must stop before opening any output: exit 1, a message naming both cards,
// no file of the project changed and none added.
TEST(file_safety, an_output_over_an_input_or_another_output_stops_before_anything_is_written) {
    struct clash_case {
        const char* cards;  // added at the end of the project
        const char* named;  // the cards the message names
    } cases[] = {
        {"SUMMARY maps/mask.asc\nOUTLET_HYDRO run.otl\n", "SUMMARY and WATERSHED_MASK"},
        {"SUMMARY run.sum\nOUTLET_HYDRO plane.prj\n", "OUTLET_HYDRO and the project file"},
        {"SUMMARY run.sum\nOUTLET_HYDRO run.sum\n", "OUTLET_HYDRO and SUMMARY"},
        // The same file by another spelling: dots, a backslash, a link.
        {"SUMMARY run.sum\nOUTLET_HYDRO ./maps/../run.sum\n", "OUTLET_HYDRO and SUMMARY"},
        {"SUMMARY run.sum\nOUTLET_HYDRO maps\\elevation.asc\n", "OUTLET_HYDRO and ELEVATION"},
        {"SUMMARY link.cmt\nOUTLET_HYDRO run.otl\n", "SUMMARY and MAPPING_TABLE"},
        // An input that its own reader opens late: the index map of the mapping table.
        {"SUMMARY run.sum\nOUTLET_HYDRO maps/soils.idx\n", "OUTLET_HYDRO and an INDEX_MAP of MAPPING_TABLE"},
        // A file the model names itself.
        {"SUMMARY maskmap\nOUTLET_HYDRO run.otl\n", "SUMMARY and the cell numbering file maskmap"},
        {"SUMMARY run.sum\nOUTLET_HYDRO short_links.out\nCHAN_EXPLIC\nCHANNEL_INPUT plane.chn\n",
         "OUTLET_HYDRO and the channel check file short_links.out"},
        {"SUMMARY bad_thalweg.out\nOUTLET_HYDRO run.otl\nCHAN_EXPLIC\nCHANNEL_INPUT plane.chn\n",
         "SUMMARY and the channel check file bad_thalweg.out"},
        // A radar grid that the precipitation file names.
        {"SUMMARY run.sum\nOUTLET_HYDRO \"grid 1.asc\"\nPRECIP_FILE storm.pre\n",
         "OUTLET_HYDRO and a radar grid of PRECIP_FILE"},
        // Names with endings added by their writer and reader.
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nREAD_CHAN_HOTSTART chan\nWRITE_CHAN_HOTSTART chan\n",
         "WRITE_CHAN_HOTSTART and READ_CHAN_HOTSTART"},
        // Grid-file maps: a numbered frame over a radar grid, the flood grid over an output.
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nPRECIP_FILE frames.pre\nMAP_TYPE 0\nDIS_RAIN .\n",
         "the DIS_RAIN map frames and a radar grid of PRECIP_FILE"},
        {"SUMMARY flood_grid.asc\nOUTLET_HYDRO run.otl\nMAP_TYPE 0\nFLOOD_GRID .\n",
         "SUMMARY and the flood grid flood_grid.asc"},
        // Nutrient outputs: a stream's ".mass" file, a nutrient map's frames.
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nNUTRIENTS\nOUT_ST_NO2 no2\nOV_POINT_SOURCE no2.mass\n",
         "OUT_ST_NO2 and OV_POINT_SOURCE"},
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nPRECIP_FILE nutrient.pre\nMAP_TYPE 0\nNUTRIENTS\nOUT_OV_NO3 .\n",
         "the OUT_OV_NO3 conc frames and a radar grid of PRECIP_FILE"},
        // An input missing from every place: the output would be found by its reader.
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nSIG_OUTLET_HYDRO rain.gag\nPRECIP_FILE rain.gag\n",
         "SIG_OUTLET_HYDRO and PRECIP_FILE"},
        // Outputs of fixed names over inputs that carry their names.
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nOV_POINT_SOURCE out_time.out\n",
         "the run-time log out_time.out and OV_POINT_SOURCE"},
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nWATER_TABLE wt.asc\nGW_SIMULATION\nGW_BOUNDFILE hotstart_file\n",
         "the groundwater hotstart hotstart_file and GW_BOUNDFILE"},
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nCONCEPTUAL_GW upslope.out\n",
         "the upslope area file upslope.out and CONCEPTUAL_GW"},
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nSTORM_SEWER superlink_flows.out\n",
         "the drain exchange file superlink_flows.out and STORM_SEWER"},
        // Files named inside the files of the cards: an analyzer's output,
        // the index maps of the aquatic environment file and of the stream
        // mapping table; and FYSSI, a table the run appends to.
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nANALYZERS watch.txt\n",
         "the output of ANALYZERS line 2 and ELEVATION"},
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nNUTRIENTS\nAQ_ENV aq.env\n",
         "the cell numbering file maskmap and the OV_MAP of AQ_ENV"},
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nST_MAPPING_TABLE st.cmt\n",
         "the cell numbering file maskmap and an ST_INDEX_MAP"},
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nFYSSI soils.cmt\nSOIL_EROSION 2\nCHAN_EXPLIC\nCHANNEL_INPUT plane.chn\n",
         "FYSSI and MAPPING_TABLE"},
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nCHAN_EXPLIC\nCHANNEL_INPUT plane.chn\nCHAN_CON_TRANS\n"
         "OV_POINT_SOURCE con_output\n",
         "the constituent output con_output and OV_POINT_SOURCE"},
        // A hotstart of one state over the hotstart of another.
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nREAD_OV_HOTSTART depth.hot\nWRITE_SM_HOTSTART depth.hot\n",
         "WRITE_SM_HOTSTART and READ_OV_HOTSTART"},
        // The maps for the host environment lie in its exchange folder.
        {"SUMMARY run.sum\nOUTLET_HYDRO run.otl\nMOIST_TO_PEXO moist.map\nOV_POINT_SOURCE exchange/moist.map\n",
         "MOIST_TO_PEXO and OV_POINT_SOURCE"},
    };
    for (const clash_case& c : cases) {
        zavro_test::temp_dir dir;
        const fs::path project = dir / "project";
        write_plane_project(project, "");
        write_file(project / "plane.prj", read_file(project / "plane.prj") + c.cards);
        fs::create_symlink("soils.cmt", project / "link.cmt");
        write_file(project / "storm.pre", "EVENT radar\nNRGAG FILES\nNRPDS 1\nRADAR 2000 1 1 0 0 \"grid 1.asc\"\n");
        write_file(project / "grid 1.asc", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 30\nNODATA_value -9999\n1 1 1 1\n1 1 1 1\n1 1 1 1\n");
        write_file(project / "frames.pre", "EVENT radar\nNRGAG FILES\nNRPDS 1\nRADAR 2000 1 1 0 0 rain.0012.asc\n");
        write_file(project / "rain.0012.asc", read_file(project / "grid 1.asc"));
        write_file(project / "nutrient.pre",
                   "EVENT radar\nNRGAG FILES\nNRPDS 1\nRADAR 2000 1 1 0 0 OV_no3_conc.conc.0003.asc\n");
        write_file(project / "OV_no3_conc.conc.0003.asc", read_file(project / "grid 1.asc"));
        write_file(project / "watch.txt", "# the depth at every node\n2DS depth S > 1.0 f maps/elevation.asc\n");
        write_file(project / "aq.env", "AQUATIC_ENV_KRL10\nOV_MAP maskmap\nST_MAP links.map\nNUM_IDS 0\n");
        write_file(project / "st.cmt", "ZAVRO_STREAM_INDEX_MAP_TABLES\nST_INDEX_MAP maskmap \"Links\"\n");
        for (const char* input : {"out_time.out", "hotstart_file", "upslope.out", "superlink_flows.out", "depth.hot",
                                  "exchange/moist.map"})
            if (std::string(c.cards).find(fs::path(input).filename().string()) != std::string::npos) {
                fs::create_directories((project / input).parent_path());
                write_file(project / input, "kept\n");
            }
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(project);
        // A refused run writes nothing, its run-time log included.
        const std::set<std::string> expected_names = names_below(project);

        const auto result = run_command("cd " + quoted(project) + " && " + exe + " plane.prj");
        EXPECT_EQ(result.status, 1) << c.cards << result.output;
        EXPECT_NE(result.output.find("would be written over the file of another: " + std::string(c.named) +
                                     " name the same file."),
                  std::string::npos)
            << c.cards << result.output;
        EXPECT_EQ(zavro_test::changed_files(before, project), std::vector<std::string>{}) << c.cards;
        EXPECT_EQ(names_below(project), expected_names) << c.cards;
    }
}

// A hotstart written at the end of the run for the next run may have the
// name of the hotstart the run starts from: the run reads it and goes on.
TEST(file_safety, a_hotstart_written_for_the_next_run_may_replace_the_one_read) {
    zavro_test::temp_dir dir;
    write_plane_project(dir.path(), "SUMMARY run.sum\nOUTLET_HYDRO run.otl\n"
                                    "OV_INIT_DEPTH missing.hot\nWRITE_OV_HOTSTART missing.hot\n");
    const auto result = run_command("cd " + quoted(dir.path()) + " && " + exe + " plane.prj");
    EXPECT_EQ(result.output.find("name the same file"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Unable to open overland hotstart file."), std::string::npos) << result.output;
}

// The folder layouts, each run from a working folder that is neither the
// project folder nor the output folder: inputs are found relative to the
// project folder, every output (the run-time log included) goes to the
// output folder, and nothing lands in the working folder.
TEST(file_safety, project_and_output_folders_from_another_working_folder) {
    struct layout_case {
        const char* what;
        std::string folder_cards;  // with @ for the temporary root
        const char* project_path;  // the project file, relative to the working folder
        const char* outputs;       // the output folder, relative to the root
        const char* prefix;        // the run number of a batch run, or ""
        const char* switches;      // the command-line switch before the project, or ""
    } cases[] = {
        {"relative output folder", "PROJECT_FOLDER @/project\nOUTPUT_FOLDER out\n", "../project/plane.prj",
         "project/out", "", ""},
        {"output folder by its full name under the project folder",
         "PROJECT_FOLDER @/project/\nOUTPUT_FOLDER @/project/out\n", "../project/plane.prj", "project/out", "", ""},
        {"output folder outside the project folder", "PROJECT_FOLDER @/project\nOUTPUT_FOLDER @/results/run1\n",
         "../project/plane.prj", "results/run1", "", ""},
        {"Windows separators", "PROJECT_FOLDER @\\project\nOUTPUT_FOLDER out\\\n", "../project/plane.prj",
         "project/out", "", ""},
        {"batch of two runs", "PROJECT_FOLDER @/project\nOUTPUT_FOLDER out\n", "../project/plane.prj",
         "project/out", "0001_", "-b2"},
    };
    for (const layout_case& c : cases) {
        zavro_test::temp_dir dir;
        const fs::path root = dir.path();
        std::string cards = c.folder_cards;
        for (std::size_t at; (at = cards.find('@')) != std::string::npos;) cards.replace(at, 1, root.string());
        write_plane_project(root / "project", cards + "SUMMARY run.sum\nOUTLET_HYDRO run.otl\n");
        fs::create_directories(root / "work");
        const zavro_test::file_snapshot inputs = zavro_test::snapshot_files(root / "project");

        const auto result = run_command("cd " + quoted(root / "work") + " && " + exe + " " + c.switches + " " +
                                        c.project_path);
        EXPECT_EQ(result.status, 0) << c.what << "\n" << result.output;
        const fs::path outputs = root / c.outputs;
        const std::string p = c.prefix;
        for (const std::string name : {"run.sum", "run.otl", "maskmap", "out_time.out"})
            EXPECT_TRUE(fs::is_regular_file(outputs / (p + name))) << c.what << ": " << p + name;
        EXPECT_NE(read_file(outputs / (p + "run.sum")).find("Running...."), std::string::npos) << c.what;
        EXPECT_TRUE(names_below(root / "work").empty()) << c.what;
        EXPECT_EQ(zavro_test::changed_files(inputs, root / "project"), std::vector<std::string>{}) << c.what;
        // Besides the inputs, the project folder holds at most the output folder.
        std::set<std::string> project_names = names_below(root / "project");
        for (const auto& [name, text] : inputs) project_names.erase(name);
        project_names.erase("maps");
        for (auto it = project_names.begin(); it != project_names.end();)
            it = it->rfind("out", 0) == 0 ? project_names.erase(it) : std::next(it);
        EXPECT_TRUE(project_names.empty()) << c.what << ": " << *project_names.begin();
    }
}

// An output folder is a folder of the project folder (the project file's own
// folder), made by the first output, whatever folder the run starts in;
// inputs named from the working folder are still found there.
TEST(file_safety, an_output_folder_is_made_in_the_project_folder_from_any_working_folder) {
    zavro_test::temp_dir dir;
    const fs::path root = dir.path();
    write_plane_project(root / "project", "OUTPUT_FOLDER results\nSUMMARY run.sum\nOUTLET_HYDRO run.otl\n");
    // The names of the inputs from the root, which is the working folder.
    std::string text = read_file(root / "project" / "plane.prj");
    for (const std::string name : {"maps/", "soils.cmt"})
        for (std::size_t at = text.find(" " + name); at != std::string::npos; at = text.find(" " + name, at + 9))
            text.replace(at + 1, 0, "project/");
    write_file(root / "project" / "plane.prj", text);
    write_file(root / "project" / "soils.cmt",
               [&] {
                   std::string table = read_file(root / "project" / "soils.cmt");
                   table.replace(table.find("maps/"), 0, "project/");
                   return table;
               }());
    const auto result = run_command("cd " + quoted(root) + " && " + exe + " project/plane.prj");
    EXPECT_EQ(result.status, 0) << result.output;
    for (const std::string name : {"run.sum", "run.otl", "maskmap", "out_time.out"})
        EXPECT_TRUE(fs::is_regular_file(root / "project" / "results" / name)) << name;
    EXPECT_FALSE(fs::exists(root / "results"));
    EXPECT_FALSE(fs::exists(root / "run.sum"));
}

// Every card that stores a file name says what the run does with that file;
// the cards that name no file have no entry, and no card has two.
TEST(file_safety, the_card_table_knows_every_file_card) {
    using namespace zavro;
    std::set<int> seen;
    for (const card_file& entry : project_card_files()) {
        EXPECT_TRUE(seen.insert(entry.code).second) << project_card_keyword(entry.code);
        ASSERT_NE(project_card_by_code(entry.code), nullptr) << entry.code;
    }
    for (const card_descriptor& card : project_card_table()) {
        const bool names_a_file = card.kind == card_kind::name || card.kind == card_kind::name_given ||
                                  card.kind == card_kind::name_if_value;
        const std::set<std::string_view> not_files = {"plox_file", "plox_base_grid", "plox_base_stream",
                                                      "plox_datasetgroup"};
        if (names_a_file && !not_files.contains(card.keyword)) {
            EXPECT_NE(project_card_file(card.code), nullptr) << card.keyword;
        }
    }
    EXPECT_EQ(project_card_file(card_summary)->role, card_file_role::output);
    EXPECT_EQ(project_card_file(card_watershed_mask)->role, card_file_role::input);
    EXPECT_EQ(project_card_file(card_write_ov_hotstart)->role, card_file_role::hotstart_output);
    EXPECT_EQ(project_card_file(card_tot_time), nullptr);
}

// "zavro.lock" is the lock a run keeps in each folder it writes into, writes
// its process id into and removes at its end. Whatever else stands under that
// name (a link to a user's file, a folder, a named pipe, another user's file,
// a file of text) is left exactly as it was and the run writes nothing,
// naming the lock file; a file of the project by that name is refused as
// well. A lock left by a process that ended is taken, and removed at the end.
TEST(file_safety, what_stands_under_the_lock_files_name_is_left_alone) {
    struct lock_case {
        const char* name;
        std::string what;  // as the refusal names it; empty: the run goes on
        std::string card;  // added to the project
    };
    const std::vector<lock_case> cases = {
        {"link", "is a symbolic link, not a lock", ""},
        {"folder", "is a folder, not a lock", ""},
        {"fifo", "is a named pipe (FIFO), not a lock", ""},
        {"other user", "is a file of another user (uid 4321), not a lock", ""},
        {"text", "is a file that holds something other than a process id, not a lock", ""},
        {"rain gage", "is a file that holds something other than a process id, not a lock",
         "PRECIP_FILE zavro.lock\n"},
        {"output", "OUTLET_HYDRO is named ", "OUTLET_HYDRO zavro.lock\n"},
        {"stale", "", ""},
    };
    for (const lock_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        if (name == "other user" && ::geteuid() != 0) continue;  // only root gives a file away
        zavro_test::temp_dir dir;
        write_plane_project(dir.path(), "SUMMARY run.sum\nOUTLET_HYDRO run.otl\n" + c.card);
        const fs::path lock = dir / "zavro.lock";
        write_file(dir / "notes.txt", "a user's notes\n");
        if (name == "link") fs::create_symlink("notes.txt", lock);
        if (name == "folder") fs::create_directory(lock);
        if (name == "fifo") {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
        }
        if (name == "other user") {
            write_file(lock, "1\n");
            ASSERT_EQ(::chown(lock.c_str(), 4321, 4321), 0);
        }
        if (name == "text") write_file(lock, "a user's text\n");
        if (name == "rain gage")
            fs::copy_file(std::string(ZAVRO_FIXTURES) + "/projects/two_storms.gag", lock);
        if (name == "stale") write_file(lock, "999999999\n");  // no such process
        const fs::file_type type_before = fs::symlink_status(lock).type();
        const std::string text_before = fs::is_regular_file(fs::symlink_status(lock)) ? read_file(lock) : "";
        const std::set<std::string> names_before = names_below(dir.path());
        const auto r = run_command("cd " + quoted(dir.path()) + " && " + exe + " plane.prj 2>&1");
        if (c.what.empty()) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.output;
        const std::string place = fs::canonical(dir.path()).string() + "/zavro.lock";
        const std::string expected =
            name == "output" ? c.what + place + ": zavro.lock is the lock file" : "The lock file " + place + " " + c.what;
        EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
        EXPECT_EQ(read_file(dir / "notes.txt"), "a user's notes\n");
        const std::set<std::string> names_after = names_below(dir.path());
        if (name == "output") {
            EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));  // the run's own lock, removed
        }
        EXPECT_EQ(names_after, names_before);  // nothing written
        if (name == "output") continue;
        EXPECT_EQ(fs::symlink_status(lock).type(), type_before);
        if (!text_before.empty()) {
            EXPECT_EQ(read_file(lock), text_before);
        }
    }
}
