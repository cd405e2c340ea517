// The nutrient record: species names and partners, the compartments' sizes
// and element numbering, storage lent to the constituent tables, and the
// nutrient cards of the project file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/run_parameters.hpp"
#include "core/state/run_state.hpp"
#include "input/project_reader.hpp"
#include "input/quality_steps.hpp"
#include "quality/krl_state.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;
using zavro_test::write_file;

namespace {

constexpr int first = 10;  // constituent number of species 0 in these tests

}  // namespace

TEST(krl_partner_species, pairs_water_and_soil_species_and_nothing_else) {
    struct case_t {
        int constituent, water_to_soil, partner;
    } cases[] = {
        // soil -> water: NH4 2->2, NO3 3->1, active organic N 4->3 (ON), solution P 8->5 (DP), active organic P 10->4 (OP)
        {first + 2, 0, first + 2}, {first + 3, 0, first + 1}, {first + 4, 0, first + 3},
        {first + 8, 0, first + 5}, {first + 10, 0, first + 4},
        // water -> soil: NO3 1->3, NH4 2->2, ON 3->4, OP 4->10, DP 5->8
        {first + 1, 1, first + 3}, {first + 2, 1, first + 2}, {first + 3, 1, first + 4},
        {first + 4, 1, first + 10}, {first + 5, 1, first + 8},
        // no partner: -1, never first - 1 or a value read past the table
        {first + 0, 0, -1}, {first + 1, 0, -1}, {first + 12, 0, -1}, {first + 0, 1, -1},
        {first + 6, 1, -1}, {first + 9, 1, -1}, {first + 12, 1, -1},
        // outside the nutrient block: unchanged
        {first - 1, 0, first - 1}, {first - 1, 1, first - 1}, {first + 13, 0, first + 13}, {first + 13, 1, first + 13},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "constituent " << c.constituent << " water_to_soil " << c.water_to_soil);
        EXPECT_EQ(krl_partner_species(first, c.constituent, c.water_to_soil), c.partner);
    }
    // Without a nutrient block (first not set) nothing is a nutrient species.
    for (int constituent : {0, 1, 3, 12}) {
        EXPECT_EQ(krl_partner_species(0, constituent, 0), constituent);
        EXPECT_EQ(krl_partner_species(-1, constituent, 1), constituent);
    }
}

TEST(krl_constituent_name, gives_the_water_and_soil_names_and_leaves_other_indices_alone) {
    std::string name;
    const std::pair<int, const char*> water[] = {{0, "Nitrite (NO2-)"}, {2, "Ammonium (NH4+)"},
                                                 {5, "Dissolved Phosphorous (Dissolved P)"},
                                                 {8, "Dissolved Oxygen (O2)"},
                                                 {10, "Dissolved Org. Carbon, Fraction Org. C."},
                                                 {11, "Dispersion coefficient"}};
    for (const auto& [index, text] : water) {
        EXPECT_TRUE(krl_constituent_name(name, index, 0));
        EXPECT_EQ(name, text);
    }
    const std::pair<int, const char*> soil[] = {{0, "Organic Active Carbon"}, {3, "Nitrate (NO3-)"},
                                                {8, "Mineral Solution Phosphorus"}, {12, "Organic Stable Phosphorus"}};
    for (const auto& [index, text] : soil) {
        EXPECT_TRUE(krl_constituent_name(name, index, 1));
        EXPECT_EQ(name, text);
    }
    for (const auto& [index, soil_form] : {std::pair{12, 0}, std::pair{-1, 0}, std::pair{13, 1}, std::pair{-1, 1}}) {
        name = "kept";
        EXPECT_FALSE(krl_constituent_name(name, index, soil_form));
        EXPECT_EQ(name, "kept");
    }
}

