// The sediment series, byte for byte: the outlet sediment discharge in its
// overland and channel forms (zeros once the sediment stops), the series at
// the sediment locations (a line without stream cells still ends), the
// channel sediment flux blocks, the lateral sediment table, the sediment
// lines of the optimisation output, the sediment maps' frames, and the
// refusal of sediment output cards whose process is off.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/base/julian_date.hpp"
#include "output/channel_output.hpp"
#include "output/map_output.hpp"
#include "output/output_steps.hpp"
#include "output/sediment_series.hpp"
#include "output_test_grid.hpp"

namespace {

using namespace output_test;
namespace fs = std::filesystem;

// One fine class (1) and one sand class (2) over the three-link network of
// output_test_grid.hpp (link 3 ends at the outlet); node rates by flat node
// (link x 5 + node), fine class first, then the sand class and the bed
// material.
class SedimentSeries : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        read_three_link_network();
        ASSERT_EQ(error_state.code, 0);
        ASSERT_EQ(s.maxnodes_plus_one, 5);
        s.chan_explic = 1;
        s.soil_erosion_given = 1;
        s.chan_sediment_routing = 1;
        s.stream_cell_given = 1;
        s.num_sed = 2, s.num_fine_classes = 1, s.num_sand_classes = 1;
        s.sand = ivec1::zeroed(2);
        s.sand[2] = 1;
        s.ov_sed = std::make_unique<overland_sediment>();
        const int flat_nodes = (s.links + 1) * s.maxnodes_plus_one;
        s.qsmax = matrix1::zeroed(flat_nodes, s.num_sed + 1);
        s.chan_sed_conc = matrix1::zeroed(flat_nodes, s.num_sed);
        s.outlet_fine_rate = vec1::zeroed(s.num_fine_classes);
        s.outlet_sand_rate = vec1::zeroed(s.num_sand_classes + 1);
        s.elapsed_time = 12.5;
    }
    static int flat(int link, int node) { return link * 5 + node; }
};

// The overland form: the outlet's sediment volume of the step over the step
// (0.5 m3 in 10 s), in m3/s or ft3/s, behind the outlet hydrograph's time;
// the next output time after the sediment stopped shows 0.
TEST_F(SedimentSeries, outlet_series_without_channel_routing) {
    s.chan_sediment_routing = 0;
    struct time_case {
        int long_term, strict, cfs;
        std::string line;
    };
    const time_case cases[] = {
        {0, 0, 0, "     12.50000000     0.0500000000\n"},
        {0, 1, 0, "2451545.25000000     0.0500000000\n"},
        {1, 0, 0, "   2000.50000000     0.0500000000\n"},
        {0, 0, 1, "     12.50000000     1.7657333500\n"},
    };
    s.current_time = 2451545.25;
    s.output_time_stamp = 2000.5;
    for (const time_case& c : cases) {
        s.long_term = c.long_term, s.strict_julian_date = c.strict, s.qout_cfs = c.cfs;
        s.outlet_sed_flux_file.close();
        open(s.outlet_sed_flux_file, "outlet.sed");
        s.ov_sed->outlet_sed_vol_step = 0.5;
        write_outlet_sediment_series(s);
        s.ov_sed->outlet_sed_vol_step = 0.0;  // the flow has stopped
        write_outlet_sediment_series(s);
        const std::string zero = c.line.substr(0, 16) + "     0.0000000000\n";
        EXPECT_EQ(written(s.outlet_sed_flux_file, "outlet.sed"), c.line + zero) << c.line;
    }
}

