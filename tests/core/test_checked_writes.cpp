// Nothing a user keeps is lost, through the real executable: a run that stops
// at set-up leaves the results of the earlier run as they were; a write that
// fails (a full disc, a file-size limit) names the file and the reason and
// ends the run with exit status 1, with no summary line over the lost text;
// a hotstart is replaced only by a complete one; and a project or input that
// cannot be opened says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::changed_files;
using zavro_test::read_file;
using zavro_test::run_command;
using zavro_test::snapshot_files;
using zavro_test::write_file;

const std::string exe = ZAVRO_EXE;
const fs::path examples = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples";

std::string in_folder(const fs::path& folder, const std::string& command) {
    return "cd '" + folder.string() + "' && " + command;
}

// A square plane of n x n cells of 10 m tilted to its south-east corner,
// with uniform rain; `cards` are added at the end.
void write_square_project(const fs::path& folder, int n, const std::string& cards) {
    std::ostringstream header, mask, elevation, project;
    header << "north: " << 10 * n << "\nsouth: 0\neast: " << 10 * n << "\nwest: 0\nrows: " << n << "\ncols: " << n
           << "\n";
    mask << header.str();
    elevation << header.str();
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            mask << (j > 1 ? " 1" : "1");
            elevation << (j > 1 ? " " : "") << 100.0 + 0.01 * (2 * n - i - j);
        }
        mask << "\n";
        elevation << "\n";
    }
    project << "ZAVROPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elev.asc\nROWS " << n << "\nCOLS " << n
            << "\nGRIDSIZE 10\nTOT_TIME 30\nTIMESTEP 10\nOUTROW " << n << "\nOUTCOL " << n
            << "\nOUTSLOPE 0.01\nHYD_FREQ 1\nMAP_FREQ 60\nSTART_DATE 2000 6 1\nSTART_TIME 12 0\nMANNING_N 0.05\n"
               "OVERTYPE explicit\nPRECIP_UNIF\nRAIN_INTENSITY 30\nRAIN_DURATION 20\nNUM_THREADS 1\n"
            << cards;
    write_file(folder / "mask.asc", mask.str());
    write_file(folder / "elev.asc", elevation.str());
    write_file(folder / "plane.prj", project.str());
}

// The shell words that run the program with every file it writes limited
// to `bytes` (SIGXFSZ ignored, so that a write past the limit fails with
// EFBIG instead of killing the process).
std::string size_limited(long bytes) {
    return "trap '' XFSZ; prlimit --fsize=" + std::to_string(bytes) + " " + exe;
}

}  // namespace

// A good run, then a run of the same project that stops at set-up (an input
// broken or missing): exit 1 with the input's message, and every file of the
// folder, the good run's results included, exactly as the good run left it.
TEST(checked_writes, a_run_that_stops_at_set_up_leaves_the_earlier_results_whole) {
    struct failed_start {
        const char* example;
        const char* project;
        const char* broken;    // the input replaced (empty: removed)
        const char* contents;  // its new contents
        const char* message;   // part of the set-up message
        std::vector<const char*> results;  // outputs of the good run that must stay
    } cases[] = {
        {"lake_wetland", "storm.prj", "pond.gst", "GRIDSTREAMFILE\nNUMLINKS 1\nLINKNODE 9 9 1.0\n", "",
         {"storm.sum", "storm.otl", "pond.lak", "lake_points.hyd"}},
        {"v_catchment", "gage_storm.prj", "storms.gag", nullptr, "raingage data",
         {"gages.sum", "gages.otl"}},
    };
    for (const failed_start& c : cases) {
        SCOPED_TRACE(c.example);
        zavro_test::temp_dir dir;
        fs::copy(examples / c.example, dir.path(), fs::copy_options::recursive);
        const auto good = run_command(in_folder(dir.path(), exe + " " + c.project));
        ASSERT_EQ(good.status, 0) << good.output;
        for (const char* name : c.results) ASSERT_GT(fs::file_size(dir / name), 0u) << name;

        if (c.contents == nullptr)
            fs::remove(dir / c.broken);
        else
            write_file(dir / c.broken, c.contents);
        fs::remove(dir / "out_time.out");
        const auto before = snapshot_files(dir.path());
        const auto failed = run_command(in_folder(dir.path(), exe + " " + c.project));
        EXPECT_EQ(failed.status, 1) << failed.output;
        EXPECT_NE(failed.output.find(c.message), std::string::npos) << failed.output;
        EXPECT_EQ(changed_files(before, dir.path()), std::vector<std::string>{});
        EXPECT_EQ(zavro_test::temporaries_below(dir.path()), std::vector<std::string>{});
    }
}

