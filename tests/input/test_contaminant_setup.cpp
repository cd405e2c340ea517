// The contaminant set-up and the constituent arrays, through the model's own
// steps on the five cells of tests/fixtures/contaminant: two contaminants of
// a CONTAMINANT_TRANSPORT table, each spread over the cells by its own index
// map ("Land use" ids 1 2 / 2 1 1, "Soils" ids 3 3 / 4 4 3, row by row).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "input/setup_steps.hpp"
#include "quality/constituent_arrays.hpp"
#include "quality/krl_state.hpp"
#include "support/test_support.hpp"

using namespace zavro;
namespace fs = std::filesystem;

namespace {

using table_rows = std::vector<std::vector<double>>;

// What the set-up left in the run's record.
struct constituent_snapshot {
    int num_constituents = 0, contaminant_count = 0, num_contaminants = 0, first_krl = 0, layers = 0;
    int from_mapping_table = 0, theta_rows = 0, theta_cols = 0;
    std::vector<int> types;
    std::vector<double> precip_conc, partition;
    std::vector<std::string> names, output_names;
    table_rows disp, decay, uptake, loads, gw_conc, conc, soil_kd, max_conc, mass, infil;
    std::vector<int> total_counts;
    bool operator==(const constituent_snapshot&) const = default;
};

struct setup_run {
    constituent_snapshot state;
    bool set_up = false;  // the set-up driver ran to its end
    int pending_code = 0; // the code it left for the run driver to report
    int fatal = 0;
    std::string console, summary;
};
setup_run recorded;

table_rows rows_of(const array2d<double>& t, int cells) {
    table_rows rows;
    for (int r = 1; r <= t.count; ++r) rows.emplace_back(t.rows[r] + 1, t.rows[r] + 1 + cells);
    return rows;
}
template <class T>
std::vector<T> entries_of(const checked_array<T>& a) {
    return a.count == 0 ? std::vector<T>{} : std::vector<T>(a.data + 1, a.data + 1 + a.count);
}

void record_setup(run_state& s) {
    read_model_inputs(s);
    recorded.set_up = error_state.fatal == 0;
    recorded.pending_code = error_state.code;
    constituent_snapshot& r = recorded.state;
    const int n = s.num_cells;
    r = {};
    r.num_constituents = s.num_constituents;
    r.contaminant_count = s.contaminant_count;
    r.num_contaminants = s.num_contaminants;
    r.first_krl = s.first_krl_constituent;
    r.layers = s.constituent_soil_layers;
    r.from_mapping_table = s.contam_from_mapping_table;
    r.theta_rows = s.THETA.rows();
    r.theta_cols = s.THETA.cols();
    r.types = entries_of(s.constituent_type);
    r.precip_conc = entries_of(s.precip_conc);
    r.partition = entries_of(s.water_soil_partition_coef);
    if (!s.contam_descriptions.empty()) {
        r.names.assign(s.contam_descriptions.begin() + 1, s.contam_descriptions.end());
        r.output_names.assign(s.contam_output_names.begin() + 1, s.contam_output_names.end());
    }
    r.disp = rows_of(s.ov_disp_coefs, n);
    r.decay = rows_of(s.ov_decay_coefs, n);
    r.uptake = rows_of(s.ov_uptake_rates, n);
    r.loads = rows_of(s.ov_mass_loads, n);
    r.gw_conc = rows_of(s.gw_constituent_conc, n);
    r.conc = rows_of(s.constituent_conc, n);
    r.soil_kd = rows_of(s.soil_partition_coefs, n);
    r.max_conc = rows_of(s.constituent_max_conc, n);
    r.mass = rows_of(s.constituent_mass, n);
    r.infil = rows_of(s.soil_infil_mass, n);
    for (const checked_array<double>* t : {&s.OV_MASS_INIT, &s.GLOBAL_GW_MASS, &s.event_ov_neg_mass, &s.ov_out_dmt,
                                           &s.krl_unpaired_total})
        r.total_counts.push_back(t->count);
}

// Runs contam.prj in a fresh copy of the fixture folder, with `extra` cards
// added to it and its project lines starting with `drop` removed.
void run_project(const std::string& extra = "", const std::string& drop = "", const std::string& folder = "contaminant",
                 const std::string& project = "contam.prj") {
    zavro_test::temp_dir dir;
    reset_path_settings();
    fs::copy(fs::path(ZAVRO_FIXTURES) / folder, dir.path(), fs::copy_options::recursive);
    std::string text;
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / project)))
        if (drop.empty() || line.rfind(drop, 0) != 0) text += line + "\n";
    zavro_test::write_file(dir / project, text + extra);
    fs::current_path(dir.path());
    run_steps steps = model_run_steps();
    steps.read_model_inputs = record_setup;
    recorded = {};
    {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        run_single_simulation(project, nullptr, run_console::full, steps);
        recorded.console = out.finish();
    }
    recorded.fatal = error_state.fatal;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".sum") recorded.summary = zavro_test::read_file(entry.path());
    reset_path_settings();
}

}  // namespace