// The channel form: the fine classes' rates, then the sand classes' and the
// bed material's, with the time in the form of the run; then the outlet
// node's suspended concentration.
TEST_F(SedimentSeries, outlet_series_with_channel_routing) {
    open(s.outlet_sed_tss_file, "outlet.tss");
    s.outlet_sed_tss_given = 1;
    s.current_time = 2451545.25;
    s.output_time_stamp = 2000.5;
    struct time_case {
        int long_term, strict, cfs;
        std::string time;
        double factor;
    };
    const time_case cases[] = {
        {0, 0, 0, "   12.5000000000", 1.0},
        {0, 1, 0, "2451545.2500000000", 1.0},
        {1, 0, 0, "   2000.50000000", 1.0},
        {0, 0, 1, "     12.50000000", 35.314667},
        {0, 1, 1, "2451545.25000000 ", 35.314667},
    };
    s.chan_sed_conc[flat(3, 3)][0] = 812.25;
    for (const time_case& c : cases) {
        s.long_term = c.long_term, s.strict_julian_date = c.strict, s.qout_cfs = c.cfs;
        s.outlet_sed_flux_file.close();
        open(s.outlet_sed_flux_file, "outlet.sed");
        s.outlet_fine_rate[1] = 0.001, s.outlet_sand_rate[1] = 0.002, s.outlet_sand_rate[2] = 0.0005;
        write_outlet_sediment_series(s);
        s.outlet_fine_rate[1] = s.outlet_sand_rate[1] = s.outlet_sand_rate[2] = 0.0;
        write_outlet_sediment_series(s);
        const std::string rates =
            format_text(" %16.10lf %16.10lf %16.10lf\n", 0.001 * c.factor, 0.002 * c.factor, 0.0005 * c.factor);
        EXPECT_EQ(written(s.outlet_sed_flux_file, "outlet.sed"),
                  c.time + rates + c.time + "     0.0000000000     0.0000000000     0.0000000000\n")
            << c.time;
    }
    const std::string tss = written(s.outlet_sed_tss_file, "outlet.tss");
    EXPECT_EQ(tss.substr(0, 35), "         12.5000         812.2500 \n");

    // Without a fine class the sand classes and the bed material fill the row.
    s.num_fine_classes = 0, s.num_sand_classes = 2;
    s.outlet_sand_rate = vec1::zeroed(3);
    s.outlet_sand_rate[3] = 0.25;
    s.long_term = s.strict_julian_date = s.qout_cfs = 0;
    s.outlet_sed_flux_file.close();
    open(s.outlet_sed_flux_file, "outlet.sed");
    write_outlet_sediment_series(s);
    EXPECT_EQ(written(s.outlet_sed_flux_file, "outlet.sed"),
              "   12.5000000000     0.0000000000     0.0000000000     0.2500000000\n");
}

// The sediment locations: each location's rates, fine class first, then the
// sand class and the bed material; a place outside the network reads 0.
// Without stream cells the line holds its time alone, and still ends.
TEST_F(SedimentSeries, location_series) {
    s.in_sed_loc_given = 1;
    s.out_tss_loc_given = 1;
    s.num_sed_locations = 2;
    s.slink = ivec1::zeroed(2);
    s.snode = ivec1::zeroed(2);
    s.slink[1] = 1, s.snode[1] = 2;
    s.slink[2] = 1, s.snode[2] = 4;  // link 1 has 2 nodes
    s.qsmax[flat(1, 2)][1] = 0.001, s.qsmax[flat(1, 2)][2] = 0.002, s.qsmax[flat(1, 2)][3] = 0.003;
    s.chan_sed_conc[flat(1, 2)][0] = 45.5;
    open(s.out_sed_loc_file, "sed.loc.out");
    open(s.out_tss_loc_file, "tss.loc.out");
    write_sediment_location_series(s);
    s.stream_cell_given = 0;
    write_sediment_location_series(s);
    EXPECT_EQ(written(s.out_sed_loc_file, "sed.loc.out"),
              "   12.50000000     0.0010000000     0.0020000000     0.0030000000     0.0000000000     0.0000000000 "
              "    0.0000000000 \n"
              "   12.50000000 \n");
    EXPECT_EQ(written(s.out_tss_loc_file, "tss.loc.out"),
              "   12.50000000          45.5000          0.0000\n   12.50000000          45.5000          0.0000\n");
}

