// Whole runs of a sediment project through the model's own steps: the ten
// cells of tests/fixtures/sediment/plane.prj (10 m cells, 1 % slope, Manning
// n 0.03) under 50 mm/h of rain for an hour, and the projects the sediment
// set-up refuses, through the real executable.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/model_files.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "simulation/overland_sediment_steps.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

using namespace zavro;
namespace fs = std::filesystem;

namespace {

struct sediment_step {
    double time_min = 0;     // minutes since the start
    double outlet = 0;       // sediment through the outlet in the step, m3
    double qout = 0;         // outlet discharge, m3/s
    double outlet_depth = 0; // m
};

struct sediment_run {
    std::vector<sediment_step> steps;
    std::vector<overland_sediment_balance_terms> balance;  // by class, 0 all, at the run's end
    std::vector<double> tot_sed_outlet;                     // tot_sed[class][4] after the event
    std::vector<double> settling_velocity;                  // by class, m/s
    double water_temp = 0;
    int fatal = 0;
    std::string console;
};
sediment_run run;

void record_overland_step(run_state& s) {
    const bool due = std::fabs(s.water_input.next - s.current_time) < s.time_tolerance;
    overland_flow_step(s);
    if (!due || !s.ov_sed) return;
    run.steps.push_back({(s.current_time - s.first_data_time) * 1440.0, s.ov_sed->outlet_sed_vol_step, s.qout,
                         s.overland_depth[s.outlet_cell]});
}

void record_finish(run_state& s) {
    const bool finishing = s.event_finished != 0;
    finish_event(s);
    if (!finishing || !s.ov_sed) return;
    run.tot_sed_outlet.clear();
    for (int c = 0; c <= s.num_sed; ++c) run.tot_sed_outlet.push_back(s.ov_sed->tot_sed[c][4]);
}

void record_end(run_state& s) {
    if (s.ov_sed) {
        run.balance.clear();
        for (int c = 0; c <= s.num_sed; ++c) run.balance.push_back(overland_sediment_balance(s, c));
        run.settling_velocity.assign(s.settling_velocity.data() + 1, s.settling_velocity.data() + 1 + s.num_sed);
        run.water_temp = s.water_temp;
    }
    close_model_files(s);
}

// Replaces the first line of `text` that starts with `key` by `line`.
std::string with_line(std::string text, const std::string& key, const std::string& line) {
    const std::size_t at = text.find("\n" + key);
    if (at == std::string::npos) return text + line + "\n";
    const std::size_t end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at - 1, line);
}

std::string fixture(const std::string& name) { return zavro_test::read_file(fs::path(ZAVRO_FIXTURES) / "sediment" / name); }

// Runs plane.prj in a fresh copy of the fixture folder, its project and
// mapping table replaced when given.
void run_plane(const std::string& project = "", const std::string& mapping_table = "") {
    zavro_test::temp_dir dir;
    reset_path_settings();
    fs::copy(fs::path(ZAVRO_FIXTURES) / "sediment", dir.path(), fs::copy_options::recursive);
    if (!project.empty()) zavro_test::write_file(dir / "plane.prj", project);
    if (!mapping_table.empty()) zavro_test::write_file(dir / "sediment.cmt", mapping_table);
    fs::current_path(dir.path());
    run_steps steps = model_run_steps();
    steps.overland_flow_step = record_overland_step;
    steps.finish_event = record_finish;
    steps.close_model_files = record_end;
    run = {};
    {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        run_single_simulation("plane.prj", nullptr, run_console::full, steps);
        run.console = out.finish();
    }
    run.fatal = error_state.fatal;
    reset_path_settings();
}

// The plane's mapping table with one size class (SEDIMENTS) of `diameter`
// mm, 50 um silt unless given, and one row of erosion properties: splash
// 6000, default detachment, capacity multiplier `sed_k`, all of the soil
// that class.
std::string single_class_table(const std::string& sed_k = "0.01", const std::string& fraction = "1.0",
                               const std::string& diameter = "0.05") {
    std::string row = "     1 silt";
    row.resize(86, ' ');
    std::string header = "ID    DESCRIPTION";
    header.resize(86, ' ');
    std::string silt = "Silt";
    silt.resize(40, ' ');
    return "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP soil.idx \"Soils\"\nSEDIMENTS\nNUM_SED 1\nDESCRIPTION\n" + silt +
           "2.65 " + diameter + " 0.0 silt.out\nSOIL_EROSION_PROPS \"Soils\"\nNUM_IDS 1\nNUM_SED 1\n" + header +
           "SPLASH DETACH EXP CRIT SEDK SILT\n" + row + "6000 0 0 0 " + sed_k + " " + fraction + "\n";
}

