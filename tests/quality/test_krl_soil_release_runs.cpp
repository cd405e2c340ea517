// Nutrients carried between the overland water and the soil's mixing layer.
//
// The release kernel on one hand-made cell: complete mixing of the overland
// water with the mixing layer's water leaves both at one concentration
// C = (Cw h A + u) / ((h + T) A), the layer's water T taken from the layer
// moistures refreshed first.
//
// Whole runs on the 15 cells of tests/fixtures/krl_soil (30 m cells draining
// south along the middle column to the outlet; plain Green-Ampt at a soil
// moisture of 0.15; 40 mm/h for 45 min carrying nitrite at 1 g/m3 and
// nitrate at 5 g/m3; in the top centimetre of the soil 0.02 kg ammonium,
// 0.1 kg nitrate and 0.3 kg fresh organic nitrogen per cell): each
// species' books close under its own name, the release stays within what
// mixing can give, and the run converges as the step shrinks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/run/model_files.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "quality/constituent_arrays.hpp"
#include "quality/krl_state.hpp"
#include "quality/overland_constituent_sources.hpp"
#include "simulation/overland_constituent_steps.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

using namespace zavro;
namespace fs = std::filesystem;

namespace {

// ---- the kernel on one cell ---------------------------------------------------

// One 10 m cell with plain Green-Ampt at soil moisture `theta`, a mixing
// layer of `mixing` cm, `h` m of overland water at `Cw` g/m3 of nitrate and
// `u` g of nitrate in the layer; the layer moistures are stale (0) until a
// refresh.
struct release_cell {
    std::unique_ptr<run_state> owner = init_run_state();
    run_state& s = *owner;
    krl_state krl;
    int first = 1;
    int water = 0, soil = 0;  // rows of nitrate in the water and in the soil