// A sediment location at a node the network does not have stops the set-up,
// naming the location and the link's nodes.
TEST_F(SedimentSeries, sediment_location_outside_the_network_stops) {
    s.in_sed_loc_given = 1;
    s.in_sed_loc_path = "sed.loc";
    s.num_sed_locations = 2;
    s.slink = ivec1::zeroed(2);
    s.snode = ivec1::zeroed(2);
    s.slink[1] = 3, s.snode[1] = 3;
    s.slink[2] = 1, s.snode[2] = 3;
    zavro_test::capture_output out(2);
    set_up_stream_linknode_outputs(s);
    EXPECT_NE(out.finish().find("Error: location 2 of the sediment location file sed.loc is link 1, node 3; link 1 "
                                "has nodes 1 to 2\n"),
              std::string::npos);
    EXPECT_TRUE(error_state.fatal);
}

// The channel sediment flux file: its header at set-up, then per output time
// a block of the nodes' rates summed over the classes x 1e6, numbered by the
// file's own counter; the values start from 0 at every output time.
TEST_F(SedimentSeries, channel_sediment_flux_blocks) {
    s.tot_time = 120;
    s.start_time_days = julian_date(2000, 1, 2, 3, 4, 0.0);
    s.chan_sed_flux_given = 1;
    open(s.chan_sed_flux_file, "run.sfx");
    write_stream_linknode_headers(s);
    ASSERT_EQ(error_state.code, 0);
    s.qsmax[flat(1, 1)][1] = 1.5e-6, s.qsmax[flat(1, 1)][2] = 0.5e-6;
    s.qsmax[flat(3, 3)][2] = 0.25e-6;
    write_channel_linknode_steps(s);
    s.qsmax[flat(1, 1)][1] = s.qsmax[flat(1, 1)][2] = s.qsmax[flat(3, 3)][2] = 0.0;
    write_channel_linknode_steps(s);
    EXPECT_EQ(written(s.chan_sed_flux_file, "run.sfx"),
              "ZAVRO_LINKNODE_STREAM_SED_FLUX\nNUM_LINKS     3\nTIME_STEP     5\nNUM_TS        25\n"
              "START_TIME     2  1 2000  3  4  0\n"
              "TS    0\n2   1  2.00000   1  0.00000   \n-2  0.00000   \n"
              "3   1  0.00000   1  0.00000   1  0.25000   \n\n"
              "TS    1\n2   1  0.00000   1  0.00000   \n-2  0.00000   \n"
              "3   1  0.00000   1  0.00000   1  0.00000   \n\n");
    EXPECT_EQ(s.linknode_ts_counters[linknode_counter_sed_flux], 2);
}

// The lateral sediment table: one line per class over every node of every
// link, closed by 58 dashes; a second run appends a second table.
TEST_F(SedimentSeries, lateral_sediment_table_is_appended) {
    s.project_input.fyssi_given = 1;
    s.project_input.fyssi_path = path("lateral.sed");
    alloc_double_cube_named(s.maxnodes_plus_one, s.links_plus_one, s.num_sed, s.qlat_tot_sed, "qlat_tot_sed");
    s.qlat_tot_sed[1][1][1] = 1.25, s.qlat_tot_sed[3][3][2] = 12.5;
    write_lateral_sediment_table(s);
    write_lateral_sediment_table(s);
    // Nodes 1-2 of link 1, 1-2 of the weir, 1-3 of link 3.
    const std::string table = "  1.25   0.00   0.00   0.00   0.00   0.00   0.00 \n"
                              "  0.00   0.00   0.00   0.00   0.00   0.00  12.50 \n"
                              "\n----------------------------------------------------------\n";
    EXPECT_EQ(zavro_test::read_file(dir / "lateral.sed"), table + table);
}