TEST(krl_group, is_sized_once_so_that_lent_blocks_stay_valid) {
    krl_group group;
    ASSERT_TRUE(size_krl_group(group, 4));
    for (const checked_array<double>* a : {&group.conc, &group.mass, &group.dmdt, &group.fracdiss, &group.fracbnd,
                                           &group.Km, &group.fsum, &group.maxconc})
        EXPECT_EQ(a->count, 4);
    EXPECT_EQ(group.table.count, 4);
    EXPECT_EQ(group.table.row_length, 7);
    EXPECT_EQ(group.table.rows[4][7], 0.0);

    // The conc block as a row of a [constituent][cell] table it does not own.
    array2d<double> table;
    double* const lent[2] = {nullptr, group.conc.data};
    ASSERT_TRUE(table.append_rows(1, lent, 4));
    table.rows[1][3] = 2.5;
    EXPECT_EQ(group.conc[3], 2.5);
    double* const block = group.conc.data;
    EXPECT_FALSE(size_krl_group(group, 4));  // a second sizing is refused ...
    EXPECT_EQ(group.conc.data, block);       // ... and the lent block stays
    EXPECT_EQ(group.conc.count, 4);

    name_krl_group(group, "nutr_st-NO3");
    EXPECT_EQ(group.conc.name, "nutr_st-NO3-conc");
    EXPECT_EQ(group.fracdiss.name, "nutr_st-NO3-fracdiss");
    EXPECT_EQ(group.maxconc.name, "nutr_st-NO3-maxconc");
}

TEST(krl_compartments, streams_number_nodes_by_link_stride) {
    capture_output out(capture_output::both_streams);
    krl_streams streams;
    matrix1 area = matrix1::zeroed(6, 3);
    vec1 spacing = vec1::zeroed(3);
    ivec1 nx = ivec1::zeroed(3), ltype = ivec1::zeroed(3);
    alloc_krl_streams(streams, 3, 5, &area, &spacing, 18.0, &ltype, nullptr, nullptr, krl_partition{});
    setup_krl_stream_params(streams, 4, 6, &nx, &ltype, first, nullptr, nullptr, 7.0);
    EXPECT_EQ(out.finish(), "Allocating memory for KRL Streams...Done\n");

    for (const krl_group& group : streams.groups) EXPECT_EQ(group.mass.count, 24);
    EXPECT_EQ(krl_stream_element(streams, 2, 3), 20);
    streams.groups[krl_do].mass[krl_stream_element(streams, 2, 3)] = 1.0;
    EXPECT_EQ(streams.groups[krl_do].mass.range_error, 0);
    EXPECT_EQ(streams.water_temp.count, 24);
    EXPECT_EQ(streams.water_temp[24], 18.0);
    EXPECT_DOUBLE_EQ(streams.ammonia_k, std::pow(10.0, -(0.09018 + 2729.92 / 291.15)));
    EXPECT_DOUBLE_EQ(streams.h_ion, 1e-7);
    for (const int k : {1, 5, 9}) EXPECT_EQ(streams.group_list[k], &streams.groups[static_cast<std::size_t>(k - 1)]);
    EXPECT_EQ(streams.group_list[10], nullptr);
    // [node][link] tables: rows 1..maxnodes + 1, columns 1..links.
    for (const array2d<double>* t : {&streams.total_p, &streams.total_n, &streams.tkn, &streams.unionized_ammonia}) {
        EXPECT_EQ(t->count, 6);
        EXPECT_EQ(t->row_length, 3);
    }
    EXPECT_EQ(streams.node_flags.rows[6][3], 1);
    EXPECT_EQ(streams.first_krl_constituent, first);
}

TEST(krl_compartments, unsized_compartments_release_and_report_nothing) {
    capture_output out(capture_output::both_streams);
    {
        krl_state record;
        EXPECT_EQ(record.streams.first_krl_constituent, 1);
        EXPECT_EQ(record.lakes.total_n.count, 0);  // a run without channel lakes never sizes them
        krl_lake_total_n(record.lakes);
        krl_lake_unionized_ammonia(record.lakes);
        krl_stream_total_n(record.streams);
        krl_overland_total_p(record.overland);
    }
    EXPECT_EQ(out.finish(), "");
}