    release_cell(double theta, double mixing, double h, double Cw, double u) {
        error_state = error_record{};
        s.num_cells = 1;
        s.gridsize = 10.0;
        s.ov_con_trans = s.soil_con_trans = s.krl_on = 1;
        s.krl_model = &krl;
        s.infiltration_scheme = infiltration_kind::green_ampt;
        s.mixing_layer_depth = mixing;
        s.top_layer_depth = s.soil_moist_depth = mixing;
        s.moisture = vec1::zeroed(1);
        s.moisture[1] = theta;
        s.porosity = vec1::zeroed(1);
        s.porosity[1] = 0.45;
        s.surface_moisture = vec1::zeroed(1);  // plain Green-Ampt keeps none
        s.overland_depth = vec1::zeroed(1);
        s.overland_depth[1] = h;
        set_up_constituent_soil_columns(s);
        s.constituent_layer_thickness.grow(1);
        s.constituent_layer_thickness[1] = mixing / 100.0;
        s.first_krl_constituent = first;
        const int rows = first + krl_soil_species_count - 1;
        s.soil_mass.add_filled_planes(rows, 0.0, 1, s.constituent_soil_layers);
        for (array2d<double>* t : {&s.soil_infil_mass, &s.soil_exchange_mass, &s.constituent_conc,
                                   &s.ov_soil_exchange_mass, &s.ov_infil_mass})
            t->add_zeroed_rows(rows, 1);
        krl.release_netted.add_zeroed_rows(krl_paired_soil_species, 1);
        water = first + krl_no3;
        soil = first + krl_soil_no3;
        s.constituent_conc.row(water)[1] = Cw;
        s.soil_mass.planes[soil][1][1] = u;
    }
    ~release_cell() {
        s.krl_model = nullptr;
        destroy_run_state(s);
        error_state = error_record{};
    }
    double released() const { return s.soil_exchange_mass.rows[soil][1]; }
    double received() const { return s.ov_soil_exchange_mass.row(water)[1]; }
    // Infiltration pending: g on its way into the layer, g still to leave the water.
    double& soil_pending() { return s.soil_infil_mass.rows[soil][1]; }
    double& water_pending() { return s.ov_infil_mass.row(water)[1]; }
};

// ---- whole runs ------------------------------------------------------------------

// The nitrate books at the end of a run, kg: in the water (row of NO3) and
// in the soil (row of the soil nitrate pool).
struct nitrate_end {
    double water_rain = 0, water_release = 0, water_infil = 0, water_outlet = 0, water_cells = 0, water_made = 0;
    double rain_pending = 0;
    double soil_init = 0, soil_infil = 0, soil_release = 0, soil_final = 0, soil_made = 0;
    double soil_in_pending = 0, soil_out_pending = 0;  // infiltrated / released, not yet booked by the soil
};

struct nutrient_run {
    nitrate_end end;
    int fatal = 0;
    std::string console, summary;
};

nutrient_run recorded;

double row_sum(const array2d<double>& t, int row, int n) {
    const double* r = t.row(row);
    double sum = 0;
    for (int i = 1; r != nullptr && i <= n; ++i) sum += r[i];
    return sum;
}

void record_end(run_state& s) {
    nitrate_end& e = recorded.end;
    const int n = s.num_cells;
    const int w = s.first_krl_constituent + krl_no3;
    const int p = s.first_krl_constituent + krl_soil_no3;
    if (s.krl_on) {
        e.water_rain = s.OV_PRECIP_MASS[w];
        e.water_release = s.OV_UPTAKE_MASS[w];
        e.water_infil = s.OV_INFIL_MASS[w];
        e.water_outlet = s.OV_MASS_OUT[w];
        e.water_made = s.ov_neg_mass[w];
        e.water_cells = row_sum(s.constituent_mass, w, n) / 1000.0;
        e.rain_pending = row_sum(s.ov_precip_mass, w, n) / 1000.0;
    }
    if (s.krl_on && s.soil_con_trans) {
        e.soil_init = s.OV_LAND_MASS_INIT[p];
        e.soil_infil = s.soil_mass_added_by_infiltration[p];
        e.soil_release = s.krl_soil_uptake_mass[p];
        e.soil_made = s.soil_neg_mass[p];
        for (int i = 1; i <= n; ++i) e.soil_final += s.soil_mass.planes[p][i][1] / 1000.0;
        e.soil_in_pending = row_sum(s.soil_infil_mass, p, n) / 1000.0;
        e.soil_out_pending = row_sum(s.soil_exchange_mass, p, n) / 1000.0;
    }
    close_model_files(s);
}

// Runs plane.prj of a fresh copy of the fixture with `edit` applied to the
// project text.
template <class Edit>
void run_plane(Edit edit) {
    zavro_test::temp_dir dir;
    reset_path_settings();
    fs::copy(fs::path(ZAVRO_FIXTURES) / "krl_soil", dir.path(), fs::copy_options::recursive);
    std::string project = zavro_test::read_file(dir / "plane.prj");
    edit(project);
    zavro_test::write_file(dir / "plane.prj", project);
    fs::current_path(dir.path());
    run_steps steps = model_run_steps();
    steps.close_model_files = record_end;
    recorded = {};
    {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        run_single_simulation("plane.prj", nullptr, run_console::full, steps);
        recorded.console = out.finish();
    }
    recorded.fatal = error_state.fatal;
    if (fs::exists(dir / "plane.sum")) recorded.summary = zavro_test::read_file(dir / "plane.sum");
    reset_path_settings();
}

void replace_card(std::string& project, const std::string& card, const std::string& line) {
    const std::size_t at = project.find("\n" + card);
    ASSERT_NE(at, std::string::npos) << card;
    const std::size_t end = project.find('\n', at + 1);
    project.replace(at + 1, end - at - 1, line);
}

// The block of the end-of-run summary that starts with `heading`.
std::string run_block(const std::string& summary, const std::string& heading) {
    const std::size_t run = summary.find("Soil Contaminant Transport Summary \n");
    const std::size_t at = summary.find(heading, run == std::string::npos ? 0 : run);
    if (at == std::string::npos) return {};
    return summary.substr(at, summary.find("error", at) - at);
}

}  // namespace

