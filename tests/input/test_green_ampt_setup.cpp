// The infiltration set-up on a 3 x 4 grid of 100 m cells with four active
// cells (1 2 / 3 4 in the north-west corner): the Green-Ampt parameters from
// their maps or the mapping table in the units of the time loop, the area
// reduction, the layered soils, and the projects it refuses.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "input/mapping_table.hpp"
#include "input/setup_test_support.hpp"

namespace setup_test {
namespace {

namespace fs = std::filesystem;

const std::string four_cells = "1 1 0 0\n1 1 0 0\n0 0 0 0\n";
const std::string flat_ground = "100 100 100 100\n100 100 100 100\n100 100 100 100\n";

// A map of the grid with the same value in every position.
std::string uniform_map(const std::string& value) {
    std::string rows;
    for (int r = 0; r < 3; ++r) rows += value + " " + value + " " + value + " " + value + "\n";
    return header_3x4() + rows;
}

// A table row: identifier in characters 1-6, description in 7-86, values after.
std::string row(int id, const std::string& description, const std::string& values) {
    std::string line = format_text("%6d ", id) + description;
    line.resize(86, ' ');
    return line + values + "\n";
}

// Soil 1 (loam) on cells 1 and 4, soil 2 (clay) on cells 2 and 3.
const std::string soil_ids = header_3x4() + "1 2 0 0\n2 1 0 0\n0 0 0 0\n";
const std::string green_ampt_tables =
    "ZAVRO_INDEX_MAP_TABLES  Green-Ampt soils\n"
    "INDEX_MAP soils.idx \"Soils\"\n"
    "GREEN_AMPT_INFILTRATION \"Soils\"\nNUM_IDS 2\nID    DESCRIPTION     KS HC POROSITY PORE RESIDUAL FC WP\n" +
    row(1, "loam", "3.6 10.0 0.45 0.25 0.05 0.30 0.10") + row(2, "clay", "0.36 20.0 0.40 0.15 0.08 0.35 0.20") +
    "GREEN_AMPT_INITIAL_SOIL_MOISTURE \"Soils\"\nNUM_IDS 2\nID    DESCRIPTION     MOISTURE\n" +
    row(1, "loam", "0.15") + row(2, "clay", "0.25") +
    "AREA_REDUCTION \"Soils\"\nNUM_IDS 2\nID    DESCRIPTION     REDUCTION\n" + row(1, "loam", "0.25") +
    row(2, "clay", "0.0");

class InfiltrationSetup : public SetupTest {
public:
    // Switches infiltration on and makes the grid with its arrays.
    void prepare(run_state& r, const std::function<void(run_state&)>& configure) {
        r.rows = r.grid_rows = 3;
        r.cols = r.grid_cols = 4;
        r.gridsize = 100.0;
        r.outrow = r.outcol = 1;
        r.watershed_mask_path = "mask.asc";
        r.elevation_path = "elevation.asc";
        configure(r);
        alloc_int_matrix_named(r.mask, 4, 5, "mask");
        alloc_int_matrix_named(r.data, 4, 5, "data");
        write("mask.asc", header_3x4() + four_cells);
        write("elevation.asc", header_3x4() + flat_ground);
        std::string name = "mask.asc";
        ASSERT_TRUE(r.watershed_mask_file.open(name, "r"));
        name = "elevation.asc";
        ASSERT_TRUE(r.elevation_file.open(name, "r"));
        const outcome o = run([&] {
            read_watershed_mask(r);
            alloc_double_vector(r.elevation, r.num_cells, "elevation");
            read_elevation_map(r);
            alloc_cell_arrays(r);
        });
        ASSERT_TRUE(o.ok()) << o.printed;
        ASSERT_EQ(r.num_cells, 4);
    }

    void use_tables(run_state& r, std::initializer_list<maptable_check> tables) {
        write("soils.idx", soil_ids);
        write("ga.cmt", green_ampt_tables);
        r.mapping_table_given = 1;
        r.mapping_table_path = "ga.cmt";
        for (maptable_check table : tables) r.maptable_present[table] = 1;
    }

    void open_map(file_handle& file, std::string& path, const std::string& name, const std::string& value) {
        open_input(file, path, name, uniform_map(value));
    }