// Each contaminant takes the eight values of its index map's rows, by cell:
// cells 1..5 have land use 1 2 2 1 1 and soils 3 3 4 4 3.
TEST(contaminant_setup, the_mapping_table_spreads_each_contaminant_over_the_cells_by_its_own_map) {
    run_project();
    ASSERT_TRUE(recorded.set_up) << recorded.console;
    const constituent_snapshot& r = recorded.state;
    EXPECT_EQ(r.num_constituents, 2);
    EXPECT_EQ(r.contaminant_count, 2);
    EXPECT_EQ(r.num_contaminants, 2);
    EXPECT_EQ(r.first_krl, -1);
    EXPECT_EQ(r.from_mapping_table, 1);
    EXPECT_EQ(r.types, (std::vector<int>{1, 1}));
    EXPECT_EQ(r.names, (std::vector<std::string>{"Atrazine", "Bromide tracer"}));
    EXPECT_EQ(r.output_names, (std::vector<std::string>{"atrazine.out", "bromide.out"}));
    EXPECT_EQ(r.precip_conc, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(r.partition, (std::vector<double>{1.5, 2.5}));

    // Column k of the table (1..8) for the ids of the two maps.
    const auto expected = [](int column) {
        const double a = column, b = 10 + column, c = 20 + column, d = 30 + column;
        return table_rows{{a, b, b, a, a}, {c, c, d, d, c}};
    };
    const table_rows* columns[] = {&r.disp, &r.decay, &r.uptake, &r.loads, &r.gw_conc, &r.conc, &r.soil_kd, &r.max_conc};
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(*columns[k - 1], expected(k)) << "value column " << k;
    // Every other table and total has one zeroed row or entry per contaminant.
    EXPECT_EQ(r.mass, (table_rows{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}));
    EXPECT_EQ(r.infil, r.mass);
    EXPECT_EQ(r.total_counts, (std::vector<int>{2, 2, 2, 2, 2}));
    // Plain Green-Ampt is not on: one soil layer, its moisture tables per cell.
    EXPECT_EQ(r.layers, 1);
    EXPECT_EQ(r.theta_rows, 5);
    EXPECT_EQ(r.theta_cols, 1);
    EXPECT_NE(recorded.console.find("reading contaminant transport table and map from master table file\n"),
              std::string::npos);
    EXPECT_NE(recorded.summary.find("reading contaminant transport table and map from master table file\n"),
              std::string::npos);
}

// The load map replaces the land-surface mass of the first contaminant only;
// the console line keeps its old spelling, the summary's is spelt right.
TEST(contaminant_setup, the_load_map_sets_only_the_first_contaminants_land_surface_mass) {
    run_project("CONTAM_MAP load.asc\n");
    ASSERT_TRUE(recorded.set_up) << recorded.console;
    EXPECT_EQ(recorded.state.loads, (table_rows{{100, 200, 300, 400, 500}, {24, 24, 34, 34, 24}}));
    EXPECT_NE(recorded.console.find("reading contamimant load map from file: load.asc\n"), std::string::npos);
    EXPECT_NE(recorded.summary.find("reading contaminant load map from file: load.asc\n"), std::string::npos);
    EXPECT_EQ(recorded.summary.find("contamimant"), std::string::npos);
}

// A negative mass on the land would make mass from nothing: the run stops at
// set-up, naming the map, the cell and the value.
TEST(contaminant_setup, a_negative_load_in_the_map_is_refused) {
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / "contaminant", dir.path(), fs::copy_options::recursive);
    zavro_test::write_file(dir / "load.asc",
                           "north: 20.0\nsouth: 0.0\neast: 30.0\nwest: 0.0\nrows: 2\ncols: 3\n100 200 0\n300 -4 500\n");
    zavro_test::write_file(dir / "contam.prj", zavro_test::read_file(dir / "contam.prj") + "CONTAM_MAP load.asc\n");
    const auto run = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " contam.prj 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Error: the contaminant load map load.asc (CONTAM_MAP card) gives cell 4 the mass -4; "
                              "a mass on the land is 0 or more.\n"),
              std::string::npos)
        << run.output;
}