// Complete mixing on one cell: 0.02 m of water at 5 g/m3 over a 1 cm layer
// at moisture 0.3 (T = 3 mm of water) holding 60 g; area 100 m2. The common
// concentration is (5 x 0.02 x 100 + 60) / (0.023 x 100) = 30.43 g/m3, so
// the layer gives 60 - 30.43 x 0.3 = 50.87 g. The moistures are refreshed
// first (they start stale at 0, which would release nothing); a second
// release before anything is booked gives nothing more. No release from a
// layer poorer than the water, into a dry cell, or out of a dry layer.
TEST(krl_soil_release, mixes_the_overland_water_with_the_layer_water_to_one_concentration) {
    {
        release_cell c(0.3, 1.0, 0.02, 5.0, 60.0);
        krl_soil_release_step(c.s);
        const double C = (5.0 * 0.02 * 100.0 + 60.0) / (0.023 * 100.0);
        EXPECT_NEAR(c.released(), 60.0 - C * 0.3, 1e-12);
        EXPECT_EQ(c.received(), c.released());
        EXPECT_NEAR(c.s.THETA[1][1], 0.3, 0.0);
        // Water and layer at one concentration afterwards.
        EXPECT_NEAR((5.0 * 2.0 + c.received()) / 2.0, (60.0 - c.released()) / 0.3, 1e-12);
        const double once = c.released();
        krl_soil_release_step(c.s);
        EXPECT_NEAR(c.released(), once, 1e-12);
    }
    struct nothing_case {
        const char* name;
        double theta, h, Cw, u;
    } const cases[] = {
        {"layer poorer than the water", 0.3, 0.02, 250.0, 60.0},  // 60 g in 0.3 m3: 200 g/m3
        {"dry cell", 0.3, 0.0, 0.0, 60.0},
        {"dry layer", 0.0, 0.02, 5.0, 60.0},
    };
    for (const nothing_case& k : cases) {
        SCOPED_TRACE(k.name);
        release_cell c(k.theta, 1.0, k.h, k.Cw, k.u);
        krl_soil_release_step(c.s);
        EXPECT_EQ(c.released(), 0.0);
        EXPECT_EQ(c.received(), 0.0);
    }
}

// Infiltration and release are one exchange: the part of the release that
// returns infiltration not yet taken by either side is taken off both
// infiltration pools, and only the rest is released. The cell of the test
// above (layer water 0.3 m3, overland water 2 m3 at 5 g/m3, so the water
// holds 1.5 g per 0.3 m3) with infiltration pending in both pools:
// - 60 g in the layer and 4 g infiltrating: mixing gives
//   0.02 (64 - 1.5) / 0.023 = 54.348 g, of which 4 g are the infiltration:
//   50.348 g released, both pools empty;
// - an empty layer and 4 g infiltrating: mixing returns 0.02 (4 - 1.5) /
//   0.023 = 2.174 g of them: nothing released, 1.826 g left to infiltrate;
// - 4 g on the soil side of which only 1 g left this water (3 g came with a
//   cell that dried): 1 g is taken back, 53.348 g released.
// Either way the layer and the water end as complete mixing leaves them,
// and a second release before anything is booked moves nothing more.
TEST(krl_soil_release, returns_pending_infiltration_before_it_releases) {
    struct netting_case {
        const char* name;
        double u, soil_pending, water_pending;
        double released, soil_left, water_left;
    } const cases[] = {
        {"release larger than the infiltration", 60.0, 4.0, 4.0, 0.02 * 62.5 / 0.023 - 4.0, 0.0, 0.0},
        {"release smaller than the infiltration", 0.0, 4.0, 4.0, 0.0, 4.0 - 0.02 * 2.5 / 0.023,
         4.0 - 0.02 * 2.5 / 0.023},
        {"infiltration partly from a dried cell", 60.0, 4.0, 1.0, 0.02 * 62.5 / 0.023 - 1.0, 3.0, 0.0},
    };
    for (const netting_case& k : cases) {
        SCOPED_TRACE(k.name);
        release_cell c(0.3, 1.0, 0.02, 5.0, k.u);
        c.soil_pending() = k.soil_pending;
        c.water_pending() = k.water_pending;
        krl_soil_release_step(c.s);
        EXPECT_NEAR(c.released(), k.released, 1e-12);
        EXPECT_EQ(c.received(), c.released());
        EXPECT_NEAR(c.soil_pending(), k.soil_left, 1e-12);
        EXPECT_NEAR(c.water_pending(), k.water_left, 1e-12);
        // Water and layer at one concentration once the pools are booked.
        const double taken_back = k.water_pending - c.water_pending();
        const double water = 5.0 * 2.0 + c.received() + taken_back;
        const double layer = k.u + c.soil_pending() - c.released();
        EXPECT_NEAR(water / 2.0, layer / 0.3, 1e-12);
        krl_soil_release_step(c.s);
        EXPECT_NEAR(c.released(), k.released, 1e-12);
        EXPECT_NEAR(c.soil_pending(), k.soil_left, 1e-12);
    }
}

