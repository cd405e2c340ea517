// The bundled erosion example run by the program: the V-shaped catchment
// under its storm with an erodible stream. Every balance the summaries print
// must close (each is taken from what the cells and nodes hold at the end),
// the stream's bed must show where it cut and where it filled, the outlet
// series must fall with the recession, and a batch of two runs
// must write the same files twice.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::value_after;
using zavro_test::values_after;


class sediment_example : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new zavro_test::temp_dir;
        fs::copy(fs::path(ZAVRO_FIXTURES) / "../../examples/v_catchment", dir_->path(), fs::copy_options::recursive);
        const auto run = zavro_test::run_command("cd " + dir_->str() + " && " ZAVRO_EXE " -b2 erosion_storm.prj 2>&1");
        status_ = run.status;
        output_ = run.output;
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::string read(const std::string& name) { return zavro_test::read_file(*dir_ / name); }

    static zavro_test::temp_dir* dir_;
    static int status_;
    static std::string output_;
};
zavro_test::temp_dir* sediment_example::dir_ = nullptr;
int sediment_example::status_ = -1;
std::string sediment_example::output_;

TEST_F(sediment_example, every_sediment_balance_closes) {
    ASSERT_EQ(status_, 0) << output_;
    const std::string summary = read("0000_erosion.sum");
    EXPECT_EQ(summary.find("nan"), std::string::npos);
    // Per size class, in the overland blocks of both summaries: what the
    // surface lost is on the surface, in suspension or in the channels (8
    // decimals printed).
    std::string overland;
    for (std::size_t at = summary.find("Overland Sediment Summary"); at != std::string::npos;
         at = summary.find("Overland Sediment Summary", at + 1))
        overland += summary.substr(at, summary.find("Channel sediment routing", at) - at);
    const auto eroded = values_after(overland, "eroded from surface:");
    const auto deposited = values_after(overland, "deposited on surface:");
    const auto suspended = values_after(overland, "remaining in suspension:");
    const auto to_channels = values_after(overland, "transported into channels:");
    ASSERT_EQ(eroded.size(), 6u);  // three classes, event and run
    ASSERT_EQ(to_channels.size(), 6u);
    for (std::size_t k = 0; k < eroded.size(); ++k) {
        EXPECT_GT(eroded[k], 1.0) << k;
        EXPECT_NEAR(eroded[k], deposited[k] + suspended[k] + to_channels[k], 5e-8) << k;
    }
    // "Mass balance error for sediment <class> <percent>"
    for (std::size_t at = summary.find("Mass balance error for sediment"); at != std::string::npos;
         at = summary.find("Mass balance error for sediment", at + 1)) {
        int size_class = 0;
        double percent = -1;
        ASSERT_EQ(std::sscanf(summary.c_str() + at, "Mass balance error for sediment %d %lf", &size_class, &percent), 2);
        EXPECT_EQ(percent, 0.0) << size_class;
    }
    for (const char* label : {"Mass conservation error for wash load:", "Mass conservation error for sand load:",
                              "Overall channel sediment mass cons. error:"})
        for (double error : values_after(summary, label)) EXPECT_NEAR(error, 0.0, 1e-6) << label;
    // The run's sand: what the bed held and received is in the bed or left.
    const double in = values_after(summary, "Initial volume of sand in channels:").back() +
                      value_after(summary, "Total sand to chan from overland:");
    EXPECT_NEAR(in, value_after(summary, "Total sand outlet discharge:") +
                        values_after(summary, "Final sand in channels:").back(),
                1e-6 * in);
    // Most of the clay and silt the run's cells bring the stream leaves as
    // wash load (classes 1 and 2 of the run's block).
    EXPECT_GT(value_after(summary, "Total wash-load outlet discharge:"), 0.5 * (to_channels[3] + to_channels[4]));
}

TEST_F(sediment_example, the_bed_file_shows_the_stream_cutting_and_filling) {
    ASSERT_EQ(status_, 0) << output_;
    std::istringstream bed(read("0000_new_bed_elevations.txt"));
    std::string line;
    std::getline(bed, line);
    EXPECT_EQ(line, "Link Node  New Elev(m) Old ELev (m) struct_flag: 0 no structure, 1 - structure, 2 - lake ");
    int nodes = 0, cut = 0, filled = 0;
    double deepest = 0;
    while (std::getline(bed, line)) {
        int link = 0, node = 0, flag = -1;
        double now = 0, before = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %lf %lf %d", &link, &node, &now, &before, &flag), 5) << line;
        ++nodes;
        cut += now < before - 1e-3;
        filled += now > before + 1e-3;
        deepest = std::min(deepest, now - before);
    }
    EXPECT_EQ(nodes, 60);
    EXPECT_GT(cut, 0);
    EXPECT_GT(filled, 0);
    EXPECT_GE(deepest, -0.5 - 1e-3);  // MAX_EROSION of the example's stream
}