// Without a contaminant table nothing gives the number of contaminants: the
// uniform values are announced, then the run stops with code 125 and no
// constituent. Soil erosion takes the table path without a table and stops
// the same way rather than go on with a count of -1.
TEST(contaminant_setup, without_a_contaminant_table_the_count_is_refused_with_code_125) {
    struct refused_case {
        const char* what;
        const char* folder;
        const char* project;
        const char* extra;
        const char* drop;
        bool uniform;
    };
    const refused_case cases[] = {
        {"uniform values", "contaminant", "contam.prj", "OV_DISP_COEF 0.5\nOV_MASS_LOAD 2\n", "MAPPING_TABLE", true},
        {"soil erosion without a contaminant table", "sediment", "plane.prj", "OV_CON_TRANS\n", "", false},
    };
    const std::string message = "Error: The number of contaminants is not a positive value.\n";
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_project(c.extra, c.drop, c.folder, c.project);
        EXPECT_EQ(recorded.pending_code, 125);
        EXPECT_EQ(recorded.fatal, 1);
        EXPECT_EQ(recorded.state.num_contaminants, 0);
        EXPECT_EQ(recorded.state.num_constituents, 0);
        EXPECT_TRUE(recorded.state.types.empty());
        const std::size_t refused = recorded.console.find(message);
        ASSERT_NE(refused, std::string::npos) << recorded.console;
        EXPECT_NE(recorded.summary.find(message), std::string::npos);
        const std::size_t announced = recorded.console.find("using uniform contaminant transport values\n");
        if (c.uniform)
            EXPECT_LT(announced, refused);
        else
            EXPECT_EQ(announced, std::string::npos);
    }
}

// Two set-ups of one project in one process leave the same record.
TEST(contaminant_setup, two_set_ups_in_one_process_are_identical) {
    run_project("CONTAM_MAP load.asc\nSOIL_CON_TRANS\n");
    ASSERT_TRUE(recorded.set_up) << recorded.console;
    const constituent_snapshot first = recorded.state;
    run_project("CONTAM_MAP load.asc\nSOIL_CON_TRANS\n");
    EXPECT_TRUE(first == recorded.state);
    EXPECT_EQ(first.num_constituents, 2);
}