// Every species' books close from the state at the end of the run, and the
// summary shows each under its own name: the nitrate of the soil stands in
// the soil block and the whole-watershed books of nitrate, the fresh organic
// nitrogen of the soil (which shares its row number with dissolved
// phosphorus in the water) in neither dissolved phosphorus' nor organic
// nitrogen's books, and nitrite, which has no soil species, leaves the
// books with the water that infiltrates.
TEST(krl_soil_release_runs, each_species_closes_its_books_under_its_own_name) {
    run_plane([](std::string&) {});
    ASSERT_EQ(recorded.fatal, 0) << recorded.console;
    const nitrate_end& e = recorded.end;
    std::printf("nitrate, kg: rain %.6f, soil %.6f -> outlet %.6f, cells %.6f, soil %.6f; released %.6f, "
                "infiltrated %.6f\n",
                e.water_rain, e.soil_init, e.water_outlet, e.water_cells, e.soil_final, e.water_release,
                e.water_infil);
    // Rain: 40 mm/h x 45 min = 30 mm on 15 x 900 m2 = 405 m3 at 5 g/m3; soil 15 x 0.1 kg.
    EXPECT_NEAR(e.water_rain + e.rain_pending, 2.025, 1e-12);
    EXPECT_NEAR(e.soil_init, 1.5, 1e-12);
    EXPECT_GT(e.water_release, e.soil_init);  // the soil gives back what the rain brought it
    // The water, the soil, and what passes between them.
    EXPECT_NEAR(e.water_rain + e.water_release + e.water_made, e.water_infil + e.water_outlet + e.water_cells, 1e-9);
    EXPECT_NEAR(e.soil_init + e.soil_infil + e.soil_made, e.soil_release + e.soil_final, 1e-9);
    EXPECT_NEAR(e.water_release, e.soil_release + e.soil_out_pending, 1e-9);
    EXPECT_NEAR(e.water_infil, e.soil_infil + e.soil_in_pending, 1e-9);

    const std::string& sum = recorded.summary;
    for (double error : zavro_test::values_after(sum, "mass balance error")) EXPECT_EQ(error, 0.0);
    for (double error : zavro_test::values_after(sum, "Contam mass balance error")) EXPECT_EQ(error, 0.0);
    const std::string soil = run_block(sum, "Soil Constituent Transport Summary for Nitrate (NO3-)");
    EXPECT_NEAR(zavro_test::value_after(soil, "Final Mass in Soil Column"), e.soil_final, 0.005) << soil;
    EXPECT_NEAR(zavro_test::value_after(soil, "Uptake from soil (KRL)"), e.soil_release, 0.005) << soil;
    const std::string global = sum.substr(sum.find("Global Transport Summaries"));
    const auto book = [&global](const std::string& name) {
        const std::size_t at = global.find("Global Summary for " + name);
        return at == std::string::npos ? std::string() : global.substr(at, global.find("error", at) - at);
    };
    const std::string nitrate = book("Nitrate (NO3-)");
    EXPECT_NEAR(zavro_test::value_after(nitrate, "Total initial mass"), 1.5, 0.005) << nitrate;
    EXPECT_NEAR(zavro_test::value_after(nitrate, "Total final Mass"), e.water_cells + e.soil_final, 0.005) << nitrate;
    for (const char* name : {"Organic Nitrogen (Organic N)", "Dissolved Phosphorous (Dissolved P)"}) {
        const std::string other = book(name);
        EXPECT_EQ(zavro_test::value_after(other, "Total initial mass"), 0.0) << other;
        EXPECT_EQ(zavro_test::value_after(other, "Total final Mass"), 0.0) << other;
    }
    // Nitrite: 405 m3 at 1 g/m3, all infiltrated or gone through the outlet.
    const std::string nitrite = book("Nitrite (NO2-)");
    EXPECT_NEAR(zavro_test::value_after(nitrite, "Total mass out of system"), 0.405, 0.005) << nitrite;
}

