// Analyzers: the logical tests and their reports on small tables, and
// analyzers defined for a real run (the pond valley of the fixtures).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/file_handle.hpp"
#include "core/base/julian_date.hpp"
#include "output/logical_ops.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

// Two links: link 1 nodes 1..3 hold 1, 2, 3; link 2 nodes 1..2 hold 2, 5.
// Tables are [node][link] with rows 0..3 and links 0..2.
struct small_network {
    double cells[4][3] = {{0, 0, 0}, {0, 1.0, 2.0}, {0, 2.0, 5.0}, {0, 3.0, 0}};
    double beds[4][3] = {{0, 0, 0}, {0, 0.5, 0.0}, {0, 1.0, 1.0}, {0, 1.0, 0}};
    const double* rows[4] = {cells[0], cells[1], cells[2], cells[3]};
    const double* bed_rows[4] = {beds[0], beds[1], beds[2], beds[3]};
    int nx[3] = {0, 3, 2};
    double time = julian_date(2000, 6, 1, 12, 0, 0.0);
};

std::string report_text(logical_OP& op, int actions, int event_mask) {
    zavro_test::temp_dir dir;
    {
        file_handle out;
        EXPECT_TRUE(out.open((dir / "report.txt").string(), "w"));
        op.report(actions, event_mask, out);
    }
    return zavro_test::read_file(dir / "report.txt");
}

TEST(logical_tests, each_test_lists_the_passing_nodes_of_every_link) {
    struct test_case {
        int kind;
        const char* label;
        const char* listing;
        int passing;
    };
    const test_case cases[] = {
        {test_less, "< 2.000000", "Link   1, Node   1:        1.000000\n", 1},
        {test_less_equal, "<= 2.000000",
         "Link   1, Node   1:        1.000000\nLink   1, Node   2:        2.000000\nLink   2, Node   1:        2.000000\n", 3},
        {test_greater, "> 2.000000", "Link   1, Node   3:        3.000000\nLink   2, Node   2:        5.000000\n", 2},
        {test_greater_equal, ">= 2.000000",
         "Link   1, Node   2:        2.000000\nLink   1, Node   3:        3.000000\nLink   2, Node   1:        2.000000\n"
         "Link   2, Node   2:        5.000000\n", 4},
        {test_equal, "== 2.000000", "Link   1, Node   2:        2.000000\nLink   2, Node   1:        2.000000\n", 2},
    };
    for (const test_case& c : cases) {
        small_network net;
        st2d_logical_OP op;
        op.set_target(net.rows, 3, 2, net.nx, 4, &net.time, "flow");
        EXPECT_TRUE(op.run_test(c.kind, 2.0)) << c.label;
        const std::string expected = std::string("\n\nResults for logic test of the 2D stream array flow at 06-01-2000, "
                                                 "12:0: 0.  Nodes with values ") + c.label + ":\n" + c.listing +
                                     "====> " + std::to_string(c.passing) + " out of 5 nodes passed the logic test.\n";
        EXPECT_EQ(report_text(op, action_list_passing | action_logic_report | action_values | action_file, 1),
                  expected);
    }
}

