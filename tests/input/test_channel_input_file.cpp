#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "input/channel_input_file.hpp"
#include "channel/channel_file_support.hpp"
#include "core/base/elevation_series.hpp"
#include "core/base/time_series.hpp"

namespace {

using namespace zavro;
using channel_test::header;
using channel_test::read_channel_text;

TEST(ChannelCardCode, KeywordsWithoutRegardToCaseAndTheRestOfTheLine) {
    struct card_case {
        std::string line;
        chan_card code;
        std::string rest;
    } cases[] = {
        {"Trapezoid", chan_trapezoid, ""},
        {"TRAPEZOID  ", chan_trapezoid, "  "},
        {"  link 3", chan_link, " 3"},
        {"LINK,3", chan_none, ""},  // a comma does not end a keyword
        {"LAKE\r", chan_lake, "\r"},  // a last line without its line feed keeps its CR
        {"k_river 1e-6", chan_gw_bed_conductivity, " 1e-6"},
        {"Subsurface_Trap_Erode", chan_trap_subsurface_erode, ""},
        {"ZAVRO_CHAN", chan_none, ""},
        {" \t ", chan_none, ""},
        {"linkx 3", chan_none, " 3"},
    };
    for (const card_case& c : cases) {
        std::string line = c.line;
        EXPECT_EQ(chan_card_code(line), c.code) << c.line;
        EXPECT_EQ(line, c.rest) << c.line;
    }
}

// A trapezoidal link draining into a structure link with two elements.
const std::string two_link_file = "ZAVRO_CHAN_2 network\n"
                                  "ALPHA 1\nALPHA 1\nBETA 1\nLINKS 2\nMAXNODES 5\n"
                                  "CONNECT 1 2 0\n"
                                  "CONNECT 2 0 1 1\n"
                                  "LINK 1\nTrapezoid\nERODE\nERODE\nBACKWATER\nDX 50\nNODES 3\nMANNINGS_N 0.035\n"
                                  "NODE 1\nX_Y 100.5 200.25\nELEV 10\nXSEC\nBOTTOM_WIDTH 9\nSIDE_SLOPE 9\n"
                                  "NODE 2\nELEV 9\nXSEC\nBOTTOM_WIDTH 2\nBANKFULL_DEPTH 1\nSIDE_SLOPE 1.5\n"
                                  "MAX_EROSION 0.3\n"
                                  "NODE 3\nELEV 7\n"
                                  "LINK 2\nNODES 4\nSTRUCTURE\nNUMSTRUCTS 2\n"
                                  "STRUCTTYPE weir_east\nCREST_LENGTH 4\nCREST_LOW_ELEV 6.5\n"
                                  "DISCHARGE_COEFF_FORWARD 1.6\n"
                                  "STRUCTTYPE RATING_CURVE \"stage\"\nNODE 1\nELEV 6\nNODE 2\nELEV 5\n";

class TwoLinkNetwork : public ::testing::TestWithParam<std::string> {};

TEST_P(TwoLinkNetwork, LinksNodesSectionsAndStructuresAreStored) {
    elevation_series* stage = new_elevation_series();
    stage->name = "stage-discharge of the weir";
    channel_test::read_result r = read_channel_text(two_link_file, GetParam());
    const run_state& s = *r.state;
    EXPECT_EQ(r.fatal, 0) << r.out;
    EXPECT_EQ(r.mlake_on, 0);
    ASSERT_EQ(s.links, 2);

    // ERODE adds its bit once; BACKWATER adds 512.
    EXPECT_EQ(s.ltype[1], link_trapezoid | link_erodible | link_backwater);
    EXPECT_EQ(s.ltype[2], link_structure);
    EXPECT_EQ(s.nx1[1], 3);
    EXPECT_EQ(s.nx[1], 2);
    EXPECT_EQ(s.nx1[2], 2);  // STRUCTURE after NODES 4
    EXPECT_EQ(s.nx[2], 2);
    EXPECT_EQ(s.dslink[1], 2);
    EXPECT_EQ(s.dslink[2], 0);
    EXPECT_EQ(s.ndep[2], 1);
    EXPECT_EQ(s.uslinks[2][1], 1);
    EXPECT_DOUBLE_EQ(s.node_spacing[1], 50.0);
    EXPECT_DOUBLE_EQ(s.inv_mannings_n[1], 1.0 / 0.035);
    EXPECT_DOUBLE_EQ(s.inv_mannings_n[2], 0.0);  // a structure link has no roughness
    EXPECT_DOUBLE_EQ(s.lnx[1][1], 100.5);
    EXPECT_DOUBLE_EQ(s.lny[1][1], 200.25);

    // Computational nodes midway between input nodes: ELEV 10, 9, 7.
    EXPECT_DOUBLE_EQ(s.bel[1][1], 9.5);
    EXPECT_DOUBLE_EQ(s.bel[2][1], 8.0);
    EXPECT_DOUBLE_EQ(s.yp[2][1], 8.0);

    // The highest node with XSEC gives the section of every node.
    for (int j = 1; j <= 3; ++j) {
        EXPECT_DOUBLE_EQ(s.bottom[j][1], 2.0) << j;
        EXPECT_DOUBLE_EQ(s.sslope[j][1], 1.5) << j;
        EXPECT_DOUBLE_EQ(s.bankfull_dep[j][1], 1.0) << j;
        EXPECT_DOUBLE_EQ(s.max_eros[j][1], 0.3) << j;
    }

    ASSERT_EQ(s.struct_links.size(), 4u);
    EXPECT_EQ(s.struct_links[2].count, 2);
    EXPECT_EQ(s.struct_links[2].first, 1);
    EXPECT_EQ(s.struct_links[2].last, 2);
    ASSERT_EQ(s.total_no_of_hydr_structure_elements, 2);
    const structure_element& weir = s.struct_elements[1];
    EXPECT_EQ(weir.type, structure_weir);
    EXPECT_DOUBLE_EQ(weir.length, 4.0);
    EXPECT_DOUBLE_EQ(weir.upinvert, 6.5);
    EXPECT_DOUBLE_EQ(weir.forward_coeff, 1.6);
    EXPECT_EQ(s.struct_elements[2].type, structure_rating_curve);
    EXPECT_EQ(s.struct_elements[2].elev_series, stage);  // found by the leading part of its name
    EXPECT_NE(r.out.find("number of hydraulic structure links:   1"), std::string::npos) << r.out;
    destroy_run_state(*r.state);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, TwoLinkNetwork, ::testing::Values("\n", "\r\n"));

TEST(ChannelInputFile, PumpsArePointSourcesAreKeptAndPumpsWarned) {
    time_series* inflow = new time_series;
    inflow->name = "tributary";
    time_series_list.emplace_back(inflow);
    channel_test::read_result r = read_channel_text(
        header + "LINKS 1\nMAXNODES 3\nCONNECT 1 0 0\nLINK 1\nTRAPEZOID\nNODES 2\nMANNINGS_N 0.03\n"
                 "NODE 1\nXSEC\nBOTTOM_WIDTH 1\nPOINTSOURCE tributary\nNODE 2\nPOINTSOURCE nothing_called_so\n"
                 "PUMPTO 5 7 TS tributary\n");
    EXPECT_EQ(r.fatal, 0) << r.out;
    const run_state& s = *r.state;
    EXPECT_EQ(s.stream_pointsource[1][1], inflow);
    EXPECT_EQ(s.stream_pointsource[2][1], nullptr);
    ASSERT_NE(s.stream_pumps[2][1], nullptr);
    EXPECT_EQ(s.stream_pumps[2][1]->first_value, 5);
    EXPECT_EQ(s.stream_pumps[2][1]->second_value, 1);  // on a plain trapezoid
    EXPECT_EQ(s.stream_pumps[2][1]->series, inflow);
    EXPECT_NE(r.out.find("applies no channel pumps"), std::string::npos) << r.out;
    destroy_run_state(*r.state);
}

// Twenty upstream links are the most a junction may have.
std::string junction_file(int upstream) {
    const std::string outlet = std::to_string(upstream + 1);
    std::string text = header;
    text += "LINKS ";
    text += outlet;
    text += "\nMAXNODES 3\n";
    for (int l = 1; l <= upstream; ++l) {
        text += "CONNECT ";
        text += std::to_string(l);
        text += " ";
        text += outlet;
        text += " 0\n";
    }
    text += "CONNECT ";
    text += outlet;
    text += " 0 ";
    text += std::to_string(upstream);
    for (int l = 1; l <= upstream; ++l) {
        text += " ";
        text += std::to_string(l);
    }
    text += "\n";
    return text;
}

TEST(ChannelInputFile, TwentyUpstreamLinksAreAcceptedTwentyOneRefused) {
    channel_test::read_result ok = read_channel_text(junction_file(20));
    EXPECT_EQ(ok.fatal, 0) << ok.out;
    EXPECT_EQ(ok.state->ndep[21], 20);
    EXPECT_EQ(ok.state->uslinks[21][20], 20);
    channel_test::read_result refused = read_channel_text(junction_file(21));
    EXPECT_EQ(refused.fatal, 1);
    EXPECT_NE(refused.out.find("was equal to 21"), std::string::npos) << refused.out;
}

// Every refusal prints its message and leaves the run fatal.
TEST(ChannelInputFile, BadFilesAreRefusedWithAMessage) {
    const std::string one_link = "LINKS 1\nMAXNODES 3\nCONNECT 1 0 0\nLINK 1\n";
    struct bad_case {
        std::string text;
        std::string message;
    } cases[] = {
        {"CHANNEL_FILE\nALPHA 1\n", "does not begin with the ZAVRO_CHAN card"},
        {"", "does not begin with the ZAVRO_CHAN card"},
        {"ZAVRO_CHAN\nALPHA 1\nLINKS 1\n", "Premature end-of-file"},
        {"ZAVRO_CHAN\nALPHA 1\nALPHA 1\nBETA 1\nTHETA 1\nMAXNODES 3\nLINKS 1\n", "gives no LINKS card"},
        {header + "LINKS 1\nMAXNODES 1\n", "MAXNODES at least 2"},
        {header + one_link + "TRAPEZOID\nNODES 2\nNODE 1\nXSEC\nBOTTOM_WIDTH 1\n", "has no MANNINGS_N card"},
        {header + one_link + "TRAPEZOID\nNODES 2\nMANNINGS_N 0.000000009\n",
         "MANNINGS_N the value \"0.000000009\", which is outside its range, 1e-08 to 10."},
        {header + one_link + "TRAPEZOID\nNODES 2\nMANNINGS_N 0.03\n", "Cross section parameters not found for link 1"},
        {header + one_link + "TRAPEZOID\nNODES 2\nMANNINGS_N 0.03\nNODE 1\nXSEC\n", "not both 0"},
        {header + one_link + "TRAPEZOID\nNODES 1\nMANNINGS_N 0.03\nNODE 1\nXSEC\nBOTTOM_WIDTH 1\n",
         "needs at least 2"},
        {header + one_link + "NODES 4\n", "NODES 4 of link 1 is outside 1..3"},
        {header + "LINKS 2\nMAXNODES 3\nCONNECT 1 0 0\n", "contains 2 links, and 1 CONNECT cards"},
        {header + "LINKS 2\nMAXNODES 3\nCONNECT 1 2 0\nCONNECT 1 0 0\n", "a second CONNECT card for link 1"},
        {header + "LINKS 2\nMAXNODES 3\nCONNECT 1 2 0\nCONNECT 2 0 1 7\n", "the upstream link 7"},
        {header + "LINKS 2\nMAXNODES 3\nCONNECT 1 3 0\nCONNECT 2 0 0\n", "the downstream link 3"},
        {header + "LINKS 1\nMAXNODES 3\nCONNECT 1 0 0\nLINK 2\n", "line 8: LINK 2 is not a link"},
        {header + one_link + "NODE 0\n", "NODE 0 is outside 1..3"},
        {header + one_link + "ELEV 3\n", "comes before any NODE card"},
        {header + one_link + "STRUCTURE\nNUMSTRUCTS 2\nSTRUCTTYPE weir\n", "The sum of NUMSTRUCTS arguments is 2"},
        {header + one_link + "STRUCTURE\nNUMSTRUCTS 1\nLENGTH 3\nSTRUCTTYPE weir\n", "before any STRUCTTYPE card"},
        {header + one_link + "NODE 1\nPUMPTO 1 1 FLOW x\n", "Flow type for pump is incorrectly"},
        {header + one_link + "BREAKPOINT\nNODES 2\nMANNINGS_N 0.03\nNODE 1\nNPAIRS 2\nX1 0 1\nX1 1 0\n",
         "has not been specifiedfor any table"},
        {header + one_link + "BREAKPOINT\nNODES 2\nMANNINGS_N 0.03\nNODE 1\nNPAIRS 2\nNUM_INTERP 2\nX1 0 1\n",
         "cross-sections of break-point link 1 in the channel input file"},
        {header + one_link + "BREAKPOINT\nNODES 2\nMANNINGS_N 0.03\nNODE 1\nNPAIRS 2\nNUM_INTERP 2\n"
                             "X1 0 1\nX1 1 0\nNODE 2\nX1 2 1\n",
         "more X1 cards than the NPAIRS card specifies"},
        {header + one_link + "BREAKPOINT\nNODES 2\nMANNINGS_N 0.03\nNODE 3\nNPAIRS 2\nNUM_INTERP 2\n"
                             "X1 0 1\nX1 1 0\n",
         "a cross-section at node 3 of link 1, which has 2 nodes"},
    };
    for (const bad_case& c : cases) {
        channel_test::read_result r = read_channel_text(c.text);
        EXPECT_EQ(r.fatal, 1) << c.text;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.text << "\n---\n" << r.out;
        destroy_run_state(*r.state);
    }
}

// Words after what a card takes are refused, naming the line, the card and
// the words; a comment after # passes. Each case puts its line in place of
// one line of a file that reads.
TEST(ChannelInputFile, WordsAfterWhatACardTakesAreRefused) {
    const std::string file = header +
                             "LINKS 2\nMAXNODES 3\nCONNECT 1 2 0\nCONNECT 2 0 1 1\n"
                             "LINK 1\nTRAPEZOID\nDX 30\nNODES 2\nMANNINGS_N 0.035\n"
                             "NODE 1\nX_Y 5 6\nELEV 10\nXSEC\nBOTTOM_WIDTH 3\nBANKFULL_DEPTH 1\nSIDE_SLOPE 1\n"
                             "NODE 2\nELEV 9.5\n"
                             "LINK 2\nSTRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE weir\nCREST_LENGTH 4\nCREST_LOW_ELEV 9.2\n"
                             "NODES 2\nNODE 1\nELEV 9.4\nNODE 2\nELEV 9.0\n";
    const channel_test::read_result control = read_channel_text(file);
    ASSERT_EQ(control.fatal, 0) << control.out;
    struct extra_case {
        std::string line, with;
        std::string message;  // empty: the file still reads
    } cases[] = {
        {"BETA 1\n", "BETA 1 1\n", "Line 3 of the channel input file goes on with \"1\" where BETA ends; BETA takes "
                                   "one value"},
        {"ELEV 10\n", "ELEV 10 m\n", "Line 16 of the channel input file goes on with \"m\" where ELEV ends"},
        {"ELEV 10\n", "ELEV 10 # surveyed 2019\n", ""},
        {"ELEV 10\n", "ELEV 10,5\n", "gives ELEV the value \"10,5\", which is not a number: a number takes a point"},
        {"TRAPEZOID\n", "TRAPEZOID 3\n", "goes on with \"3\" where TRAPEZOID ends; TRAPEZOID takes no value"},
        {"X_Y 5 6\n", "X_Y 5 6 7\n", "goes on with \"7\" where X_Y ends; X_Y takes two values: x and y"},
        {"NODES 2\nMANNINGS", "NODES 2 3\nMANNINGS", "goes on with \"3\" where NODES ends"},
        {"STRUCTTYPE weir\n", "STRUCTTYPE weir east\n", "goes on with \"east\" where STRUCTTYPE ends"},
        {"CREST_LENGTH 4\n", "CREST_LENGTH 4 4.5\n", "goes on with \"4.5\" where CREST_LENGTH ends"},
    };
    for (const extra_case& c : cases) {
        std::string text = file;
        const std::size_t at = text.find(c.line);
        ASSERT_NE(at, std::string::npos) << c.line;
        text.replace(at, c.line.size(), c.with);
        const channel_test::read_result r = read_channel_text(text);
        EXPECT_EQ(r.fatal, c.message.empty() ? 0 : 1) << c.with << r.out;
        if (!c.message.empty()) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << c.with << "\n---\n" << r.out;
        }
    }
}