TEST(krl_compartments, overland_is_sized_per_cell_once) {
    capture_output out(capture_output::both_streams);
    krl_state record;
    vec1 depth = vec1::zeroed(5);
    krl_partition partition;
    partition.km[1] = 0.5;
    partition.koc[5] = 2.0;
    alloc_krl_overland(record.overland, 5, &depth, 10.0, 20.0, partition);
    setup_krl_overland_params(record.overland, first, nullptr, 10.0, &record, 7.2);
    EXPECT_EQ(out.finish(), "Allocating memory for overland KRL...Done\n");

    const krl_overland& o = record.overland;
    EXPECT_EQ(o.num_cells, 5);
    EXPECT_EQ(o.cell_area, 100.0);
    for (const krl_group& group : o.groups) EXPECT_EQ(group.conc.count, 5);
    // Per-cell arrays hold one element per cell, also after the second sizing step.
    for (const checked_array<double>* a : {&o.water_temp, &o.cell_value, &o.doc, &o.doc_foc, &o.dispersion,
                                           &o.total_n, &o.total_p, &o.unionized_ammonia})
        EXPECT_EQ(a->count, 5);
    EXPECT_EQ(o.cell_flags.count, 5);
    EXPECT_EQ(o.cell_flags[5], 1);
    EXPECT_EQ(o.cell_flags_2[1], 1);
    EXPECT_EQ(o.water_temp[3], 20.0);
    EXPECT_EQ(o.partition.km[1], 0.5);
    EXPECT_EQ(o.partition.koc[5], 2.0);
    EXPECT_EQ(o.depth, &depth);
    EXPECT_EQ(o.krl, &record);
    EXPECT_DOUBLE_EQ(o.h_ion, std::pow(10.0, -7.2));
}

TEST(krl_compartments, soil_pools_lend_their_mass_tables_as_planes) {
    capture_output out(capture_output::both_streams);
    krl_soils soils;
    matrix1 theta = matrix1::zeroed(4, 2);
    alloc_krl_soils(soils, 4, 2, &theta, nullptr);
    EXPECT_EQ(out.finish(), "Allocating memory for KRL Soils...Done\n");

    EXPECT_EQ(soils.species.count, krl_soil_species_count);
    for (int k = 1; k <= krl_soil_species_count; ++k) {
        const array2d<double>* mass = soils.species[k];
        EXPECT_EQ(mass, &soils.pools[static_cast<std::size_t>(k - 1)].mass);
        EXPECT_EQ(mass->count, 4);
        EXPECT_EQ(mass->row_length, 2);
    }
    EXPECT_EQ(soils.pools[krl_soil_nh4].profile.count, 0) << "nothing reads the 25-value profiles";
    EXPECT_EQ(soils.cell_slots.count, 4);
    EXPECT_EQ(soils.cell_slots[4], nullptr);

    // The first table of a pool is a plane of the [constituent][cell][layer] table.
    array3d soil_mass;
    double** const planes[2] = {nullptr, soils.pools[krl_soil_no3].mass.rows};
    ASSERT_TRUE(soil_mass.append_planes(1, planes, 4, 2));
    soil_mass.planes[1][3][2] = 7.0;
    EXPECT_EQ(soils.pools[krl_soil_no3].mass.rows[3][2], 7.0);
}

// ---- the nutrient cards of the project file ---------------------------------------

namespace {

struct nutrient_cards : ::testing::Test {
    temp_dir dir;
    project_input cards;
    run_parameters parameters;
    rain_input rain;

