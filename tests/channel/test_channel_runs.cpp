// Channel runs through the real executable: the tilted V-catchment against the
// kinematic cascade of plane into channel, and a batch of two runs of one
// channel project against a fresh run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "channel/channel_run_support.hpp"
#include "channel/tilted_v_catchment.hpp"
#include "support/test_support.hpp"

namespace {

using zavro_test::value_after;

using namespace channel_test;

// The hydrograph value at `minutes` (linear between lines).
double flow_at(const std::vector<std::pair<double, double>>& h, double minutes) {
    for (std::size_t k = 1; k < h.size(); ++k)
        if (h[k].first >= minutes) {
            const double w = (minutes - h[k - 1].first) / (h[k].first - h[k - 1].first);
            return h[k - 1].second + w * (h[k].second - h[k - 1].second);
        }
    return std::nan("");
}

TEST(channel_runs, tilted_v_catchment_follows_the_kinematic_cascade_and_closes_its_balance) {
    zavro_test::temp_dir dir;
    write_tilted_v(dir);
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " v.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;

    const double i = 10.8e-3 / 3600.0;          // rain, m/s
    const double area = 1620.0 * 1000.0;        // m2: both planes and the channel column
    const double q_eq = i * area;               // 4.86 m3/s
    // Kinematic times to equilibrium (s): a plane of length L, roughness n and
    // slope S under rain i; the channel (wide rectangle of width W) under the
    // steady lateral inflow q = i x (catchment width) per metre of channel.
    const double t_plane = std::pow(800.0 * 0.015 / std::sqrt(0.05) / std::pow(i, 2.0 / 3.0), 0.6) / 60.0;
    const double q_lat = i * 1620.0;                   // m2/s
    const double t_channel =
        std::pow(1000.0 * 0.15 / std::sqrt(0.02), 0.6) / std::pow(q_lat / 20.0, 0.4) / 60.0;  // minutes
    ASSERT_NEAR(t_plane, 29.5, 0.1);
    ASSERT_NEAR(t_channel, 30.5, 0.2);

    const auto h = hydrograph_of(zavro_test::read_file(dir / "v.otl"));
    ASSERT_EQ(h.size(), 181u);
    double peak = 0.0;
    for (const auto& [t, q] : h) peak = std::max(peak, q);

    // Equilibrium: by the end of the rain (three plane times, 30 minutes past
    // the cascade's kinematic time) the outflow equals i x A; the diffusive
    // routing approaches it asymptotically, and what remains is below the
    // file's 3 decimals. Tolerance 0.01 m3/s (0.2 %): more than that below
    // means water held back or lost, above means water created.
    EXPECT_NEAR(flow_at(h, 90.0), q_eq, 0.01);
    EXPECT_NEAR(peak, q_eq, 0.01);

    // Rise: monotone while it rains (0.0005: the printed rounding); at the
    // planes' time to equilibrium the channel still fills and passes well
    // under i x A; one channel time later the cascade is at equilibrium.
    for (std::size_t k = 1; k < h.size() && h[k].first <= 90.0; ++k)
        EXPECT_GE(h[k].second, h[k - 1].second - 0.0005) << "minute " << h[k].first;
    EXPECT_GT(flow_at(h, 10.0), 0.0);
    EXPECT_LT(flow_at(h, t_plane), 0.75 * q_eq);
    EXPECT_GE(flow_at(h, t_plane + t_channel), 0.97 * q_eq);

    // Recession: monotone from the end of the rain, down to under a tenth of
    // the peak after 90 minutes.
    for (std::size_t k = 1; k < h.size(); ++k) {
        if (h[k - 1].first < 90.0) continue;
        EXPECT_LE(h[k].second, h[k - 1].second + 0.0005) << "minute " << h[k].first;
    }
    EXPECT_LT(flow_at(h, 100.0), 0.9 * q_eq);
    EXPECT_LT(h.back().second, 0.1 * q_eq);

    // Balance: the rain is i x A x 90 minutes = 26244 m3; discharge, water left
    // on the surface and in the channel add up to it (volumes printed to
    // 0.1 m3); the hydrograph's own volume (trapezoids of one minute) agrees
    // with the booked discharge within 0.1 %.
    const std::string summary = zavro_test::read_file(dir / "v.sum");
    const double rain = value_after(summary, "volume of rainfall to overland:");
    const double discharge = value_after(summary, "volume of discharge:");
    const double surface = value_after(summary, "volume remaining on surface:");
    const double channel = value_after(summary, "final volume in channels (cu. m):");
    EXPECT_NEAR(rain, q_eq * 90.0 * 60.0, 0.05);
    EXPECT_NEAR(discharge + surface + channel, rain, 0.15);
    EXPECT_GT(channel, 0.0);
    // The channel's own balance: what came in from the cells and did not
    // leave through the outlet is what it holds.
    EXPECT_NEAR(value_after(summary, "net volume of lateral inflow:") - discharge, channel, 0.15);
    EXPECT_NEAR(value_after(summary, "mass conservation error:"), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    double hydrograph_volume = 0.0;
    for (std::size_t k = 1; k < h.size(); ++k)
        hydrograph_volume += 0.5 * (h[k].second + h[k - 1].second) * (h[k].first - h[k - 1].first) * 60.0;
    EXPECT_NEAR(hydrograph_volume, discharge, 1e-3 * discharge);
}

// Two runs of one channel project in one batch write the same files, and
// the same as a run of the project on its own: nothing of the first run
// (node status, work arrays, routing state) reaches the second.
TEST(channel_runs, batch_runs_of_a_channel_project_match_a_fresh_run) {
    tilted_v_options o;
    o.links = 2;  // a junction between two links
    o.total_minutes = 60;
    o.hydrograph_minutes = 5;
    o.extra_cards = "IN_HYD_LOCATION  h.loc\n"
                    "OUT_HYD_LOCATION h.hyd\n"
                    "CHAN_DISCHARGE   q.lnk\n"
                    "CHAN_DEPTH       d.lnk\n";
    zavro_test::temp_dir batch, fresh;
    for (const auto* dir : {&batch, &fresh}) {
        write_tilted_v(*dir, o);
        zavro_test::write_file(*dir / "h.loc", "2\n1 10\n2 20\n");
    }
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "v.prj", {"v.otl", "v.sum", "h.hyd", "q.lnk", "d.lnk"});
    // The stream hydrograph carries flow at both locations by the end.
    const std::string stream = zavro_test::read_file(batch / "0000_h.hyd");
    const std::string last = stream.substr(stream.rfind('\n', stream.size() - 2) + 1);
    double t = 0.0, q1 = 0.0, q2 = 0.0;
    ASSERT_EQ(std::sscanf(last.c_str(), "%lf %lf %lf", &t, &q1, &q2), 3) << last;
    EXPECT_DOUBLE_EQ(t, 60.0);
    EXPECT_GT(q1, 0.1);
    EXPECT_GT(q2, q1);
}

// The bundled example with its stream, run as the example script runs it:
// the outlet and mid-channel hydrographs cover the whole run, the stream
// carries less at its middle than at the outlet, and the balance with
// infiltration closes.
TEST(channel_runs, bundled_example_with_its_stream) {
    zavro_test::temp_dir dir;
    std::filesystem::copy(std::string(ZAVRO_FIXTURES) + "/../../examples/v_catchment", dir.path(),
                          std::filesystem::copy_options::recursive);
    // Outputs of earlier runs of the example go; the run must write its own.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".otl" || ext == ".sum" || ext == ".hyd" || ext == ".log" || ext == ".out")
            std::filesystem::remove(entry.path());
    }
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " stream_storm.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;