// The optimisation output with "optimize_sed": per event the outlet's
// largest wash-load rate and its wash-load volume, then each sediment
// location's (its fine sediment past the node over the channel steps); the
// calibration record takes the same values, never converted.
TEST_F(SedimentSeries, optimize_sed_line_and_calibration_record) {
    s.optimize_given = s.optimize_sed = 1;
    s.qout_cfs = 1;  // no conversion of sediment values
    s.in_sed_loc_given = 1;
    s.num_sed_locations = 1;
    s.slink = ivec1::zeroed(1);
    s.snode = ivec1::zeroed(1);
    s.slink[1] = 3, s.snode[1] = 2;
    open(s.optimize_file, "optim.out");
    calib_output record;
    record.stride = 2, record.event_count = 2;
    record.event_peaks.assign(5, calib_not_simulated);
    record.event_volumes.assign(5, calib_not_simulated);
    record.location_peaks.assign(3, 0.0);
    record.location_volumes.assign(3, 0.0);
    s.calib_receiver = &record;
    // Two channel steps of 30 s: 0.002 then 0.004 m3/s of fine sediment (the sand does not count).
    s.qsmax[flat(3, 2)][1] = 0.002, s.qsmax[flat(3, 2)][2] = 5.0;
    accumulate_optimize_sed_locations(s, 30.0);
    s.qsmax[flat(3, 2)][1] = 0.004;
    accumulate_optimize_sed_locations(s, 30.0);
    s.event = 2;
    s.maximum_rate_of_wash_load_discharge = 0.0125;
    s.event_wash_load_outlet_discharge = 12.75;
    write_optimize_sed_line(s);
    EXPECT_EQ(written(s.optimize_file, "optim.out"), "2  0.012500        12.750 0.004000         0.180\n");
    EXPECT_DOUBLE_EQ(record.event_peaks[3], 0.0125);
    EXPECT_DOUBLE_EQ(record.event_volumes[3], 12.75);
    EXPECT_DOUBLE_EQ(record.event_peaks[4], 0.004);
    EXPECT_DOUBLE_EQ(record.event_volumes[4], 0.18);
    EXPECT_DOUBLE_EQ(record.event_peaks[1], calib_not_simulated);  // event 1 not written by this call
    s.calib_receiver = nullptr;
}