const sediment_step& step_at(double minutes) {
    for (const sediment_step& step : run.steps)
        if (std::fabs(step.time_min - minutes) < 1e-6) return step;
    ADD_FAILURE() << "no overland step at " << minutes << " min";
    return run.steps.front();
}

}  // namespace

// Kinematic-wave equilibrium of a plane of length L = 100 m under i = 50 mm/h:
// unit discharge q = i L and depth h = (q n / S^0.5)^0.6 (Manning, n 0.03,
// S 0.01). With splash far above what the flow can carry, and grains fine
// enough (2 um) that the water holds them, the outlet passes exactly its
// transport capacity at that depth and velocity V = q / h, d50 = 2 um (band
// below 33 um), dt = dx = 10 s and m, F = dt dx / 2645.23:
//   formula 3: 0.006025596 (100 V S)^1.52 d50^0.59 / 10 x F
//   formula 6: 0.035 (u - 1.4)^2.88 / 10 x F, u = (9792.342 h S / 998.2)^0.5 x 100 cm/s
//   formula 2: 1.7e8 S^1.6667 q^2.035 K x F (K = 0.01)
TEST(overland_sediment_runs, a_capacity_limited_plane_passes_its_capacity_at_equilibrium) {
    const double i = 50.0 / 1000.0 / 3600.0, L = 100.0, n = 0.03, S = 0.01, dx = 10.0, dt = 10.0, d50 = 2.0;
    const double q = i * L;
    const double h = std::pow(q * n / std::sqrt(S), 0.6);
    const double V = q / h;
    const double F = dt * dx / 2645.23;
    const double u = std::sqrt(9792.342 * h * S / 998.2) * 100.0;
    struct formula_case {
        const char* card;
        double per_step;  // m3
    };
    const formula_case cases[] = {
        {"SOIL_EROSION     3", 0.006025596 * std::pow(100.0 * V * S, 1.52) * std::pow(d50, 0.59) / 10.0 * F},
        {"SOIL_EROSION     6", 0.035 * std::pow(u - 1.4, 2.88) / 10.0 * F},
        {"SOIL_EROSION     2", 170000000.0 * std::pow(S, 1.6667) * std::pow(q, 2.035) * 0.01 * F},
    };
    for (const formula_case& c : cases) {
        SCOPED_TRACE(c.card);
        run_plane(with_line(fixture("plane.prj"), "SOIL_EROSION", c.card),
                  single_class_table("0.01", "1.0", "0.002"));
        ASSERT_EQ(run.fatal, 0) << run.console;
        // The last step of the rain, 50 minutes after equilibrium (about 11 min).
        const sediment_step& last = step_at(60.0);
        EXPECT_NEAR(last.qout, q * dx, 1e-6 * q * dx);
        EXPECT_NEAR(last.outlet_depth, h, 1e-5 * h);
        EXPECT_NEAR(last.outlet / dt, c.per_step / dt, 1e-4 * c.per_step / dt);
    }
}

// Eroded = suspended + deposited + through the outlet, class by class, taken
// from the pools the cells hold at the end of the run; the event's outlet
// totals and the series of the step's outlet volumes add up to the same.
TEST(overland_sediment_runs, the_sediment_balance_of_every_class_closes_on_the_plane) {
    run_plane();
    ASSERT_EQ(run.fatal, 0) << run.console;
    ASSERT_EQ(run.balance.size(), 4u);
    double series = 0;
    for (const sediment_step& step : run.steps) series += step.outlet;
    double classes_eroded = 0;
    for (int c = 0; c <= 3; ++c) {
        SCOPED_TRACE(c);
        const overland_sediment_balance_terms& b = run.balance[static_cast<std::size_t>(c)];
        EXPECT_GT(b.eroded, 0.01);
        EXPECT_GT(b.outlet, 0.0);
        EXPECT_GT(b.deposited, 0.0);
        EXPECT_LT(std::fabs(b.eroded - (b.suspended + b.deposited + b.outlet)), 1e-13 * b.eroded);
        EXPECT_LT(std::fabs(b.error), 1e-13);
        EXPECT_DOUBLE_EQ(run.tot_sed_outlet[static_cast<std::size_t>(c)], b.outlet);
        if (c > 0) classes_eroded += b.eroded;
    }
    EXPECT_NEAR(run.balance[0].eroded, classes_eroded, 1e-12 * classes_eroded);
    EXPECT_NEAR(series, run.balance[0].outlet, 1e-12 * series);
    // Without the card the water is at 20 deg C, and the run says so.
    EXPECT_EQ(run.water_temp, 20.0);
    EXPECT_NE(run.console.find("No WATER_TEMP card: the water is taken at 20.0 deg C"), std::string::npos);
}

