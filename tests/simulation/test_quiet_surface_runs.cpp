// Runs through the real executable in which something brings water to a
// surface or a channel network that the run had put to rest.
//
// The long-term plane of tests/fixtures/quiet_surface (3 x 4 cells of 30 m, a
// storm on the morning of 1 June, a drizzle on the evening of 2 June) goes
// quiet after its storm; an overland point source, a drain returning the
// storm water it caught, or a water table rising to the ground then wakes
// it. The stream over an aquifer of tests/fixtures/stream_aquifer, without
// rain, starts flowing when the groundwater shows that the stream gains.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::value_after;
using zavro_test::values_after;

const fs::path quiet_fixture = fs::path(ZAVRO_FIXTURES) / "quiet_surface";

// Copies `fixture` into `dir`, appends `cards` to `project` (a later card
// wins) and runs it.
zavro_test::command_result run_with(const zavro_test::temp_dir& dir, const std::string& cards,
                                    const fs::path& fixture = quiet_fixture, const std::string& project = "quiet.prj") {
    fs::copy(fixture, dir.path(), fs::copy_options::recursive);
    zavro_test::write_file(dir / project, read_file(dir / project) + cards);
    return zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " " + project + " 2>&1");
}

// The storm of the fixture at 60 mm/h, so that the plane runs off.
void heavy_storm(const zavro_test::temp_dir& dir) {
    std::string gage = read_file(quiet_fixture / "storm.gag");
    gage.replace(gage.find("6 1 7 0 20.0"), 12, "6 1 7 0 60.0");
    zavro_test::write_file(dir / "heavy.gag", gage);
}

void expect_water_balances_close(const std::string& summary) {
    EXPECT_EQ(value_after(summary, "Overall mass balance error ="), 0.0);
    EXPECT_EQ(value_after(summary, "Mass balance error of surface components ="), 0.0);
}

// Two event summaries: the storm's and the drizzle's, which starts on 2 June
// at 18:00 after a day and a half of quiet surface.
std::vector<double> event_values(const std::string& summary, const std::string& label) {
    std::vector<double> v = values_after(summary, label);
    EXPECT_EQ(v.size(), 2u) << label;
    return v;
}

// 0.0002 m3/s on cell (1,1) from the run's start (1 June 00:00) to its end
// with the drizzle's event (2 June 20:01): 158,460 s, 31.69 m3. The source
// keeps flowing while the surface rests: each application wakes the
// infiltration, which takes the water into the soil (0.72 m3/h on 900 m2
// is far below what the silt loam takes), so none of it lies on the ground
// when the drizzle begins. The clock restarted at each of the two event
// starts passes over one 60 s interval of the source each time (0.024 m3).
TEST(quiet_surface_runs, an_overland_point_source_keeps_flowing_onto_a_quiet_surface) {
    zavro_test::temp_dir dir;
    const auto run = run_with(dir, "MAPPING_TABLE tracer.cmt\nOV_CON_TRANS\nOV_POINT_SOURCE points.txt\n");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "quiet.sum");
    EXPECT_NEAR(value_after(summary, "Total overland point sources="), 0.0002 * 158460, 0.03);
    expect_water_balances_close(summary);
    const std::vector<double> waiting = event_values(summary, "initial volume of overland flow:");
    EXPECT_LT(waiting[1], 0.05);
    EXPECT_LT(value_after(summary, "Final volume on surface="), 0.05);
    // What the source gave went into the soil: infiltration is the rain and
    // the source, less the little the ponded film lost to evaporation.
    const double taken = value_after(summary, "Total amount of infiltration=");
    const double given = value_after(summary, "Total amount of precip=") +
                         value_after(summary, "Total overland point sources=");
    EXPECT_LE(taken, given + 0.01);
    EXPECT_GT(taken, given - 0.5);
}