// A sediment output card whose process is off stops the set-up, naming the
// card and what it needs.
TEST_F(SedimentSeries, sediment_cards_need_their_process) {
    struct card_case {
        int erosion, channels;
        const char* card;
        int project_input::*flag;
        const char* message;
    };
    const card_case cases[] = {
        {0, 0, "MAX_SED_FLUX", &project_input::max_sed_flux_given, "SOIL_EROSION is not given"},
        {1, 0, "IN_SED_LOC", &project_input::in_sed_loc_given, "only with explicit channel routing"},
        {1, 0, "OPTIMIZE_SED", &project_input::optimize_sed, "only with explicit channel routing"},
        {1, 0, "NET_SED_VOLUME", &project_input::net_sed_volume_given, nullptr},
        {1, 1, "CHAN_SED_FLUX", &project_input::chan_sed_flux_given, nullptr},
    };
    for (const card_case& c : cases) {
        error_state = error_record{};
        s.project_input = {};
        s.soil_erosion_given = c.erosion, s.chan_sediment_routing = c.channels;
        s.project_input.*c.flag = 1;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        check_sediment_output_cards(s);
        const std::string text = out.finish();
        if (c.message == nullptr) {
            EXPECT_EQ(error_state.code, 0) << c.card << text;
            continue;
        }
        EXPECT_EQ(error_state.code, code_message_printed) << c.card;
        EXPECT_NE(text.find(std::string("the ") + c.card + " card"), std::string::npos) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
}

// The sediment maps from the overland record: the rate out of each cell
// summed over the classes x 1e6, the net change of the surface in mm, and
// the suspended volume; each a frame of its dataset at every map time.
TEST_F(SedimentSeries, sediment_map_frames) {
    s.map_datasets = 1;
    s.map_freq = 1;
    s.project_input.max_sed_flux_given = s.project_input.net_sed_volume_given = s.project_input.vol_sed_susp_given = 1;
    s.project_input.max_sed_flux_path = path("run.sfl");
    s.project_input.net_sed_volume_path = path("run.net");
    s.project_input.vol_sed_susp_path = path("run.sus");
    overland_sediment& o = *s.ov_sed;
    o.ov_qsmax = matrix1::zeroed(s.num_cells, s.num_sed);
    alloc_double_cube_named(s.num_cells, s.num_sed, 4, o.vol_sed, "vol_sed");
    o.ov_qsconc = matrix1::zeroed(s.num_cells, s.num_sed);
    setup_map_outputs(s);
    ASSERT_EQ(error_state.code, 0);
    o.ov_qsmax[11][1] = 2e-6, o.ov_qsmax[11][2] = 0.5e-6;  // 2.5 after x 1e6
    o.vol_sed[11][1][1] = -0.9, o.vol_sed[11][2][3] = 0.45;  // soil lost, deposit: -0.45 m3 over 900 m2, -0.5 mm
    o.vol_sed[11][2][2] = 7.0;                                // suspended: no part of the surface
    o.ov_qsconc[11][0] = 0.125;
    s.step_count = 1, s.elapsed_time = 0.25;
    write_output_maps(s);
    finish_map_outputs(s);
    for (map_output& m : s.map_kind_outputs) m.file.close();
    struct map_case {
        const char* file;
        int id;
        const char* name;
        const char* last_value;
    };
    const map_case cases[] = {{"run.sfl", 1017, "sediment_flux", "2.500000"},
                              {"run.net", 1018, "sediment_volume", "-0.500000"},
                              {"run.sus", 1019, "suspended_sediment_conc", "0.125000"}};
    for (const map_case& c : cases) {
        const std::string text = zavro_test::read_file(dir / c.file);
        const std::string header = format_text("DATASET\nOBJTYPE grid2d\nBEGSCL\nOBJID %d\nND 12\nNC 12\nNAME %s\n"
                                               "TS 1 0.250000\n",
                                               c.id, c.name);
        EXPECT_EQ(text.substr(0, header.size()), header) << c.file;
        // The last grid position is cell 11; the end card follows the one frame.
        const std::string tail = std::string("\n") + c.last_value + "\nENDDS\n";
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.file;
    }
}

// Grid files: the sediment flux and net volume maps take the frame number of
// the map time in the card's folder; the suspended sediment map exists only
// as a dataset, and asking for it as grid files stops the set-up.
TEST_F(SedimentSeries, sediment_map_grid_files) {
    s.map_ascii_frames = 1;
    s.map_freq = 1;
    fs::create_directories(dir / "maps");
    s.project_input.max_sed_flux_given = s.project_input.net_sed_volume_given = 1;
    s.project_input.max_sed_flux_path = s.project_input.net_sed_volume_path = path("maps");
    setup_map_outputs(s);
    ASSERT_EQ(error_state.code, 0);
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    s.step_count = 1;
    write_output_maps(s);
    out.finish();
    EXPECT_TRUE(fs::exists(dir / "maps/max_sed_flux.0001.asc"));
    EXPECT_TRUE(fs::exists(dir / "maps/net_sed_volume.0001.asc"));

    s.project_input.vol_sed_susp_given = 1;
    zavro_test::capture_output refused(zavro_test::capture_output::both_streams);
    setup_map_outputs(s);
    EXPECT_NE(refused.finish().find("VOL_SED_SUSP"), std::string::npos);
    EXPECT_EQ(error_state.code, code_message_printed);
}

}  // namespace