    static void expect_cells(const vec1& v, const std::vector<double>& expected, const char* what) {
        ASSERT_EQ(v.size(), 4) << what;
        for (int k = 1; k <= 4; ++k) EXPECT_NEAR(v[k], expected[k - 1], 1e-15) << what << ", cell " << k;
    }
};

TEST_F(InfiltrationSetup, the_green_ampt_table_gives_every_parameter_in_model_units) {
    ASSERT_NO_FATAL_FAILURE(prepare(s, [&](run_state& r) {
        r.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
        r.conductivity_given = r.capillary_given = r.porosity_given = r.pore_index_given = r.residual_sat_given = 1;
        r.moisture_given = 1;
        r.area_reduction_given = 1;
        use_tables(r, {maptable_check::ga_infiltration, maptable_check::ga_soil_moisture,
                       maptable_check::area_reduction});
    }));
    const outcome o = run([&] { read_infiltration_parameters(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    // Cells 1 and 4 loam, 2 and 3 clay.
    expect_cells(s.conductivity, {1e-5, 1e-6, 1e-6, 1e-5}, "conductivity, m/s");
    expect_cells(s.capillary, {0.1, 0.2, 0.2, 0.1}, "capillary, m");
    expect_cells(s.porosity, {0.45, 0.40, 0.40, 0.45}, "porosity");
    expect_cells(s.pore_index, {0.25, 0.15, 0.15, 0.25}, "pore index");
    expect_cells(s.residual_sat, {0.05, 0.08, 0.08, 0.05}, "residual saturation");
    expect_cells(s.field_capacity, {0.30, 0.35, 0.35, 0.30}, "field capacity");
    expect_cells(s.wilting_point, {0.10, 0.20, 0.20, 0.10}, "wilting point");
    expect_cells(s.moisture, {0.15, 0.25, 0.25, 0.15}, "moisture");
    expect_cells(s.area_reduction, {0.75, 1.0, 1.0, 0.75}, "share that infiltrates");
    for (const char* line : {"reading saturated hydraulic conductivity table and map from the master table file\n",
                             "reading capillary drive map from the master table file\n",
                             "reading porosity table and map from the master table file\n",
                             "reading pore distribution index map from master table file\n",
                             "reading residual saturation map from the master table file\n",
                             "reading area reduction map from the mapping table file.\n",
                             "reading soil moisture table and map from the master table file\n"})
        EXPECT_TRUE(o.has(line)) << line << o.printed;
}

TEST_F(InfiltrationSetup, maps_override_the_table_and_are_converted) {
    ASSERT_NO_FATAL_FAILURE(prepare(s, [&](run_state& r) {
        r.infiltration_scheme = infiltration_kind::green_ampt;
        r.conductivity_given = r.capillary_given = r.porosity_given = r.moisture_given = 1;
        r.area_reduction_given = 1;
        use_tables(r, {maptable_check::ga_infiltration});
    }));
    open_map(s.conductivity_file, s.conductivity_path, "ks.asc", "3.6");
    open_map(s.capillary_file, s.capillary_path, "hc.asc", "10");
    open_map(s.moisture_file, s.moisture_path, "theta.asc", "0.2");
    write("reduction.asc", uniform_map("0.25"));
    s.area_reduction_path = "reduction.asc";
    const outcome o = run([&] { read_infiltration_parameters(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    expect_cells(s.conductivity, {1e-5, 1e-5, 1e-5, 1e-5}, "conductivity, m/s");
    expect_cells(s.capillary, {0.1, 0.1, 0.1, 0.1}, "capillary, m");
    expect_cells(s.porosity, {0.45, 0.40, 0.40, 0.45}, "porosity from the table");
    expect_cells(s.moisture, {0.2, 0.2, 0.2, 0.2}, "moisture");
    expect_cells(s.area_reduction, {0.75, 0.75, 0.75, 0.75}, "share that infiltrates");
    for (const char* line : {"reading saturated hydraulic conductivity map from file: ks.asc\n",
                             "reading capillary drive map from file: hc.asc\n",
                             "reading soil moisture map from file: theta.asc\n",
                             "reading area reduction map from file: reduction.asc\n"})
        EXPECT_TRUE(o.has(line)) << line << o.printed;
}

// A long-term Penman-Monteith run: the EVAPOTRANSPIRATION table gives albedo,
// vegetation height, transmission coefficient and canopy resistance per soil;
// a map replaces one column. An event run reads none of them.
TEST_F(InfiltrationSetup, long_term_runs_read_their_evapotranspiration_parameters) {
    const std::string et_table = "EVAPOTRANSPIRATION \"Soils\"\nNUM_IDS 2\nID    DESCRIPTION     ALB HV TC RS\n" +
                                 row(1, "loam", "0.20 0.50 0.70 80.0") + row(2, "clay", "0.25 1.50 0.60 120.0");
    ASSERT_NO_FATAL_FAILURE(prepare(s, [&](run_state& r) {
        r.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
        r.long_term = r.et_calc_penman = 1;
        r.conductivity_given = r.capillary_given = r.porosity_given = r.pore_index_given = r.residual_sat_given = 1;
        r.moisture_given = 1;
        r.albedo_given = r.vheight_given = r.tcoeff_given = r.canopy_given = r.wilting_point_given = 1;
        use_tables(r, {maptable_check::ga_infiltration, maptable_check::ga_soil_moisture,
                       maptable_check::evapotranspiration});
    }));
    write("ga.cmt", green_ampt_tables + et_table);
    open_map(s.albedo_file, s.albedo_path, "albedo.asc", "0.3");
    const outcome o = run([&] { read_infiltration_parameters(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    expect_cells(s.albedo, {0.3, 0.3, 0.3, 0.3}, "albedo from its map");
    expect_cells(s.vheight, {0.5, 1.5, 1.5, 0.5}, "vegetation height, m");
    expect_cells(s.tcoeff, {0.7, 0.6, 0.6, 0.7}, "transmission coefficient");
    expect_cells(s.canopy, {80.0, 120.0, 120.0, 80.0}, "canopy resistance, s/m");
    expect_cells(s.wilting_point, {0.10, 0.20, 0.20, 0.10}, "wilting point from the Green-Ampt table");
    for (const char* line : {"reading albedo map from file: albedo.asc\n",
                             "reading vegetation-height table and map from the master table file\n",
                             "reading transmission-coefficient table and map from the master table file\n",
                             "reading canopy resistance table and map from the master table file\n",
                             "reading wilting point table and map from the master table file\n"})
        EXPECT_TRUE(o.has(line)) << line << o.printed;

    std::unique_ptr<run_state> event = init_run_state();
    ASSERT_NO_FATAL_FAILURE(prepare(*event, [&](run_state& r) {
        r.infiltration_scheme = infiltration_kind::green_ampt;
        r.conductivity_given = r.capillary_given = r.porosity_given = r.moisture_given = 1;
        r.albedo_given = 1;
        use_tables(r, {maptable_check::ga_infiltration, maptable_check::ga_soil_moisture});
    }));
    const outcome e = run([&] { read_infiltration_parameters(*event); });
    ASSERT_TRUE(e.ok()) << e.printed;
    EXPECT_FALSE(e.has("albedo")) << e.printed;
    destroy_run_state(*event);
}

TEST_F(InfiltrationSetup, an_area_reduction_card_without_values_lets_every_cell_infiltrate_whole) {
    ASSERT_NO_FATAL_FAILURE(prepare(s, [&](run_state& r) {
        r.infiltration_scheme = infiltration_kind::green_ampt;
        r.conductivity_given = r.capillary_given = r.porosity_given = r.moisture_given = 1;
        r.area_reduction_given = 1;
        use_tables(r, {maptable_check::ga_infiltration, maptable_check::ga_soil_moisture});
    }));
    ASSERT_TRUE(run([&] { read_infiltration_parameters(s); }).ok());
    expect_cells(s.area_reduction, {1.0, 1.0, 1.0, 1.0}, "share that infiltrates");
}

TEST_F(InfiltrationSetup, projects_it_cannot_run_stop_with_a_message) {
    const auto green_ampt_maps = [](run_state& r) {
        r.conductivity_given = r.capillary_given = r.porosity_given = r.moisture_given = 1;
    };
    struct refusal {
        const char* what;
        std::function<void(InfiltrationSetup&, run_state&)> configure;  // before the grid is made
        std::function<void(InfiltrationSetup&, run_state&)> inputs;     // after
        std::string message;  // on standard error, never on standard output
    };
    const std::vector<refusal> cases = {
        {"no conductivity", [](InfiltrationSetup&, run_state& r) { r.infiltration_scheme = infiltration_kind::green_ampt; }, nullptr,
         "Error: Green-Ampt infiltration needs the saturated hydraulic conductivity of every cell"},
        {"no initial moisture",
         [&](InfiltrationSetup& t, run_state& r) {
             r.infiltration_scheme = infiltration_kind::green_ampt;
             green_ampt_maps(r);
             r.moisture_given = 0;
             t.use_tables(r, {maptable_check::ga_infiltration});
         },
         nullptr, "Error: Green-Ampt infiltration needs the initial soil moisture of every cell"},
        {"redistribution without a pore index",
         [&](InfiltrationSetup&, run_state& r) {
             r.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
             green_ampt_maps(r);
         },
         [](InfiltrationSetup& t, run_state& r) {
             t.open_map(r.conductivity_file, r.conductivity_path, "ks.asc", "3.6");
             t.open_map(r.capillary_file, r.capillary_path, "hc.asc", "10");
             t.open_map(r.porosity_file, r.porosity_path, "phi.asc", "0.45");
         },
         "For infiltration redistribution, pore index map must be specified\nProgram stopped.\n"},
        {"redistribution without a residual saturation",
         [&](InfiltrationSetup&, run_state& r) {
             r.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
             green_ampt_maps(r);
             r.pore_index_given = 1;
         },
         [](InfiltrationSetup& t, run_state& r) {
             t.open_map(r.conductivity_file, r.conductivity_path, "ks.asc", "3.6");
             t.open_map(r.capillary_file, r.capillary_path, "hc.asc", "10");
             t.open_map(r.porosity_file, r.porosity_path, "phi.asc", "0.45");
             t.open_map(r.pore_index_file, r.pore_index_path, "lambda.asc", "0.3");
         },
         "For infiltration redistribution, residual saturation map must be specified\nProgram stopped.\n"},
        {"redistribution with a zero pore index",
         [&](InfiltrationSetup& t, run_state& r) {
             r.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
             green_ampt_maps(r);
             r.pore_index_given = r.residual_sat_given = 1;
             t.use_tables(r, {maptable_check::ga_infiltration, maptable_check::ga_soil_moisture});
         },
         [](InfiltrationSetup& t, run_state& r) {
             t.open_map(r.pore_index_file, r.pore_index_path, "lambda.asc", "0");
         },
         "Error: cell 1 has the pore distribution index 0; Green-Ampt with redistribution needs a positive index"},
        {"an area reduction file that cannot be opened",
         [&](InfiltrationSetup&, run_state& r) {
             r.infiltration_scheme = infiltration_kind::green_ampt;
             green_ampt_maps(r);
             r.area_reduction_given = 1;
             r.area_reduction_path = "missing.asc";
         },
         nullptr, "Can't open area reduction file named: missing.asc\n"},
        {"Richards infiltration without a soil table", [](InfiltrationSetup&, run_state& r) { r.infiltration_scheme = infiltration_kind::richards; },
         nullptr, "Error: no Richards soil table was found for the retention option 0"},
        {"a long-term run whose canopy resistance map is negative",
         [&](InfiltrationSetup& t, run_state& r) {
             r.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
             r.long_term = r.et_calc_penman = 1;
             green_ampt_maps(r);
             r.pore_index_given = r.residual_sat_given = 1;
             r.canopy_given = 1;
             t.use_tables(r, {maptable_check::ga_infiltration, maptable_check::ga_soil_moisture});
         },
         [](InfiltrationSetup& t, run_state& r) { t.open_map(r.canopy_file, r.canopy_path, "rs.asc", "-40"); },
         "Error: map rs.asc gives grid cell 1 (row 1, column 1) the canopy resistance -40 s/m; it must lie from 0 "
         "to"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<run_state> fresh = init_run_state();
        run_state& r = *fresh;
        ASSERT_NO_FATAL_FAILURE(prepare(r, [&](run_state& q) { c.configure(*this, q); }));
        if (c.inputs) c.inputs(*this, r);
        error_state = error_record{};
        std::string errors;
        const outcome o = run([&] {
            zavro_test::capture_output err(2);
            read_infiltration_parameters(r);
            errors = err.finish();
        });
        EXPECT_EQ(o.fatal, 1);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(o.printed.find(c.message), std::string::npos) << o.printed;
        destroy_run_state(r);
    }
}

// Soil type 7: layers of 1.5, 0.8 and 0.2 cm/h, 10 and 20 cm thick, initial
// contents 0.20, 0.21, 0.22.
const std::string soil_layer_file =
    "1\n3\n"
    "7 loam\n"
    "1.5 0.25 11.0 0.45 0.30 0.10 0.05 0.20 10\n"
    "0.8 0.30 12.0 0.44 0.31 0.11 0.06 0.21 20\n"
    "0.2 0.35 13.0 0.43 0.32 0.12 0.07 0.22\n";

TEST_F(InfiltrationSetup, layered_soils_give_every_cell_its_layer_contents) {
    ASSERT_NO_FATAL_FAILURE(prepare(s, [](run_state& r) { r.infiltration_scheme = infiltration_kind::layered_green_ampt; }));
    open_input(s.soil_type_map_file, s.soil_type_map_path, "soil_types.asc", uniform_map("7"));
    std::string unused;
    open_input(s.soil_layer_file, unused, "soil_layers.txt", soil_layer_file);
    const outcome o = run([&] { read_infiltration_parameters(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("reading soil map from file: soil_types.asc\n")) << o.printed;
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(s.soiltype[k], 7);
        EXPECT_DOUBLE_EQ(s.surface_moisture[k], 0.20);
        EXPECT_DOUBLE_EQ(s.THETA_ML[k][1], 0.20);
        EXPECT_DOUBLE_EQ(s.THETA_ML[k][2], 0.21);
        EXPECT_DOUBLE_EQ(s.THETA_ML[k][3], 0.22);
    }
    EXPECT_DOUBLE_EQ(s.soil_layer_block[7].KS[1], 0.8) << "the records keep cm/h";
}

TEST_F(InfiltrationSetup, a_soil_type_the_soil_table_does_not_give_is_refused) {
    ASSERT_NO_FATAL_FAILURE(prepare(s, [](run_state& r) { r.infiltration_scheme = infiltration_kind::layered_green_ampt; }));
    open_input(s.soil_type_map_file, s.soil_type_map_path, "soil_types.asc",
               header_3x4() + "7 7 0 0\n7 8 0 0\n0 0 0 0\n");
    std::string unused;
    open_input(s.soil_layer_file, unused, "soil_layers.txt", soil_layer_file);
    const outcome o = run([&] { read_infiltration_parameters(s); });
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.has("Error: soil type 8 of cell 4 has, in layer 1, the saturated hydraulic conductivity 0 cm/h"))
        << o.printed;
}

TEST_F(InfiltrationSetup, layered_soil_values_out_of_their_range_are_refused_by_soil_type_and_layer) {
    struct layer_case {
        const char* what;
        std::string from, to;  // an edit of the soil layer file
        std::string message;
    };
    const layer_case cases[] = {
        // Refused where read, with the line; the porosity check needs the
        // whole layer and stays with the set-up.
        {"a negative capillary head", "0.8 0.30 12.0", "0.8 0.30 -12.0",
         "Error: Line 5 of the soil layer input file gives the capillary head (cm) of layer 2 of soil type 7 the value "
         "\"-12.0\", which is outside its range, 0 to 10000.\n"},
        {"an initial moisture above the porosity", "0.07 0.22", "0.07 0.5",
         "gives soil type 7 (grid cell 1 (row 1, column 1)) in layer 3 the initial moisture 0.5 with the porosity "
         "0.43; the initial moisture must lie from 0 to the porosity.\n"},
        {"a conductivity beyond any soil", "1.5 0.25", "1.5e9 0.25",
         "Error: Line 4 of the soil layer input file gives the saturated conductivity (cm/h) of layer 1 of soil type 7 "
         "the value \"1.5e9\", which is outside its range, 0 to 100000.\n"},
    };
    for (const layer_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<run_state> fresh = init_run_state();
        run_state& r = *fresh;
        ASSERT_NO_FATAL_FAILURE(prepare(r, [](run_state& q) { q.infiltration_scheme = infiltration_kind::layered_green_ampt; }));
        open_input(r.soil_type_map_file, r.soil_type_map_path, "soil_types.asc",
                   header_3x4() + "7 7 0 0\n7 7 0 0\n0 0 0 0\n");
        std::string layers = soil_layer_file;
        layers.replace(layers.find(c.from), c.from.size(), c.to);
        open_input(r.soil_layer_file, r.soil_layer_input_file_path, "soil_layers.txt", layers);
        error_state = error_record{};
        const outcome o = run([&] { read_infiltration_parameters(r); });
        EXPECT_EQ(o.fatal, 1);
        EXPECT_TRUE(o.has(c.message)) << o.printed;
        destroy_run_state(r);
    }
}

TEST_F(InfiltrationSetup, the_multi_layer_soil_table_replaces_the_soil_files) {
    const std::string soils = std::string(ZAVRO_FIXTURES) + "/infiltration/";
    for (const char* name : {"soils.cmt", "soils.idx"}) fs::copy_file(soils + name, dir / name);
    // The fixture's 2 x 3 grid of 30 m cells: cells 1..6 have the soils 1 1 2 / 2 1 2.
    std::unique_ptr<run_state> fresh = init_run_state();
    run_state& r = *fresh;
    r.rows = r.grid_rows = 2;
    r.cols = r.grid_cols = 3;
    r.gridsize = 30.0;
    r.outrow = r.outcol = 1;
    r.infiltration_scheme = infiltration_kind::layered_green_ampt;
    r.mapping_table_given = 1;
    r.mapping_table_path = "soils.cmt";
    r.maptable_present[maptable_check::multi_layer_ga_infiltration] = 1;
    alloc_int_matrix_named(r.mask, 3, 4, "mask");
    alloc_int_matrix_named(r.data, 3, 4, "data");
    fs::copy_file(soils + "mask.asc", dir / "mask23.asc");
    fs::copy_file(soils + "elevation.asc", dir / "elevation23.asc");
    std::string name = "mask23.asc";
    ASSERT_TRUE(r.watershed_mask_file.open(name, "r"));
    name = "elevation23.asc";
    ASSERT_TRUE(r.elevation_file.open(name, "r"));
    const outcome o = run([&] {
        read_watershed_mask(r);
        alloc_double_vector(r.elevation, r.num_cells, "elevation");
        read_elevation_map(r);
        alloc_cell_arrays(r);
        read_infiltration_parameters(r);
    });
    ASSERT_TRUE(o.ok()) << o.printed;
    const std::vector<int> types = {0, 1, 1, 2, 2, 1, 2};
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(r.soiltype[k], types[k]) << k;
        EXPECT_DOUBLE_EQ(r.THETA_ML[k][2], types[k] == 1 ? 0.20 : 0.30) << k;
    }
    destroy_run_state(r);
}

TEST_F(InfiltrationSetup, the_water_table_is_read_for_exfiltration) {
    ASSERT_NO_FATAL_FAILURE(prepare(s, [&](run_state& r) {
        r.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
        r.conductivity_given = r.capillary_given = r.porosity_given = r.pore_index_given = r.residual_sat_given = 1;
        r.moisture_given = 1;
        r.water_table_given = 1;
        use_tables(r, {maptable_check::ga_infiltration, maptable_check::ga_soil_moisture});
    }));
    open_map(s.water_table_file, s.water_table_path, "wt.asc", "99.5");
    const outcome o = run([&] { read_infiltration_parameters(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("reading water table map from file: wt.asc\n")) << o.printed;
    expect_cells(s.elevgw, {99.5, 99.5, 99.5, 99.5}, "water table, m");
    expect_cells(s.exfil_depth_cell, {0, 0, 0, 0}, "exfiltrated depth");
}

}  // namespace
}  // namespace setup_test