// The pipe's storage junction at (2,2) takes part of the storm's runoff and
// lets it out onto the outlet cell (2,4) for the rest of the run, a trickle
// the cell takes in before the routing looks: the surface goes to rest at
// each pass and the drain wakes it again, and the tracer's overland clocks
// with it.
TEST(quiet_surface_runs, a_drain_returning_water_wakes_a_quiet_surface) {
    zavro_test::temp_dir dir;
    heavy_storm(dir);
    const auto run = run_with(dir, "PRECIP_FILE heavy.gag\nSTORM_SEWER drain.slk\nMAPPING_TABLE tracer.cmt\n"
                                   "OV_CON_TRANS\n");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "quiet.sum");
    expect_water_balances_close(summary);
    EXPECT_EQ(value_after(summary, "Subsurface drain mass bal error m^3="), 0.0);
    const double caught = value_after(summary, "Volume of overland to subsurface drains");
    const double returned = value_after(summary, "Volume of subsurface drains to overland");
    EXPECT_GT(caught, 5.0);
    EXPECT_NEAR(returned + value_after(summary, "Final volume in drains="), caught, 0.02);
    const std::vector<double> waiting = event_values(summary, "initial volume of overland flow:");
    EXPECT_LT(waiting[1], 0.05);
    // The pipe lets out onto the outlet cell: woken, the surface routes part
    // of that water out of the plane between the events (2.2 m3); asleep, it
    // would only have soaked in.
    const std::vector<double> in_events = event_values(summary, "volume of discharge:");
    EXPECT_GT(value_after(summary, "Total amount of discharge=") - in_events[0] - in_events[1], 1.0);
    for (const double error : values_after(summary, "Contam mass balance error")) EXPECT_EQ(error, 0.0);
}

// The storm's runoff into a pipe whose inlet junction stores little: the
// network empties onto the outlet cell within the hour and then rests, with
// the surface, through the day and a half before the drizzle, and wakes with
// the drizzle's event. Its log shows the rest (of the 2,880 passes, some
// 1,300 in the quiet spell run no drain step), and the water and the tracer
// (1 kg/m3 in the rain) keep their books through it: the inlets took 1 kg
// with every cubic metre, and the outfall gave all of it back.
TEST(quiet_surface_runs, drains_rest_with_a_quiet_surface_and_keep_their_books) {
    zavro_test::temp_dir dir;
    heavy_storm(dir);
    fs::copy(quiet_fixture, dir.path(), fs::copy_options::recursive);
    std::string network = read_file(dir / "drain.slk");
    network.replace(network.find("SJUNC 1 100.3 99.0 50.0"), 23, "SJUNC 1 100.3 99.0 1.0");
    zavro_test::write_file(dir / "small.slk", network);
    std::string tracer = read_file(dir / "tracer.cmt");
    tracer.replace(tracer.find("PRECIP_CONC 0.0"), 15, "PRECIP_CONC 1000.0");
    zavro_test::write_file(dir / "rain_tracer.cmt", tracer);
    zavro_test::write_file(dir / "quiet.prj", read_file(dir / "quiet.prj") +
                                                  "PRECIP_FILE heavy.gag\nSTORM_SEWER small.slk\n"
                                                  "MAPPING_TABLE rain_tracer.cmt\nOV_CON_TRANS\n");
    const auto run = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " quiet.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "quiet.sum");
    const auto log_lines = zavro_test::lines_of(read_file(dir / "superlink_flows.out")).size();
    EXPECT_LT(log_lines, 2880u - 1000u);
    EXPECT_GT(log_lines, 100u);
    expect_water_balances_close(summary);
    EXPECT_EQ(value_after(summary, "Subsurface drain mass bal error m^3="), 0.0);
    const double caught = value_after(summary, "Volume of overland to subsurface drains");
    EXPECT_GT(caught, 5.0);
    // The run's drain book (plain lines: the last of each label).
    const double in = values_after(summary, "Gain from inlets (overland)").back();
    const double out = values_after(summary, "Loss to outfalls (overland)").back();
    EXPECT_NEAR(in, caught, 0.005 * caught);
    EXPECT_NEAR(out, in, 0.01);
    EXPECT_EQ(values_after(summary, "Drain mass balance error").back(), 0.0);
    for (const double error : values_after(summary, "Contam mass balance error")) EXPECT_EQ(error, 0.0);
}