// A mixing layer of 1 m holds 0.15 m of water: all the nitrate that
// infiltrates (at most 30 mm at 5 g/m3) dilutes in it to at most 1 g/m3,
// below the rain's 5 g/m3, so mixing gives nothing back, and the nitrate
// leaving the outlet is that of a run without soil columns. (A release of
// the whole layer at every interval gave back all it received.)
TEST(krl_soil_release_runs, a_layer_poorer_than_the_rain_releases_nothing) {
    run_plane([](std::string& p) {
        replace_card(p, "MIXING_LAYER_DEPTH", "MIXING_LAYER_DEPTH 1.0");
        replace_card(p, "SOILS_KRL_N", "");
    });
    ASSERT_EQ(recorded.fatal, 0) << recorded.console;
    const nitrate_end with_soil = recorded.end;
    EXPECT_EQ(with_soil.water_release, 0.0);
    EXPECT_GT(with_soil.soil_final, 0.5);
    run_plane([](std::string& p) {
        for (const char* card : {"SOIL_CON_TRANS", "MIXING_LAYER_DEPTH", "SOILS_KRL_N"}) replace_card(p, card, "");
    });
    ASSERT_EQ(recorded.fatal, 0) << recorded.console;
    EXPECT_NEAR(with_soil.water_outlet, recorded.end.water_outlet, 1e-12);
    EXPECT_NEAR(with_soil.water_infil, with_soil.soil_final, 1e-9);
}

// The run converges as the step shrinks: at 5, 10 and 30 s the nitrate that
// leaves the outlet, stays in the soil, and passes net from the soil to the
// water lie within 0.15 % per second of step of the 2 s run (first order:
// 4.5 % at 30 s, where the water that leaves a cell in one step carries the
// cell's concentration at the step's end). So do the nitrate released into
// the water and the nitrate lost to infiltration: what mixing hands back of
// the infiltration of the same interval is not counted down and up again.
TEST(krl_soil_release_runs, the_nitrate_books_converge_as_the_step_shrinks) {
    const int steps[] = {2, 5, 10, 30};
    std::vector<nitrate_end> ends;
    for (int dt : steps) {
        run_plane([dt](std::string& p) { replace_card(p, "TIMESTEP", "TIMESTEP " + std::to_string(dt)); });
        ASSERT_EQ(recorded.fatal, 0) << recorded.console;
        ends.push_back(recorded.end);
        const nitrate_end& e = ends.back();
        std::printf("TIMESTEP %2d s: outlet %.5f kg, soil %.5f kg, released %.5f kg, net %.5f kg\n", dt,
                    e.water_outlet, e.soil_final, e.water_release, e.water_release - e.water_infil);
    }
    const nitrate_end& fine = ends.front();
    for (std::size_t k = 0; k < ends.size(); ++k) {
        const nitrate_end& e = ends[k];
        const double share = 0.0015 * steps[k];
        EXPECT_NEAR(e.water_outlet, fine.water_outlet, share * fine.water_outlet);
        EXPECT_NEAR(e.soil_final, fine.soil_final, share * fine.soil_final);
        const double net = e.water_release - e.water_infil;
        const double fine_net = fine.water_release - fine.water_infil;
        EXPECT_NEAR(net, fine_net, share * std::fabs(fine_net));
        EXPECT_NEAR(e.water_release, fine.water_release, share * fine.water_release);
        EXPECT_NEAR(e.water_infil, fine.water_infil, share * fine.water_infil);
    }
}

// Plain Green-Ampt keeps no surface moisture: its mixing layer holds the
// soil moisture the method starts from, for a contaminant's exchange as for
// the nutrients' release. One 10 m cell, 0.1 m of clean water over a 10 cm
// layer at moisture 0.3 holding 10 g (Cs = 10 / (0.03 x 100) = 3.33 g/m3),
// exchange rate 1 m/s over 60 s: the layer gives what it holds, 10 g.
TEST(krl_soil_release, plain_green_ampt_mixing_layer_holds_its_soil_moisture) {
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    s.num_cells = 1;
    s.gridsize = 10.0;
    s.soil_con_trans = 1;
    s.infiltration_scheme = infiltration_kind::green_ampt;
    s.constituent_soil_layers = 1;
    alloc_constituent_arrays(s, 1, 1, 0);
    s.constituent_type[1] = constituent_contaminant;
    s.overland_depth = vec1::zeroed(1);
    s.overland_depth[1] = 0.1;
    s.surface_moisture = vec1::zeroed(1);
    s.moisture = vec1::zeroed(1);
    s.moisture[1] = 0.3;
    s.mixing_layer_depth = 10.0;
    s.soil_mass.planes[1][1][1] = 10.0;
    s.soil_frac_diss.planes[1][1][1] = 1.0;
    s.ov_mass_loads.row(1)[1] = 10.0;
    s.ov_uptake_rates.row(1)[1] = 1.0;
    constituent_infiltration_ov(overland_constituent_view_of(s), 1, 60.0);
    EXPECT_NEAR(s.ov_soil_exchange_mass.row(1)[1], 10.0, 1e-9);
}

