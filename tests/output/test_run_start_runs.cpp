// The run's dates and the headers of its link/node files, through the real
// executable: a run with rain gages starts at the first gage record whatever
// START_DATE and START_TIME say (and says so), END_TIME must lie after the
// start and is told when it cuts TOT_TIME short, and every link/node file
// (channel state, contaminant and nutrient streams) gives the interval at
// which it is written, the blocks it holds and the start the run took.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// The header of a link/node file: its five lines after the keyword.
struct linknode_header {
    int time_step = -1;
    int num_ts = -1;
    std::string start;  // the START_TIME line's numbers as written
    int blocks = 0;     // "TS" lines the file holds
};

linknode_header read_header(const fs::path& file) {
    linknode_header h;
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(file))) {
        if (line.rfind("TIME_STEP", 0) == 0) h.time_step = std::stoi(line.substr(9));
        if (line.rfind("NUM_TS", 0) == 0) h.num_ts = std::stoi(line.substr(6));
        if (line.rfind("START_TIME", 0) == 0) h.start = line.substr(10);
        if (line.rfind("TS ", 0) == 0) ++h.blocks;
    }
    return h;
}

class RunStartRuns : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment", dir.path(),
                 fs::copy_options::recursive);
    }

    // The example's stream project with the cards `replace` (card -> line)
    // in place of its own and `extra` added.
    void write_stream_project(const std::string& name, const std::vector<std::pair<std::string, std::string>>& replace,
                              const std::string& extra) {
        std::string text = zavro_test::read_file(dir / "stream_storm.prj");
        for (const auto& [card, line] : replace) {
            const std::size_t at = text.find("\n" + card);
            ASSERT_NE(at, std::string::npos) << card;
            const std::size_t end = text.find('\n', at + 1);
            text.replace(at + 1, end - at - 1, line);
        }
        zavro_test::write_file(dir / name, text + extra);
    }

    // `streams` redirects the run's own streams (run_command joins what is left).
    zavro_test::command_result run(const std::string& project, const std::string& streams = "") {
        return zavro_test::run_command("cd " + dir.str() + " && { " + std::string(ZAVRO_EXE) + " " + project + " " +
                                       streams + "; }");
    }

    zavro_test::temp_dir dir;
};

const std::vector<std::pair<std::string, std::string>> gage_rain = {
    {"PRECIP_UNIF", "PRECIP_FILE storms.gag"}, {"RAIN_INTENSITY", "# no uniform storm"},
    {"RAIN_DURATION", "# (storms.gag gives the rain)"}};

// storms.gag begins on 1 June 2000 at 12:00. A project that says 10:00 runs
// from 12:00 all the same: the console and the summary say so, the
// hydrograph counts from 12:00 (its peak lies where the run without the
// mistake puts it) and the link/node header gives 12:00. Without
// START_DATE nothing is said, and the header still gives 12:00.
TEST_F(RunStartRuns, gage_rain_starts_at_its_first_record_and_says_so_when_the_project_says_otherwise) {
    std::vector<std::pair<std::string, std::string>> early = gage_rain;
    early.push_back({"START_TIME", "START_TIME 10 0"});
    early.push_back({"TOT_TIME", "TOT_TIME 30"});
    early.push_back({"SUMMARY", "SUMMARY early.sum"});
    early.push_back({"OUTLET_HYDRO", "OUTLET_HYDRO early.otl"});
    write_stream_project("early.prj", early, "CHAN_DEPTH early.dep\n");
    std::vector<std::pair<std::string, std::string>> undated = gage_rain;
    undated.push_back({"START_DATE", "# no START_DATE"});
    undated.push_back({"START_TIME", "# no START_TIME"});
    undated.push_back({"TOT_TIME", "TOT_TIME 30"});
    undated.push_back({"SUMMARY", "SUMMARY undated.sum"});
    undated.push_back({"OUTLET_HYDRO", "OUTLET_HYDRO undated.otl"});
    write_stream_project("undated.prj", undated, "CHAN_DEPTH undated.dep\n");

    const zavro_test::command_result early_run = run("early.prj");
    ASSERT_EQ(early_run.status, 0) << early_run.output;
    const std::string warning = "Warning: the run starts at 2000/06/01 12:00, the first record of the precipitation "
                                "file storms.gag, not at the START_DATE and START_TIME of the project, 2000/06/01 "
                                "10:00.";
    EXPECT_NE(early_run.output.find(warning), std::string::npos) << early_run.output;
    EXPECT_NE(zavro_test::read_file(dir / "early.sum").find(warning), std::string::npos);
    const linknode_header header = read_header(dir / "early.dep");
    EXPECT_EQ(header.start, "     1  6 2000 12  0  0");
    EXPECT_EQ(header.time_step, 5);
    EXPECT_EQ(header.num_ts, 7);  // minutes 0, 5, ..., 30
    EXPECT_EQ(header.blocks, header.num_ts);

    const zavro_test::command_result undated_run = run("undated.prj");
    ASSERT_EQ(undated_run.status, 0) << undated_run.output;
    EXPECT_EQ(undated_run.output.find("Warning: the run starts at"), std::string::npos) << undated_run.output;
    EXPECT_EQ(read_header(dir / "undated.dep").start, header.start);
    // The same run either way: the hydrograph's minutes count from 12:00.
    EXPECT_EQ(zavro_test::read_file(dir / "early.otl"), zavro_test::read_file(dir / "undated.otl"));
}

