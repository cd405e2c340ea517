// Drained-field runs through the real executable (tests/fixtures/drains/
// drained_field): rain on a 3 x 4 plane runs into a grate inlet and a node
// inlet, an aquifer whose water table stands above two leaky tile pipes
// feeds them, and the network empties onto the surface. The run writes the
// network's log, its overall water balance closes, the aquifer gives the
// tile water it is charged with, and a batch of two runs writes what a
// fresh run writes. Pipe lines under a strip of three cells (tests/fixtures/
// drains/pipe_line): the drain volume of the summary is the water the
// depth series holds, and the balances close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::value_after;
using zavro_test::write_file;

const fs::path fixture = fs::path(ZAVRO_FIXTURES) / "drains" / "drained_field";
const fs::path ditch_fixture = fs::path(ZAVRO_FIXTURES) / "drains" / "drained_channel";
const fs::path line_fixture = fs::path(ZAVRO_FIXTURES) / "drains" / "pipe_line";

void copy_fixture(const zavro_test::temp_dir& dir, const fs::path& from = fixture) {
    fs::copy(from, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

zavro_test::command_result run_in(const zavro_test::temp_dir& dir, const std::string& project = "field.prj") {
    return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " " + project + " 2>&1");
}

// Replaces the text `from` (a junction line up to its code) of the field's
// network file by `to`.
void replace_in_network(const zavro_test::temp_dir& dir, const std::string& from, const std::string& to) {
    std::string network = read_file(dir / "drained.slk");
    ASSERT_NE(network.find(from), std::string::npos) << from;
    network.replace(network.find(from), from.size(), to);
    write_file(dir / "drained.slk", network);
}

// Raises the bottom of outlet junction 3 (code `code`) from 97.5 m, the
// invert of its pipe's end, to 97.9 m.
void raise_outlet(const zavro_test::temp_dir& dir, const std::string& code) {
    replace_in_network(dir, "SJUNC 3 100.00 97.5 1.0 " + code, "SJUNC 3 100.00 97.9 1.0 " + code);
}

// The run's balances to the last printed digit: the overall and the surface
// errors (percent, six decimals), the drain network's own books (m3, two
// decimals) and every event's input against its output (m3, six decimals).
void expect_balances_close(const std::string& summary) {
    EXPECT_EQ(value_after(summary, "Overall mass balance error ="), 0.0);
    EXPECT_EQ(value_after(summary, "Mass balance error of surface components ="), 0.0);
    EXPECT_EQ(value_after(summary, "Subsurface drain mass bal error m^3="), 0.0);
    EXPECT_GE(zavro_test::expect_event_balances_close(summary, 2e-6), 1);
}

TEST(drain_runs, a_drained_field_writes_its_log_and_closes_its_balances) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;

    // The log: its header, then one line per drain step (every 10 s step of
    // the 180 minutes), numbered from 0.
    std::istringstream log(read_file(dir / "superlink_flows.out"));
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(line, "Call# VtoSL VtoZAVRO   QtoSL    QtoZAVRO ");
    int lines = 0;
    double sent_in = 0;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        int call = -1;
        double v_in = 0, v_out = 0, q_in = 0, q_out = 0;
        ASSERT_TRUE(fields >> call >> v_in >> v_out >> q_in >> q_out) << line;
        EXPECT_EQ(call, lines);
        EXPECT_NEAR(q_in, v_in / 10.0, 0.0011) << line;
        sent_in += v_in;
        ++lines;
    }
    EXPECT_EQ(lines, 180 * 6);
    EXPECT_GT(sent_in, 0.0);

    const std::string summary = read_file(dir / "run.sum");
    // The tile drains took groundwater, and the aquifer gave exactly that.
    const double to_tiles = value_after(summary, "To tile drains");
    EXPECT_GT(to_tiles, 0.0);
    // Nothing else enters or leaves the aquifer (no-flow edges, no wells).
    EXPECT_NEAR(value_after(summary, "Total inputs to groundwater="), -to_tiles, 0.011);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 0.005);
    // Water above the aquifer: rain = what lies on the surface, what left
    // by the outlet and what the drains hold, less what the aquifer gave
    // (each printed to 0.01 m3).
    const double drains = value_after(summary, "Final volume in drains=");
    EXPECT_GT(drains, 0.0);
    const double rain = value_after(summary, "Total amount of precip=");
    const double above_aquifer = value_after(summary, "Final volume on surface=") +
                                 value_after(summary, "Total amount of discharge=") + drains - to_tiles;
    EXPECT_NEAR(above_aquifer, rain, 0.021);
    expect_balances_close(summary);
}