// A head of 100.45 m held along the west edge raises the water table under
// the plane (99.3 m at the start) until it reaches the ground at the outlet
// cell (99.9 m) on the evening of 1 June, hours after the storm's surface
// went to rest. The groundwater wakes the surface: the exfiltrated water runs
// off through the outlet, and the overland tracer gains the groundwater's
// 2 g/m3 with every cubic metre that comes out.
TEST(quiet_surface_runs, groundwater_breaking_out_wakes_a_quiet_surface) {
    zavro_test::temp_dir dir;
    const auto run = run_with(dir,
                              "MAPPING_TABLE tracer.cmt\nOV_CON_TRANS\nWATER_TABLE maps/rising_table.asc\n"
                              "AQUIFER_BOTTOM maps/aquifer_bottom.asc\nGW_SIMULATION\nGW_BOUNDFILE maps/head_west.asc\n"
                              "GW_UNIF_HYCOND 100\nGW_UNIF_POROSITY 0.3\nGW_TIMESTEP 600\n");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "quiet.sum");
    // Nothing came out during the storm; the breakout came after it.
    const std::vector<double> exfiltrated = event_values(summary, "volume of water exfiltrated:");
    EXPECT_EQ(exfiltrated[0], 0.0);
    const double total = value_after(summary, "Total amount of exfiltration=");
    EXPECT_GT(total, 100.0);
    EXPECT_GT(value_after(summary, "Total amount of discharge="), 50.0);
    EXPECT_NEAR(value_after(summary, "Exfiltration mass gain"), 2.0 * total / 1000.0, 0.006);
    for (const double error : values_after(summary, "Contam mass balance error")) EXPECT_EQ(error, 0.0);
    EXPECT_EQ(value_after(summary, "Mass balance error of surface components ="), 0.0);
    EXPECT_NEAR(value_after(summary, "Mass balance error of aquifer ="), 0.0, 1e-4);
    // The run's overall balance misses 0.36 m3 of its 34,600: a gap that
    // halves with the groundwater step (see the report of this change).
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 0.002);
}

// The same breakout with a grate inlet on the cell where the table reaches
// the ground (2,4), piped onto cell (2,3): the drains rest with the quiet
// surface, and the groundwater that wakes the surface wakes them too, so
// that every hour the inlet cell holds water its junction takes some in.
// Resting on, they let the first hours of breakout pass over the inlet.
TEST(quiet_surface_runs, groundwater_breaking_out_over_a_drain_inlet_wakes_the_drains) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "inlet.slk",
                           "SJUNC 1 99.9 98.7 1.0 1 2 4 0.5 0.3\n"
                           "SJUNC 2 100.1 98.5 1.0 888 2 3 0.0 0.0\n"
                           "CONNECT 1 1 2\n"
                           "SLINK 1 1\n"
                           "NODE 1 99.9 98.7 0.0 0 2 4 0.0 0.0\n"
                           "NODE 2 100.1 98.5 0.0 0 2 3 0.0 0.0\n"
                           "PIPE 1 1 0.05 0.0 0.005 0.013 30.0 0.0 0.0\n");
    zavro_test::write_file(dir / "junction.loc", "1\n1\n");
    zavro_test::write_file(dir / "inlet_cell.loc", "1\n2 4\n");
    const auto run = run_with(dir,
                              "MAPPING_TABLE tracer.cmt\nWATER_TABLE maps/rising_table.asc\n"
                              "AQUIFER_BOTTOM maps/aquifer_bottom.asc\nGW_SIMULATION\nGW_BOUNDFILE maps/head_west.asc\n"
                              "GW_UNIF_HYCOND 100\nGW_UNIF_POROSITY 0.3\nGW_TIMESTEP 600\nSTORM_SEWER inlet.slk\n"
                              "SUPERLINK_JUNC_LOCATION junction.loc\nSUPERLINK_JUNC_FLOW junction.flw\n"
                              "OVERLAND_DEPTH_LOCATION inlet_cell.loc\nOVERLAND_DEPTHS inlet_cell.dep\n");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "quiet.sum");
    EXPECT_EQ(value_after(summary, "Subsurface drain mass bal error m^3="), 0.0);
    EXPECT_GT(value_after(summary, "Volume of overland to subsurface drains"), 10.0);
    const auto depths = zavro_test::number_rows(read_file(dir / "inlet_cell.dep"));
    const auto inflows = zavro_test::number_rows(read_file(dir / "junction.flw"));
    ASSERT_EQ(depths.size(), inflows.size());
    int wet = 0;
    for (std::size_t r = 0; r < depths.size(); ++r) {
        ASSERT_EQ(depths[r].size(), 2u);
        ASSERT_EQ(inflows[r].size(), 2u);
        if (depths[r][1] <= 1e-4) continue;
        ++wet;
        EXPECT_GT(inflows[r][1], 0.0) << "at " << depths[r][0] << " the inlet cell holds " << depths[r][1] << " m";
    }
    EXPECT_GT(wet, 50);
}