// The layers of the constituent soil columns by infiltration method, depths
// in cm (root zone, top layer, mixing layer).
TEST(constituent_arrays, the_soil_columns_have_one_to_three_layers_by_infiltration_method) {
    enum method { green_ampt, redistribution, layered, richards };
    struct layer_case {
        method m;
        double root, top, mixing;
        int layers;
        double top_after, mixing_after;
    };
    const layer_case cases[] = {
        {green_ampt, 60, 40, 10, 1, 40, 10},
        {green_ampt, 60, 0, 0, 1, 60, 60},        // depth 0 takes the layer above's
        {redistribution, 40, 40, 40, 1, 40, 40},
        {redistribution, 60, 40, 40, 2, 40, 40},  // a root zone below the top layer
        {redistribution, 40, 40, 10, 2, 40, 10},  // a mixing layer thinner than the top layer
        {redistribution, 60, 40, 10, 3, 40, 10},
        {redistribution, 60, 0, 0, 1, 60, 60},
        {layered, 60, 40, 0, 2, 40, 0},           // no mixing layer: two layers, no defaults
        {layered, 60, 40, 10, 3, 40, 10},
        {richards, 60, 40, 10, 1, 40, 10},        // unchanged
    };
    for (const layer_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.m << ", depths " << c.root << " " << c.top << " " << c.mixing);
        auto s = init_run_state();
        s->infiltration_scheme = c.m == green_ampt       ? infiltration_kind::green_ampt
                                 : c.m == redistribution ? infiltration_kind::green_ampt_redistribution
                                 : c.m == layered        ? infiltration_kind::layered_green_ampt
                                 : c.m == richards       ? infiltration_kind::richards
                                                         : infiltration_kind::none;
        s->soil_moist_depth = c.root;
        s->top_layer_depth = c.top;
        s->mixing_layer_depth = c.mixing;
        set_constituent_soil_layers(*s);
        EXPECT_EQ(s->constituent_soil_layers, c.layers);
        EXPECT_EQ(s->top_layer_depth, c.top_after);
        EXPECT_EQ(s->mixing_layer_depth, c.mixing_after);
    }
}

// With soil transport every contaminant gets a zeroed [cell][layer] plane in
// each soil table, layers 0..L; the work space is made once.
TEST(constituent_arrays, a_contaminant_block_with_soil_transport_has_a_soil_plane_per_contaminant) {
    error_state = {};
    auto s = init_run_state();
    s->soil_con_trans = 1;
    s->constituent_soil_layers = 3;
    alloc_constituent_arrays(*s, 2, 4, 0);
    EXPECT_EQ(error_state.fatal, 0);
    for (const array3d* p : {&s->soil_mass, &s->soil_conc, &s->soil_frac_diss}) {
        SCOPED_TRACE(p->name);
        ASSERT_EQ(p->count, 2);
        EXPECT_EQ(p->rows, 4);
        EXPECT_EQ(p->cols, 3);
        for (int c = 1; c <= 2; ++c)
            for (int cell = 1; cell <= 4; ++cell)
                for (int layer = 0; layer <= 3; ++layer) EXPECT_EQ(p->planes[c][cell][layer], 0.0);
    }
    EXPECT_EQ(s->soil_decay_mass.count, 2);
    EXPECT_EQ(s->soil_exchange_mass.count, 2);
    EXPECT_EQ(s->soil_exchange_mass.row_length, 4);
    EXPECT_EQ(s->soil_mass_work.rows(), 4);
    EXPECT_EQ(s->soil_mass_work.cols(), 3);
    EXPECT_EQ(s->constituent_work[13].size(), 4);
    EXPECT_EQ(s->num_constituents, 2);
    EXPECT_EQ(s->contaminant_count, 2);
}