// Per-link lines count the passing nodes too; the depth is the surface less
// the bed; a division by a zero bed gives 9999.99.
TEST(logical_tests, per_link_reports_modifiers_and_event_phrases) {
    small_network net;
    st2d_logical_OP depth;
    depth.set_modifier(modifier_subtract, net.bed_rows);
    depth.set_target(net.rows, 3, 2, net.nx, 4, &net.time, "Depth");
    EXPECT_FALSE(depth.run_test(test_greater, 4.5));
    EXPECT_EQ(report_text(depth, action_per_link | action_logic_report | action_file, 8),
              "\n\nResults for logic test of the 2D stream array Depth at the beginning of the simulation at "
              "06-01-2000, 12:0: 0.  Nodes with values > 4.500000:\n"
              "   1:[F, 0.5000][F, 1.0000][F, 2.0000]\n   2:[F, 2.0000][F, 4.0000]\n"
              "====> 0 out of 5 nodes passed the logic test.\n");
    EXPECT_TRUE(depth.run_test(test_greater, 1.5));
    EXPECT_EQ(report_text(depth, action_per_link | action_logic_report | action_file, 4),
              "\n\nResults for logic test of the 2D stream array Depth at the end of an event at "
              "06-01-2000, 12:0: 0.  Nodes with values > 1.500000:\n"
              "   1:[F, 0.5000][F, 1.0000][T, 2.0000]\n   2:[T, 2.0000][T, 4.0000]\n"
              "====> 3 out of 5 nodes passed the logic test.\n");

    st2d_logical_OP ratio;
    ratio.set_modifier(modifier_divide, net.bed_rows);
    ratio.set_target(net.rows, 3, 2, net.nx, 4, &net.time, "ratio");
    ratio.run_test(test_equal, 9999.99);
    EXPECT_TRUE(ratio.passed(2, 1));  // 2 / 0
    EXPECT_FALSE(ratio.passed(1, 1));
    // Values only (no "c"): plain T/F, no final line; the crash phrase.
    EXPECT_EQ(report_text(ratio, action_per_link | action_file, 32),
              "\n\nValues in the 2D stream array ratio at the program crash point at 06-01-2000, 12:0: 0: \n"
              "   1:FFF\n   2:TF\n");
    // Without "s" and "f" nothing is written, yet the test ran.
    EXPECT_EQ(report_text(ratio, action_logic_report, 1), "");
}

// A per-node array shorter than the network's node slots: the nodes beyond
// it are neither read nor counted.
TEST(logical_tests, a_per_node_array_is_never_read_beyond_its_end) {
    small_network net;
    const std::vector<double> values = {0, 0, 0, 0, 0, 7.0, 8.0, 9.0};  // link 1 at slots 5..7 (stride 4)
    st1d_logical_OP op;
    op.set_target(values.data(), values.size(), 2, net.nx, 4, &net.time, "conc_1");
    EXPECT_TRUE(op.run_test(test_greater_equal, 8.0));
    EXPECT_EQ(report_text(op, action_per_link | action_values | action_file, 1),
              "\n\nValues in the 2D stream array conc_1 at 06-01-2000, 12:0: 0: \n"
              "   1:[F, 7.0000][T, 8.0000][T, 9.0000]\n   2:\n");
}

void copy_pond(const zavro_test::temp_dir& dir, const std::string& definitions) {
    std::filesystem::copy(std::string(ZAVRO_FIXTURES) + "/projects/channel_pond", dir.path(),
                          std::filesystem::copy_options::recursive);
    zavro_test::write_file(dir / "pond.prj", zavro_test::read_file(dir / "pond.prj") + "ANALYZERS an.txt\n");
    zavro_test::write_file(dir / "an.txt", definitions);
}

const std::string pond_analyzers =
    "# watch the stream\n"
    "2DS depth tSs > 0.05 tcdf 1800 deep.txt\n"
    " # a blank first: read, and its type matches nothing\n"
    "2DS flow s - 0 vf never.txt\n"
    "2DS FLOW s >= 0 vf flow.txt\n";

// The pond storm: the timed depth analyzer reports at the start, every half
// hour (a pass that overshoots is not caught up) and at the end.
TEST(analyzer_runs, a_run_reports_to_the_analyzer_files) {
    zavro_test::temp_dir dir;
    copy_pond(dir, pond_analyzers);
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Set up 3 analyzers...\n"), std::string::npos);
    const std::string deep = zavro_test::read_file(dir / "deep.txt");
    EXPECT_EQ(deep.rfind("\n\nResults for logic test of the 2D stream array depth at the beginning of the simulation "
                         "at 06-01-2000, 12:0: 0.  Nodes with values > 0.050000:\n", 0), 0u);
    EXPECT_NE(deep.find("at 06-01-2000, 12:30: 0."), std::string::npos);
    EXPECT_NE(deep.find("at 06-01-2000, 13:0: 5."), std::string::npos);
    EXPECT_NE(deep.find("at the end of simulation at 06-01-2000, 15:0: 0."), std::string::npos);
    EXPECT_NE(deep.find("Link   4, Node   2:"), std::string::npos);
    EXPECT_EQ(zavro_test::read_file(dir / "never.txt"), "");
    EXPECT_EQ(zavro_test::read_file(dir / "flow.txt"),
              "\n\nValues in the 2D stream array FLOW at the end of simulation at 06-01-2000, 15:0: 0: \n"
              "   1:TTT\n   2:TT\n   3:TT\n   4:TTT\n");
}