// The outlet onto the surface with its bottom 0.4 m above the end of its
// pipe (crown 0.3 m): the pipe stays surcharged and the outlet's head drives
// water back up the network. The network's books still close; its volume
// taken from the sections at the node depths was 1.4 m3 off here (2 % of the
// event's water).
TEST(drain_runs, an_outlet_above_the_end_of_its_pipe_keeps_the_books_closed) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    raise_outlet(dir, "888");
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "run.sum");
    EXPECT_GT(value_after(summary, "Volume of subsurface drains to overland"), 5.0);
    expect_balances_close(summary);
}

// A junction given code 11 holds its head at its bottom and is no outlet:
// the water its superlinks deliver there, less what they draw, with the tile
// water added to it, leaves the model. The run books it once, as the drains'
// outflow in the network's, the event's and the overall balance. Unbooked,
// 10.6 m3 of the event's 70 m3 went missing in either case (the event 15 %
// off, the network's books 10.6 m3, the overall balance 0.037 %); upstream
// that includes the tile water of superlink 2, which enters no continuity.
TEST(drain_runs, water_through_a_held_head_junction_is_booked_once) {
    struct held_case {
        const char* what;
        const char* junction;  // its SJUNC line up to the code
        const char* code;
    };
    for (const held_case& hc : {held_case{"downstream, in place of the outlet", "SJUNC 3 100.00 97.5 1.0 ", "888"},
                                held_case{"upstream of a tile drain, at the manhole", "SJUNC 2 100.03 97.7 1.0 ",
                                          "0"}}) {
        SCOPED_TRACE(hc.what);
        zavro_test::temp_dir dir;
        copy_fixture(dir);
        replace_in_network(dir, std::string(hc.junction) + hc.code + " ", std::string(hc.junction) + "11 ");
        const auto run = run_in(dir);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string summary = read_file(dir / "run.sum");

        const double to_boundaries = value_after(summary, "Volume of subsurface drains to boundaries");
        const double from_surface = value_after(summary, "Volume of overland to subsurface drains");
        const double to_tiles = value_after(summary, "Volume of groundwater to tile drains");
        const double to_overland = value_after(summary, "Volume of subsurface drains to overland");
        const double drains = value_after(summary, "Final volume in drains=");
        EXPECT_GT(to_tiles, 0.0);
        EXPECT_GT(to_boundaries, 0.5 * (from_surface + to_tiles));
        // The network's books (each printed to 0.01 m3).
        EXPECT_NEAR(from_surface + to_tiles, to_boundaries + to_overland + drains, 0.031);
        // One event: its line shows the run's volume.
        EXPECT_NEAR(value_after(summary, "volume of superlink to boundaries:"), to_boundaries, 0.051);
        expect_balances_close(summary);
    }
}

TEST(drain_runs, batch_runs_of_an_outlet_above_the_end_of_its_pipe_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    for (const zavro_test::temp_dir* dir : {&batch, &fresh}) {
        copy_fixture(*dir);
        raise_outlet(*dir, "888");
    }
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "field.prj",
                                               {"run.sum", "run.otl", "superlink_flows.out"});
}

TEST(drain_runs, batch_runs_of_a_drained_field_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    copy_fixture(batch);
    copy_fixture(fresh);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "field.prj",
                                               {"run.sum", "run.otl", "superlink_flows.out"});
}

