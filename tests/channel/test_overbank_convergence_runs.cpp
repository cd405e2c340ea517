// The stream of the V-shaped example catchment under its storm, with the
// channel free to spill over its banks (OVERBANK_FLOW) and a tracer in the
// rain, through the executable at time steps of 1, 5, 10 and 30 s. Near the
// outlet the channel stands above its bank and the valley cells beside it
// fill, drain and take water back. The exchange over the bank must converge
// as the step shrinks: the outlet hydrograph at 5 and 10 s within 5 % of the
// 1 s run's peak, the spilled volume nearer the 1 s run's the shorter the
// step, no step-to-step chatter of the outlet flow (it used to jump between
// 14 and 27 m3/s from one 10 s step to the next), and the rain's tracer
// concentration kept in every wet cell and node and at the outlet, with
// every balance closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace {

using zavro_test::dataset_frames;

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::value_after;

constexpr double rain_conc = 10.0;  // g/m3, PRECIP_CONC of the example's tracer table

struct overbank_run {
    std::map<double, double> outlet;  // minute -> m3/s, every minute
    double spilled = 0;               // "lateral flow out of channel", m3
    double peak = 0;                  // m3/s
};

// `hyd_freq`: the minutes between outputs (HYD_FREQ); the tracer is
// checked in the maps and series of the 1-minute outputs.
overbank_run run_at(int timestep, const std::string& hyd_freq = "1") {
    SCOPED_TRACE(testing::Message() << "TIMESTEP " << timestep);
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment", dir.path(),
             fs::copy_options::recursive);
    std::string project;
    for (const std::string& line : zavro_test::lines_of(read_file(dir / "tracer_storm.prj"))) {
        if (line.rfind("TIMESTEP", 0) == 0)
            project += "TIMESTEP " + std::to_string(timestep) + "\n";
        else if (line.rfind("TOT_TIME", 0) == 0)
            project += "TOT_TIME 100\n";
        else if (line.rfind("HYD_FREQ", 0) == 0)
            project += "HYD_FREQ " + hyd_freq + "\n";
        else if (line.rfind("MAP_FREQ", 0) == 0)
            project += "MAP_FREQ 10\n";
        else
            project += line + "\n";
    }
    project += "OVERBANK_FLOW\nSIG_OUTLET_HYDRO outlet.otl\nMAP_TYPE 1\nDEPTH depth.dat\nALL_CONTAM_OUTPUT\n";
    zavro_test::write_file(dir / "tracer_storm.prj", project);
    const auto r = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " tracer_storm.prj 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string summary = read_file(dir / "tracer.sum");

    overbank_run run;
    std::istringstream series(read_file(dir / "outlet.otl"));
    double minute = 0, q = 0;
    while (series >> minute >> q) run.outlet[minute] = q;
    EXPECT_GT(run.outlet.size(), 90u);
    run.spilled = value_after(summary, "lateral flow out of channel");
    run.peak = value_after(summary, "Event peak discharge (cubic meters per second):");

    // Every balance closes under its own name.
    for (const char* line : {"Overall mass balance error =", "Mass balance error of surface components =",
                             "Mass balance error of channels =", "Dissolved mass balance error",
                             "Contam mass balance error"})
        EXPECT_NEAR(value_after(summary, line), 0.0, 1e-4) << line;
    EXPECT_GE(zavro_test::expect_event_balances_close(summary, 1e-3), 1);

    if (hyd_freq != "1") return run;
    // The tracer keeps the rain's concentration in every wet cell of every
    // map, in every wet node of the channel series and at the outlet.
    const auto depths = dataset_frames(read_file(dir / "depth.dat"));
    const auto concs = dataset_frames(read_file(dir / "tracer_bromide.out.conc"));
    EXPECT_EQ(depths.size(), concs.size());
    int wet_cells = 0;
    for (std::size_t f = 0; f < std::min(depths.size(), concs.size()); ++f)
        for (std::size_t k = 0; k < depths[f].size() && k < concs[f].size(); ++k) {
            if (depths[f][k] < 0.001) continue;
            ++wet_cells;
            EXPECT_NEAR(concs[f][k], rain_conc, 5e-3 * rain_conc) << "frame " << f << " cell " << k + 1;
        }
    EXPECT_GT(wet_cells, 100);
    int wet_nodes = 0;
    for (const auto& frame : zavro_test::link_one_frames(read_file(dir / "tracer_bromide.out.chan.conc")))
        for (std::size_t k = 0; k < frame.size(); ++k) {
            if (frame[k] == 0.0) continue;  // a dry node
            ++wet_nodes;
            EXPECT_NEAR(frame[k], rain_conc, 5e-3 * rain_conc) << "node " << k + 1;
        }
    EXPECT_GT(wet_nodes, 100);
    std::istringstream outlet(read_file(dir / "tracer_conc.out"));
    double c = 0;
    while (outlet >> minute >> c) {
        if (c == 0.0) continue;  // nothing has reached the outlet yet
        EXPECT_NEAR(c, rain_conc, 5e-3 * rain_conc) << "outlet at minute " << minute;
    }
    return run;
}

