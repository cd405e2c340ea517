// A project runs alike from any folder, through the executable: the names it
// gives are found in the project file's folder (or its PROJECT_FOLDER), its
// outputs go there (or to its OUTPUT_FOLDER), and a file of the same name in
// the working folder is never read in place of the project's own. The
// calibrations read and write in the folder of their control file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::run_command;
using zavro_test::write_file;

const std::string exe = ZAVRO_EXE;

// The tilted plane of fixtures/projects in `folder`/project, with `add` at the
// end of its project file, and an empty folder `folder`/elsewhere to run from.
struct plane_project {
    zavro_test::temp_dir dir;
    fs::path project;
    fs::path elsewhere;
    explicit plane_project(const std::string& add = {}) {
        project = dir / "project";
        elsewhere = dir / "elsewhere";
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", project, fs::copy_options::recursive);
        fs::create_directories(elsewhere);
        write_file(project / "plane.prj", read_file(project / "tilted_plane.prj") + add);
    }
    zavro_test::command_result run(const fs::path& from, const std::string& arguments) const {
        return run_command("cd '" + from.string() + "' && '" + exe + "' " + arguments);
    }
};

// The summary without the lines that name the project file or tell times,
// which differ from run to run by nature.
std::string comparable_summary(const std::string& text) {
    std::string kept;
    for (const std::string& line : zavro_test::lines_of(text))
        if (line.find("plane.prj") == std::string::npos && line.find("time") == std::string::npos &&
            line.find("Time") == std::string::npos)
            kept += line + "\n";
    return kept;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    return names;
}

}  // namespace

// The same project run from its own folder, from a sibling folder by a
// relative name and by its absolute name: the hydrograph byte for byte, the
// summary but for the lines naming the project, and nothing written where
// the program was started.
TEST(project_folders, a_project_runs_alike_from_any_folder) {
    plane_project p;
    const auto home = p.run(p.project, "plane.prj");
    ASSERT_EQ(home.status, 0) << home.output;
    const std::string hydrograph = read_file(p.project / "run.otl");
    const std::string summary = comparable_summary(read_file(p.project / "run.sum"));
    for (const std::string& name : {std::string("../project/plane.prj"), (p.project / "plane.prj").string()}) {
        SCOPED_TRACE(name);
        fs::remove(p.project / "run.otl");
        fs::remove(p.project / "run.sum");
        const auto away = p.run(p.elsewhere, name);
        ASSERT_EQ(away.status, 0) << away.output;
        EXPECT_EQ(read_file(p.project / "run.otl"), hydrograph);
        EXPECT_EQ(comparable_summary(read_file(p.project / "run.sum")), summary);
        EXPECT_TRUE(names_in(p.elsewhere).empty());
    }
}

// A different elevation map of the same name in the working folder: the
// project's own is read, and the run says which file it did not read, on the
// console and in the summary's warnings.
TEST(project_folders, a_namesake_in_the_working_folder_is_not_read) {
    plane_project p;
    ASSERT_EQ(p.run(p.project, "plane.prj").status, 0);
    const std::string hydrograph = read_file(p.project / "run.otl");
    // The plane tilted the other way.
    fs::create_directories(p.elsewhere / "maps");
    std::string reversed = read_file(p.project / "maps" / "elevation.asc");
    for (std::size_t at; (at = reversed.find("100.09 100.06 100.03 100.00")) != std::string::npos;)
        reversed.replace(at, 27, "100.00 100.03 100.06 100.09");
    write_file(p.elsewhere / "maps" / "elevation.asc", reversed);

    const auto away = p.run(p.elsewhere, "../project/plane.prj");
    ASSERT_EQ(away.status, 0) << away.output;
    EXPECT_EQ(read_file(p.project / "run.otl"), hydrograph);
    const std::string warning = "Warning: ../project/maps/elevation.asc (card ELEVATION, line 4 of the project file "
                                "../project/plane.prj) is read from the project folder; the file maps/elevation.asc "
                                "in the working folder is not read.\n";
    EXPECT_NE(away.output.find(warning), std::string::npos) << away.output;
    EXPECT_NE(read_file(p.project / "run.sum").find(warning), std::string::npos);
}

// OUTPUT_FOLDER lies under the project folder, wherever the run starts; a
// relative PROJECT_FOLDER is taken from the project file's folder.
TEST(project_folders, output_and_project_folder_cards_are_the_project_s) {
    plane_project p;
    ASSERT_EQ(p.run(p.project, "plane.prj").status, 0);
    const std::string hydrograph = read_file(p.project / "run.otl");

    write_file(p.project / "plane_res.prj", read_file(p.project / "plane.prj") + "OUTPUT_FOLDER res\n");
    const auto res = p.run(p.elsewhere, "../project/plane_res.prj");
    ASSERT_EQ(res.status, 0) << res.output;
    EXPECT_EQ(read_file(p.project / "res" / "run.otl"), hydrograph);
    EXPECT_TRUE(names_in(p.elsewhere).empty());

    // The project file in a folder of its own, its inputs in ../project.
    fs::create_directories(p.dir / "setups");
    write_file(p.dir / "setups" / "plane.prj",
               "ZAVROPROJECT\nPROJECT_FOLDER ../project\n" +
                   read_file(p.project / "plane.prj").substr(std::string("ZAVROPROJECT\n").size()));
    fs::remove(p.project / "run.otl");
    const auto linked = p.run(p.elsewhere, "../setups/plane.prj");
    ASSERT_EQ(linked.status, 0) << linked.output;
    EXPECT_EQ(read_file(p.project / "run.otl"), hydrograph);
    EXPECT_TRUE(names_in(p.elsewhere).empty());
}