// The drained field beside a routed ditch (tests/fixtures/drains/
// drained_channel): the network empties through a channel outlet into node 4
// of the ditch, so the drains' water must reach the ditch and its outlet.
TEST(drain_runs, a_channel_outlet_delivers_the_drains_water_to_the_ditch_once) {
    zavro_test::temp_dir dir;
    copy_fixture(dir, ditch_fixture);
    const auto run = run_in(dir, "channel.prj");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "run.sum");

    const double to_channels = value_after(summary, "Volume of subsurface drains to channels");
    const double from_surface = value_after(summary, "Volume of overland to subsurface drains");
    const double to_tiles = value_after(summary, "Volume of groundwater to tile drains");
    const double drains = value_after(summary, "Final volume in drains=");
    EXPECT_GT(from_surface, 0.0);
    EXPECT_GT(to_tiles, 0.0);
    EXPECT_EQ(value_after(summary, "Volume of subsurface drains to overland"), 0.0);
    // The network's own books: what it took in is in the ditch or still in
    // the pipes (each printed to 0.01 m3).
    EXPECT_NEAR(to_channels, from_surface + to_tiles - drains, 0.021);

    // The ditch: what reached it from the surface (rain not left on the
    // surface nor taken by the inlets) and from the drains left by the outlet
    // or is still in it. Counting the drains' water twice, or not at all,
    // misses by 10 m3.
    const double rain = value_after(summary, "Total amount of precip=");
    const double surface = value_after(summary, "Final volume on surface=");
    const double discharge = value_after(summary, "Total amount of discharge=");
    const double in_ditch = value_after(summary, "Final volume in channels=");
    EXPECT_GT(to_channels, 5.0);
    EXPECT_NEAR(discharge + in_ditch, rain - surface - from_surface + to_channels, 0.03);
    EXPECT_NEAR(value_after(summary, "Total lateral inflow into channels="), discharge + in_ditch, 0.02);
    expect_balances_close(summary);

    // The hydrograph runs to the end of the run, and water still leaves then.
    std::istringstream hydrograph(read_file(dir / "run.otl"));
    double minutes = 0, q = 0, last_q = -1;
    while (hydrograph >> minutes >> q) last_q = q;
    EXPECT_EQ(minutes, 180.0);
    EXPECT_GT(last_q, 0.0) << "the outlet hydrograph's last value";
}

// The outlet junction's bottom 0.4 m above the end of its pipe: its held
// head drives water back into the pipe from the ditch, which is dry at
// first. The ditch gives at most what its node holds, so the routing never
// has to take water it does not have, and no water is made. What the outlet
// delivered in the last steps and the ditch has not yet taken is still the
// network's water at the end.
TEST(drain_runs, a_channel_outlet_drawing_water_back_takes_no_more_than_the_ditch_holds) {
    zavro_test::temp_dir dir;
    copy_fixture(dir, ditch_fixture);
    raise_outlet(dir, "999");
    const auto run = run_in(dir, "channel.prj");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "run.sum");

    // The log shows the backflow of the first steps.
    std::istringstream log(read_file(dir / "superlink_flows.out"));
    std::string line;
    std::getline(log, line);
    double least_out = 0;
    for (int n = 0; n < 10 && std::getline(log, line); ++n) {
        std::istringstream fields(line);
        int call = 0;
        double v_in = 0, v_out = 0;
        fields >> call >> v_in >> v_out;
        least_out = std::min(least_out, v_out);
    }
    EXPECT_LT(least_out, 0.0);

    const double discharge = value_after(summary, "Total amount of discharge=");
    const double in_ditch = value_after(summary, "Final volume in channels=");
    EXPECT_NEAR(value_after(summary, "Total lateral inflow into channels="), discharge + in_ditch, 0.02);
    expect_balances_close(summary);
}

TEST(drain_runs, batch_runs_of_a_drained_field_beside_a_ditch_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    copy_fixture(batch, ditch_fixture);
    copy_fixture(fresh, ditch_fixture);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "channel.prj",
                                               {"run.sum", "run.otl", "superlink_flows.out"});
}

// Outlets that could not take their water stop the set-up. An outlet at the
// upstream end of a superlink delivers nothing of it: the tile water of the
// field's superlink 1 entered there and was booked nowhere (the drains' own
// books 1.64 m3 and the overall balance 0.0057 % off).
TEST(drain_runs, outlets_that_cannot_take_their_water_are_refused) {
    struct refusal {
        const char* what;
        const fs::path* fixture;
        const char* project;
        std::string junction, code, outlet;  // its SJUNC line up to the code, the code, the outlet code it is given
        std::string message;
    };
    const refusal cases[] = {
        {"to a channel without routed channels", &fixture, "field.prj", "SJUNC 3 100.00 97.5 1.0 ", "888", "999",
         "Superjunction 3 of the drain network is an outlet to a channel (code 999)"},
        {"onto the surface upstream of a tile drain", &fixture, "field.prj", "SJUNC 1 100.06 97.9 1.0 ", "1", "888",
         "Error: Superjunction 1 of the drain network is an outlet (code 888) at the upstream end of superlink 1.\n"},
        {"to the ditch between two superlinks", &ditch_fixture, "channel.prj", "SJUNC 2 100.03 97.7 1.0 ", "0", "999",
         "Error: Superjunction 2 of the drain network is an outlet (code 999) at the upstream end of superlink 2.\n"
         "An outlet delivers the water of the superlinks that end at it; water through the upstream end, the\n"
         "superlink's tile water among it, would be booked nowhere. Make the outlet the downstream junction of\n"
         "superlink 2 (the last value of its CONNECT line), or give the junction another code.\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        zavro_test::temp_dir dir;
        copy_fixture(dir, *c.fixture);
        replace_in_network(dir, c.junction + c.code + " ", c.junction + c.outlet + " ");
        const auto run = run_in(dir, c.project);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(dir / "superlink_flows.out"));
    }
}

