// Where a run's outputs go, through the real executable: every output, map
// frames included, goes into the output folder and nowhere else; an output
// folder that is missing stops the run at set-up, and a run stopped at
// set-up creates nothing; an output name that is a symbolic link is written
// through only into the project or output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::run_command;
using zavro_test::write_file;

const std::string exe = ZAVRO_EXE;

// The tilted plane of 3 x 4 cells, with `cards` added.
void write_plane(const fs::path& folder, const std::string& name, const std::string& cards) {
    fs::create_directories(folder / "maps");
    const std::string fixtures = std::string(ZAVRO_FIXTURES) + "/projects/";
    for (const char* map : {"mask.asc", "elevation.asc"})
        if (!fs::exists(folder / "maps" / map)) fs::copy_file(fixtures + "maps/" + map, folder / "maps" / map);
    write_file(folder / name,
               "ZAVROPROJECT\nWATERSHED_MASK maps/mask.asc\nELEVATION maps/elevation.asc\n"
               "ROWS 3\nCOLS 4\nGRIDSIZE 30.0\nTOT_TIME 120\nTIMESTEP 10\nOUTROW 3\nOUTCOL 4\nOUTSLOPE 0.001\n"
               "HYD_FREQ 5\nMAP_FREQ 60\nSTART_DATE 2000 1 1\nSTART_TIME 0 0\nPRECIP_UNIF\nRAIN_DURATION 30\n"
               "MANNING_N 0.035\nOVERTYPE explicit\nNUM_THREADS 1\n" +
                   cards);
}

zavro_test::command_result run_in(const fs::path& folder, const std::string& project) {
    return run_command("cd '" + folder.string() + "' && " + exe + " " + project);
}

// Every name below `folder` (files, folders and links), relative to it.
std::set<std::string> names_below(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// The largest value of a grid file (six header lines).
double grid_peak(const fs::path& grid) {
    double peak = -1e300;
    const std::vector<std::string> lines = zavro_test::lines_of(read_file(grid));
    for (std::size_t k = 6; k < lines.size(); ++k)
        for (std::size_t at = 0; at < lines[k].size();) {
            std::size_t used = 0;
            const double v = std::stod(lines[k].substr(at), &used);
            peak = std::max(peak, v);
            at += used;
            while (at < lines[k].size() && lines[k][at] == ' ') ++at;
        }
    return peak;
}

}  // namespace

// Two scenarios of one project folder: A writes into the project folder, B
// into OUTPUT_FOLDER results/B. B's map frames go into results/B/depth, never
// into the project's depth/, which holds A's; while results/B/depth is
// missing, B stops at set-up, naming DEPTH, and creates nothing (not even
// results/B).
TEST(output_places, map_frames_of_two_scenarios_stay_in_their_own_output_folders) {
    zavro_test::temp_dir dir;
    const fs::path root = dir.path();
    const std::string maps = "SUMMARY run.sum\nOUTLET_HYDRO run.otl\nMAP_TYPE 0\nDEPTH depth\n";
    write_plane(root, "a.prj", maps + "RAIN_INTENSITY 12.0\n");
    write_plane(root, "b.prj", maps + "RAIN_INTENSITY 36.0\nOUTPUT_FOLDER results/B\n");
    fs::create_directories(root / "depth");
    auto a = run_in(root, "a.prj");
    ASSERT_EQ(a.status, 0) << a.output;
    const zavro_test::file_snapshot after_a = zavro_test::snapshot_files(root);
    const std::set<std::string> names_after_a = names_below(root);
    ASSERT_TRUE(fs::exists(root / "depth" / "depth.0003.asc"));

    auto b = run_in(root, "b.prj");
    EXPECT_EQ(b.status, 1) << b.output;
    EXPECT_NE(b.output.find("Error: the DEPTH map frames would be written into the folder " +
                            (root / "results" / "B" / "depth").string() + ", which does not exist"),
              std::string::npos)
        << b.output;
    EXPECT_NE(b.output.find("(Card DEPTH, line "), std::string::npos) << b.output;
    EXPECT_EQ(zavro_test::changed_files(after_a, root), std::vector<std::string>{});
    EXPECT_EQ(names_below(root), names_after_a);

    fs::create_directories(root / "results" / "B" / "depth");
    b = run_in(root, "b.prj");
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_EQ(zavro_test::changed_files(after_a, root), std::vector<std::string>{});
    for (const char* name : {"run.sum", "run.otl", "maskmap", "out_time.out", "depth/depth.0001.asc",
                             "depth/depth.0003.asc"})
        EXPECT_TRUE(fs::is_regular_file(root / "results" / "B" / name)) << name;
    // Three times the rain gives B deeper water than A.
    EXPECT_GT(grid_peak(root / "results/B/depth/depth.0002.asc"), grid_peak(root / "depth/depth.0002.asc"));
}

