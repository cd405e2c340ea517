// Initial nutrient concentrations and masses of the overland cells and the
// stream nodes, from uniform values, the nutrient tables and maps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel/channel_state.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "input/mapping_table.hpp"
#include "input/stream_tables.hpp"
#include "input/krl_initial_conditions.hpp"
#include "quality/krl_state.hpp"
#include "input/quality_steps.hpp"
#include "quality/nutrient_test_grid.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;

namespace {

const std::string fixtures = std::string(ZAVRO_FIXTURES) + "/krl_ics/";

// The test grid with 30 m cells, 0.1 m of water on every cell, the nutrient
// block as constituents 1..9 and the overland compartment sized.
struct nutrient_grid {
    std::unique_ptr<run_state> state = nutrient_test_grid(30.0);
    std::unique_ptr<krl_state> krl = std::make_unique<krl_state>();

    nutrient_grid() {
        run_state& s = *state;
        s.overland_depth = vec1::zeroed(5);
        for (int c = 1; c <= 5; ++c) s.overland_depth[c] = 0.1;
        s.krl_on = 1;
        s.krl_model = krl.get();
        s.first_krl_constituent = 1;
        s.precip_conc.grow(krl_water_species_count);
        alloc_krl_overland(krl->overland, 5, &s.overland_depth, s.gridsize, 20.0, krl_partition{});
    }
    // The mapping-table file of the fixtures, checked as the run checks it.
    void use_mapping_table() {
        state->mapping_table_path = fixtures + "nutrients.cmt";
        check_mapping_tables(state->mapping_table_path, state->maptable_present, 0, 1);
    }
    void set(int entry, int source, double value = 0.0, const std::string& file = {}) {
        krl->grid_ic.source[static_cast<std::size_t>(entry)] = source;
        krl->grid_ic.value[static_cast<std::size_t>(entry)] = value;
        krl->grid_ic.map_file[static_cast<std::size_t>(entry)] = file;
    }
    krl_group& group(int species) { return krl->overland.groups[static_cast<std::size_t>(species)]; }
};

class krl_initial_conditions : public ::testing::Test {
protected:
    void SetUp() override {
        error_state = error_record{};
        reset_path_settings();
        std::string folder = fixtures;
        set_project_directory(folder);
    }
    void TearDown() override {
        error_state = error_record{};
        reset_path_settings();
    }
};

}  // namespace

// Mass = concentration x depth x cell area: 0.5 g/m3 x 0.1 m x 900 m2 = 45 g.
TEST_F(krl_initial_conditions, uniform_ammonium_gives_concentration_times_water_volume) {
    nutrient_grid grid;
    grid.set(krl_nh4, krl_ic_uniform, 0.5);
    grid.state->overland_depth[3] = 0.0;
    ASSERT_TRUE(assign_grid_constituent_ics(*grid.krl, *grid.state));
    for (int c = 1; c <= 5; ++c) {
        EXPECT_EQ(grid.group(krl_nh4).conc[c], 0.5);
        EXPECT_DOUBLE_EQ(grid.group(krl_nh4).mass[c], c == 3 ? 0.0 : 45.0) << "cell " << c;
        EXPECT_EQ(grid.group(krl_no3).mass[c], 0.0);
    }
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(grid.state->precip_conc[k], 0.0) << "no table, no rain concentration";
}