// ---- pipe lines under a strip of three cells ---------------------------------

// A superjunction of a pipe line: bottom (m), plan area (m2), code and the
// column of its cell; inlets (codes 1 to 9) have a grate of 1 m.
struct line_junction {
    double bottom, area;
    int code, col;
};

// A superlink of `pipes` equal circular pipes of diameter D, `length` m in
// all, from invert `z_up` falling on `slope`.
struct line_link {
    int us, ds, pipes;
    double length, D, slope, z_up;
};

std::string pipe_line_network(const std::vector<line_junction>& junctions, const std::vector<line_link>& links) {
    std::ostringstream t;
    for (std::size_t j = 0; j < junctions.size(); ++j) {
        const line_junction& s = junctions[j];
        const char* grate = s.code >= 1 && s.code <= 9 ? "1.0 1.0" : "0.0 0.0";
        t << "SJUNC " << j + 1 << " 120.0 " << s.bottom << ' ' << s.area << ' ' << s.code << " 1 " << s.col << ' '
          << grate << '\n';
    }
    for (std::size_t k = 0; k < links.size(); ++k)
        t << "CONNECT " << k + 1 << ' ' << links[k].us << ' ' << links[k].ds << '\n';
    for (std::size_t k = 0; k < links.size(); ++k) {
        const line_link& l = links[k];
        const double dx = l.length / l.pipes;
        t << "SLINK " << k + 1 << ' ' << l.pipes << '\n';
        for (int i = 0; i <= l.pipes; ++i)
            t << "NODE " << i + 1 << " 120.0 " << l.z_up - l.slope * dx * i << " 0.0 0 1 2 0.0 0.0\n";
        for (int i = 0; i < l.pipes; ++i)
            t << "PIPE " << i + 1 << " 1 " << l.D << " 0.0 " << l.slope << " 0.013 " << dx << " 0.0 0.0\n";
    }
    return t.str();
}

// The depths of the last block of the depth series: per superlink, its node depths.
std::vector<std::vector<double>> last_depths(const std::string& series) {
    const std::size_t last = series.rfind("TS ");
    std::istringstream in(series.substr(series.find('\n', last) + 1));
    std::vector<std::vector<double>> depths;
    int count = 0;
    while (in >> count) {
        std::vector<double> link;
        for (int i = 0; i < count; ++i) {
            int one = 0;
            double y = 0;
            in >> one >> y;
            link.push_back(y);
        }
        depths.push_back(link);
    }
    return depths;
}

// Water a circular pipe of diameter D holds per metre at depth y (m2): the
// segment 2 acos(1 - 2y/D) of the circle below the crown, the full circle
// and a slot of 0.01 D above it.
double held_per_metre(double D, double y) {
    if (y <= 0) return 0;
    if (y >= D) return std::acos(-1.0) * D * D / 4 + 0.01 * D * (y - D);
    const double phi = 2 * std::acos(1 - 2 * y / D);
    return D * D / 8 * (phi - std::sin(phi));
}

