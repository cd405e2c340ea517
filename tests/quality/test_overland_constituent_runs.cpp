// Whole runs of a conservative tracer in the rain over the 15 cells of
// tests/fixtures/ov_contaminant (30 m cells in three columns draining south
// along the middle one; Green-Ampt; 40 mm/h for 45 min; 2 g/m3 in the rain;
// a clean overland point source of 0.01 m3/s on cell (1, 2)): plane.prj
// leaves at the outlet cell, stream.prj hands its water to a channel along
// the middle column (explicit routing, no channel constituent transport).
// The overland tracer balance is taken from the cell masses the state holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/run/model_files.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "support/test_support.hpp"

using namespace zavro;
namespace fs = std::filesystem;

namespace {

// The tracer's overland totals at the end of the run, kg.
struct tracer_end {
    double init = 0, precip = 0, exfil = 0, uptake = 0, point = 0, made = 0;  // in
    double outlet = 0, lateral = 0, infil = 0, decay = 0, to_lakes = 0;        // out
    double cells = 0;            // held by the cells
    double precip_pending = 0;   // rain in the cells not yet booked (its pool)
    double infil_pending = 0;    // infiltrated with dried cells, not yet booked
    int channel_rows = 0;        // rows of the channel lateral-mass table
    std::vector<double> masses;  // per cell, g
    bool operator==(const tracer_end&) const = default;
};

struct tracer_run {
    tracer_end end;
    int fatal = 0;
    std::string console, summary;
};

tracer_run recorded;

double row_sum(const array2d<double>& t, int row, int n) {
    const double* r = t.row(row);
    double sum = 0;
    for (int i = 1; r != nullptr && i <= n; ++i) sum += r[i];
    return sum;
}

void record_end(run_state& s) {
    tracer_end& e = recorded.end;
    const int n = s.num_cells;
    if (s.num_constituents >= 1) {
        e.init = s.OV_MASS_INIT[1];
        e.precip = s.OV_PRECIP_MASS[1];
        e.exfil = s.OV_EXFIL_MASS[1];
        e.uptake = s.OV_UPTAKE_MASS[1];
        e.point = s.OV_POINT_MASS[1];
        e.made = s.ov_neg_mass[1];
        e.outlet = s.OV_MASS_OUT[1];
        e.lateral = s.OV_QLAT_MASS[1];
        e.infil = s.OV_INFIL_MASS[1];
        e.decay = s.OV_MASS_DECAY[1];
        e.to_lakes = s.ov_to_lake_mass[1];
        e.cells = row_sum(s.constituent_mass, 1, n) / 1000.0;
        e.precip_pending = row_sum(s.ov_precip_mass, 1, n) / 1000.0;
        e.infil_pending = s.ov_infil_dmt[1] / 1000.0;
        e.channel_rows = s.chan_qlat_mass.count;
        e.masses.assign(s.constituent_mass.row(1) + 1, s.constituent_mass.row(1) + 1 + n);
    }
    close_model_files(s);
}

// Runs `project` of a fresh copy of the fixture folder, after `edit` changed
// the copy; the summary is kept when it was written.
template <class Edit>
void run_tracer(const std::string& project, Edit edit) {
    zavro_test::temp_dir dir;
    reset_path_settings();
    fs::copy(fs::path(ZAVRO_FIXTURES) / "ov_contaminant", dir.path(), fs::copy_options::recursive);
    edit(dir.path());
    fs::current_path(dir.path());
    run_steps steps = model_run_steps();
    steps.close_model_files = record_end;
    recorded = {};
    {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        run_single_simulation(project, nullptr, run_console::full, steps);
        recorded.console = out.finish();
    }
    recorded.fatal = error_state.fatal;
    const fs::path summary = dir / (project.substr(0, project.find('.')) + ".sum");
    if (fs::exists(summary)) recorded.summary = zavro_test::read_file(summary);
    reset_path_settings();
}

void run_tracer(const std::string& project) {
    run_tracer(project, [](const fs::path&) {});
}

std::string fixture(const std::string& name) {
    return zavro_test::read_file(fs::path(ZAVRO_FIXTURES) / "ov_contaminant" / name);
}

}  // namespace