// The tables give each species its own values: nitrogen from KRL_N, algae,
// CBOD and DO from KRL_OTH (not from positions counted across all tables, by
// which algae would need KRL_P and take its third value). KRL_P is absent, so
// OP and DP get no rain concentration.
TEST_F(krl_initial_conditions, tables_maps_and_rain_concentrations_by_species) {
    nutrient_grid grid;
    grid.use_mapping_table();
    grid.set(krl_no2, krl_ic_mapping_table);
    grid.set(krl_alg, krl_ic_mapping_table);
    grid.set(krl_do, krl_ic_mapping_table);
    grid.set(krl_no3, krl_ic_map_file, 0.0, "no3.asc");
    grid.set(9, krl_ic_uniform, 3.0);
    ASSERT_TRUE(assign_grid_constituent_ics(*grid.krl, *grid.state));
    ASSERT_EQ(error_state.code, 0);

    const int table_id[] = {1, 1, 2, 2, 1};  // krl.idx, cell by cell
    const double no3_map[] = {0.25, 0.5, 0.75, 1.0, 1.25};
    for (int c = 1; c <= 5; ++c) {
        const bool pasture = table_id[c - 1] == 1;
        EXPECT_EQ(grid.group(krl_no2).conc[c], pasture ? 1.0 : 1.5);
        EXPECT_DOUBLE_EQ(grid.group(krl_no2).mass[c], 90.0 * (pasture ? 1.0 : 1.5));
        EXPECT_EQ(grid.group(krl_alg).conc[c], pasture ? 6.0 : 6.5);
        EXPECT_EQ(grid.group(krl_do).conc[c], pasture ? 8.0 : 8.5);
        EXPECT_DOUBLE_EQ(grid.group(krl_do).mass[c], 90.0 * (pasture ? 8.0 : 8.5));
        EXPECT_EQ(grid.group(krl_no3).conc[c], no3_map[c - 1]);
        EXPECT_DOUBLE_EQ(grid.group(krl_no3).mass[c], 90.0 * no3_map[c - 1]);
        EXPECT_EQ(grid.krl->overland.doc[c], 3.0);
    }
    const double rain[] = {0.1, 0.2, 0.3, 0.4, 0, 0, 7, 8, 9};  // NO2 .. DO
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(grid.state->precip_conc[k], rain[k - 1]) << "constituent " << k;
}