    const auto outlet = hydrograph_of(zavro_test::read_file(dir / "stream.otl"));
    ASSERT_EQ(outlet.size(), 49u);  // 0 to 240 minutes every 5
    std::istringstream stream(zavro_test::read_file(dir / "stream.hyd"));
    std::size_t lines = 0;
    double outlet_peak = 0.0, middle_peak = 0.0;
    for (std::string line; std::getline(stream, line); ++lines) {
        ASSERT_EQ(line.size(), 28u) << line;  // "%14.8lf " then "%12.6lf "
        const double t = std::strtod(line.c_str(), nullptr);
        ASSERT_LT(lines, outlet.size());
        EXPECT_DOUBLE_EQ(t, outlet[lines].first);
        middle_peak = std::max(middle_peak, std::strtod(line.c_str() + 15, nullptr));
        outlet_peak = std::max(outlet_peak, outlet[lines].second);
    }
    EXPECT_EQ(lines, outlet.size());
    EXPECT_GT(middle_peak, 0.1 * outlet_peak);
    EXPECT_LT(middle_peak, 0.6 * outlet_peak);

    const std::string summary = zavro_test::read_file(dir / "stream.sum");
    const double rain = value_after(summary, "volume of rainfall to overland:");
    EXPECT_NEAR(rain, 0.050 * 3000 * 900.0, 0.05);  // 50 mm/h for an hour on 3000 cells of 30 m
    EXPECT_NEAR(value_after(summary, "volume of infiltrated water:") + value_after(summary, "volume of discharge:") +
                    value_after(summary, "volume remaining on surface:") +
                    value_after(summary, "final volume in channels (cu. m):"),
                rain, 0.25);
    EXPECT_GT(value_after(summary, "lateral flow into channel"), 0.0);
    EXPECT_NEAR(value_after(summary, "mass conservation error:"), 0.0, 1e-6);