// END_TIME at or before the start is refused at set-up, naming the card and
// both dates, with nothing written; one inside TOT_TIME ends the run there,
// says so, and the link/node header counts the blocks the run writes.
TEST_F(RunStartRuns, end_time_at_the_start_is_refused_and_one_inside_tot_time_is_told) {
    for (const char* end : {"END_TIME 2000 6 1 11 0", "END_TIME 2000 6 1 12 0"}) {
        SCOPED_TRACE(end);
        fs::remove_all(dir / "out");
        write_stream_project("refused.prj", {{"TOT_TIME", "TOT_TIME 30"}},
                             std::string("OUTPUT_FOLDER out\n") + end + "\n");
        const zavro_test::command_result r = run("refused.prj", "2>errors.txt");
        EXPECT_NE(r.status, 0);
        // On standard error and in the summary.
        for (const fs::path& file : {dir / "errors.txt", dir / "out" / "stream.sum"}) {
            const std::string text = zavro_test::read_file(file);
            EXPECT_NE(text.find("is not after the start of the run, 2000/06/01 12:00: the run would simulate "
                                "nothing."),
                      std::string::npos)
                << file << "\n" << text;
            EXPECT_NE(text.find("card END_TIME"), std::string::npos) << text;
        }
        // No step was simulated.
        EXPECT_TRUE(!fs::exists(dir / "out" / "stream.otl") || fs::file_size(dir / "out" / "stream.otl") == 0);
    }

    write_stream_project("short.prj", {{"TOT_TIME", "TOT_TIME 60"}, {"HYD_FREQ", "HYD_FREQ 10"}},
                         "END_TIME 2000 6 1 12 25\nCHAN_DISCHARGE short.dis\n");
    const zavro_test::command_result r = run("short.prj");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string warning = "Warning: END_TIME 2000/06/01 12:25 ends the run 25.00 minutes after its start, "
                                "2000/06/01 12:00, before the 60 minutes of TOT_TIME.";
    EXPECT_NE(r.output.find(warning), std::string::npos) << r.output;
    EXPECT_NE(zavro_test::read_file(dir / "stream.sum").find(warning), std::string::npos);
    const linknode_header h = read_header(dir / "short.dis");
    EXPECT_EQ(h.time_step, 10);
    EXPECT_EQ(h.num_ts, 3);  // minutes 0, 10 and 20; the run ends after 25
    EXPECT_EQ(h.blocks, h.num_ts);
    EXPECT_EQ(h.start, "     1  6 2000 12  0  0");
}

// The contaminant streams of ALL_CONTAM_OUTPUT are written every HYD_FREQ
// minutes: their headers say so, with the block count and the run's start,
// as the channel-state files beside them do.
TEST_F(RunStartRuns, contaminant_stream_headers_give_the_runs_interval_count_and_start) {
    std::string text = zavro_test::read_file(dir / "tracer_storm.prj");
    text.replace(text.find("TOT_TIME         240"), 20, "TOT_TIME 40");
    text.replace(text.find("HYD_FREQ         5"), 18, "HYD_FREQ 10");
    text.replace(text.find("START_TIME       12 0"), 21, "START_TIME 9 30");
    zavro_test::write_file(dir / "tracer40.prj", text + "ALL_CONTAM_OUTPUT\nCHAN_STAGE tracer.stg\n");
    fs::create_directory(dir / "tracer_bromide.out");  // the folder of the overland frames
    const zavro_test::command_result r = run("tracer40.prj");
    ASSERT_EQ(r.status, 0) << r.output;
    const linknode_header stage = read_header(dir / "tracer.stg");
    for (const char* name : {"tracer_bromide.out.chan.conc", "tracer_bromide.out.chan.mass"}) {
        SCOPED_TRACE(name);
        const linknode_header h = read_header(dir / name);
        EXPECT_EQ(h.time_step, 10);
        EXPECT_EQ(h.num_ts, 5);  // minutes 0, 10, 20, 30 and 40
        EXPECT_EQ(h.blocks, h.num_ts);
        EXPECT_EQ(h.start, "     1  6 2000  9 30  0");
        EXPECT_EQ(h.start, stage.start);
        EXPECT_EQ(h.num_ts, stage.num_ts);
    }
}

// The nutrient streams are written with the maps: from the first step, every
// MAP_FREQ minutes, and once more at the end. The pond runs 180 minutes of 5 s
// steps with maps every 60 minutes: frames at steps 1, 721 and 1441, and at
// the end, step 2160.
TEST(NutrientStreamRuns, nutrient_stream_headers_give_the_map_interval_count_and_start) {
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / "projects" / "channel_pond", dir.path(), fs::copy_options::recursive);
    for (const char* name : {"soils.idx", "env.aqe", "reaches.smp", "nutrients.cmt"})
        fs::copy_file(fs::path(ZAVRO_FIXTURES) / "pond_runs" / name, dir / name);
    const std::string project = zavro_test::read_file(dir / "pond.prj");
    zavro_test::write_file(dir / "pond.prj",
                           project + "MAPPING_TABLE    nutrients.cmt\nCHAN_CON_TRANS\nNUTRIENTS\nAQ_ENV env.aqe\n"
                                     "WATER_TEMP 20\nCHAN_PH 8\nTOTAL_CHAN_N tn.out\nOUT_ST_NO3 st_no3\n");
    const zavro_test::command_result r =
        zavro_test::run_command("cd " + dir.str() + " && " + std::string(ZAVRO_EXE) + " pond.prj 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* name : {"tn.out", "st_no3.mass", "st_no3.conc"}) {
        SCOPED_TRACE(name);
        const linknode_header h = read_header(dir / name);
        EXPECT_EQ(h.time_step, 60);
        EXPECT_EQ(h.num_ts, 4);
        EXPECT_EQ(h.blocks, h.num_ts);
        EXPECT_EQ(h.start, "     1  6 2000 12  0  0");
    }
}

}  // namespace