// The water of the mixing layer by the infiltration model, for a
// contaminant's exchange with soil transport: with Green-Ampt redistribution
// the layer's moisture over its thickness (the depth cards); with
// multi-layer Green-Ampt over the mixing depth when it lies inside the first
// soil layer (20 cm here), else over that layer, which the exchange then
// keeps as the mixing layer's thickness. One 10 m cell, 0.1 m of water over
// a layer at moisture 0.3 holding 10 g, exchange rate 1e-4 m/s over 60 s:
// o = (Cs - Cw) x 1e-4 x 100 x 60. A 10 cm layer holds 0.03 m of water
// (Cs = 3.333 g/m3) and gives 2 g to clean water, takes 4 g from water at
// 10 g/m3; a 20 cm layer (Cs = 1.667 g/m3) gives 1 g.
TEST(krl_soil_release, contaminant_exchange_takes_the_mixing_layer_of_each_layered_soil) {
    enum soil_kind { redistribution, layered };
    struct layer_case {
        const char* name;
        soil_kind kind;
        double mixing;  // cm
        double Cw;      // g/m3
        double exchanged, thickness;
    } const cases[] = {
        {"redistribution, 10 cm layer", redistribution, 10.0, 0.0, 2.0, 0.1},
        {"redistribution, water richer than the layer", redistribution, 10.0, 10.0, -4.0, 0.1},
        {"layered, mixing inside the first layer", layered, 10.0, 0.0, 2.0, 0.1},
        {"layered, mixing deeper than the first layer", layered, 30.0, 0.0, 1.0, 0.2},
        {"layered, no mixing depth", layered, 0.0, 0.0, 1.0, 0.2},
    };
    for (const layer_case& k : cases) {
        SCOPED_TRACE(k.name);
        error_state = error_record{};
        std::unique_ptr<run_state> state = init_run_state();
        run_state& s = *state;
        s.num_cells = 1;
        s.gridsize = 10.0;
        s.soil_con_trans = 1;
        s.mixing_layer_depth = k.mixing;
        if (k.kind == redistribution) {
            s.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
            s.top_layer_depth = 20.0;
            s.soil_moist_depth = 50.0;
        } else {
            s.infiltration_scheme = infiltration_kind::layered_green_ampt;
            s.soiltype = ivec1::zeroed(1);
            s.soiltype[1] = 3;
            s.soil_layer_block[3].thickness[0] = 20.0;  // cm
            s.soil_layer_block[3].thickness[1] = 40.0;
        }
        set_up_constituent_soil_columns(s);
        alloc_constituent_arrays(s, 1, 1, 0);
        ASSERT_EQ(error_state.fatal, 0);
        s.constituent_layer_thickness.grow(s.constituent_soil_layers);
        s.constituent_layer_thickness[1] = k.kind == redistribution ? k.mixing / 100.0 : 0.0;
        s.constituent_type[1] = constituent_contaminant;
        s.overland_depth = vec1::zeroed(1);
        s.overland_depth[1] = 0.1;
        s.THETA[1][1] = 0.3;
        s.constituent_conc.row(1)[1] = k.Cw;
        s.constituent_mass.row(1)[1] = k.Cw * 0.1 * 100.0;
        s.soil_mass.planes[1][1][1] = 10.0;
        s.soil_frac_diss.planes[1][1][1] = 1.0;
        s.ov_mass_loads.row(1)[1] = 10.0;
        s.ov_uptake_rates.row(1)[1] = 1e-4;
        constituent_infiltration_ov(overland_constituent_view_of(s), 1, 60.0);
        EXPECT_NEAR(s.ov_soil_exchange_mass.row(1)[1], k.exchanged, 1e-12);
        EXPECT_NEAR(s.ov_mass_loads.row(1)[1], 10.0 - k.exchanged, 1e-12);
        EXPECT_NEAR(s.constituent_layer_thickness[1], k.thickness, 1e-15);
    }
    error_state = error_record{};
}