// Reversals of the sign of the change of the outlet flow from one output to
// the next where both changes exceed `share` of the peak, between the
// minutes `from` and `to`.
int reversals(const overbank_run& r, double share, double from = 0.0, double to = 1e9) {
    std::vector<double> q;
    for (const auto& [minute, flow] : r.outlet)
        if (minute >= from && minute <= to) q.push_back(flow);
    int count = 0;
    for (std::size_t k = 2; k < q.size(); ++k) {
        const double a = q[k - 1] - q[k - 2], b = q[k] - q[k - 1];
        if (a * b < 0 && std::fabs(a) > share * r.peak && std::fabs(b) > share * r.peak) ++count;
    }
    return count;
}

TEST(overbank_convergence_runs, spill_and_return_converge_as_the_step_shrinks) {
    const overbank_run fine = run_at(1);
    ASSERT_GT(fine.peak, 10.0);
    EXPECT_GT(fine.spilled, 1000.0);  // the channel does spill
    std::map<int, overbank_run> coarse;
    for (int dt : {5, 10, 30}) coarse[dt] = run_at(dt);

    for (int dt : {5, 10}) {
        double worst = 0;
        for (const auto& [minute, q] : fine.outlet)
            if (coarse[dt].outlet.count(minute) != 0)
                worst = std::max(worst, std::fabs(coarse[dt].outlet[minute] - q));
        EXPECT_LT(worst, 0.05 * fine.peak) << "outlet series at " << dt << " s";
    }
    // The spill nears that of the 1 s run as the step shrinks (it used to
    // grow fivefold from 10 s to 1 s, and to exceed it at 0.5 s).
    const double off5 = std::fabs(coarse[5].spilled - fine.spilled), off10 = std::fabs(coarse[10].spilled - fine.spilled),
                 off30 = std::fabs(coarse[30].spilled - fine.spilled);
    EXPECT_LT(off5, 0.1 * fine.spilled);
    EXPECT_LT(off5, off10);
    EXPECT_LT(off10, off30);
    // No chatter: the outlet flow does not swing back and forth by more than
    // 2 % of its peak from one minute to the next.
    EXPECT_EQ(reversals(fine, 0.02), 0);
    for (int dt : {5, 10, 30}) EXPECT_EQ(reversals(coarse[dt], 0.02), 0) << dt << " s";
}

// Step by step the outlet flow rises and falls smoothly through the spill:
// where the channel crosses its bank it used to swing up and down from one
// step to the next (95 reversals of its change between 40 and 90 min at 1 s,
// of up to 0.17 m3/s, against 1 without overbank flow), the exchange taken
// on the levels of the step's start flipping between the weir and the
// Manning law at the stream's last node. At 5 and 10 s it swung too (44 and
// 15 reversals, of up to 0.14 m3/s): the flat water pooled beside the
// stream's last node flooded its neighbours by turns from one overland
// sub-step to the next, and a Courant cut within a channel step shortened the
// horizon of the exchange for that step alone. Counted here are the
// reversals of any size, every step; at 5 and 10 s those whose two changes
// both exceed 0.05 % of the peak (the flat top of the hydrograph wavers by a
// few thousandths of a m3/s where the steps straddle the peak; the chatter
// jumped by 0.01 to 0.2 m3/s).
TEST(overbank_convergence_runs, the_outlet_flow_does_not_swing_from_step_to_step) {
    struct stepping {
        int dt;            // TIMESTEP, s
        const char* freq;  // HYD_FREQ: every step, min
        double share;      // of the peak that both changes of a counted reversal exceed
    };
    for (const stepping& st : {stepping{1, "0.0166666667", 0.0}, stepping{2, "0.0333333333", 0.0},
                               stepping{5, "0.0833333333", 5e-4}, stepping{10, "0.1666666667", 5e-4}}) {
        const overbank_run r = run_at(st.dt, st.freq);
        EXPECT_GT(r.outlet.size(), 5900u / st.dt) << st.dt << " s";
        const int count = reversals(r, st.share, 40.0, 90.0);
        EXPECT_LE(count, 2) << st.dt << " s";
    }
}

}  // namespace