// The water of a pipe line by its depths: each pipe by the mean of the
// sections at its two nodes, each junction whose head is solved by its plan
// area and the head its superlinks' first nodes show.
double water_of_depths(const std::vector<line_junction>& junctions, const std::vector<line_link>& links,
                       const std::vector<std::vector<double>>& depths) {
    double water = 0;
    std::vector<bool> counted(junctions.size(), false);
    for (std::size_t k = 0; k < links.size(); ++k) {
        const line_link& l = links[k];
        const std::vector<double>& y = depths.at(k);
        for (int i = 0; i < l.pipes; ++i)
            water += l.length / l.pipes * 0.5 * (held_per_metre(l.D, y[i]) + held_per_metre(l.D, y[i + 1]));
        const line_junction& up = junctions[l.us - 1];
        if (up.code < 11 && !counted[l.us - 1]) water += up.area * (l.z_up + y[0] - up.bottom);
        counted[l.us - 1] = true;
    }
    return water;
}

// Runs the pipe line and returns its summary; `replace` edits the project.
std::string run_pipe_line(const zavro_test::temp_dir& dir, const std::vector<line_junction>& junctions,
                          const std::vector<line_link>& links,
                          const std::vector<std::pair<std::string, std::string>>& replace = {}) {
    copy_fixture(dir, line_fixture);
    write_file(dir / "line.slk", pipe_line_network(junctions, links));
    std::string project = read_file(dir / "line.prj");
    for (const auto& [from, to] : replace) project.replace(project.find(from), from.size(), to);
    write_file(dir / "line.prj", project);
    const auto run = run_in(dir, "line.prj");
    EXPECT_EQ(run.status, 0) << run.output;
    return read_file(dir / "run.sum");
}

// The drain volume of the summary is the water the pipes' depths hold, and
// every balance closes on it: one full 500 m pipe of 0.5 m between held
// heads (98.2 m3 in its section, where the summary said 0.00), three full
// pipes in series through two manholes (said 106.3 of 257.6 m3), the same
// 500 m surcharged and filled from empty in 25 pipes of 20 m (38 of its
// 98 m3 were made), a 30-minute storm through a chain of 10 m pipes from an
// inlet to an outlet onto the surface (said -0.98 m3 with 0.43 m3 in the
// pipes), and twenty 20 m pipes of 0.3 m 6 m below their upstream head,
// which carry one flow from end to end (nothing passed their second node,
// and 350 m3 were lost in the hour).
TEST(drain_runs, the_drain_volume_is_the_water_the_depths_hold) {
    struct line_case {
        const char* what;
        std::vector<line_junction> junctions;
        std::vector<line_link> links;
        double least_water;  // m3
    };
    const std::vector<line_case> cases = {
        {"one full pipe between held heads", {{101.5, 1.0, 11, 1}, {100.0, 1.0, 11, 3}},
         {{1, 2, 1, 500, 0.5, 0.002, 100.0}}, 98.17},
        {"three full pipes in series", {{102.0, 1.0, 11, 1}, {99.6, 1.0, 0, 2}, {99.2, 1.0, 0, 2}, {99.8, 1.0, 11, 3}},
         {{1, 2, 1, 200, 0.5, 0.002, 100.0}, {2, 3, 1, 200, 0.5, 0.002, 99.6}, {3, 4, 1, 200, 0.5, 0.002, 99.2}},
         117.8},
        {"a surcharged chain filled from empty", {{101.5, 1.0, 11, 1}, {100.0, 1.0, 11, 3}},
         {{1, 2, 25, 500, 0.5, 0.002, 100.0}}, 98.17},
        {"a storm through a chain of 10 m pipes", {{100.0, 1.0, 1, 1}, {99.5, 1.0, 888, 3}},
         {{1, 2, 10, 100, 0.3, 0.005, 100.0}}, 0.0},
        {"twenty pipes under a head of 6 m", {{106.0, 1.0, 11, 1}, {99.2, 1.0, 11, 3}},
         {{1, 2, 20, 400, 0.3, 0.002, 100.0}}, 28.27},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        zavro_test::temp_dir dir;
        const std::string summary = run_pipe_line(dir, c.junctions, c.links);
        const double drains = value_after(summary, "Final volume in drains=");
        const double held = water_of_depths(c.junctions, c.links, last_depths(read_file(dir / "depth.out")));
        EXPECT_NEAR(drains, held, 0.011);
        EXPECT_GE(drains, c.least_water);
        EXPECT_NEAR(value_after(summary, "volume remaining in drains:"), drains, 0.051);
        expect_balances_close(summary);
    }
    // The twenty pipes carry one flow from end to end.
    zavro_test::temp_dir dir;
    run_pipe_line(dir, cases.back().junctions, cases.back().links);
    const std::string flows = read_file(dir / "flow.out");
    const std::vector<std::vector<double>> q = last_depths(flows);  // the same block layout
    ASSERT_EQ(q.at(0).size(), 20u);
    for (double f : q[0]) EXPECT_NEAR(f, q[0][0], 1e-5);
    EXPECT_GT(q[0][0], 0.12);
}