// Contaminants come first, then the nine KRL water species in species order,
// then (soil transport on) the four soil-only species. The KRL rows of the
// overland concentration, ceiling and mass tables are the nutrient groups'
// own arrays, its soil-mass planes the soil pools' mass tables.
TEST(constituent_arrays, contaminants_are_numbered_first_then_the_krl_species) {
    struct numbering_case {
        int contaminants;
        bool soil;
        std::vector<int> types;
    };
    const std::vector<int> krl_water(9, 2);
    const auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const numbering_case cases[] = {
        {2, true, join(join({1, 1}, krl_water), {3, 3, 3, 3})},
        {2, false, join({1, 1}, krl_water)},
        {0, false, krl_water},  // KRL without soil transport: nine, no type 3
        {0, true, join(krl_water, {3, 3, 3, 3})},
    };
    constexpr int cells = 4;
    for (const numbering_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.contaminants << " contaminants, soil transport " << c.soil);
        error_state = {};
        auto s = init_run_state();
        s->num_cells = cells;
        s->gridsize = 10.0;
        s->soil_con_trans = c.soil;
        s->krl_on = 1;
        s->project_input.krl_model.reset(new krl_state());
        s->krl_model = s->project_input.krl_model.get();
        s->overland_depth = vec1::zeroed(cells);
        {
            zavro_test::capture_output quiet(zavro_test::capture_output::both_streams);
            alloc_krl_overland(*s);
            if (c.contaminants > 0) {
                if (c.soil) set_up_constituent_soil_columns(*s);
                alloc_constituent_arrays(*s, c.contaminants, cells, 0);
            }
            alloc_constituent_arrays(*s, krl_water_species_count, cells, 1);
            quiet.finish();
        }
        ASSERT_EQ(error_state.fatal, 0);
        const int total = static_cast<int>(c.types.size());
        const int first = c.contaminants + 1;
        EXPECT_EQ(entries_of(s->constituent_type), c.types);
        EXPECT_EQ(s->num_constituents, total);
        EXPECT_EQ(s->contaminant_count, c.contaminants);
        EXPECT_EQ(s->krl_constituent_count, total - c.contaminants);
        EXPECT_EQ(s->first_krl_constituent, first);
        EXPECT_EQ(s->OV_MASS_INIT.count, total);
        EXPECT_EQ(s->soil_infil_mass.count, total);
        EXPECT_EQ(s->ov_decay_coefs.count, c.contaminants);  // contaminant rows only

        krl_overland& overland = s->krl_model->overland;
        for (int g = 0; g < krl_water_species_count; ++g) {
            const krl_group& group = overland.groups[static_cast<std::size_t>(g)];
            EXPECT_EQ(s->constituent_conc.rows[first + g], group.conc.data);
            EXPECT_EQ(s->constituent_max_conc.rows[first + g], group.maxconc.data);
            EXPECT_EQ(s->constituent_mass.rows[first + g], group.mass.data);
        }
        for (const array2d<double>* t : {&s->constituent_conc, &s->constituent_max_conc, &s->constituent_mass}) {
            ASSERT_EQ(t->count, total);
            for (int r = 1; r <= total; ++r) {
                const bool shared = r >= first && r < first + krl_water_species_count;
                EXPECT_EQ(t->owned[r], shared ? 0 : 1) << "row " << r;
            }
        }
        // Writing the ammonium concentration of cell 3 through the table writes the group.
        s->constituent_conc.rows[first + krl_nh4][3] = 7.5;
        EXPECT_EQ(overland.groups[krl_nh4].conc[3], 7.5);

        if (c.soil) {
            ASSERT_EQ(s->soil_mass.count, c.contaminants + krl_soil_species_count);
            for (int p = 0; p < krl_soil_species_count; ++p) {
                EXPECT_EQ(s->soil_mass.planes[first + p], s->krl_model->soils.pools[static_cast<std::size_t>(p)].mass.rows);
                EXPECT_EQ(s->soil_mass.owned[first + p], 0);
            }
            EXPECT_EQ(s->soil_conc.count, total);
            EXPECT_EQ(s->soil_frac_diss.count, total);
            EXPECT_EQ(s->soil_exchange_mass.count, total);
            EXPECT_EQ(s->THETA.rows(), cells);
        } else {
            EXPECT_EQ(s->soil_mass.count, 0);
        }
        destroy_run_state(*s);
    }
}

// The real program passes the contaminant set-up and runs the contaminants
// through its time loop to the end of the event.
TEST(contaminant_setup, a_contaminant_run_goes_through_its_time_loop) {
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / "contaminant", dir.path(), fs::copy_options::recursive);
    zavro_test::write_file(dir / "contam.prj", zavro_test::read_file(dir / "contam.prj") + "CONTAM_MAP load.asc\n");
    const auto run = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " contam.prj 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::size_t read = run.output.find("found and read index map\n");
    const std::size_t running = run.output.find("Running....");
    ASSERT_NE(read, std::string::npos) << run.output;
    ASSERT_NE(running, std::string::npos) << run.output;
    EXPECT_LT(read, running);
    EXPECT_NE(run.output.find("finished event"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not available yet"), std::string::npos) << run.output;
}