// Through the program, the first hour of the fixture's storm at 1, 2 and 4 s
// (run side by side, with a thousand times the nitrate in the rain and the
// soil, which every process here carries in proportion): the nitrate the
// soil releases into the water and the nitrate the water loses to
// infiltration, as the overland summary prints them, converge at first
// order (the change from 2 to 1 s at most about half that from 4 to 2 s; at
// 4 s within 1 % of the 1-s run). Counted gross, the same nitrate went down
// with the water and came back with the mixing once per interval, and both
// lines grew as the step shrank (on the V-catchment 2006, 2242, 2470 and
// 2531 kg at 30, 10, 2 and 1 s for 675 kg of rain; here 13.6, 14.6 and
// 15.3 t at 8, 4 and 2 s). Every balance of the runs closes.
TEST(krl_soil_release_runs, release_and_infiltration_lines_converge_through_the_program) {
    const int steps[] = {1, 2, 4};
    zavro_test::temp_dir dirs[3];
    std::string command = "(";
    for (int i = 0; i < 3; ++i) {
        fs::copy(fs::path(ZAVRO_FIXTURES) / "krl_soil", dirs[i].path(), fs::copy_options::recursive);
        std::string project = zavro_test::read_file(dirs[i] / "plane.prj");
        replace_card(project, "TIMESTEP", "TIMESTEP " + std::to_string(steps[i]));
        replace_card(project, "TOT_TIME", "TOT_TIME 60");
        zavro_test::write_file(dirs[i] / "plane.prj", project);
        // A thousand times the nitrate, so that the summary's 10 g show the changes.
        std::string table = zavro_test::read_file(dirs[i] / "nutrients.cmt");
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"PRECIP_CONC 1 5 0 0", "PRECIP_CONC 1 5000 0 0"},
                                       {" 0.02 0.1 0 0.3 0", " 0.02 100 0 0.3 0"}}) {
            const std::size_t at = table.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            table.replace(at, from.size(), to);
        }
        zavro_test::write_file(dirs[i] / "nutrients.cmt", table);
        command += " (cd '" + dirs[i].str() + "' && " ZAVRO_EXE " plane.prj > run.log 2>&1; echo $? > status) &";
    }
    ASSERT_EQ(zavro_test::run_command(command + " wait )").status, 0);
    double release[3], infiltration[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(zavro_test::read_file(dirs[i] / "status"), "0\n") << zavro_test::read_file(dirs[i] / "run.log");
        const std::string sum = zavro_test::read_file(dirs[i] / "plane.sum");
        // Every balance error line: those with a leader, and the two named "of ...".
        for (double error : zavro_test::values_after(sum, "balance error"))
            if (!std::isnan(error)) {
                EXPECT_EQ(error, 0.0) << steps[i];
            }
        for (const char* line : {"Mass balance error of surface components =", "Mass balance error of soils ="})
            EXPECT_EQ(zavro_test::value_after(sum, line), 0.0) << steps[i] << " " << line;
        const std::size_t at = sum.find("Overland Constituent Transport Summary for Nitrate (NO3-)");
        ASSERT_NE(at, std::string::npos) << sum;
        const std::string block = sum.substr(at, sum.find("error", at) - at);
        release[i] = zavro_test::value_after(block, "Uptake from soil");
        infiltration[i] = zavro_test::value_after(block, "Mass loss to infiltration");
        std::printf("TIMESTEP %d s: released %.5f kg, infiltrated %.5f kg\n", steps[i], release[i], infiltration[i]);
    }
    for (const double* line : {release, infiltration}) {
        ASSERT_GT(line[0], 100.0);
        const double fine_change = std::fabs(line[0] - line[1]);
        const double coarse_change = std::fabs(line[1] - line[2]);
        EXPECT_LT(coarse_change, 0.01 * line[0]);
        EXPECT_LE(fine_change, 0.6 * coarse_change + 0.02);  // the summary prints 10 g
    }
}