TEST_F(krl_initial_conditions, a_missing_table_or_map_stops_the_set_up) {
    struct case_t {
        int entry, source;
        const char* file;
        int code;
        const char* message;
    } cases[] = {
        {krl_op, krl_ic_mapping_table, "", 119,
         "Error: Nutrient constituent to use mapping table for input value but no mapping table exists (Grid): "
         "Organic Phosphorous (Organic P)\n"},
        {11, krl_ic_mapping_table, "", 119,
         "Error: Nutrient constituent to use mapping table for input value but no mapping table exists (Grid): "
         "Dispersion coefficient\n"},
        {krl_cbod, krl_ic_map_file, "absent.asc", 80, "Error: Unable to open the nutrient file absent.asc\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.entry);
        error_state = error_record{};
        nutrient_grid grid;
        grid.use_mapping_table();  // KRL_N and KRL_OTH, no KRL_P, no DISPERSION
        grid.set(c.entry, c.source, 0.0, c.file);
        capture_output out(capture_output::both_streams);
        EXPECT_FALSE(assign_grid_constituent_ics(*grid.krl, *grid.state));
        const std::string printed = out.finish();
        EXPECT_EQ(error_state.code, c.code);
        EXPECT_EQ(error_message_text(error_state), c.message);
        if (c.code == 80) {
            EXPECT_NE(printed.find("Error opening initial condition continuous map file \nfor the grid Carbonaceous "
                                   "Biochemical Oxygen Demand constituent. \nGiven filename: absent.asc\n"),
                      std::string::npos)
                << printed;
        }
    }
}

// ---- stream nodes ------------------------------------------------------------------

namespace {

// Three links with maxnodes 2: link 1 a trapezoid of two nodes, link 2 a
// lake, link 3 a break-point channel of two nodes; 100 m between nodes on
// link 1, 50 m on link 3; flow area 2 m2 at every node.
struct small_network {
    int links = 3, maxnodes = 2;
    ivec1 nx = ivec1::zeroed(3), ltype = ivec1::zeroed(3);
    vec1 dx = vec1::zeroed(3);
    matrix1 area;
    std::vector<double> conc = std::vector<double>(12, 0.0), mass = std::vector<double>(12, 0.0);

    small_network() {
        nx[1] = 2;
        nx[2] = 1;
        nx[3] = 2;
        ltype[1] = link_trapezoid;
        ltype[2] = link_lake;
        ltype[3] = link_breakpoint;
        dx[1] = 100.0;
        dx[3] = 50.0;
        alloc_double_matrix_named(3, 4, area, "area");
        for (int n = 1; n <= 2; ++n)
            for (int l = 1; l <= 3; ++l) area[n][l] = 2.0;
    }
    number_range range = not_negative;  // of the card's values
    bool assign(int source, double uniform, bool table_read = false, const std::string& file = {}) {
        return assign_stream_quantity(source, "Nitrate (NO3-)", links, maxnodes, nx, ltype, conc, mass, uniform,
                                      area, dx, table_read, file, false, "ST_INIT_NO3", range);
    }
};

}  // namespace

// Node n of link l is element n + 3 l. The lake link's node (element 7)
// gets nothing; mass = spacing x area x concentration.
TEST_F(krl_initial_conditions, stream_values_go_to_the_nodes_of_channel_links_only) {
    small_network net;
    ASSERT_TRUE(net.assign(krl_ic_uniform, 2.0));
    EXPECT_EQ(net.conc[4], 2.0);
    EXPECT_EQ(net.conc[5], 2.0);
    EXPECT_EQ(net.conc[7], 0.0) << "lake link";
    EXPECT_EQ(net.conc[10], 2.0);
    EXPECT_EQ(net.conc[11], 2.0);
    EXPECT_EQ(net.mass[4], 400.0);
    EXPECT_EQ(net.mass[7], 0.0);
    EXPECT_EQ(net.mass[11], 200.0);

    small_network mapped;
    ASSERT_TRUE(mapped.assign(krl_ic_map_file, 0.0, false, "st_no3.smp"));
    EXPECT_EQ(mapped.conc[4], 1.5);
    EXPECT_EQ(mapped.conc[7], 0.0) << "the map's lake value is not taken";
    EXPECT_EQ(mapped.conc[10], 2.5);
    EXPECT_EQ(mapped.mass[10], 50.0 * 2.0 * 2.5);

    // Concentrations a table left: masses follow them.
    small_network tabled;
    tabled.conc[5] = 4.0;
    ASSERT_TRUE(tabled.assign(krl_ic_mapping_table, 0.0, true));
    EXPECT_EQ(tabled.mass[5], 800.0);

    // A value that is not a finite number stops the set-up.
    for (const char* bad : {"nan", "inf"}) {
        SCOPED_TRACE(bad);
        zavro_test::temp_dir dir;
        const std::string path = (dir / "st_bad.smp").string();
        zavro_test::write_file(path, std::string("STREAM_MAP\nNLINKS 3\n1.5\n") + bad + "\n2.5\n");
        error_state = error_record{};
        small_network refused;
        capture_output out(capture_output::both_streams);
        EXPECT_FALSE(refused.assign(krl_ic_map_file, 0.0, false, path));
        EXPECT_NE(out.finish().find("Error: the stream map file " + path +
                                    " gives the stream Nitrate (NO3-) constituent a value that is not a finite "
                                    "number of 0 or more"),
                  std::string::npos);
        EXPECT_EQ(error_state.code, code_message_printed);
    }
    // A value outside the card's range stops it as well, naming the node.
    for (const char* bad : {"-1.5", "2e12"}) {
        SCOPED_TRACE(bad);
        zavro_test::temp_dir dir;
        const std::string path = (dir / "st_bad.smp").string();
        zavro_test::write_file(path, std::string("STREAM_MAP\nNLINKS 3\n1.5\n") + bad + "\n2.5\n");
        error_state = error_record{};
        small_network refused;
        refused.range = {0, 1e12};
        capture_output out(capture_output::both_streams);
        EXPECT_FALSE(refused.assign(krl_ic_map_file, 0.0, false, path));
        EXPECT_NE(out.finish().find("Error: the stream map file " + path + " of card ST_INIT_NO3 gives node 1 of link 2 "
                                    "the value " + std::string(bad == std::string("2e12") ? "2e+12" : "-1.5") +
                                    "; an initial value of the stream Nitrate (NO3-) constituent lies within 0 to "
                                    "1e+12."),
                  std::string::npos);
        EXPECT_EQ(error_state.code, code_message_printed);
    }
    error_state = error_record{};

    small_network missing;
    EXPECT_FALSE(missing.assign(krl_ic_mapping_table, 0.0, false));
    EXPECT_EQ(error_state.code, 120);
    EXPECT_EQ(error_message_text(error_state),
              "Error: Nutrient constituent to use mapping table for input value but no mapping table exists "
              "(Stream): Nitrate (NO3-)\n");
}

namespace {

// The network of `small_network` in the run state of `grid`.
void put_network(nutrient_grid& grid) {
    run_state& s = *grid.state;
    small_network net;
    s.links = net.links;
    s.maxnodes = net.maxnodes;
    s.links_plus_one = 4;
    s.maxnodes_plus_one = 3;
    s.nx = std::move(net.nx);
    s.ltype = std::move(net.ltype);
    s.node_spacing = std::move(net.dx);
    s.area = std::move(net.area);
}

}  // namespace

// The stream tables: KRL_OTH alone answers for algae, CBOD and DO; a species
// of KRL_N without that table is refused.
TEST_F(krl_initial_conditions, stream_species_take_their_own_table) {
    nutrient_grid grid;
    run_state& s = *grid.state;
    put_network(grid);
    s.st_mapping_table_path = fixtures + "streams.stm";
    check_stream_mapping_tables(s.st_mapping_table_path, s.stream_maptable_present, 1);
    alloc_krl_streams(grid.krl->streams, s.links, s.maxnodes, &s.area, &s.node_spacing, 20.0, &s.ltype, nullptr,
                      nullptr, krl_partition{});
    grid.krl->stream_ic.source[krl_alg] = krl_ic_mapping_table;
    grid.krl->stream_ic.source[krl_cbod] = krl_ic_mapping_table;
    ASSERT_TRUE(assign_stream_constituent_ics(*grid.krl, s));
    const krl_streams& st = grid.krl->streams;
    EXPECT_EQ(st.groups[krl_alg].conc[4], 3.0);   // link 1: reach 1
    EXPECT_EQ(st.groups[krl_cbod].conc[10], 4.5);  // link 3: reach 2
    EXPECT_EQ(st.groups[krl_cbod].mass[10], 50.0 * 2.0 * 4.5);

    grid.krl->stream_ic.source[krl_no2] = krl_ic_mapping_table;
    EXPECT_FALSE(assign_stream_constituent_ics(*grid.krl, s));
    EXPECT_EQ(error_state.code, 120);
    EXPECT_EQ(error_state.what, "Nitrite (NO2-)");
}

// The nutrient step of the channel set-up: the stream compartment sized, the
// stream index map of the aquatic environment file giving every node the
// identifier of its link, the stream initial values set; a map that cannot
// be opened stops the run.
TEST_F(krl_initial_conditions, the_channel_set_up_reads_the_stream_map_and_sets_the_nodes) {
    nutrient_grid grid;
    run_state& s = *grid.state;
    put_network(grid);
    alloc_double_matrix_named(3, 4, s.yp, "yp");
    alloc_double_matrix_named(3, 4, s.bel, "bel");
    grid.krl->aquatic_env.st_map = "links.smp";
    grid.krl->stream_ic.source[krl_no3] = krl_ic_uniform;
    grid.krl->stream_ic.value[krl_no3] = 2.0;
    set_up_krl_streams(s);
    ASSERT_EQ(error_state.fatal, 0);
    const array2d<int>& ids = grid.krl->aquatic_env.node_ids;
    ASSERT_EQ(ids.count, 2);
    EXPECT_EQ(ids.row(1)[1], 1);
    EXPECT_EQ(ids.row(2)[1], 1);
    EXPECT_EQ(ids.row(1)[2], 2);
    EXPECT_EQ(ids.row(1)[3], 2);
    EXPECT_EQ(ids.row(2)[3], 2);
    EXPECT_EQ(grid.krl->streams.groups[krl_no3].conc[11], 2.0);
    EXPECT_EQ(grid.krl->streams.groups[krl_no3].mass[11], 50.0 * 2.0 * 2.0);

    nutrient_grid other;
    put_network(other);
    other.krl->aquatic_env.st_map = "absent.smp";
    capture_output out(capture_output::both_streams);
    set_up_krl_streams(*other.state);
    EXPECT_NE(out.finish().find("Error: Unable to open the stream Aquatic Environment map.\n"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
}