// Mass in (initial + rain + exfiltration + release + point sources + mass
// made by clipping) = out (outlet or channels + infiltration + decay + lakes)
// + what the cells hold, to round-off. The rain brings exactly its volume
// times its concentration: 40 mm/h x 45 min = 30 mm on 15 x 900 m2 = 405 m3,
// x 2 g/m3 = 0.81 kg.
TEST(overland_constituent_runs, a_tracer_in_the_rain_closes_its_overland_balance) {
    for (const std::string project : {"plane.prj", "stream.prj"}) {
        SCOPED_TRACE(project);
        run_tracer(project);
        ASSERT_EQ(recorded.fatal, 0) << recorded.console;
        const tracer_end& e = recorded.end;
        const double in = e.init + e.precip + e.precip_pending + e.exfil + e.uptake + e.point + e.made;
        const double out = e.outlet + e.lateral + e.infil + e.infil_pending + e.decay + e.to_lakes;
        std::printf("%s: in %.12f (rain %.12f + pending %.3g) = outlet %.12f + channels %.12f + infiltrated %.12f "
                    "+ held %.12f, made by clipping %.3g\n",
                    project.c_str(), in, e.precip, e.precip_pending, e.outlet, e.lateral, e.infil + e.infil_pending,
                    e.cells, e.made);
        EXPECT_NEAR(in, out + e.cells, 1e-12 * in);
        EXPECT_NEAR(e.precip + e.precip_pending, 0.81, 1e-12);
        EXPECT_GT(e.infil, 0.1);
        if (project == "plane.prj") {
            EXPECT_GT(e.outlet, 0.01);  // the outlet passes part of the tracer
            EXPECT_EQ(e.lateral, 0.0);
        } else {
            EXPECT_GT(e.lateral, 0.01);  // the cells hand tracer to the stream
            EXPECT_EQ(e.outlet, 0.0);
            EXPECT_EQ(e.channel_rows, 0);  // no channel constituents: no channel table is written
        }
    }
}

// The run keeps nothing between runs: a second run of the project in the
// same process gives the same state bit for bit and the same summary.
TEST(overland_constituent_runs, a_second_run_in_one_process_repeats_the_first) {
    run_tracer("stream.prj");
    const tracer_run first = recorded;
    run_tracer("stream.prj");
    ASSERT_EQ(first.fatal, 0);
    EXPECT_TRUE(first.end == recorded.end);
    EXPECT_EQ(first.summary, recorded.summary);
    EXPECT_FALSE(first.summary.empty());
}

// The point-source file: a malformed line or a cell outside the watershed
// stops the set-up naming the file and the line; the card without overland
// constituent transport is refused rather than ignored.
TEST(overland_constituent_runs, bad_point_source_files_and_cards_are_refused) {
    struct bad_case {
        std::string points, project_edit, expected;
    };
    const bad_case cases[] = {
        {"# sources\n1 2 0.01\n2 2\n", "", "Line 3 gives no \"row col rate\""},
        {"1 2 0.01 7\n", "", "Line 1 gives no \"row col rate\""},
        {"\n6 2 0.01\n", "", "Line 2 gives a position outside the grid"},
        {"1 2 -0.5\n", "", "Line 1 gives a point-source rate"},
        {"1 2 0.01\n", "OV_CON_TRANS", "the OV_POINT_SOURCE card needs overland constituent transport"},
        {"", "", "Unable to open overland point source file"},  // no file
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.expected);
        run_tracer("plane.prj", [&](const fs::path& dir) {
            if (c.points.empty())
                fs::remove(dir / "points.txt");
            else
                zavro_test::write_file(dir / "points.txt", c.points);
            if (!c.project_edit.empty()) {
                std::string text = fixture("plane.prj");
                text.erase(text.find(c.project_edit), c.project_edit.size() + 1);
                zavro_test::write_file(dir / "plane.prj", text);
            }
        });
        EXPECT_NE(recorded.fatal, 0);
        EXPECT_NE(recorded.console.find(c.expected), std::string::npos) << recorded.console;
        if (c.project_edit.empty()) {
            EXPECT_NE(recorded.console.find("points.txt"), std::string::npos);
        }
    }
}

