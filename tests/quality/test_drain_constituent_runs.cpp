// A tracer through the drain network, in runs of the real executable: the
// drained field of tests/fixtures/drains/drained_field (3 x 4 cells of 30 m,
// a grate inlet and an inlet node taking runoff, two leaky tile pipes under
// the water table, an outfall onto cell (2,4)) and the same network emptying
// into the ditch of tests/fixtures/drains/drained_channel (code 999).
//
// Rain and groundwater at one concentration C (1000 g/m3) must leave C in
// every wet cell and every wet channel node of every frame, at any time step,
// and what leaves through the outlet must be C times the water that left: the
// drains take the mass of the water they take, hold it, and give it back with
// their water. With clean groundwater the inlets take C times the water they
// take. Every constituent book closes, the drains' among them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

using zavro_test::dataset_frames;

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::write_file;

constexpr double C = 1000.0;  // g/m3 (1 kg/m3) in the rain and the groundwater

const fs::path drains = fs::path(ZAVRO_FIXTURES) / "drains";

// The tracer table: one contaminant, the rain at `rain` g/m3, the
// groundwater at `groundwater` g/m3; the mask is the index map.
std::string tracer_table(double rain, double groundwater) {
    std::ostringstream t;
    t << "ZAVRO_INDEX_MAP_TABLES  a tracer in the rain and the groundwater\n"
         "INDEX_MAP maps/mask.asc \"Field\"\n"
         "CONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n\"Tracer\" \"Field\" \"tracer.out\"\n"
      << "PRECIP_CONC " << rain << "\nPARTITION 0.0\nNUM_IDS 1\n"
      << "ID    DESCRIPTION                                                                  DISP DECAY UPTAKE LOAD "
         "GWC INIT KD MAX\n"
      << "     1 field                                                                          0.05 0 0 0 "
      << groundwater << " 0 0 0\n";
    return t.str();
}

// The number after `label` and its dot leader in `text`; NaN when missing.
double number_after(const std::string& text, const std::string& label, std::size_t from = 0) {
    std::size_t at = text.find(label, from);
    if (at == std::string::npos) return std::nan("");
    at += label.size();
    while (at < text.size() && (text[at] == '.' || text[at] == ' ')) ++at;
    return std::strtod(text.c_str() + at, nullptr);
}
std::vector<double> numbers_after(const std::string& text, const std::string& label) {
    std::vector<double> v;
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        v.push_back(number_after(text, label, at));
    return v;
}

// The node values of every frame of a link-node series file.
std::vector<double> node_values(const std::string& text) {
    std::vector<double> values;
    for (const auto& frame : zavro_test::link_one_frames(text)) values.insert(values.end(), frame.begin(), frame.end());
    return values;
}

struct tracer_run {
    std::string summary;
    std::string conc, depth, node_conc;
};

// Copies `fixture`, sets its time step, adds the tracer and its outputs
// (channel constituents too where there is a channel) and runs it.
tracer_run run_tracer(const zavro_test::temp_dir& dir, const fs::path& fixture, const std::string& project,
                      int timestep, double rain, double groundwater, const std::string& env = "") {
    fs::copy(fixture, dir.path(), fs::copy_options::recursive);
    const bool channel = fs::exists(dir / "ditch.chn");
    std::string text;
    for (const std::string& line : zavro_test::lines_of(read_file(dir / project))) {
        if (line.rfind("TIMESTEP", 0) == 0) text += "TIMESTEP " + std::to_string(timestep) + "\n";
        else if (line.rfind("MAP_FREQ", 0) == 0) text += "MAP_FREQ 5\n";
        else text += line + "\n";
    }
    text += "MAPPING_TABLE tracer.cmt\nOV_CON_TRANS\nMAP_TYPE 1\nDEPTH depth.dat\nALL_CONTAM_OUTPUT\n";
    if (channel) text += "CHAN_CON_TRANS\nINIT_CHAN_CONC " + std::to_string(rain) + "\n";
    write_file(dir / project, text);
    write_file(dir / "tracer.cmt", tracer_table(rain, groundwater));
    const auto run =
        zavro_test::run_command("cd '" + dir.str() + "' && " + env + " " ZAVRO_EXE " " + project + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    tracer_run r;
    r.summary = read_file(dir / "run.sum");
    r.conc = read_file(dir / "tracer.out.conc");
    r.depth = read_file(dir / "depth.dat");
    if (channel) r.node_conc = read_file(dir / "tracer.out.chan.conc");
    return r;
}

// Every constituent book of the summary closes to its printed digits, and
// the drains have theirs.
void expect_constituent_books_close(const std::string& summary) {
    for (const char* label : {"Dissolved mass balance error", "Drain mass balance error", "Contam mass balance error"})
        for (const double e : numbers_after(summary, label)) EXPECT_NEAR(e, 0.0, 1e-4) << label;
    EXPECT_EQ(numbers_after(summary, "Drain mass balance error").size(), 2u);  // the event's and the run's
}

}  // namespace