TEST_F(sediment_example, the_outlet_series_falls_with_the_flow_and_a_batch_repeats_itself) {
    ASSERT_EQ(status_, 0) << output_;
    const std::string series = read("0000_erosion.sed");
    std::istringstream lines(series);
    std::string line, last;
    int count = 0;
    double peak = 0;
    while (std::getline(lines, line)) {
        ++count;
        last = line;
        std::istringstream words(line);
        double t = 0, v = 0;
        words >> t;
        for (int column = 0; column < 4; ++column) {  // two fine classes, the sand class, the parent bed
            ASSERT_TRUE(words >> v) << line;
            peak = std::max(peak, v);
        }
    }
    EXPECT_EQ(count, 49);  // 0 to 240 minutes every 5
    EXPECT_GT(peak, 1e-3);
    std::istringstream end(last);
    double t = 0, v = 0;
    end >> t;
    EXPECT_EQ(t, 240.0);
    while (end >> v) EXPECT_LT(v, 1e-3 * peak) << last;  // the last of the recession
    for (const char* name : {"erosion.sum", "erosion.sed", "erosion.otl", "new_bed_elevations.txt"})
        EXPECT_EQ(read(std::string("0000_") + name), read(std::string("0001_") + name)) << name;
}

}  // namespace

namespace {

// The stream bed file is written at the end of the run under a fixed name:
// an input of that name is refused before anything is written, never
// overwritten by the run.
TEST(sediment_example_files, an_input_named_like_the_bed_file_is_refused_and_kept) {
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / "../../examples/v_catchment", dir.path(), fs::copy_options::recursive);
    fs::copy_file(dir / "valley_erode.chn", dir / "new_bed_elevations.txt", fs::copy_options::overwrite_existing);
    std::string project = zavro_test::read_file(dir / "erosion_storm.prj");
    project.replace(project.find("valley_erode.chn"), 16, "new_bed_elevations.txt");
    zavro_test::write_file(dir / "erosion_storm.prj", project);
    const std::string before = zavro_test::read_file(dir / "new_bed_elevations.txt");
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " erosion_storm.prj 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("new_bed_elevations.txt"), std::string::npos) << run.output;
    EXPECT_EQ(zavro_test::read_file(dir / "new_bed_elevations.txt"), before);
}

}  // namespace

namespace {

// The erosion storm carrying the tracer of tracer.cmt, bound to the fine
// sediment (a partition coefficient of 200 L/kg) and carried through the
// soil columns: every constituent balance of both summaries closes, the
// eroded sediment takes bound tracer out of the soil, and the stream
// receives bound tracer with the sediment.
TEST(sediment_bound_tracer, every_constituent_balance_closes) {
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / "../../examples/v_catchment", dir.path(), fs::copy_options::recursive);
    std::string table = zavro_test::read_file(dir / "tracer.cmt");
    table = table.substr(table.find("CONTAMINANT_TRANSPORT"));
    for (std::size_t at = table.find(" 0 0 0 0 0 0 0"); at != std::string::npos; at = table.find(" 0 0 0 0 0 0 0"))
        table.replace(at, 14, " 0 0 0 0 0 200 0");  // KD of 200 L/kg on both soils
    zavro_test::write_file(dir / "bound.cmt", zavro_test::read_file(dir / "erosion.cmt") + table);
    std::string project = zavro_test::read_file(dir / "erosion_storm.prj");
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"erosion.cmt", "bound.cmt"},
                                   {"erosion.sum", "bound.sum"}, {"erosion.otl", "bound.otl"},
                                   {"erosion.sed", "bound.sed"}})
        project.replace(project.find(from), from.size(), to);
    zavro_test::write_file(dir / "bound.prj",
                           project + "OV_CON_TRANS\nCHAN_CON_TRANS\nSEDIMENT_CONTAM\nSOIL_CON_TRANS\n");
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " bound.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = zavro_test::read_file(dir / "bound.sum");
    EXPECT_EQ(summary.find(" nan"), std::string::npos);
    EXPECT_EQ(summary.find("-nan"), std::string::npos);
    const std::string totals = summary.substr(summary.find("Soil Contaminant Transport Summary \n"));
    for (const char* label : {"Soil mass balance error", "Contam mass balance error", "Dissolved mass balance error"}) {
        const std::vector<double> errors = values_after(summary, label);
        ASSERT_FALSE(errors.empty()) << label;
        for (double e : errors) EXPECT_NEAR(e, 0.0, 1e-4) << label;
    }
    EXPECT_LT(value_after(totals, "Sediment eroded(-)/deposited"), -0.1);  // kg taken from the soil by erosion
    EXPECT_GT(value_after(totals, "Lateral flow into channels"), 0.01);    // kg bound to the sediment entering the stream
}

}  // namespace