TEST(ChannelInputFile, StructureSeriesFaultsStoreTheirCodes) {
    const std::string start = header + "LINKS 1\nMAXNODES 3\nCONNECT 1 0 0\nLINK 1\nSTRUCTURE\nNUMSTRUCTS 1\n";
    struct series_case {
        std::string card;
        int code;
    } cases[] = {
        {"STRUCTTYPE rating_curve\n", 85},
        {"STRUCTTYPE rating_curve nowhere\n", 86},
        {"STRUCTTYPE scheduled_release\n", 87},
        {"STRUCTTYPE scheduled_release nowhere\n", 88},
        {"STRUCTTYPE rule_curve\n", 89},
        {"STRUCTTYPE rule_curve nowhere\n", 90},
    };
    for (const series_case& c : cases) {
        channel_test::read_result r = read_channel_text(start + c.card);
        EXPECT_EQ(r.stored_code, c.code) << c.card;
        EXPECT_EQ(r.fatal, 1) << c.card;
        destroy_run_state(*r.state);
    }
}

TEST(ChannelInputFile, AttributesBeforeTheTypeCardAreLostAndErodibleBreakpointLinksAreNumbered) {
    channel_test::read_result r = read_channel_text(
        header + "LINKS 3\nMAXNODES 3\nCONNECT 1 3 0\nCONNECT 2 3 0\nCONNECT 3 0 2 1 2\n"
                 "LINK 1\nERODIBLE\nSUBSURFACE\nTRAPEZOID\nOVERBANK\nNODES 2\nMANNINGS_N 0.03\nNODE 1\nXSEC\n"
                 "BOTTOM_WIDTH 1\n"
                 "LINK 2\nBREAKPOINT\nERODE\nSUBSURFACE\nNODES 2\nMANNINGS_N 0.03\nGW_BED_CONDUCTIVITY 1e-6\n"
                 "GW_BED_THICKNESS 0.5\n"
                 "NODE 1\nNPAIRS 3\nNUM_INTERP 4\nX1 0 2\nX1 1 0\nX1 2 2\n"
                 "LINK 3\nLAKE\nINITWSE 5\n");
    EXPECT_EQ(r.fatal, 0) << r.out;
    const run_state& s = *r.state;
    EXPECT_EQ(s.ltype[1], link_trapezoid | link_overbank);
    EXPECT_EQ(s.overbank_links_on, 1);
    EXPECT_EQ(s.ltype[2], link_breakpoint | link_erodible | link_subsurface);
    EXPECT_EQ(s.bplink[2], 1);
    EXPECT_EQ(s.num_erodible_bp_links, 1);
    EXPECT_EQ(s.ltype[3], link_lake);
    EXPECT_EQ(s.ldex[3], 1);
    EXPECT_EQ(s.chan_lakes_on, 1);
    EXPECT_DOUBLE_EQ(s.initwse[1], 5.0);  // the lake data are read with the network
    // Bed parameters of the subsurface link at its nodes; the others get the project's.
    EXPECT_DOUBLE_EQ(s.Krb[1][2], 1e-6);
    EXPECT_DOUBLE_EQ(s.Mrb[2][2], 0.5);
    EXPECT_DOUBLE_EQ(s.Krb[1][1], 0.0);
    // The erodible link's point sets at both nodes are the one section, re-sampled.
    EXPECT_DOUBLE_EQ(s.xbp_lnn[1][2][2], 1.0);
    EXPECT_DOUBLE_EQ(s.ybp_lnn[1][2][2], 0.0);
    EXPECT_EQ(s.table_num[1][2], 1);
    EXPECT_EQ(s.table_num[2][2], 2);
    EXPECT_DOUBLE_EQ(s.xarea[4][2], 2.0);
    EXPECT_EQ(r.out.find("does not match the number of subsurface"), std::string::npos) << r.out;
    destroy_run_state(*r.state);
}

}  // namespace