// A batch run from another folder numbers its outputs in the project's
// folder, as from its own.
TEST(project_folders, a_batch_from_another_folder_writes_beside_its_project) {
    plane_project p;
    ASSERT_EQ(p.run(p.project, "plane.prj").status, 0);
    const std::string hydrograph = read_file(p.project / "run.otl");
    const auto batch = p.run(p.elsewhere, "-b2 ../project/plane.prj");
    ASSERT_EQ(batch.status, 0) << batch.output;
    EXPECT_EQ(read_file(p.project / "0000_run.otl"), hydrograph);
    EXPECT_EQ(read_file(p.project / "0001_run.otl"), hydrograph);
    EXPECT_TRUE(names_in(p.elsewhere).empty());
}

// A Monte Carlo calibration started from another folder reads the files its
// control file names from the control file's folder and writes its results
// there, as when started there.
TEST(project_folders, a_calibration_works_in_the_folder_of_its_control_file) {
    plane_project p;
    std::string project = read_file(p.project / "plane.prj");
    project.replace(project.find("MANNING_N        0.035"), 22, "MANNING_N        [ROUGH]");
    write_file(p.project / "plane.prj", project);
    write_file(p.project / "params.txt", "1\n[ROUGH] \"%6.4lf\"\n");
    write_file(p.project / "obs.txt", "1\n0.05 1 20 1\n");
    write_file(p.project / "mc.in", "plane.prj\nparams.txt\nobs.txt\n1\n0.035\n");
    const auto away = p.run(p.elsewhere, "-m2 ../project/mc.in");
    ASSERT_EQ(away.status, 0) << away.output;
    EXPECT_EQ(zavro_test::lines_of(read_file(p.project / "0000_results_all.out")).size(), 3u);  // header + 2
    EXPECT_EQ(zavro_test::lines_of(read_file(p.project / "0000_best.out")).size(), 1u);
    EXPECT_TRUE(fs::exists(p.project / "0000_run.otl"));
    EXPECT_TRUE(names_in(p.elsewhere).empty());
}

// A calibration whose project reads its data from a folder of its own
// (PROJECT_FOLDER) and writes beside the control file (OUTPUT_FOLDER): Monte
// Carlo and SCE alike write their result files beside the control file,
// started from there or from elsewhere; nothing goes into the data folder.
TEST(project_folders, every_calibration_writes_its_results_beside_its_control_file) {
    const fs::path example = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment";
    for (const char* mode : {"-m2 ../control/calibrate.mc -seed 3", "-c ../control/calibrate.sce"}) {
        SCOPED_TRACE(mode);
        zavro_test::temp_dir dir;
        const fs::path data = dir / "data", control = dir / "control", elsewhere = dir / "elsewhere";
        fs::create_directories(elsewhere);
        fs::create_directories(control);
        fs::create_directories(data);
        fs::copy(example / "maps", data / "maps", fs::copy_options::recursive);
        fs::copy(example / "soils.cmt", data / "soils.cmt");
        for (const char* name : {"calibrate.mc", "roughness.par", "observed.obs"})
            fs::copy(example / name, control / name);
        // One shuffling loop of the example's search is enough here.
        write_file(control / "calibrate.sce",
                   "calibrate.prj\nroughness.par\nobserved.obs\n8 5 0.001 2 1969 0 1\n0 0 0 0 0 0\n0.05 0.02 0.2\n");
        write_file(control / "calibrate.prj", "ZAVROPROJECT\nPROJECT_FOLDER ../data\nOUTPUT_FOLDER " +
                                                  control.string() + "\n" +
                                                  read_file(example / "calibrate.prj").substr(13));
        const std::vector<std::string> data_before = names_in(data);
        const auto run = run_command("cd '" + elsewhere.string() + "' && '" + exe + "' " + mode + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(fs::exists(control / "0000_results_all.out"));
        EXPECT_TRUE(fs::exists(control / "0000_calibrate.otl"));
        if (std::string(mode).rfind("-c", 0) == 0) {
            EXPECT_TRUE(fs::exists(control / "sce_output.out"));
        }
        EXPECT_EQ(names_in(data), data_before);
        EXPECT_TRUE(names_in(elsewhere).empty());
    }
}

// The bundled parameter search started from another folder: the control
// file's template, instruction and project files are found beside it, its
// record and estimate are written there, and it ends at the uniform storm's
// roughness (0.05) as when started there.
TEST(project_folders, a_parameter_search_works_in_the_folder_of_its_control_file) {
    zavro_test::temp_dir dir;
    const fs::path example = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment";
    const fs::path search = dir / "search";
    fs::create_directories(search);
    fs::create_directories(dir / "elsewhere");
    fs::copy(example / "maps", search / "maps", fs::copy_options::recursive);
    for (const char* name : {"soils.cmt", "estimate.prj", "estimate.pst", "estimate.ins"})
        fs::copy(example / name, search / name);
    const auto away =
        run_command("cd '" + (dir / "elsewhere").string() + "' && '" + exe + "' -slm ../search/estimate.pst");
    ASSERT_EQ(away.status, 0) << away.output;
    EXPECT_NEAR(std::stod(read_file(search / "estimate.par")), 0.05, 2e-4);
    EXPECT_NE(read_file(search / "estimate.rec").find("Input control file case name: estimate.pst"),
              std::string::npos);
    EXPECT_TRUE(names_in(dir / "elsewhere").empty());
}