TEST(drain_constituent_runs, one_concentration_in_rain_and_groundwater_stays_everywhere_through_the_drains) {
    struct run_case {
        const char* fixture;
        const char* project;
        int timestep;  // s
    };
    const run_case cases[] = {
        {"drained_field", "field.prj", 1},    {"drained_field", "field.prj", 5},
        {"drained_field", "field.prj", 10},   {"drained_field", "field.prj", 30},
        {"drained_field", "field.prj", 60},   {"drained_channel", "channel.prj", 5},
        {"drained_channel", "channel.prj", 30},
    };
    for (const run_case& rc : cases) {
        SCOPED_TRACE(testing::Message() << rc.fixture << " at TIMESTEP " << rc.timestep);
        zavro_test::temp_dir dir;
        const tracer_run r = run_tracer(dir, drains / rc.fixture, rc.project, rc.timestep, C, C);

        const auto depths = dataset_frames(r.depth), concs = dataset_frames(r.conc);
        ASSERT_EQ(depths.size(), concs.size());
        int wet = 0;
        for (std::size_t f = 0; f < depths.size(); ++f)
            for (std::size_t k = 0; k < depths[f].size(); ++k) {
                if (depths[f][k] < 0.001) continue;
                ++wet;
                EXPECT_NEAR(concs[f][k], C, 0.005 * C) << "frame " << f << " cell " << k + 1;
            }
        EXPECT_GT(wet, 50);
        if (!r.node_conc.empty()) {
            int wet_nodes = 0;
            for (const double c : node_values(r.node_conc)) {
                if (c == 0.0) continue;
                ++wet_nodes;
                EXPECT_NEAR(c, C, 0.005 * C);
            }
            EXPECT_GT(wet_nodes, 10);
        }

        // The drains took water and gave it back, and what left the outlet
        // took C with it (kg = m3 at 1 kg/m3).
        EXPECT_GT(number_after(r.summary, "Gain from inlets (overland)"), 1.0);
        EXPECT_GT(number_after(r.summary, "Gain from tiles (groundwater)"), 1.0);
        const double volume = number_after(r.summary, "Total amount of discharge=");
        const double mass = r.node_conc.empty() ? number_after(r.summary, "Outlet flux")
                                                : number_after(r.summary, "Channel outlet mass flux");
        ASSERT_GT(volume, 10.0);
        EXPECT_NEAR(mass, volume, 0.005 * volume);
        expect_constituent_books_close(r.summary);
    }
}

// With clean groundwater every cell holds the rain's C, so the inlets take
// C times the water they take; the tiles bring nothing, and the outfall cell
// is thinned by the tile water, while every book still closes.
TEST(drain_constituent_runs, the_inlets_take_the_concentration_of_the_water_they_take) {
    for (const int timestep : {10, 60}) {
        SCOPED_TRACE(testing::Message() << "TIMESTEP " << timestep);
        zavro_test::temp_dir dir;
        const tracer_run r = run_tracer(dir, drains / "drained_field", "field.prj", timestep, C, 0.0);
        const double taken = number_after(r.summary, "Volume of overland to subsurface drains");
        ASSERT_GT(taken, 1.0);
        EXPECT_NEAR(number_after(r.summary, "Gain from inlets (overland)"), taken, 0.005 * taken + 0.01);
        EXPECT_EQ(number_after(r.summary, "Gain from tiles (groundwater)"), 0.0);
        const double volume = number_after(r.summary, "Total amount of discharge=");
        EXPECT_LT(number_after(r.summary, "Outlet flux"), 0.995 * volume);
        expect_constituent_books_close(r.summary);
    }
}

TEST(drain_constituent_runs, thread_counts_give_the_same_bytes) {
    zavro_test::temp_dir one, three;
    const tracer_run a = run_tracer(one, drains / "drained_channel", "channel.prj", 10, C, 0.0, "OMP_NUM_THREADS=1");
    const tracer_run b = run_tracer(three, drains / "drained_channel", "channel.prj", 10, C, 0.0, "OMP_NUM_THREADS=3");
    EXPECT_EQ(a.conc, b.conc);
    EXPECT_EQ(a.node_conc, b.node_conc);
    EXPECT_EQ(read_file(one / "tracer.out.mass"), read_file(three / "tracer.out.mass"));
}