// A contaminant table value no water or soil can hold (a negative load, a
// load of -1e308, a negative rain concentration, a decay that would make mass)
// stops the run at set-up, naming the table, the line and the value.
TEST(overland_constituent_runs, table_values_outside_their_ranges_are_refused) {
    struct bad_case {
        std::string from, to, expected;
    };
    const std::string row = "0.05 0 0 0 0 0.5 0 0";
    const bad_case cases[] = {
        {row, "0.05 0 0 -1e308 0 0.5 0 0", "gives identifier 1 the land-surface load -1e+308; it must lie from 0 to "},
        {row, "0.05 -0.1 0 0 0 0.5 0 0", "gives identifier 1 the decay coefficient -0.1; it must lie from 0 to "},
        {row, "0.05 0 0 0 0 0.5 0 -3", "the release concentration ceiling -3"},
        {"PRECIP_CONC 2.0", "PRECIP_CONC -2.0", "Error: Line 14 of the mapping table file gives PRECIP_CONC of constituent #1 the value \"-2.0\", which is "
         "outside its range, 0 to 1000000000000.\n  (File: tracer.cmt)\n"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.expected);
        run_tracer("plane.prj", [&](const fs::path& dir) {
            std::string table = fixture("tracer.cmt");
            table.replace(table.find(c.from), c.from.size(), c.to);
            zavro_test::write_file(dir / "tracer.cmt", table);
        });
        EXPECT_NE(recorded.fatal, 0);
        EXPECT_NE(recorded.console.find(c.expected), std::string::npos) << recorded.console;
    }
}

// Without a contaminant table the uniform cards define no contaminant: the
// run stops at set-up saying what is missing.
TEST(overland_constituent_runs, uniform_values_without_a_contaminant_table_are_refused) {
    run_tracer("plane.prj", [](const fs::path& dir) {
        std::string table = fixture("tracer.cmt");
        table.erase(table.find("CONTAMINANT_TRANSPORT"));
        zavro_test::write_file(dir / "tracer.cmt", table);
    });
    EXPECT_NE(recorded.fatal, 0);
    EXPECT_NE(recorded.console.find("needs the CONTAMINANT_TRANSPORT table"), std::string::npos) << recorded.console;
    EXPECT_NE(recorded.console.find("The number of contaminants is not a positive value."), std::string::npos);
}

// The tracer of stream.prj carried on through the channel to the outlet:
// every balance of the end-of-run summary (overland, channel, whole
// watershed) closes, the channel passes what it took from the cells to the
// outlet or holds it, and one thread and eight give the same files bit for bit.
TEST(overland_constituent_runs, a_tracer_through_the_stream_closes_every_balance_on_any_thread_count) {
    std::string outputs[2];
    const char* threads[2] = {"1", "8"};
    for (int k = 0; k < 2; ++k) {
        zavro_test::temp_dir dir;
        fs::copy(fs::path(ZAVRO_FIXTURES) / "ov_contaminant", dir.path(), fs::copy_options::recursive);
        zavro_test::write_file(dir / "tracer_stream.prj",
                               fixture("stream.prj") + "CHAN_CON_TRANS\nIN_HYD_LOCATION outlet.loc\n"
                                                       "OUT_HYD_LOCATION outlet.hyd\nOUT_CON_LOCATION outlet.con\n");
        zavro_test::write_file(dir / "outlet.loc", "1\n1 5\n");  // the last computational node
        const auto r = zavro_test::run_command("cd " + dir.str() + " && OMP_NUM_THREADS=" + threads[k] + " " +
                                               ZAVRO_EXE + " tracer_stream.prj");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string summary = zavro_test::read_file(dir / "stream.sum");
        const std::string run = summary.substr(summary.find("Overland Transport Summaries"));
        EXPECT_NEAR(zavro_test::value_after(run, "Contam mass balance error"), 0.0, 1e-4) << run;
        const std::string channel = run.substr(run.find("Channel Transport Summaries"));
        EXPECT_NEAR(zavro_test::value_after(channel, "Dissolved mass balance error"), 0.0, 1e-4) << channel;
        const std::string global = run.substr(run.find("Global Transport Summaries"));
        EXPECT_NEAR(zavro_test::value_after(global, "Contam mass balance error"), 0.0, 1e-4) << global;
        EXPECT_GT(zavro_test::value_after(channel, "Channel outlet mass flux"), 0.01) << channel;
        EXPECT_NEAR(zavro_test::value_after(global, "Precipitation inputs"), 0.81, 0.005) << global;
        const std::string con = zavro_test::read_file(dir / "outlet.con");
        EXPECT_FALSE(con.empty());
        outputs[k] = run.substr(0, run.find("Run time")) + con + zavro_test::read_file(dir / "stream.otl");
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}