// Junctions whose bottoms lie below their pipes' inverts: the depth series
// shows no depth below 0 (the end nodes showed the junction's head below
// the invert, -0.5 m, in the first step), and the balances close.
TEST(drain_runs, end_node_depths_are_never_below_zero) {
    zavro_test::temp_dir dir;
    const std::string summary =
        run_pipe_line(dir, {{99.5, 1.0, 1, 1}, {98.5, 1.0, 888, 3}}, {{1, 2, 1, 500, 0.5, 0.002, 100.0}});
    std::istringstream series(read_file(dir / "depth.out"));
    std::string line;
    int blocks = 0;
    while (std::getline(series, line)) {
        if (line.rfind("TS ", 0) == 0) ++blocks;
        if (line.find("   1  ") == std::string::npos) continue;
        EXPECT_EQ(line.find('-'), std::string::npos) << line;
    }
    EXPECT_GE(blocks, 60);
    EXPECT_GT(value_after(summary, "Volume of overland to subsurface drains"), 5.0);
    expect_balances_close(summary);
}

// The step control divides a drain step where supercritical flow would run
// through more than half a pipe in one step (ten 10 m pipes on 0.05 under
// an inlet chamber of 0.1 m2, a 30 s step), and the summary says so; a line
// of 50 m pipes on 0.002 under the same rain needs no division and says
// nothing of it. Pipes of 2 m with a 60 s step would need more sub-steps
// than a step takes: the run warns, and the event summary lists the warning.
TEST(drain_runs, the_summary_reports_the_drain_sub_steps_where_they_act) {
    struct control_case {
        const char* what;
        line_link link;
        const char* timestep;
        bool divided, limited;
    };
    for (const control_case& c :
         {control_case{"steep 10 m pipes", {1, 2, 10, 100, 0.6, 0.05, 100.0}, "30", true, false},
          control_case{"mild 50 m pipes", {1, 2, 2, 100, 0.6, 0.002, 100.0}, "30", false, false},
          control_case{"steep 2 m pipes, a long step", {1, 2, 10, 20, 0.6, 0.05, 100.0}, "60", true, true}}) {
        SCOPED_TRACE(c.what);
        zavro_test::temp_dir dir;
        const double end = c.link.z_up - c.link.slope * c.link.length;
        const std::string summary =
            run_pipe_line(dir, {{100.0, 0.1, 9, 1}, {end, 1.0, 11, 3}}, {c.link},
                          {{"TIMESTEP           10", std::string("TIMESTEP           ") + c.timestep},
                           {"RAIN_INTENSITY     50.0", "RAIN_INTENSITY     400.0"}});
        EXPECT_EQ(summary.find("Drain steps divided into sub-steps=") != std::string::npos, c.divided) << summary;
        if (c.divided) {
            EXPECT_GT(value_after(summary, "Drain steps divided into sub-steps="), 5.0) << summary;
            EXPECT_GT(value_after(summary, "Most sub-steps in one drain step="), 1.0);
        }
        const std::size_t warnings = summary.find("THE FOLLOWING WARNINGS ARE GIVEN:");
        const bool warned = warnings != std::string::npos &&
                            summary.find("more than 64 sub-steps", warnings) != std::string::npos;
        EXPECT_EQ(warned, c.limited);
        EXPECT_EQ(summary.find("Drain steps held at the most sub-steps=") != std::string::npos, c.limited);
        if (!c.limited) {
            expect_balances_close(summary);
            continue;
        }
        // Held at the most sub-steps, the network may give a node a little
        // more than it holds (the run warned): the balance shows that water,
        // some 1e-5 m3 of the 540 m3 of rain, and nothing hides it.
        EXPECT_LE(std::fabs(value_after(summary, "Overall mass balance error =")), 1e-5);
        EXPECT_EQ(value_after(summary, "Subsurface drain mass bal error m^3="), 0.0);
        EXPECT_GE(zavro_test::expect_event_balances_close(summary, 1e-4), 1);
    }
}

}  // namespace