    // A constant inflow at the head of the first-order link is water from
    // outside: it is booked with the stream point sources and the balance
    // still closes.
    std::string project = zavro_test::read_file(dir / "stream_storm.prj");
    for (const char* ext : {".sum", ".otl", ".hyd"}) {
        const std::size_t at = project.find(std::string("stream") + ext);
        ASSERT_NE(at, std::string::npos) << ext;
        project.replace(at, 6, "headwater");
    }
    zavro_test::write_file(dir / "headwater.prj", project + "FIRST_ORDER_CHAN_Q 0.5\n");
    const auto headwater = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " headwater.prj 2>&1");
    ASSERT_EQ(headwater.status, 0) << headwater.output;
    const std::string fed = zavro_test::read_file(dir / "headwater.sum");
    EXPECT_GT(value_after(fed, "volume of stream point sources:"), 0.0);
    EXPECT_GT(value_after(fed, "volume of discharge:"), value_after(summary, "volume of discharge:"));
    EXPECT_NEAR(value_after(fed, "mass conservation error:"), 0.0, 1e-6);
}

// The optimisation output of the stream example with two hydrograph
// locations: the one at the last node carries the outlet's peak and volume,
// the one at the middle less, but not nothing.
TEST(channel_runs, optimisation_output_gives_each_hydrograph_location_its_event_volume) {
    zavro_test::temp_dir dir;
    std::filesystem::copy(std::string(ZAVRO_FIXTURES) + "/../../examples/v_catchment", dir.path(),
                          std::filesystem::copy_options::recursive);
    std::string project = zavro_test::read_file(dir / "stream_storm.prj");
    project.replace(project.find("mid_channel.loc"), 15, "two_points.loc");
    zavro_test::write_file(dir / "two_points.loc", "2\n1 30\n1 60\n");
    zavro_test::write_file(dir / "optim.prj", project + "OPTIMIZE optim.out\n");
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " optim.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;

    int event = 0;
    double peak = 0, volume = 0, mid_peak = 0, mid_volume = 0, end_peak = 0, end_volume = 0;
    ASSERT_EQ(std::sscanf(zavro_test::read_file(dir / "optim.out").c_str(), "%d %lf %lf %lf %lf %lf %lf", &event,
                          &peak, &volume, &mid_peak, &mid_volume, &end_peak, &end_volume),
              7);
    EXPECT_EQ(event, 1);
    EXPECT_NEAR(end_peak, peak, 1e-3);
    EXPECT_NEAR(end_volume, volume, 0.1);
    EXPECT_GT(mid_volume, 0.1 * volume);
    EXPECT_LT(mid_volume, volume);
    EXPECT_GT(mid_peak, 0.0);
}

}  // namespace

// The bundled stream example under each overland scheme: the outlet peak of
// the alternating-direction forms is the explicit scheme's within 1 % (ade
// reaches it to 0.01 %, ade-pc to 0.4 %), every balance closes, and two runs
// of the default scheme in one process match a fresh run byte for byte.
TEST(channel_runs, the_stream_example_peaks_alike_under_each_overland_scheme) {
    zavro_test::temp_dir dir;
    std::filesystem::copy(std::string(ZAVRO_FIXTURES) + "/../../examples/v_catchment", dir.path(),
                          std::filesystem::copy_options::recursive);
    const std::string project = zavro_test::read_file(dir / "stream_storm.prj");
    const std::size_t card = project.find("OVERTYPE         explicit");
    ASSERT_NE(card, std::string::npos);
    std::vector<double> peaks;
    for (const char* scheme : {"OVERTYPE explicit", "# the default scheme", "OVERTYPE ade-pc"}) {
        SCOPED_TRACE(scheme);
        std::string changed = project;
        changed.replace(card, 25, scheme);
        zavro_test::write_file(dir / "scheme.prj", changed);
        const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " scheme.prj 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        double peak = 0.0;
        for (const auto& [t, q] : hydrograph_of(zavro_test::read_file(dir / "stream.otl"))) peak = std::max(peak, q);
        peaks.push_back(peak);
        EXPECT_NEAR(value_after(zavro_test::read_file(dir / "stream.sum"), "mass conservation error:"), 0.0, 1e-6);
    }
    ASSERT_GT(peaks[0], 1.0);
    EXPECT_NEAR(peaks[1] / peaks[0], 1.0, 0.01);
    EXPECT_NEAR(peaks[2] / peaks[0], 1.0, 0.01);

    // The default scheme: a batch of two runs against a fresh run.
    std::string fresh_project = project;
    fresh_project.replace(card, 25, "# the default scheme");
    zavro_test::write_file(dir / "scheme.prj", fresh_project);
    const auto batch = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " -b2 scheme.prj 2>&1");
    ASSERT_EQ(batch.status, 0) << batch.output;
    const auto fresh = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " scheme.prj 2>&1");
    ASSERT_EQ(fresh.status, 0) << fresh.output;
    for (const std::string name : {"stream.otl", "stream.hyd"}) {
        const std::string first = zavro_test::read_file(dir / ("0000_" + name));
        ASSERT_FALSE(first.empty()) << name;
        EXPECT_EQ(zavro_test::read_file(dir / ("0001_" + name)), first) << name;
        EXPECT_EQ(zavro_test::read_file(dir / name), first) << name;
    }
}

