// The sediment blocks of the event and end-of-run summaries, byte for byte,
// for a hand-filled run with one fine and one sand class, with and without
// channel lakes; the class balances where nothing eroded; and the file of
// updated bed elevations.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "output/sediment_summaries.hpp"
#include "output_test_grid.hpp"

namespace {

using namespace output_test;

class SedimentSummaries : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        open(s.summary_file, "run.sum");
        s.soil_erosion_given = 1;
        s.sediment_mode = 1;
        s.num_sed = 2;
        s.num_fine_classes = 1;
        s.num_sand_classes = 1;
        s.sand = ivec1::zeroed(2);
        s.sand[2] = 1;  // class 1 fine, class 2 sand
        s.ov_sed = std::make_unique<overland_sediment>();
        s.ov_sed->sed_class = ivec1::zeroed(2);
        s.ov_sed->sed_class[1] = 1;  // the fine class first, then the sand class
        s.ov_sed->sed_class[2] = 2;
        // Record totals [class][slot]: 1 eroded (<= 0), 2 suspended, 3 deposited, 4 outlet.
        s.ov_sed->tot_sed = matrix1::zeroed(2, 4);
        set_pools(1, 10.0, 1.0, 5.0, 0.0);
        set_pools(2, 4.0, 0.0, 2.0, 0.0);
        channel_network();
    }

    void set_pools(int k, double eroded, double suspended, double deposited, double outlet) {
        matrix1& t = s.ov_sed->tot_sed;
        t[k][1] = -eroded, t[k][2] = suspended, t[k][3] = deposited, t[k][4] = outlet;
    }

    // Link 1 a trapezoid of two nodes (three printed), link 2 a structure,
    // link 3 a lake that is also flagged a structure. The sand and wash load
    // of the routed nodes: 2.5 + 1.5 m3 of sand, 0.75 + 0.25 m3 of wash
    // load; the structure and the lake hold stores the totals must leave out.
    void channel_network() {
        s.chan_explic = 1;
        s.chan_sediment_routing = 1;
        s.links = 3;
        s.maxnodes_plus_one = 4;
        s.ltype = ivec1::zeroed(3);
        s.nx = ivec1::zeroed(3);
        s.og_nx1 = ivec1::zeroed(3);
        s.ltype[1] = link_trapezoid, s.ltype[2] = link_structure, s.ltype[3] = link_lake | link_structure;
        s.nx[1] = 2, s.nx[2] = 1, s.nx[3] = 1;
        s.og_nx1[1] = 3, s.og_nx1[2] = 2, s.og_nx1[3] = 1;
        for (matrix1* m : {&s.bel, &s.org_bel, &s.new_bel}) *m = matrix1::zeroed(4, 4);
        s.ch_sand_vol = cube1{}; alloc_double_cube_named(4, 4, 2, s.ch_sand_vol, "ch_sand_vol");
        s.ch_wash_vol = cube1{}; alloc_double_cube_named(4, 4, 1, s.ch_wash_vol, "ch_wash_vol");
        s.ch_sand_vol[1][1][0] = 2.5, s.ch_sand_vol[2][1][0] = 1.5, s.ch_sand_vol[1][2][0] = 100.0;
        s.ch_sand_vol[1][3][0] = 100.0;
        s.ch_wash_vol[1][1][1] = 0.75, s.ch_wash_vol[2][1][1] = 0.25, s.ch_wash_vol[1][2][1] = 50.0;
        s.sed_vol_overland_to_channel = vec1::zeroed(2);
        s.event_sed_vol_overland_to_channel = vec1::zeroed(2);
        s.sed_vol_overland_to_channel[1] = 3.5, s.sed_vol_overland_to_channel[2] = 2.0;
        s.event_sed_vol_overland_to_channel[0] = 3.0;
        s.event_sed_vol_overland_to_channel[1] = 3.0, s.event_sed_vol_overland_to_channel[2] = 1.25;
        // Event: sand 2 + 3 in, 1 out + 4 left; wash load 1 + 3 in, 2 out + 1 left.
        s.event_initial_sand_in_channels = 2.0;
        s.event_sand_to_chan_from_overland = 3.0;
        s.event_sand_outlet_discharge = 1.0;
        s.initial_wash_load_in_suspension = 1.0;
        s.event_wash_load_outlet_discharge = 2.0;
        s.maximum_rate_of_wash_load_discharge = 0.0125;
        // Run: sand 1 + 4 in, 1 out + 4 left; wash load 3.5 in, 2.5 out + 1 left.
        s.initial_volume_of_sand_in_channels = 1.0;
        s.total_sand_to_chan_from_overland = 4.0;
        s.total_sand_outlet_discharge = 1.0;
        s.sed_vol_overland_to_channel[0] = 3.5;
        s.total_wash_load_outlet_discharge = 2.5;
    }

    // One lake: 0.5 m3 of the event's sand settled on its bed, 0.4 m3 of
    // wash load went in and 0.2 m3 came back.
    void one_lake() {
        s.chan_lakes_on = 1;
        s.num_lakes = 1;
        for (vec1* v : {&s.event_lake_sand_in, &s.event_lake_depo_in, &s.tot_lake_sand_in, &s.tot_lake_depo_in,
                        &s.init_sed_vol_lake})
            *v = vec1::zeroed(1);
        for (matrix1* m : {&s.SS_vol_lake_to_chan, &s.SS_vol_chan_to_lake, &s.SS_vol_overland_to_lake,
                           &s.SS_vol_lake_settled, &s.SS_vol_lake, &s.SS_conc_vol_lake, &s.SS_conc_lake,
                           &s.GLOBAL_SS_vol_lake_to_chan, &s.GLOBAL_SS_vol_chan_to_lake,
                           &s.GLOBAL_SS_vol_overland_to_lake, &s.GLOBAL_SS_vol_lake_settled,
                           &s.sed_vol_overland_to_lake})
            *m = matrix1::zeroed(1, 2);
        s.event_lake_sand_in[0] = s.event_lake_sand_in[1] = 0.5;
        s.event_lake_depo_in[0] = s.event_lake_depo_in[1] = 0.25;
        s.tot_lake_sand_in[0] = s.tot_lake_sand_in[1] = 0.5;
        s.tot_lake_depo_in[0] = s.tot_lake_depo_in[1] = 0.25;
        s.init_sed_vol_lake[1] = 0.125;
        s.SS_vol_chan_to_lake[0][0] = s.SS_vol_chan_to_lake[1][0] = 0.4;
        s.SS_vol_lake_to_chan[0][0] = s.SS_vol_lake_to_chan[1][0] = 0.2;
        s.GLOBAL_SS_vol_chan_to_lake[0][0] = s.GLOBAL_SS_vol_chan_to_lake[1][0] = 0.4;
        s.GLOBAL_SS_vol_lake_to_chan[0][0] = s.GLOBAL_SS_vol_lake_to_chan[1][0] = 0.2;
        s.SS_vol_overland_to_lake[1][0] = s.GLOBAL_SS_vol_overland_to_lake[1][0] = 0.5;
        s.SS_vol_lake_settled[1][0] = s.GLOBAL_SS_vol_lake_settled[1][0] = 0.3;
        s.SS_vol_lake[1][0] = 0.025;
        s.SS_conc_vol_lake[1][0] = 2e-6;  // 2 cm3 per m3
        s.SS_conc_lake[1][0] = 5.3;
        // The fine class's 0.5 m3 into the lake closes its balance; the sand
        // class's 1 m3 stays out of its balance.
        s.sed_vol_overland_to_lake[0][1] = 0.5;
        s.sed_vol_overland_to_lake[0][2] = 1.0;
        s.event_net_wash_into_lakes = s.net_wash_load_into_lakes_from_overland = 0.5;
        s.event_wash_settled_in_lakes = s.total_wash_load_settled_in_lakes = 0.3;
        // The lake settled its 0.3 m3 of the fine class onto its cells: it lies
        // in their deposit beside what was eroded there, and stands beside
        // the eroded volume in the class's balance.
        s.GLOBAL_SS_vol_lake_settled[1][1] = 0.3;
        s.ov_sed->tot_sed[1][3] += 0.3;
    }

    std::string event_block() {
        write_event_sediment_summary(s.summary_file.file, s);
        return written(s.summary_file, "run.sum");
    }
    std::string run_block() {
        EXPECT_TRUE(write_run_sediment_summaries(s.summary_file.file, s));
        return written(s.summary_file, "run.sum");
    }
    std::string golden(const std::string& name) {
        const std::string text = zavro_test::read_file(std::string(ZAVRO_FIXTURES) + "/output/" + name);
        EXPECT_FALSE(text.empty()) << name;
        return text;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(SedimentSummaries, event_blocks_without_lakes) {
    const std::string e = event_block();
    EXPECT_EQ(e, golden("sediment_event.golden"));
    // The stores left in the channels are the routed nodes' own.
    EXPECT_DOUBLE_EQ(s.final_sand_in_channels, 4.0);
    EXPECT_DOUBLE_EQ(s.final_wash_load_remaining_in_suspension, 1.0);
}

TEST_F(SedimentSummaries, run_blocks_without_lakes) {
    s.adjust_channel_bed = 1;
    const std::string e = run_block();
    EXPECT_EQ(e, golden("sediment_run.golden"));
}

TEST_F(SedimentSummaries, event_blocks_with_a_lake) {
    one_lake();
    const std::string e = event_block();
    EXPECT_EQ(e, golden("sediment_event_lake.golden"));
}

TEST_F(SedimentSummaries, run_blocks_with_a_lake) {
    one_lake();
    s.adjust_channel_bed = 1;
    const std::string e = run_block();
    EXPECT_EQ(e, golden("sediment_run_lake.golden"));
}

// Sediment moved as constituents has no overland block; the channel block
// of the event still follows, and the run summary keeps its blank line.
TEST_F(SedimentSummaries, constituent_mode_leaves_out_the_overland_block) {
    s.sediment_mode = 2;
    const std::string event = event_block();
    EXPECT_FALSE(has(event, "Overland Sediment Summary"));
    EXPECT_EQ(event.rfind("Channel sediment routing mass quantities\n", 0), 0u);
    s.summary_file.close();
    open(s.summary_file, "run.sum");
    const std::string run = run_block();
    EXPECT_EQ(run.rfind("\nChannel sediment routing mass quantities\n", 0), 0u);
}

// A class that nothing eroded has no balance to be in error about: its
// error prints 0, never a value that is not a number, whatever else it holds.
TEST_F(SedimentSummaries, class_without_erosion_prints_a_zero_error) {
    struct pools {
        double eroded, suspended, deposited, outlet;
    };
    for (const pools p : {pools{0, 0, 0, 0}, pools{0, 0.5, 1.0, 0}, pools{-0.0, 0, 0, 0.25}}) {
        s.chan_sediment_routing = 0;  // the outlet line instead of the channel lines
        set_pools(2, p.eroded, p.suspended, p.deposited, p.outlet);
        s.summary_file.close();
        open(s.summary_file, "run.sum");
        const std::string event = event_block();
        EXPECT_TRUE(has(event, "Mass balance error for sediment 2     0.0000 percent \n")) << event;
        EXPECT_FALSE(prints_non_number(event)) << event;
        s.summary_file.close();
        open(s.summary_file, "run.sum");
        const std::string run = run_block();
        EXPECT_TRUE(has(run, "Mass balance error for sediment 2     0.0000 \n")) << run;
        EXPECT_FALSE(prints_non_number(run)) << run;
    }
}

TEST_F(SedimentSummaries, nothing_without_soil_erosion) {
    s.soil_erosion_given = 0;
    EXPECT_EQ(event_block(), "");
    EXPECT_EQ(run_block(), "");
    EXPECT_FALSE(s.bed_elevation_file.is_open());
}

// The bed-elevation file: a lake link is one line (even when it is flagged
// a structure too), a structure link's nodes carry flag 1; with the bed
// adjusted the current bed is written, otherwise the estimate with two
// blanks before the flag.
TEST_F(SedimentSummaries, bed_elevation_file) {
    s.bel[1][1] = 101.25, s.bel[2][1] = 100.5, s.bel[3][1] = 99.875;
    s.org_bel[1][1] = 101.0, s.org_bel[2][1] = 100.25, s.org_bel[3][1] = 100.0;
    s.new_bel[1][1] = 101.5, s.new_bel[2][1] = 100.125, s.new_bel[3][1] = 99.75;
    s.bel[1][2] = 98.0, s.org_bel[1][2] = 98.0, s.new_bel[1][2] = 97.5;
    s.org_bel[2][2] = 97.0, s.bel[2][2] = 97.25, s.new_bel[2][2] = 96.5;
    const std::string header =
        "Link Node  New Elev(m) Old ELev (m) struct_flag: 0 no structure, 1 - structure, 2 - lake \n";
    const std::string lake = "Link     3 is a lake     2  \n";
    struct bed_case {
        int adjust;
        std::string lines;
    };
    const bed_case cases[] = {
        {1, "1 1    101.250    101.000 0 \n1 2    100.500    100.250 0 \n1 3     99.875    100.000 0 \n"
            "2 1     98.000     98.000 1 \n2 2     97.250     97.000 1 \n"},
        {0, "1 1    101.500    101.000  0 \n1 2    100.125    100.250  0 \n1 3     99.750    100.000  0 \n"
            "2 1     97.500     98.000  1 \n2 2     96.500     97.000  1 \n"},
    };
    for (const bed_case& c : cases) {
        s.adjust_channel_bed = c.adjust;
        s.bed_elevation_file.close();
        output_directory = dir.path().string() + "/";
        output_directory_set = 1;
        run_block();
        ASSERT_TRUE(s.bed_elevation_file.is_open());
        std::fflush(s.bed_elevation_file.file);
        EXPECT_EQ(zavro_test::read_file(dir / "new_bed_elevations.txt"), header + c.lines + lake) << c.adjust;
    }
}

// A bed-elevation file that cannot be opened stops the end of the run with
// the message naming it.
TEST_F(SedimentSummaries, unopenable_bed_elevation_file_stops) {
    zavro_test::write_file(dir / "blocked", "a file where the output folder should be");
    output_directory = (dir / "blocked").string() + "/sub/";
    output_directory_set = 1;
    EXPECT_FALSE(write_run_sediment_summaries(s.summary_file.file, s));
    EXPECT_TRUE(error_state.fatal);
    EXPECT_FALSE(s.bed_elevation_file.is_open());
}

}  // namespace