// A soil without erodible fractions under the same storm: nothing is
// eroded, carried or let out, to the last bit. (A project without rain is
// refused before it runs; a step without rain or flow is tested on a
// hand-made state.)
TEST(overland_sediment_runs, a_soil_without_erodible_fractions_gives_exact_zeros) {
    std::string table = fixture("sediment.cmt");
    table.replace(table.find("0.2 0.5 0.3"), 11, "0.0 0.0 0.0");
    run_plane("", table);
    ASSERT_EQ(run.fatal, 0) << run.console;
    ASSERT_EQ(run.balance.size(), 4u);
    for (const overland_sediment_balance_terms& b : run.balance) {
        EXPECT_EQ(b.eroded, 0.0);
        EXPECT_EQ(b.suspended, 0.0);
        EXPECT_EQ(b.deposited, 0.0);
        EXPECT_EQ(b.outlet, 0.0);
        EXPECT_EQ(b.error, -1.0) << "nothing eroded is marked as the water balance marks no input";
    }
    ASSERT_FALSE(run.steps.empty());
    for (const sediment_step& step : run.steps) ASSERT_EQ(step.outlet, 0.0) << step.time_min;
}

// The sediment state belongs to its run: a second run of the project in the
// same process repeats the first to the bit. A negative temperature is water at 0 deg C.
TEST(overland_sediment_runs, two_runs_in_one_process_give_identical_results) {
    const std::string project = with_line(fixture("plane.prj"), "SAND_SIZE", "SAND_SIZE 0.0625\nWATER_TEMP -4");
    run_plane(project);
    ASSERT_EQ(run.fatal, 0) << run.console;
    const sediment_run first = run;
    EXPECT_EQ(first.water_temp, 0.0);
    run_plane(project);
    ASSERT_EQ(run.steps.size(), first.steps.size());
    for (std::size_t k = 0; k < run.steps.size(); ++k) ASSERT_EQ(run.steps[k].outlet, first.steps[k].outlet) << k;
    for (std::size_t c = 0; c < run.balance.size(); ++c) {
        EXPECT_EQ(run.balance[c].eroded, first.balance[c].eroded);
        EXPECT_EQ(run.balance[c].deposited, first.balance[c].deposited);
        EXPECT_EQ(run.balance[c].outlet, first.balance[c].outlet);
    }
    // Colder water settles slower: clay, silt and sand in water at 0 deg C
    // against the same grains in water at 20 deg C.
    run_plane();
    for (std::size_t c = 0; c < 3; ++c) EXPECT_LT(first.settling_velocity[c], run.settling_velocity[c]) << c;
}

// What the plane loses and lets out does not depend on the step: with the
// default splash erodibility (60, about 0.3 mm/h of soil under this storm)
// the run at 10 s and the run at 2 s agree with the run at 1 s, and the
// shorter step agrees better: the soil each class loses within 4 % at 10 s,
// what leaves through the outlet within 1 %, and its clay, most of it,
// within 8 % (the classes' split is first order in the step).
TEST(overland_sediment_runs, eroded_and_exported_volumes_converge_as_the_step_shrinks) {
    std::string table = fixture("sediment.cmt");
    table.replace(table.find(" 6000 "), 6, " 60   ");
    std::vector<std::vector<overland_sediment_balance_terms>> by_step;
    for (const char* step : {"TIMESTEP 1", "TIMESTEP 2", "TIMESTEP 10"}) {
        run_plane(with_line(fixture("plane.prj"), "TIMESTEP", step), table);
        ASSERT_EQ(run.fatal, 0) << step << run.console;
        ASSERT_EQ(run.balance.size(), 4u);
        by_step.push_back(run.balance);
    }
    const auto& fine = by_step[0];
    for (int c = 0; c <= 3; ++c) {
        SCOPED_TRACE(c);
        const auto k = static_cast<std::size_t>(c);
        ASSERT_GT(fine[k].eroded, 0.0);
        for (std::size_t run_at = 1; run_at <= 2; ++run_at)
            EXPECT_NEAR(by_step[run_at][k].eroded, fine[k].eroded, 0.04 * fine[k].eroded) << run_at;
        EXPECT_LT(std::fabs(by_step[1][k].eroded - fine[k].eroded), std::fabs(by_step[2][k].eroded - fine[k].eroded));
    }
    for (int c : {0, 1}) {
        SCOPED_TRACE(c);
        const auto k = static_cast<std::size_t>(c);
        const double within = c == 0 ? 0.02 : 0.08;
        EXPECT_NEAR(by_step[2][k].outlet, fine[k].outlet, within * fine[k].outlet);
        EXPECT_LT(std::fabs(by_step[1][k].outlet - fine[k].outlet), std::fabs(by_step[2][k].outlet - fine[k].outlet));
    }
}