// The frames of ALL_CONTAM_OUTPUT go into the folder that the contaminant's
// output name of the CONTAMINANT_TRANSPORT table names. A rerun after that
// folder was removed stops at set-up naming the card, with the earlier run's
// series whole; the same project in a fresh folder stops and creates nothing.
TEST(output_places, a_missing_contaminant_frame_folder_stops_the_run_at_set_up) {
    zavro_test::temp_dir dir;
    const fs::path root = dir.path();
    fs::copy(std::string(ZAVRO_FIXTURES) + "/ov_contaminant", root / "run", fs::copy_options::recursive);
    write_file(root / "run" / "plane.prj", read_file(root / "run" / "plane.prj") + "ALL_CONTAM_OUTPUT\nMAP_TYPE 0\n");
    fs::copy(root / "run", root / "fresh", fs::copy_options::recursive);

    fs::create_directories(root / "run" / "bromide.out");
    auto first = run_in(root / "run", "plane.prj");
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(fs::exists(root / "run" / "bromide.out" / "conc_01.conc.0002.asc"));
    const std::string series = read_file(root / "run" / "plane.otl");
    ASSERT_GT(zavro_test::lines_of(series).size(), 10u);

    fs::remove_all(root / "run" / "bromide.out");
    const zavro_test::file_snapshot before = zavro_test::snapshot_files(root / "run");
    const std::set<std::string> names_before = names_below(root / "run");
    const std::string message = "Error: the conc_01.conc map frames (CONTAMINANT_TRANSPORT table) would be written "
                                "into the folder ";
    for (const char* folder : {"run", "fresh"}) {
        SCOPED_TRACE(folder);
        const std::set<std::string> names = names_below(root / folder);
        const auto rerun = run_in(root / folder, "plane.prj");
        EXPECT_EQ(rerun.status, 1) << rerun.output;
        EXPECT_NE(rerun.output.find(message + (root / folder / "bromide.out").string() + ", which does not exist"),
                  std::string::npos)
            << rerun.output;
        EXPECT_NE(rerun.output.find("(Card ALL_CONTAM_OUTPUT, line "), std::string::npos) << rerun.output;
        EXPECT_EQ(rerun.output.find("elapsed time"), std::string::npos) << "no step is run";
        EXPECT_EQ(names_below(root / folder), names) << "nothing is created";
    }
    EXPECT_EQ(zavro_test::changed_files(before, root / "run"), std::vector<std::string>{});
    EXPECT_EQ(read_file(root / "run" / "plane.otl"), series);
    EXPECT_EQ(names_below(root / "run"), names_before);
}

// An output folder that a run would make: a run stopped at set-up because
// an output has no place to go (the folder of its map frames is missing)
// says that it writes nothing, and leaves neither the output folder nor any
// file. A run stopped at set-up for an input keeps its summary with the
// message, in the folder it made.
TEST(output_places, a_run_that_writes_nothing_makes_no_output_folder) {
    zavro_test::temp_dir dir;
    write_plane(dir.path(), "p.prj",
                "SUMMARY run.sum\nOUTLET_HYDRO run.otl\nRAIN_INTENSITY 12.0\nOUTPUT_FOLDER new/results\n"
                "MAP_TYPE 0\nDEPTH depth\n");
    const std::set<std::string> names = names_below(dir.path());
    auto r = run_in(dir.path(), "p.prj");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the run writes nothing"), std::string::npos) << r.output;
    EXPECT_EQ(names_below(dir.path()), names);

    write_file(dir / "p.prj", read_file(dir / "p.prj") + "OV_INIT_DEPTH missing.hot\n");
    r = run_in(dir.path(), "p.prj");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(read_file(dir / "new/results/run.sum").find("missing.hot"), std::string::npos) << r.output;
}