    void SetUp() override {
        reset_path_settings();
        error_state = error_record{};
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override {
        error_state = error_record{};
        reset_path_settings();
    }
    void read(const std::string& text) {
        write_file(dir / "p.prj", "ZAVROPROJECT\n" + text);
        capture_output out;
        capture_output err(2);
        read_project_file("p.prj", cards, parameters, rain, 0);
    }
};

}  // namespace

TEST_F(nutrient_cards, fill_the_record_that_nutrients_builds) {
    read("NUTRIENTS\n"
         "AQ_ENV env.txt\n"
         "OV_INIT_NO2 1.5\n"
         "OV_INIT_NH4 maps/nh4.asc\n"
         "OV_INIT_ON\n"
         "OV_DISPERSION 0.3\n"
         "ST_INIT_DO 8\n"
         "ST_INIT_OP op.asc\n"
         "OUT_OV_NO3 no3_map\n"
         "OUT_ST_DO st_do\n"
         "OUT_HYD_NH4 hyd_nh4\n"
         "NO3_KM 0.5\n"
         "DP_KOC 2\n"
         "ROWS 3\n");
    EXPECT_EQ(error_state.code, 0);
    EXPECT_EQ(parameters.rows, 3);
    ASSERT_NE(cards.krl_model, nullptr);
    const krl_state& krl = *cards.krl_model;
    EXPECT_EQ(krl.aquatic_env.file_name, "env.txt");

    struct ic_case {
        int source;
        double value;
        const char* file;
    };
    const ic_case grid[krl_grid_ic_count] = {
        {3, 1.5, ""}, {0, 0, ""}, {1, 0, "maps/nh4.asc"}, {2, 0, ""}, {0, 0, ""}, {0, 0, ""},
        {0, 0, ""},   {0, 0, ""}, {0, 0, ""},             {0, 0, ""}, {0, 0, ""}, {3, 0.3, ""}};
    for (int k = 0; k < krl_grid_ic_count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(krl.grid_ic.source[k], grid[k].source);
        EXPECT_EQ(krl.grid_ic.value[k], grid[k].value);
        EXPECT_EQ(krl.grid_ic.map_file[k], grid[k].file);
    }
    EXPECT_EQ(krl.stream_ic.source[krl_do], krl_ic_uniform);
    EXPECT_EQ(krl.stream_ic.value[krl_do], 8.0);
    EXPECT_EQ(krl.stream_ic.source[krl_op], krl_ic_map_file);
    EXPECT_EQ(krl.stream_ic.map_file[krl_op], "op.asc");
    EXPECT_EQ(krl.stream_ic.source[krl_no2], krl_ic_none);

    EXPECT_EQ(krl.ov_outputs.wanted[krl_no3], 1);
    EXPECT_EQ(krl.ov_outputs.name[krl_no3], "no3_map");
    EXPECT_EQ(krl.ov_outputs.wanted[krl_no2], 0);
    EXPECT_EQ(krl.st_outputs.wanted[krl_do], 1);
    EXPECT_EQ(krl.st_outputs.name[krl_do], "st_do");
    EXPECT_EQ(krl.hyd_outputs.wanted[krl_nh4], 1);
    EXPECT_EQ(krl.hyd_outputs.name[krl_nh4], "hyd_nh4");

    const krl_partition partition = krl_partition_from_cards(cards.nutrient_partition);
    EXPECT_EQ(partition.km[krl_no3], 0.5);
    EXPECT_EQ(partition.koc[krl_dp], 2.0);
    EXPECT_EQ(partition.km[krl_no2], 0.0);
    EXPECT_EQ(krl_partition_from_cards({}).km[0], 0.0);
}

TEST_F(nutrient_cards, before_nutrients_are_refused_with_their_family) {
    const std::pair<const char*, const char*> cases[] = {
        {"ST_INIT_NH4 1\n", "ST_INIT_XXX"}, {"OV_DOC_FOC 0.1\n", "OV_INIT_XXX"},
        {"OUT_OV_DO do\n", "OUT_OV_XXX"},   {"OUT_ST_NO2 x\n", "OUT_ST_XXX"}};
    for (const auto& [text, family] : cases) {
        SCOPED_TRACE(text);
        error_state = error_record{};
        read(std::string(text) + "NUTRIENTS\nROWS 3\n");
        EXPECT_EQ(error_state.code, 79);
        EXPECT_EQ(error_state.what, family);
        EXPECT_EQ(cards.krl_model, nullptr);
        EXPECT_EQ(parameters.rows, 0);
    }
}

// Each reading of a project, as each run of a batch, starts without a record
// and builds its own.
TEST_F(nutrient_cards, each_run_builds_a_fresh_record) {
    read("NUTRIENTS\nOV_INIT_NO3 1\nOUT_HYD_DO hyd\n");
    ASSERT_NE(cards.krl_model, nullptr);
    // A second NUTRIENTS card keeps the record and what was stored in it.
    read("NUTRIENTS\nOV_INIT_NO3 1\nNUTRIENTS\n");
    ASSERT_NE(cards.krl_model, nullptr);
    EXPECT_EQ(cards.krl_model->grid_ic.source[krl_no3], krl_ic_uniform);

    read("NUTRIENTS\n");
    ASSERT_NE(cards.krl_model, nullptr);
    EXPECT_EQ(cards.krl_model->grid_ic.source[krl_no3], krl_ic_none);
    EXPECT_EQ(cards.krl_model->hyd_outputs.wanted[krl_do], 0);
    read("ROWS 3\n");
    EXPECT_EQ(cards.krl_model, nullptr);

    // Two runs alive at once each hold their own record.
    write_file(dir / "a.prj", "ZAVROPROJECT\nNUTRIENTS\nOV_INIT_NO3 1\n");
    write_file(dir / "b.prj", "ZAVROPROJECT\nNUTRIENTS\nOV_INIT_NO3 2\n");
    auto run_a = std::make_unique<run_state>();
    auto run_b = std::make_unique<run_state>();
    {
        capture_output out(capture_output::both_streams);
        apply_run_parameters(*run_a, "a.prj");
        apply_run_parameters(*run_b, "b.prj");
    }
    ASSERT_EQ(error_state.code, 0);
    ASSERT_NE(run_a->krl_model, nullptr);
    ASSERT_NE(run_b->krl_model, nullptr);
    EXPECT_EQ(run_a->krl_on, 1);
    EXPECT_NE(run_a->krl_model, run_b->krl_model);
    EXPECT_EQ(run_a->krl_model, run_a->project_input.krl_model.get());
    EXPECT_EQ(run_a->krl_model->grid_ic.value[krl_no3], 1.0);
    EXPECT_EQ(run_b->krl_model->grid_ic.value[krl_no3], 2.0);
}

// The nutrient equilibria take the WATER_TEMP card value (never below 0
// deg C), or 20 deg C without the card, and the set-up says which.
TEST_F(nutrient_cards, the_water_temperature_is_the_card_value_or_a_stated_20_degrees) {
    struct temperature_case {
        const char* cards;
        double expected;  // deg C
        const char* said;
    } const cases[] = {
        {"NUTRIENTS\n", 20.0, "No WATER_TEMP card: the water is taken at 20.0 deg C for the nutrient equilibria"},
        {"NUTRIENTS\nWATER_TEMP 12.5\n", 12.5, "Water temperature 12.5 deg C for the nutrient equilibria"},
        {"NUTRIENTS\nWATER_TEMP -3\n", 0.0, "Water temperature 0.0 deg C for the nutrient equilibria"},
    };
    for (const temperature_case& c : cases) {
        SCOPED_TRACE(c.cards);
        write_file(dir / "t.prj", std::string("ZAVROPROJECT\n") + c.cards);
        auto run = std::make_unique<run_state>();
        capture_output out(capture_output::both_streams);
        apply_run_parameters(*run, "t.prj");
        ASSERT_NE(run->krl_model, nullptr);
        run->num_cells = 2;
        run->gridsize = 10.0;
        run->overland_depth = vec1::zeroed(2);
        alloc_krl_overland(*run);
        const std::string printed = out.finish();
        EXPECT_NE(printed.find(c.said), std::string::npos) << printed;
        EXPECT_EQ(run->krl_model->overland.water_temp[2], c.expected);
        EXPECT_DOUBLE_EQ(run->krl_model->overland.ammonia_k, krl_ammonia_constant(c.expected));
    }
}

// A nutrient project runs through its time loop (the species are carried
// without kinetics) and writes its overland nitrate maps.
TEST(nutrient_project, runs_and_writes_its_overland_maps) {
    temp_dir dir;
    std::filesystem::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(),
                          std::filesystem::copy_options::recursive);
    const std::string project = zavro_test::read_file(dir / "tilted_plane.prj");
    write_file(dir / "n.prj", project + "NUTRIENTS\nAQ_ENV env.txt\nOV_INIT_NO3 2.5\nOUT_OV_NO3 ov_no3\n");
    // One environment class over the whole 3 x 4 grid.
    write_file(dir / "env.txt", "AQUATIC_ENV_KRL10\nOV_MAP env.idx\nNUM_IDS 1\nID\n1\nDEFAULT\n");
    write_file(dir / "env.idx", "north: 90\nsouth: 0\neast: 120\nwest: 0\nrows: 3\ncols: 4\n"
                                "1 1 1 1\n1 1 1 1\n1 1 1 1\n");
    std::filesystem::create_directory(dir / "ov_no3");
    const auto r = zavro_test::run_command("cd " + dir.str() + " && " + ZAVRO_EXE + " n.prj");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("is not available yet"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "ov_no3" / "OV_no3_mass.mass.0001.asc")) << r.output;
}