// Without rain the stream's channels stay dry until the first groundwater
// step: the water table above the bed of the two western nodes makes the
// stream gain, and the channels start, routed from that pass on in steps of
// the groundwater interval halved to an hour or less. The outlet carries
// exactly what the bed exchange gave the channels net, and the hydrograph
// shows all of it: each line holds the discharge of the last routing until
// the next line, so the lines summed over their 300 s give the booked
// discharge within their rounding (0.0005 m3/s over the 43,200 s run). A
// first routing step reaching back over the dry interval before the start
// would book volume no line shows (890 m3 at the 10,800 s interval).
TEST(quiet_surface_runs, a_gaining_stream_starts_the_dry_channels_and_the_hydrograph_shows_its_discharge) {
    struct row {
        int gw_timestep;       // s
        double channel_step;   // min
    };
    for (const row r : {row{10800, 45.0}, row{7200, 60.0}}) {
        SCOPED_TRACE(r.gw_timestep);
        zavro_test::temp_dir dir;
        const fs::path fixture = fs::path(ZAVRO_FIXTURES) / "stream_aquifer";
        std::string project = read_file(fixture / "stream.prj");
        for (const char* card : {"PRECIP_UNIF", "RAIN_INTENSITY", "RAIN_DURATION"})
            project.erase(project.find(card), project.find('\n', project.find(card)) + 1 - project.find(card));
        fs::copy(fixture, dir.path(), fs::copy_options::recursive);
        zavro_test::write_file(dir / "stream.prj", project + "PRECIP_FILE dry.gag\nGW_TIMESTEP " +
                                                       std::to_string(r.gw_timestep) + "\nTOT_TIME 720\n");
        zavro_test::write_file(dir / "dry.gag", "EVENT \"dry\"\nNRGAG 1\nNRPDS 2\nCOORD 60.0 45.0\n"
                                                "GAGES 2000 1 1 0 0 0.0\nGAGES 2000 1 1 12 0 0.0\n");
        const auto run = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " stream.prj 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        const double start = r.gw_timestep / 60.0;  // min: the first groundwater step
        std::istringstream hydrograph(read_file(dir / "run.otl"));
        int lines = 0;
        double shown = 0, last_minutes = 0, last_q = 0;  // m3
        for (double minutes = 0, q = 0; hydrograph >> minutes >> q; ++lines) {
            if (minutes < start) {
                EXPECT_EQ(q, 0.0) << minutes;
            } else if (minutes == start + r.channel_step) {
                EXPECT_GT(q, 0.05);
            }
            if (lines > 0) shown += last_q * (minutes - last_minutes) * 60.0;
            last_minutes = minutes;
            last_q = q;
        }
        EXPECT_EQ(lines, 145);
        const std::string summary = read_file(dir / "run.sum");
        EXPECT_EQ(value_after(summary, "Overall mass balance error ="), 0.0);
        const double discharge = value_after(summary, "Total amount of discharge=");
        EXPECT_GT(discharge, 300.0);
        EXPECT_NEAR(shown, discharge, 0.0005 * 43200.0);
        const double net_gain =
            value_after(summary, "Total flux from gw to river=") - value_after(summary, "Total flux from river to gw=");
        EXPECT_NEAR(discharge + value_after(summary, "Final volume in channels="), net_gain, 0.02);
    }
}

}  // namespace