// The bundled tracer run: 10 g/m3 of bromide in 50 mm/h of rain for an hour
// on 3000 cells of 30 m brings 135000 m3 x 10 g/m3 = 1350 kg; every balance of
// the end-of-run summary closes, and the outlet series carry the tracer at
// the concentration of the rain (within the scheme's few percent) while the
// stream runs.
TEST(channel_runs, bundled_tracer_example) {
    zavro_test::temp_dir dir;
    std::filesystem::copy(std::string(ZAVRO_FIXTURES) + "/../../examples/v_catchment", dir.path(),
                          std::filesystem::copy_options::recursive);
    for (const char* name : {"tracer.sum", "tracer_conc.out", "tracer_mass.out"})
        std::filesystem::remove(dir / name);
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " tracer_storm.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = zavro_test::read_file(dir / "tracer.sum");
    const std::string totals = summary.substr(summary.find("Overland Transport Summaries"));
    EXPECT_NEAR(value_after(totals, "Precipitation mass gain"), 1350.0, 0.005);
    for (const char* label : {"Contam mass balance error", "Dissolved mass balance error"})
        EXPECT_NEAR(value_after(totals, label), 0.0, 1e-4) << label;
    std::istringstream conc(zavro_test::read_file(dir / "tracer_conc.out"));
    std::size_t lines = 0;
    for (std::string line; std::getline(conc, line); ++lines) {
        const double minutes = std::strtod(line.c_str(), nullptr);
        const double c = std::strtod(line.c_str() + 15, nullptr);
        if (minutes >= 30.0 && minutes <= 120.0) {
            EXPECT_NEAR(c, 10.0, 0.5) << line;
        }
    }
    EXPECT_EQ(lines, 49u);  // 0 to 240 minutes every 5
}

// The stream of tests/fixtures/stream_aquifer (five nodes, beds 99.5 to
// 98.7 m), without its aquifer, with its outlet held 0.5 m deep: the held
// level (99.2 m) stands above the beds of the nodes upstream, so the outlet
// lets water in to fill them, and the light rain's runoff leaves through it.
// The summaries book what came in and what left apart, each a positive
// volume, and every balance closes with them; without the held outlet the
// summary has no such line.
TEST(channel_runs, a_held_outlet_books_what_it_lets_in_apart_from_the_discharge) {
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "HEAD_BOUND" : "free outlet");
        zavro_test::temp_dir dir;
        std::filesystem::copy(std::string(ZAVRO_FIXTURES) + "/stream_aquifer", dir.path(),
                              std::filesystem::copy_options::recursive);
        std::string project;
        for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "stream.prj"))) {
            const std::string card = line.substr(0, line.find(' '));
            if (card == "WATER_TABLE" || card == "AQUIFER_BOTTOM" || card.rfind("GW_", 0) == 0 || card == "K_RIVER" ||
                card == "M_RIVER")
                continue;
            project += line + "\n";
        }
        zavro_test::write_file(dir / "stream.prj", project + (held ? "HEAD_BOUND\nBOUND_DEPTH 0.5\n" : ""));
        const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " stream.prj 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string summary = zavro_test::read_file(dir / "run.sum");
        EXPECT_EQ(zavro_test::expect_event_balances_close(summary), 1);
        for (const char* label : {"Overall mass balance error =", "Mass balance error of surface components =",
                                  "Mass balance error of channels ="})
            EXPECT_NEAR(value_after(summary, label), 0.0, 1e-6) << label;
        const double out = value_after(summary, "Total amount of discharge=");
        EXPECT_GT(out, 0.0);
        EXPECT_NEAR(value_after(summary, "volume of discharge:"), out, 0.05);
        if (!held) {
            EXPECT_EQ(summary.find("held outlet"), std::string::npos);
            continue;
        }
        const double in = value_after(summary, "Total inflow through the held outlet=");
        EXPECT_GT(in, 1.0);
        EXPECT_NEAR(value_after(summary, "volume in through the held outlet:"), in, 0.05);
        // Net, the outlet filled the channel: the channels gained more than
        // the cells gave them.
        const double start = value_after(summary, "Initial volume in channels=");
        const double end = value_after(summary, "Final volume in channels=");
        const double lateral = value_after(summary, "Total lateral inflow into channels=");
        EXPECT_NEAR(end - start, lateral + in - out, 0.02);
        EXPECT_GT(in - out, 10.0);
    }
}