// Each output name, made a symbolic link before the run: a link that leads
// out of the project and output folders (or nowhere) refuses the run at
// set-up, naming the output, the link and its target; the file outside is
// left as it was and a dangling link's target is not made. A link into the
// project or the output folder is written through: its target gets the text.
TEST(output_places, outputs_are_written_through_links_only_into_the_project_or_output_folder) {
    struct link_case {
        std::string cards;   // besides SUMMARY and OUTLET_HYDRO, which name run.sum and run.otl
        std::string link;    // the output's name in the project folder
        std::string target;  // where the link points, from the project folder
        bool refused;
        std::string named;   // the output as the refusal names it
    } cases[] = {
        {"", "run.otl", "../outside/kept.txt", true, "OUTLET_HYDRO"},
        {"", "run.sum", "../outside/kept.txt", true, "SUMMARY"},
        {"", "maskmap", "../outside/kept.txt", true, "the cell numbering file maskmap"},
        {"", "out_time.out", "../outside/kept.txt", true, "the run-time log out_time.out"},
        {"WRITE_OV_HOTSTART end.hot\n", "end.hot", "../outside/kept.txt", true, "WRITE_OV_HOTSTART"},
        {"", "run.otl", "../outside/made.txt", true, "OUTLET_HYDRO"},  // dangling
        {"OUTPUT_FOLDER out\n", "out/run.otl", "../../outside/kept.txt", true, "OUTLET_HYDRO"},
        // Into the project folder, and into the output folder.
        {"", "run.otl", "kept.otl", false, ""},
        {"OUTPUT_FOLDER out\nWRITE_OV_HOTSTART end.hot\n", "out/end.hot", "../keep/kept.hot", false, ""},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.link + " -> " + c.target);
        zavro_test::temp_dir dir;
        const fs::path root = dir.path();
        const fs::path project = root / "project";
        write_plane(project, "p.prj", "SUMMARY run.sum\nOUTLET_HYDRO run.otl\nRAIN_INTENSITY 12.0\n" + c.cards);
        fs::create_directories(root / "outside");
        write_file(root / "outside" / "kept.txt", "the user's file\n");
        write_file(project / "kept.otl", "old\n");
        fs::create_directories(project / "keep");
        write_file(project / "keep" / "kept.hot", "old\n");
        fs::create_directories((project / c.link).parent_path());
        fs::create_symlink(c.target, project / c.link);
        const zavro_test::file_snapshot outside = zavro_test::snapshot_files(root / "outside");
        const zavro_test::file_snapshot inside = zavro_test::snapshot_files(project);
        const std::set<std::string> names = names_below(project);

        const auto r = run_in(project, "p.prj");
        EXPECT_EQ(zavro_test::changed_files(outside, root / "outside"), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(root / "outside" / "made.txt"));
        EXPECT_TRUE(fs::is_symlink(project / c.link));
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("Error: " + c.named + " would be written through the symbolic link " +
                                    (project / c.link).lexically_normal().string() + " to "),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(zavro_test::changed_files(inside, project), std::vector<std::string>{});
            EXPECT_EQ(names_below(project), names);
        } else {
            EXPECT_EQ(r.status, 0) << r.output;
            const fs::path target = fs::canonical(project / c.link);
            EXPECT_NE(read_file(target), "old\n");
            EXPECT_GT(read_file(target).size(), 20u);
        }
    }
}

// A web request follows no link: not a folder link on the way to its
// project (refused like ".."), and not an input or output of the project.
TEST(output_places, a_web_request_follows_no_link) {
    zavro_test::temp_dir dir;
    const fs::path root = dir.path();
    write_plane(root / "web", "p.prj", "SUMMARY run.sum\nOUTLET_HYDRO run.otl\nRAIN_INTENSITY 12.0\n");
    fs::create_symlink(exe, root / "web" / "zavro_web");
    write_plane(root / "elsewhere", "p.prj", "SUMMARY run.sum\nOUTLET_HYDRO run.otl\nRAIN_INTENSITY 12.0\n");
    fs::create_symlink("../elsewhere", root / "web" / "linked");
    fs::create_symlink("p.prj", root / "web" / "alias.prj");
    const auto web = [&](const std::string& args) {
        return run_command("cd '" + (root / "web").string() + "' && { printf 'x=1' | CONTENT_LENGTH=3 ./zavro_web " +
                           args + " 2>/dev/null; }");
    };
    const std::set<std::string> elsewhere = names_below(root / "elsewhere");
    auto r = web("linked/p.prj");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("linked is a symbolic link (to " + (root / "elsewhere").string() +
                            "): no link is followed. Nothing was run."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(names_below(root / "elsewhere"), elsewhere);
    r = web("alias.prj");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("alias.prj is a symbolic link"), std::string::npos) << r.output;

    // An output link that a run outside web mode would follow, into the project folder.
    write_file(root / "web" / "kept.otl", "old\n");
    fs::create_symlink("kept.otl", root / "web" / "run.otl");
    r = web("p.prj");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("run.otl to "), std::string::npos) << r.output;
    EXPECT_EQ(read_file(root / "web" / "kept.otl"), "old\n");
    fs::remove(root / "web" / "run.otl");
    // An input link.
    fs::rename(root / "web" / "maps" / "mask.asc", root / "web" / "mask.asc");
    fs::create_symlink("../mask.asc", root / "web" / "maps" / "mask.asc");
    r = web("p.prj");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("mask.asc is a symbolic link (to "), std::string::npos) << r.output;
}
