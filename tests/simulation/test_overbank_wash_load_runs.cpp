// Wash load put back onto the cells by a stream that overtops its banks,
// through a whole run: the culvert-and-weir valley of examples/culvert_weir
// with eroding soils, a 150 mm/h storm, banks 5 cm high and the stream cells'
// ground lowered to 10 cm above the bed, so that the water the culvert holds
// back spills onto the cells. The node above the culvert also lies beside the
// two valley-side cells of its row, whose water runs into it while the stream
// spills onto the middle cell: one node, water going both ways.
//
// In every channel step, the fine sediment a cell gains from the channel is
// the water it gained times the channel's wash-load concentration, and a
// cell whose water went into the channel gains none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "quality/overland_sediment.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

namespace {

using zavro_test::dataset_frames;

namespace fs = std::filesystem;

const fs::path examples = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples";

struct cell_check {
    int receiving_steps = 0;      // cell-steps that gained water from the channel
    int giving_steps = 0;         // cell-steps whose water went into the channel
    double largest_error = 0;     // largest |gained - expected| / expected of a cell-step gaining 1 L or more
    double largest_wrong_gain = 0;  // largest fine sediment gained by a giving cell, m3
    double put_back = 0;          // fine sediment put back onto the cells, m3
    double expected_back = 0;     // the water put back times the channel's concentration, m3
};
cell_check checked;

// The channel step, with the fine suspended sediment and the water of every
// stream cell and the wash-load concentration of its node around it.
void check_channel_step(zavro::run_state& s) {
    using namespace zavro;
    if (!s.ov_sed || s.SS_node_conc_vol.empty()) {
        channel_routing_step(s);
        return;
    }
    const double before_clock = s.channel.last;
    const double area = s.gridsize * s.gridsize;
    struct entry {
        int cell, x;
        double depth, fine, conc;  // m, m3, m3/m3
    };
    std::vector<entry> entries;
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) {
            entry n{s.gst_gnum[r][e], s.gst_link[r][e] * s.maxnodes_plus_one + s.gst_node[r][e], 0, 0, 0};
            n.depth = s.overland_depth[n.cell];
            for (int m = 1; m <= s.num_fine_classes; ++m) {
                n.fine += s.ov_sed->vol_sed[n.cell][s.ov_sed->sed_class[m]][2];
                n.conc += s.SS_node_conc_vol[n.x][m];
            }
            entries.push_back(n);
        }
    channel_routing_step(s);
    if (s.channel.last == before_clock) return;
    for (const entry& n : entries) {
        double fine = 0;
        for (int m = 1; m <= s.num_fine_classes; ++m) fine += s.ov_sed->vol_sed[n.cell][s.ov_sed->sed_class[m]][2];
        const double water = (s.overland_depth[n.cell] - n.depth) * area;  // m3 from the channel
        const double gained = fine - n.fine;
        if (water > 1e-9) {
            ++checked.receiving_steps;
            checked.put_back += gained;
            const double expected = water * n.conc;
            checked.expected_back += expected;
            // (A spill the channel stops short within its step brings its
            // water without sediment: a few litres, left out here.)
            if (water > 1e-3 && expected > 1e-12)
                checked.largest_error = std::max(checked.largest_error, std::fabs(gained - expected) / expected);
        } else if (water < -1e-9) {
            ++checked.giving_steps;
            checked.largest_wrong_gain = std::max(checked.largest_wrong_gain, gained);
        }
    }
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The overbank valley in `dir`: the example with the eroding soils, the low
// stream cells, the low banks, the node beside both valley sides and the
// heavy storm.
void write_overbank_valley(const zavro_test::temp_dir& dir) {
    fs::copy(examples / "culvert_weir", dir.path(), fs::copy_options::recursive);
    fs::copy(examples / "v_catchment" / "erosion.cmt", dir / "erosion.cmt");
    // Every cell the example's sandy loam.
    std::string soils;
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "maps" / "mask.asc")))
        soils += line + "\n";
    zavro_test::write_file(dir / "maps" / "soils.idx", soils);
    // The stream cells' ground 10 cm above the bed of their node.
    const double ground[9] = {100.6, 100.3, 100.0, 99.5, 99.4, 99.3, 98.7, 98.4, 98.1};
    std::string elevation;
    int row = 0;
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "maps" / "elevation.asc"))) {
        if (line.find(':') != std::string::npos) {
            elevation += line + "\n";
            continue;
        }
        std::istringstream words(line);
        double a = 0, b = 0, c = 0;
        words >> a >> b >> c;
        elevation += std::to_string(a) + " " + std::to_string(ground[row++]) + " " + std::to_string(c) + "\n";
    }
    EXPECT_EQ(row, 9);
    zavro_test::write_file(dir / "maps" / "elevation.asc", elevation);
    zavro_test::write_file(dir / "road.chn",
                           replaced(zavro_test::read_file(dir / "road.chn"), "BANKFULL_DEPTH 1", "BANKFULL_DEPTH 0.05"));
    // Node 3 of link 1 beside the two valley-side cells of row 3 as well.
    std::string gst = replaced(zavro_test::read_file(dir / "road.gst"), "STREAMCELLS 9", "STREAMCELLS 11");
    gst += "CELLIJ 3 1\nNUMNODES 1\nLINKNODE 1 3 1.0\nCELLIJ 3 3\nNUMNODES 1\nLINKNODE 1 3 1.0\n";
    zavro_test::write_file(dir / "road.gst", gst);
    std::string project = replaced(zavro_test::read_file(dir / "storm.prj"), "RAIN_INTENSITY   40.0",
                                   "RAIN_INTENSITY   150.0");
    project += "MAPPING_TABLE erosion.cmt\nGREEN_AMPT\nOVERBANK_FLOW\nSOIL_EROSION 1\nSAND_SIZE 0.0625\n"
               "WATER_TEMP 20\nSED_POROSITY 0.4\nOUTLET_SED_FLUX storm.sed\n";
    zavro_test::write_file(dir / "storm.prj", project);
}

}  // namespace