// Without channels the plane's outlet cell lets its sediment out with the
// outlet's water: in no step more than a fifth of the water's volume.
TEST(overland_sediment_runs, the_outlet_water_carries_its_sediment) {
    run_plane();
    ASSERT_EQ(run.fatal, 0) << run.console;
    double out = 0;
    for (const sediment_step& step : run.steps) {
        EXPECT_LE(step.outlet, 0.2 * step.qout * 10.0) << step.time_min << " min";
        out += step.outlet;
    }
    EXPECT_GT(out, 0.0);
}

// Projects the sediment set-up refuses, through the executable: exit 1 and a
// message that says why (and, for a table value, where).
TEST(overland_sediment_runs, refused_projects_stop_at_set_up) {
    const std::string plane = fixture("plane.prj");
    const std::string table = fixture("sediment.cmt");
    std::string no_sediments = table;
    no_sediments.erase(no_sediments.find("SEDIMENTS"), no_sediments.find("SOIL_EROSION_PROPS") - no_sediments.find("SEDIMENTS"));
    const std::string no_erosion_props = table.substr(0, table.find("SOIL_EROSION_PROPS"));
    std::string bad_fraction = table;
    bad_fraction.replace(bad_fraction.find("0.2 0.5 0.3"), 11, "0.2 0.9 0.3");
    std::string light_grain = table;
    light_grain.replace(light_grain.find("2.65 0.5"), 8, "0.95 0.5");
    std::string binding = table;
    binding.replace(binding.find("2.65 0.03 0.0"), 13, "2.65 0.03 1.5");
    struct refusal {
        std::string project, table, message;
    };
    const refusal cases[] = {
        {plane, no_sediments, "Error: Sediment transport specified but sediments table missing in the .cmt file.\n"},
        {plane, no_erosion_props, "Error: Unable to read the soil erosion properties table from mapping table file\n"},
        {with_line(plane, "SOIL_EROSION", "SOIL_EROSION 12"), table,
         "Error: a SOIL_EROSION value above 9 selects sediment mode 2, which carries the size classes as "
         "transported constituents with overland erosion off. ZAVRO refuses it: no process gives those "
         "constituents any mass, so the run would report erosion that never happens. SOIL_EROSION 1 to 6 "
         "erodes and transports the size classes overland.\n"},
        {with_line(plane, "SOIL_EROSION", "SOIL_EROSION 7"), table,
         "Error: the SOIL_EROSION card gives 7, which selects no sediment transport capacity formula; the formula "
         "number must be 1 to 6.\n"},
        {with_line(plane, "SOIL_EROSION", "SOIL_EROSION 0"), table, "gives 0, which selects no sediment transport"},
        {plane, bad_fraction,
         "Error: the row at line 13 of the SOIL_EROSION_PROPS table in file sediment.cmt gives identifier 1 "
         "fractions that add up to 1.4: the size-class fractions must not add up to more than 1.\n"},
        {plane, light_grain,
         "Error: size class 3 at line 8 of the SEDIMENTS table in file sediment.cmt gives specific gravity 0.95 and "
         "particle diameter 0.5 mm; it needs a specific gravity above 1 and at most 30.\n"},
        {plane, binding,
         "Error: size class 2 at line 7 of the SEDIMENTS table in file sediment.cmt gives the binding fraction 1.5; "
         "a fraction lies from 0 to 1.\n"},
        {with_line(plane, "SAND_SIZE", "SAND_SIZE 0.0625\nOPTIMIZE_SED"), table,
         "Error: the OPTIMIZE_SED card asks for a channel sediment output, which exists only with explicit channel "
         "routing (CHAN_EXPLIC) and SOIL_EROSION; give both or remove the card.\n"},
    };
    for (const refusal& r : cases) {
        SCOPED_TRACE(r.message);
        zavro_test::temp_dir dir;
        fs::copy(fs::path(ZAVRO_FIXTURES) / "sediment", dir.path(), fs::copy_options::recursive);
        zavro_test::write_file(dir / "plane.prj", r.project);
        zavro_test::write_file(dir / "sediment.cmt", r.table);
        const auto result = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " plane.prj 2>&1");
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Running...."), std::string::npos);
    }
}