// Outputs that cannot take their text: /dev/full refuses every write with
// ENOSPC; under a file-size limit (SIGXFSZ ignored) the write fails with
// EFBIG. The run names the file and the reason, exits 1, and its summary
// neither lists the files as written nor says that all went well.
TEST(checked_writes, a_failed_write_names_the_file_and_the_reason_and_fails_the_run) {
    struct failing_output {
        const char* what;
        const char* cards;
        long limit;         // bytes every written file may hold; 0 for none
        const char* file;   // the file named
        const char* reason;
    } cases[] = {
        {"the hydrograph on a full disc", "SUMMARY run.sum\nOUTLET_HYDRO /dev/full\n", 0, "/dev/full",
         "No space left on device"},
        // Every output of the run is held to 20,000 bytes; the depth output,
        // 1,600 cells at every minute, is the one that outgrows it.
        {"an output over the file-size limit",
         "SUMMARY run.sum\nOUTLET_HYDRO run.otl\nMAP_TYPE 1\nDEPTH run.dep\nMAP_FREQ 1\n", 20000, "run.dep",
         "File too large"},
    };
    for (const failing_output& c : cases) {
        SCOPED_TRACE(c.what);
        zavro_test::temp_dir dir;
        write_square_project(dir.path(), 40, c.cards);
        const auto r =
            run_command(in_folder(dir.path(), (c.limit > 0 ? size_limited(c.limit) : exe) + " plane.prj"));
        EXPECT_EQ(r.status, 1) << r.output;
        const std::string named = std::string("could not write the file ");
        const std::size_t at = r.output.find(named);
        ASSERT_NE(at, std::string::npos) << r.output;
        const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
        EXPECT_NE(line.find(c.file), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        const std::string summary = read_file(dir / "run.sum");
        EXPECT_NE(summary.find(named), std::string::npos);
        EXPECT_EQ(summary.find("WERE WRITTEN"), std::string::npos);
        EXPECT_EQ(summary.find("No Warnings."), std::string::npos);
    }
}

// The overland hotstart read at the start and written at the end under the
// same name: a run that completes replaces it with its final depths (which
// the next run reads back whole); a run whose hotstart cannot be written
// (the file-size limit) keeps the earlier one byte for byte and leaves no
// temporary file.
TEST(checked_writes, a_hotstart_is_replaced_only_by_a_complete_one) {
    zavro_test::temp_dir dir;
    const std::string cards =
        "SUMMARY run.sum\nOUTLET_HYDRO run.otl\nOV_INIT_DEPTH hot.asc\nWRITE_OV_HOTSTART hot.asc\n";
    write_square_project(dir.path(), 80, cards);
    // A dry start: every depth 0.
    std::string start = "north: 800\nsouth: 0\neast: 800\nwest: 0\nrows: 80\ncols: 80\n";
    for (int i = 0; i < 80; ++i) {
        for (int j = 0; j < 80; ++j) start += j > 0 ? " 0" : "0";
        start += "\n";
    }
    write_file(dir / "hot.asc", start);

    const auto first = run_command(in_folder(dir.path(), exe + " plane.prj"));
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string written = read_file(dir / "hot.asc");
    EXPECT_NE(written, start);
    EXPECT_GT(zavro_test::grid_value(written, 80, 80), 0.0);
    const auto second = run_command(in_folder(dir.path(), exe + " plane.prj"));
    ASSERT_EQ(second.status, 0) << second.output;

    // The map of 6,400 depths is the largest file of the run: 46,000 bytes
    // hold every other output (the cell numbering, 31 KB, included) but not it.
    const std::string kept = read_file(dir / "hot.asc");
    ASSERT_GT(kept.size(), 50000u);
    ASSERT_LT(fs::file_size(dir / "maskmap"), 40000u);
    const auto limited = run_command(in_folder(dir.path(), size_limited(46000) + " plane.prj"));
    EXPECT_EQ(limited.status, 1) << limited.output;
    EXPECT_NE(limited.output.find("could not write the file hot.asc: File too large"), std::string::npos)
        << limited.output;
    EXPECT_EQ(read_file(dir / "hot.asc"), kept);
    EXPECT_EQ(zavro_test::temporaries_below(dir.path()), std::vector<std::string>{});
}

// A project that is there but cannot be read is not reported as missing,
// and an input that cannot be opened gets the system's reason.
TEST(checked_writes, an_open_failure_gives_its_reason) {
    zavro_test::temp_dir dir;
    fs::create_directory(dir / "folder.prj");
    const auto folder = run_command(in_folder(dir.path(), exe + " folder.prj"));
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.output.find("Error: The project file folder.prj could not be read: Is a directory."),
              std::string::npos)
        << folder.output;
    EXPECT_EQ(folder.output.find("was not found"), std::string::npos) << folder.output;

    write_square_project(dir.path(), 3, "SUMMARY run.sum\nOUTLET_HYDRO run.otl\n");
    fs::remove(dir / "elev.asc");
    const auto missing = run_command(in_folder(dir.path(), exe + " plane.prj"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("Error: Unable to open elevation data file.\n  (File: elev.asc)\n"
                                  "  (Reason: No such file or directory)\n"),
              std::string::npos)
        << missing.output;
}

// A Monte Carlo calibration whose result file would be written through a
// link out of the project (to a device that takes no line) stops at its
// first model run with exit 1, names the link and names no best set.
TEST(checked_writes, a_calibration_whose_results_are_lost_reports_no_best_set) {
    zavro_test::temp_dir dir;
    fs::copy(examples / "v_catchment", dir.path(), fs::copy_options::recursive);
    for (const char* name : {"results_all.out", "0000_results_all.out"})
        fs::create_symlink("/dev/full", dir / name);
    const auto r = run_command(in_folder(dir.path(), exe + " -m2 calibrate.mc"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("results_all.out to /dev/full: a run writes through a link only into its project"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Best objective function value"), std::string::npos) << r.output;
}

// A run that cannot get the memory its grid needs (the address space held
// to 80 MB; the cell arrays of a grid of 600 x 600 cells need more) says so
// on the console and in its summary, and exits 1.
TEST(checked_writes, a_run_out_of_memory_says_so) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves its shadow memory beyond any such limit.
    GTEST_SKIP() << "the address space cannot be limited under the address sanitizer";
#endif
    zavro_test::temp_dir dir;
    write_square_project(dir.path(), 600, "SUMMARY run.sum\nOUTLET_HYDRO run.otl\n");
    const auto r = run_command(
        in_folder(dir.path(), "OMP_NUM_THREADS=1 prlimit --as=80000000 " + exe + " plane.prj"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Error: ZAVRO ran out of memory; the run was stopped."), std::string::npos) << r.output;
    EXPECT_NE(read_file(dir / "run.sum").find("Error: ZAVRO ran out of memory"), std::string::npos);
}

// The disc fills while the run is under way (a tmpfs of 48 KiB in a mount
// namespace of the test's own; skipped where none can be made): the run
// exits 1, names the file the disc refused with the system's reason, and
// names every series it leaves ending early as incomplete, on the console
// and in its summary. Each series ends with a whole line.
TEST(checked_writes, a_disc_that_fills_during_the_run_leaves_series_named_incomplete) {
    zavro_test::temp_dir dir;
    write_square_project(dir.path(), 10,
                         "OUTPUT_FOLDER out\nSUMMARY run.sum\nOUTLET_HYDRO run.otl\nTOT_TIME 3000\nRAIN_DURATION 3000\n");
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "kept");
    const auto r = run_command(in_folder(
        dir.path(), "unshare -rm sh -c 'mount -t tmpfs -o size=48k none out || exit 77; " + exe +
                        " plane.prj > console.txt 2>&1; echo $? > status.txt; cp out/* kept/'"));
    if (r.status == 77 || !fs::exists(dir / "status.txt")) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(read_file(dir / "status.txt"), "1\n");
    const std::string console = read_file(dir / "console.txt");
    EXPECT_NE(console.find("could not write the file out/run.otl: No space left on device."), std::string::npos)
        << console;
    const std::string note = "These files hold its results up to there only and are incomplete: out/run.otl.";
    EXPECT_NE(console.find(note), std::string::npos) << console;
    EXPECT_NE(read_file(dir / "kept" / "run.sum").find(note), std::string::npos);
    const std::string otl = read_file(dir / "kept" / "run.otl");
    ASSERT_GT(otl.size(), 1000u);
    EXPECT_EQ(otl.back(), '\n');
    const auto lines = zavro_test::lines_of(otl);
    std::istringstream last(lines.back());
    double time = -1, q = -1;
    std::string rest;
    EXPECT_TRUE(last >> time >> q) << lines.back();
    EXPECT_FALSE(last >> rest) << lines.back();
}

// A run whose outputs fit on the disc never fails for space: the room the
// summary holds for the lines of a run that stopped is room its own end
// fills. Run on a tmpfs of the pages its files take (their lock's one more)
// and of some hundreds more, the run passes each time with the files of a
// run on a disc with room to spare, byte for byte (the summary held 16 to
// 256 KiB once, and failed the run in bands of sizes where all fitted).
TEST(checked_writes, a_run_whose_outputs_fit_on_the_disc_never_fails_for_space) {
    zavro_test::temp_dir dir;
    write_square_project(dir.path(), 10,
                         "OUTPUT_FOLDER out\nSUMMARY run.sum\nOUTLET_HYDRO run.otl\nTOT_TIME 3000\nRAIN_DURATION 3000\n");
    fs::create_directories(dir / "out");
    const auto reference = run_command(in_folder(dir.path(), exe + " plane.prj"));
    ASSERT_EQ(reference.status, 0) << reference.output;
    fs::rename(dir / "out", dir / "reference");
    fs::create_directories(dir / "out");
    constexpr long page = 4096;
    long pages = 1;  // the lock the run holds in its output folder
    for (const auto& f : fs::directory_iterator(dir / "reference"))
        pages += (static_cast<long>(f.file_size()) + page - 1) / page;
    std::string script = "for n in";
    for (long more : {0, 1, 3, 8, 16, 30, 64, 100, 256, 300}) {
        script += ' ';
        script += std::to_string(pages + more);
    }
    script += "; do mount -t tmpfs -o size=$((n*" + std::to_string(page) + ")) none out || exit 77; " + exe +
              " plane.prj > /dev/null 2>&1; echo \"$n $?\" >> status.txt; for f in maskmap run.otl run.sum; do "
              "cmp -s out/$f reference/$f || echo \"$n $f\" >> differ.txt; done; umount out; done";
    const auto r = run_command(in_folder(dir.path(), "unshare -rm sh -c '" + script + "'"));
    if (r.status == 77 || !fs::exists(dir / "status.txt")) GTEST_SKIP() << "no tmpfs can be mounted here";
    for (const std::string& line : zavro_test::lines_of(read_file(dir / "status.txt")))
        EXPECT_EQ(line.substr(line.find(' ')), " 0") << "pages free and exit status: " << line;
    EXPECT_FALSE(fs::exists(dir / "differ.txt")) << read_file(dir / "differ.txt");
}

// The system refuses the run some of its threads: each asks for a stack of
// 64 MB under an address space of 100 MB, or a count of 100000 is asked for
// under 2 GB (the parallel runtime ended the process after its own line in
// the first case, and crashed in the second). The run goes on with the
// threads it was given, says so with the system's reason on the console and
// in its summary, exits 0, and writes the other files of a run with all its
// threads byte for byte; no temporary file or lock is left.
TEST(checked_writes, a_run_refused_some_threads_goes_on_with_those_it_was_given) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address space cannot be limited under the address sanitizer";
#endif
    zavro_test::temp_dir dir;
    fs::copy(examples / "v_catchment", dir.path(), fs::copy_options::recursive);
    const auto good = run_command(in_folder(dir.path(), "OMP_NUM_THREADS=4 " + exe + " uniform_storm.prj"));
    ASSERT_EQ(good.status, 0) << good.output;
    fs::remove(dir / "out_time.out");
    const auto before = snapshot_files(dir.path());
    for (const char* limits : {"OMP_STACKSIZE=64M OMP_NUM_THREADS=16 prlimit --as=100000000",
                               "OMP_NUM_THREADS=100000 prlimit --as=2000000000"}) {
        SCOPED_TRACE(limits);
        const auto r = run_command(in_folder(dir.path(), std::string(limits) + " " + exe + " uniform_storm.prj"));
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string warning = "Warning: the system let ZAVRO start only ";
        EXPECT_NE(r.output.find(warning), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("threads asked for (OMP_NUM_THREADS or the NUM_THREADS card): Resource temporarily "
                                "unavailable. The run goes on with "),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("Thread creation failed"), std::string::npos) << r.output;
        const std::string summary = read_file(dir / "uniform.sum");
        EXPECT_NE(summary.find(warning), std::string::npos);
        // Every file but the summary, which holds the warning, as the good run wrote it.
        std::vector<std::string> changed = changed_files(before, dir.path());
        std::erase(changed, "uniform.sum");
        EXPECT_EQ(changed, std::vector<std::string>{});
        EXPECT_EQ(zavro_test::temporaries_below(dir.path()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
    }
}