TEST(overbank_wash_load_runs, a_cell_gains_the_wash_load_of_the_water_it_gains) {
    using namespace zavro;
    zavro_test::temp_dir dir;
    write_overbank_valley(dir);
    reset_path_settings();
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    run_steps steps = model_run_steps();
    steps.channel_routing_step = check_channel_step;
    checked = {};
    {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        run_single_simulation("storm.prj", nullptr, run_console::full, steps);
        out.finish();
    }
    fs::current_path(cwd);
    reset_path_settings();
    ASSERT_EQ(error_state.fatal, 0);

    EXPECT_GT(checked.receiving_steps, 100);
    EXPECT_GT(checked.giving_steps, 100);
    EXPECT_GT(checked.put_back, 0.0);
    EXPECT_NEAR(checked.put_back, checked.expected_back, 1e-3 * checked.expected_back);
    EXPECT_LT(checked.largest_error, 1e-6);
    EXPECT_LE(checked.largest_wrong_gain, 0.0);
    const std::string summary = zavro_test::read_file(dir / "storm.sum");
    EXPECT_NEAR(zavro_test::value_after(summary, "Mass conservation error for wash load:"), 0.0, 1e-6);
    EXPECT_EQ(zavro_test::expect_event_balances_close(summary), 1);
}

// The same valley through the program with a tracer at 1000 g/m3 in the rain
// and in the stream's first water, at 5 and 30 s: at 30 s a spill that the
// channel stops within its step takes part of its water back from the cell,
// and the tracer follows the water that did spill. What the land gives the
// channels, net, is 1000 g/m3 of the water it gives them (kg = m3), every
// wet cell keeps 1000 g/m3, and every book closes.
TEST(overbank_wash_load_runs, a_tracer_follows_the_water_that_spilled) {
    for (const int step : {5, 30}) {
        SCOPED_TRACE(testing::Message() << "TIMESTEP " << step);
        zavro_test::temp_dir dir;
        write_overbank_valley(dir);
        std::string table = zavro_test::read_file(dir / "erosion.cmt");
        table += "CONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n\"Tracer\" \"Soils\" \"tracer\"\nPRECIP_CONC 1000.0\n"
                 "PARTITION 0.0\nNUM_IDS 2\nID DESCRIPTION DISP DECAY UPTAKE LOAD GWC INIT KD MAX\n"
                 "     1 sandy loam                                                                     "
                 "0.05 0 0 0 0 0 0 0\n"
                 "     2 silt loam                                                                      "
                 "0.05 0 0 0 0 0 0 0\n";
        zavro_test::write_file(dir / "erosion.cmt", table);
        std::string project = zavro_test::read_file(dir / "storm.prj");
        project = replaced(project, "TIMESTEP         5", "TIMESTEP         " + std::to_string(step));
        project = replaced(project, "MAP_FREQ         60", "MAP_FREQ         1");
        project += "OV_CON_TRANS\nCHAN_CON_TRANS\nINIT_CHAN_CONC 1000.0\nALL_CONTAM_OUTPUT\nMAP_TYPE 1\nDEPTH depth.dat\n";
        zavro_test::write_file(dir / "storm.prj", project);
        const auto r = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " storm.prj 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;

        const std::string sum = zavro_test::read_file(dir / "storm.sum");
        const double water = zavro_test::value_after(sum, "Total lateral inflow into channels=");
        ASSERT_GT(water, 100.0);
        // (the run's channel book; the event's line is dotted)
        const std::vector<double> gained = zavro_test::values_after(sum, "Mass gain from overland");
        ASSERT_FALSE(gained.empty());
        EXPECT_NEAR(gained.back(), water, 0.02);
        EXPECT_EQ(zavro_test::expect_event_balances_close(sum), 1);
        for (const char* label : {"Contam mass balance error", "Dissolved mass balance error",
                                  "Mass conservation error for wash load:"})
            for (const double e : zavro_test::values_after(sum, label)) EXPECT_NEAR(e, 0.0, 1e-4) << label;

        const auto depths = dataset_frames(zavro_test::read_file(dir / "depth.dat"));
        const auto concs = dataset_frames(zavro_test::read_file(dir / "tracer.conc"));
        ASSERT_EQ(depths.size(), concs.size());
        int wet = 0;
        for (std::size_t f = 0; f < depths.size(); ++f)
            for (std::size_t k = 0; k < depths[f].size() && k < concs[f].size(); ++k) {
                if (depths[f][k] < 1e-3) continue;
                ++wet;
                EXPECT_NEAR(concs[f][k], 1000.0, 5.0) << "frame " << f << " cell " << k + 1;
            }
        EXPECT_GT(wet, 1000);
    }
}