TEST(analyzer_runs, batch_runs_report_as_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    copy_pond(batch, pond_analyzers);
    copy_pond(fresh, pond_analyzers);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "pond.prj",
                                               {"deep.txt", "flow.txt", "pond.sum"});
}

TEST(analyzer_runs, bad_definitions_stop_the_run_at_set_up) {
    struct bad_case {
        const char* line;
        const char* message;
    };
    const bad_case cases[] = {
        {"1DS conc_1 s > 0 t\n", "Error: Setting up 1DS analyzer when no constituents are being modeled.\n"},
        {"2DS velocity s > 0 t\n", "Error: unable to find 2DS array [velocity]\n"},
        {"2DS depth t > 0 t\n",
         "Error: the timed analyzer of depth needs an interval of 1 s or more; none was given.\n  (Line 1.  File: "
         "an.txt)\n"},
        {"2DS depth t > 0 t 0.5\n",
         "Error: the timed analyzer of depth needs an interval of 1 s or more; \"0.5\" was given.\n"},
        {"2DS depth s > 0 f\n", "Error: the analyzer of depth writes to a file but names none.\n"},
        {"2DS depth s >\n", "Error: the analyzer of depth has no threshold.\n"},
        {"2DS depth s > nan t\n",
         "Error: the analyzer of depth has the threshold \"nan\", which is not a finite number.\n"},
        {"2DS depth s > deep t\n", "the threshold \"deep\", which is not a finite number.\n"},
        {"2DS depth s > 0 f nofolder/x.txt\n",
         "Error: the output of ANALYZERS line 1 would be written into the folder "},
    };
    for (const bad_case& c : cases) {
        zavro_test::temp_dir dir;
        copy_pond(dir, c.line);
        const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
        EXPECT_EQ(run.status, 1) << c.line;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Running...."), std::string::npos) << c.line;
    }
    zavro_test::temp_dir dir;
    copy_pond(dir, "");
    std::filesystem::remove(dir / "an.txt");
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Error: unable to open the analyzer definition file an.txt (ANALYZERS card).\n"),
              std::string::npos) << run.output;
}

// The lateral-inflow concentration array exists but nothing fills it: an
// analyzer on it is refused with the reason, on the console and in the
// summary, before the run starts; its mass partner is taken.
TEST(analyzer_runs, the_unfilled_lateral_inflow_concentration_is_refused_with_its_reason) {
    const std::string reason =
        "Error: the 1DS analyzer array qlatconc (the concentration of the lateral inflow) is refused: no process of "
        "ZAVRO fills it, so the analyzer would only ever see 0. The array qlatmass holds the lateral-inflow mass "
        "waiting for each node's next channel step.\n";
    struct watch_case {
        const char* definition;
        bool refused;
    };
    for (const watch_case c : {watch_case{"1DS qlatconc_1 s > 0 t\n", true}, watch_case{"1DS qlatmass_1 s > 0 t\n", false}}) {
        zavro_test::temp_dir dir;
        std::filesystem::copy(std::string(ZAVRO_FIXTURES) + "/../../examples/v_catchment", dir.path(),
                              std::filesystem::copy_options::recursive);
        std::filesystem::remove(dir / "tracer.sum");
        zavro_test::write_file(dir / "tracer_storm.prj",
                               zavro_test::read_file(dir / "tracer_storm.prj") + "TOT_TIME 20\nANALYZERS an.txt\n");
        zavro_test::write_file(dir / "an.txt", c.definition);
        const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " tracer_storm.prj 2>&1");
        if (c.refused) {
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find(reason), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("Running...."), std::string::npos);
            EXPECT_NE(zavro_test::read_file(dir / "tracer.sum").find(reason), std::string::npos);
        } else {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_NE(run.output.find("Set up 1 analyzers"), std::string::npos) << run.output;
        }
    }
}

}  // namespace
