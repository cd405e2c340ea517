#include <gtest/gtest.h>

#include <string>

#include "channel/channel_point_sources.hpp"
#include "channel_test_network.hpp"
#include "core/base/error_state.hpp"

namespace {

using namespace zavro;
using namespace zavro_test;

// Slots node + link x (MAXNODES + 1) of the test network (MAXNODES 6).
constexpr int slot_of(int node, int link) { return node + link * 7; }

struct PointSources : ::testing::Test {
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override { error_state = error_record{}; }

    temp_dir dir;
    test_network net;
    std::string name;
    std::string console;

    int read_head(const std::string& text, channel_point_state& p, int constituents = 1) {
        name = open_text(dir, "points.txt", text, p.chan_point_input_file);
        capture_output capture(capture_output::both_streams);
        const int result = read_chan_point_input(p, net.view, constituents);
        console = capture.finish();
        return result;
    }
    int read_step(channel_point_state& p, int constituents = 1) {
        ++p.chan_point_changes_read;  // the step driver counts the change it reads
        capture_output capture(capture_output::both_streams);
        const int result = read_chan_point_input_step(p, constituents);
        console = capture.finish();
        return result;
    }
};

TEST_F(PointSources, HeadAndTimedChanges) {
    // Windows line ends; keywords in any case and with letters after their
    // first five; words before the cards are skipped; a value may sit on the
    // next line.
    const std::string text = with_crlf(
        "Channel point sources of the test catchment\n"
        "NUMPTS 2\n"
        "these words are skipped\n"
        "POINTS 2 1 0.5 10.0\n"
        "Point 5 3 1.25\n"
        "  20.0\n"
        "NRPDS 2\n"
        "input 98 6 1 12 30\n"
        "0.75 11.0 1.5 21.0\n"
        "INPUT 2001 6 1 13 0\n"
        "1.0 12.0 2.0 22.0\n");
    channel_point_state p;
    ASSERT_EQ(read_head(text, p), 1) << console;
    EXPECT_EQ(console, "");
    EXPECT_EQ(p.chan_point_count, 2);
    EXPECT_EQ(p.chan_point_changes, 2);
    EXPECT_EQ(p.chan_point_address[1], slot_of(2, 1));
    EXPECT_EQ(p.chan_point_address[2], slot_of(5, 3));
    EXPECT_EQ(p.chan_point_flow.size(), 28);
    EXPECT_EQ(p.chan_point_flow[slot_of(2, 1)], 0.5);
    EXPECT_EQ(p.chan_point_conc[1][slot_of(2, 1)], 10.0);
    EXPECT_EQ(p.chan_point_flow[slot_of(5, 3)], 1.25);
    EXPECT_EQ(p.chan_point_conc[1][slot_of(5, 3)], 20.0);
    // A two-digit year is a year of the 1900s.
    EXPECT_EQ(p.chan_point_year, 1998);
    EXPECT_EQ(p.chan_point_month, 6);
    EXPECT_EQ(p.chan_point_day, 1);
    EXPECT_EQ(p.chan_point_hour, 12);
    EXPECT_EQ(p.chan_point_minute, 30);

    // Each change takes two numbers per point (flow and one constituent).
    ASSERT_EQ(read_step(p), 1) << console;
    EXPECT_EQ(p.chan_point_flow[slot_of(2, 1)], 0.75);
    EXPECT_EQ(p.chan_point_conc[1][slot_of(5, 3)], 21.0);
    EXPECT_EQ(p.chan_point_year, 2001);
    EXPECT_EQ(p.chan_point_hour, 13);
    EXPECT_EQ(read_step(p), 0) << console;  // the last change
    EXPECT_EQ(p.chan_point_flow[slot_of(2, 1)], 1.0);
    EXPECT_EQ(p.chan_point_flow[slot_of(5, 3)], 2.0);
    EXPECT_EQ(p.chan_point_conc[1][slot_of(5, 3)], 22.0);
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(PointSources, ResultsOfShortFiles) {
    struct head_case {
        std::string text;
        int result;
        std::string console;
    } cases[] = {
        {"NUMPT 1 POINT 1 1 0.5 2.0 NRPDS 0 INPUT 2001 1 1 0 0", 0, ""},
        {"NUMPT 1 POINT 1 1 0.5 2.0", 0, ""},
        {"NUMPT 2 POINT 1 1 0.5 2.0", -1, ""},
        {"NUMPT 1 POINT 1 1 0.5", -1, ""},
        {"", -1, ""},
        {"NUMPT 1 POINT 1 1 0.5 2.0 NRPDS 1 INPUT 2001 6", -1,
         "\n last year 2001 last month 6 last day 0 last hour 0 last minute 0 \n"},
        {"NUMPT 1 POINT 1 1 0.5 2.0 NRPDS 1", -1,
         "\n last year 0 last month 0 last day 0 last hour 0 last minute 0 \n"},
    };
    for (const head_case& c : cases) {
        channel_point_state p;
        EXPECT_EQ(read_head(c.text, p), c.result) << c.text;
        EXPECT_EQ(console, c.console) << c.text;
        EXPECT_EQ(p.chan_point_year, 0) << c.text;
        EXPECT_EQ(error_state.fatal, 0) << c.text;
    }
    // A change that ends inside its values, and one whose next date is missing.
    for (const char* tail : {"1.0", "1.0 2.0"}) {
        channel_point_state p;
        ASSERT_EQ(read_head(std::string("NUMPT 1 POINT 1 1 0.5 2.0 NRPDS 2 INPUT 2001 6 1 0 0 ") + tail, p), 1);
        EXPECT_EQ(read_step(p), -1) << tail;
    }
}

TEST_F(PointSources, RefusalsNameTheFileAndLine) {
    const std::string head = "NUMPT 1\nPOINT 1 1 0.5 2.0\n";
    const std::string check = ".  Check the format of your channel source file";
    struct refusal {
        std::string text;
        int steps;  // timed changes read before the refusal
        std::string reason;
    } cases[] = {
        // A change line without INPUT would stop every later change.
        {head + "NRPDS 1\nCHANGE 2001 6 1 0 0\n", 0,
         "read line 4 of %s: a timed change must begin with INPUT, not \"CHANGE\"" + check},
        {head + "NRPDS 2\nINPUT 2001 6 1 0 0\n1.0 2.0\nSTEP 2001 6 1 1 0\n", 1,
         "read line 6 of %s: a timed change must begin with INPUT, not \"STEP\"" + check},
        {head + "NRPDS 3\nINPUT 2001 6 1 0 0\n1.0 2.0\nINPUT 2001 6 1 0 0\n", 1,
         "use line 6 of %s: the timed change dated 2001 6 1 0 0 is not later than the change before it" + check},
        {head + "NRPDS 1\nINPUT 2001 13 1 0 0\n", 0,
         "use line 4 of %s: INPUT 2001 13 1 0 0 is no date (year month day hour minute)" + check},
        {head + "NRPDS 1\nINPUT 2001 2 29 0 0\n", 0,
         "use line 4 of %s: INPUT 2001 2 29 0 0 is no date (year month day hour minute)" + check},
        // Points must be routed nodes of the network, one point per node.
        {"NUMPT 1\nPOINT 1 4 0.5 2.0\n", 0,
         "use line 2 of %s: its POINT card names link 4; the channel network has links 1 to 3" + check},
        {"NUMPT 1\nPOINT 4 1 0.5 2.0\n", 0,
         "use line 2 of %s: its POINT card names node 4 of link 1; that link has computational nodes 1 to 3" +
             check},
        {"NUMPT 1\nPOINT 0 2 0.5 2.0\n", 0,
         "use line 2 of %s: its POINT card names node 0 of link 2; that link has computational nodes 1 to 2" +
             check},
        {"NUMPT 2\nPOINT 1 3 0.5 2.0\nPOINT 1 3 0.25 1.0\n", 0,
         "use line 3 of %s: its POINT card names node 1 of link 3, which point 1 names already; a later change "
         "would overwrite one flow with the other" +
             check},
        {"NUMPT -1\n", 0, "use line 1 of %s: NUMPT -1; the channel network has room for 0 to 28 points" + check},
        // Values that are no numbers.
        {"NUMPT 1\nPOINT 1 1\nlots 2.0\n", 0,
         "read line 3 of %s: \"lots\" stands where a point flow was expected" + check},
        {"NUMPT 1\nPOINT 1 1 0.5 nan\n", 0,
         "read line 2 of %s: \"nan\" stands where a constituent value was expected" + check},
        {"NUMPT 1\nPOINT one 1 0.5 2.0\n", 0,
         "read line 2 of %s: \"one\" stands where a node number was expected" + check},
        {head + "NRPDS 2\nINPUT 2001 6 1 0 0\n1.0 2.0x\n", 1,
         "read line 5 of %s: \"2.0x\" stands where a constituent value was expected" + check},
    };
    for (const refusal& c : cases) {
        error_state = error_record{};
        channel_point_state p;
        int result = read_head(c.text, p);
        for (int k = 0; k < c.steps && result == 1; ++k) result = read_step(p);
        EXPECT_EQ(result, 0) << c.text;
        EXPECT_EQ(console, "There is a problem with your channel source input file.  ZAVRO cannot\n" +
                               with_name(c.reason, name) + "\n\n\n")
            << c.text;
        EXPECT_EQ(error_state.fatal, 1) << c.text;
    }
}

TEST_F(PointSources, KeywordSearchGivesUpAfterTenThousandWords) {
    std::string words;
    for (int k = 0; k < 10000; ++k) words += "word ";
    const std::string first_card = "There is a problem with your channel source input file.  ZAVRO cannot\n"
                                   "find the first card.  Check the format of your channel source file\n\n\n";
    channel_point_state p;
    EXPECT_EQ(read_head(words + "NUMPT 1 POINT 1 1 0.5 2.0", p), 0);
    EXPECT_EQ(console, first_card);
    EXPECT_EQ(error_state.fatal, 1);

    error_state = error_record{};
    channel_point_state found;
    EXPECT_EQ(read_head(words.substr(5) + "NUMPT 1 POINT 1 1 0.5 2.0", found), 0);
    EXPECT_EQ(found.chan_point_count, 1);
    EXPECT_EQ(error_state.fatal, 0);
}

}  // namespace
