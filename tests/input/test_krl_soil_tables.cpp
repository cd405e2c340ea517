// The groundwater and soil nutrient tables of the mapping-table file, on a
// row of three cells whose index map gives them the identifiers 1 2 1.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "input/mapping_table.hpp"
#include "input/quality_steps.hpp"
#include "quality/krl_state.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

constexpr int cells = 3;

// A table row: identifier in characters 1-6, description to 86, values after.
std::string row(int id, const std::string& values) {
    std::string text = std::to_string(id);
    text.insert(0, 6 - text.size(), ' ');
    return text + (" row" + std::string(80, ' ')).substr(0, 80) + values + "\n";
}

// A table of identifiers 1 and 2 on the index map "Ids".
std::string table(const std::string& keyword, const std::string& values_1, const std::string& values_2) {
    return keyword + " Ids\nNUM_IDS 2\nID    DESCRIPTION" + std::string(66, ' ') + "VALUES\n" + row(1, values_1) +
           row(2, values_2);
}

// The grid and mapping table of the run.
void prepare(run_state& r) {
    r.rows = r.grid_rows = 1;
    r.cols = r.grid_cols = cells;
    r.num_cells = cells;
    r.super_quiet = 1;
    alloc_int_matrix_named(r.mask, 2, cells + 1, "mask");
    for (int j = 1; j <= cells; ++j) r.mask[1][j] = j;
    r.mapping_table_given = 1;
    r.mapping_table_path = "basin.cmt";
}

class KrlTableTest : public ::testing::Test {
protected:
    zavro_test::temp_dir dir;
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;

    void SetUp() override {
        error_state = error_record{};
        console_quiet = true;
        reset_path_settings();
        std::string folder = dir.folder();
        set_project_directory(folder);
        prepare(s);
        zavro_test::write_file(dir / "ids.idx", "north: 10\nsouth: 0\neast: 30\nwest: 0\nrows: 1\ncols: 3\n1 2 1\n");
    }
    void TearDown() override {
        destroy_run_state(s);
        error_state = error_record{};
        console_quiet = false;
        reset_path_settings();
    }

    void write_tables(const std::string& tables) {
        zavro_test::write_file(dir / "basin.cmt", "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP ids.idx Ids\n" + tables);
    }

    // A block of `contaminants` contaminants and `nutrients` nutrient
    // constituents; every table row holds `fill`.
    void make_constituents(int contaminants, int nutrients, double fill) {
        s.num_constituents = contaminants + nutrients;
        s.first_krl_constituent = contaminants + 1;
        for (array2d<double>* t : {&s.gw_constituent_conc, &s.ov_mass_loads})
            t->add_filled_rows(s.num_constituents, fill, cells);
    }
};

// KRL_GW_N fills NO2, NO3, NH4, ON; KRL_GW_P the first three of its values
// into OP, DP, Alg; KRL_GW_OTH DO and the first soil-only species, which
// exists only with soil transport. CBOD gets no groundwater value, and the
// contaminants before the nutrients none either.
TEST_F(KrlTableTest, GroundwaterTablesFillTheirNutrientRows) {
    write_tables(table("KRL_GW_N", "1 2 3 4", "11 12 13 14") + table("KRL_GW_P", "5 6 7 8", "15 16 17 18") +
                 table("KRL_GW_OTH", "9 10", "19 20"));
    for (int nutrients : {9, 13}) {
        SCOPED_TRACE(nutrients);
        std::unique_ptr<run_state> fresh = init_run_state();
        run_state& r = *fresh;
        prepare(r);
        for (maptable_check flag : {maptable_check::krl_groundwater_nitrogen, maptable_check::krl_groundwater_phosphorus,
                                    maptable_check::krl_groundwater_other})
            r.maptable_present[flag] = 1;
        r.num_constituents = 2 + nutrients;
        r.first_krl_constituent = 3;
        r.gw_constituent_conc.add_filled_rows(r.num_constituents, -1.0, cells);

        read_krl_gw_tables(r);
        ASSERT_EQ(error_state.fatal, 0);
        ASSERT_EQ(r.gw_constituent_conc.count, r.num_constituents);
        const int f = 3;
        // (row offset from f, value of identifier 1; identifier 2 adds 10)
        const std::vector<std::pair<int, double>> filled = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5},
                                                             {5, 6}, {6, 7}, {8, 9}};
        for (const auto& [offset, value] : filled) {
            SCOPED_TRACE(offset);
            EXPECT_EQ(r.gw_constituent_conc.rows[f + offset][1], value);
            EXPECT_EQ(r.gw_constituent_conc.rows[f + offset][2], value + 10);
            EXPECT_EQ(r.gw_constituent_conc.rows[f + offset][3], value);
        }
        for (int j = 1; j <= cells; ++j) {
            EXPECT_EQ(r.gw_constituent_conc.rows[1][j], -1.0);
            EXPECT_EQ(r.gw_constituent_conc.rows[2][j], -1.0);
            EXPECT_EQ(r.gw_constituent_conc.rows[f + 7][j], -1.0);  // CBOD
            if (nutrients == 13) {
                EXPECT_EQ(r.gw_constituent_conc.rows[f + 9][j], j == 2 ? 20.0 : 10.0);
                for (int k = 10; k <= 12; ++k) EXPECT_EQ(r.gw_constituent_conc.rows[f + k][j], -1.0);
            }
        }
        destroy_run_state(r);
    }
}

// A nutrient value no soil or water holds (1e308 gave infinite totals beside
// 0 % balances; a negative pool makes mass) stops the reading, naming the
// table, the line, the identifier and the value.
TEST_F(KrlTableTest, ValuesOutsideTheirRangesAreRefused) {
    struct refused {
        std::string table;
        maptable_check flag;
        const char* message;
    } const cases[] = {
        {table("KRL_GW_N", "1 2 1e308 4", "11 12 13 14"), maptable_check::krl_groundwater_nitrogen,
         "gives identifier 1 the groundwater nitrogen concentration 1e+308; it must lie from 0 to "},
        {table("KRL_GW_OTH", "9 10", "-19 20"), maptable_check::krl_groundwater_other,
         "gives identifier 2 the groundwater concentration -19; it must lie from 0 to "},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.message);
        error_state = error_record{};
        write_tables(c.table);
        std::unique_ptr<run_state> fresh = init_run_state();
        run_state& r = *fresh;
        prepare(r);
        r.maptable_present[c.flag] = 1;
        r.num_constituents = 13;
        r.first_krl_constituent = 1;
        r.gw_constituent_conc.add_filled_rows(r.num_constituents, 0.0, cells);
        console_quiet = false;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        read_krl_gw_tables(r);
        const std::string printed = out.finish();
        console_quiet = true;
        EXPECT_NE(error_state.fatal + error_state.code, 0);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        destroy_run_state(r);
    }
    error_state = error_record{};
}

// A table that the presence check did not find is not read.
TEST_F(KrlTableTest, GroundwaterTableNotFoundByTheCheckIsNotRead) {
    write_tables(table("KRL_GW_N", "1 2 3 4", "11 12 13 14"));
    make_constituents(0, 9, -1.0);
    read_krl_gw_tables(s);
    EXPECT_EQ(error_state.fatal, 0);
    for (int c = 1; c <= 9; ++c) EXPECT_EQ(s.gw_constituent_conc.rows[c][2], -1.0);
}

// The soil pools take a table only when its card selects the mapping table:
// nitrogen and carbon here, not phosphorus, whose table is present as well.
// Every pool's top layer is then scaled by 1000 (kg to g), and the Km and
// Koc tables reach each cell's partition record. The overland water is then
// handed the soil columns and the two exchange tables.
TEST_F(KrlTableTest, SoilTablesReadOnlyWhenTheirCardSelectsTheMappingTable) {
    write_tables(table("KRL_SOIL_N", "1 2 3 4 5", "11 12 13 14 15") +
                 table("KRL_SOIL_P", "6 7 8 9 10 11", "16 17 18 19 20 21") + table("KRL_SOIL_C", "0.5 0.25", "2 3") +
                 table("KRL_SOIL_KM", "1.5 2.5 3.5 4.5 5.5 6.5", "7 8 9 10 11 12") +
                 table("KRL_SOIL_KOC", "21 22 23 24 25 26", "31 32 33 34 35 36"));
    for (maptable_check flag :
         {maptable_check::krl_soil_nitrogen, maptable_check::krl_soil_phosphorus, maptable_check::krl_soil_carbon,
          maptable_check::krl_soil_km, maptable_check::krl_soil_koc})
        s.maptable_present[flag] = 1;
    s.soils_krl_n = 2;
    s.soils_krl_c = 2;
    s.soils_krl_p = 0;
    s.soil_con_trans = 1;
    make_constituents(0, 13, 0.0);
    krl_state krl;
    s.krl_model = &krl;
    {
        zavro_test::capture_output quiet(zavro_test::capture_output::both_streams);
        alloc_krl_soils(krl.soils, cells, 2, nullptr, &krl);
    }
    for (krl_soil_pool& pool : krl.soils.pools)
        for (int j = 1; j <= cells; ++j) pool.mass.rows[j][1] = 0.004;  // kg, before the tables

    s.ov_soil_exchange_mass.add_zeroed_rows(13, cells);
    s.soil_exchange_mass.add_zeroed_rows(13, cells);
    read_krl_soil_tables(s);
    ASSERT_EQ(error_state.fatal, 0);
    s.krl_model = nullptr;
    EXPECT_EQ(krl.overland.soils, &krl.soils);
    EXPECT_EQ(krl.overland.ov_soil_exchange_rows, s.ov_soil_exchange_mass.rows);
    EXPECT_EQ(krl.overland.soil_exchange_rows, s.soil_exchange_mass.rows);

    const auto top = [&krl](int species, int cell) { return krl.soils.pools[species].mass.rows[cell][1]; };
    for (int j = 1; j <= cells; ++j) {
        SCOPED_TRACE(j);
        const double id_offset = j == 2 ? 10.0 : 0.0;
        int value = 1;
        for (int species : {krl_soil_nh4, krl_soil_no3, krl_soil_org_active_n, krl_soil_org_fresh_n,
                            krl_soil_org_stable_n})
            EXPECT_DOUBLE_EQ(top(species, j), (value++ + id_offset) * 1000.0);
        for (int species = krl_soil_min_active_p; species <= krl_soil_org_stable_p; ++species)
            EXPECT_DOUBLE_EQ(top(species, j), 4.0);
        EXPECT_DOUBLE_EQ(top(krl_soil_org_active_c, j), j == 2 ? 2000.0 : 500.0);
        EXPECT_DOUBLE_EQ(top(krl_soil_org_stable_c, j), j == 2 ? 3000.0 : 250.0);
        // Only the first layer is touched.
        for (const krl_soil_pool& pool : krl.soils.pools) EXPECT_EQ(pool.mass.rows[j][2], 0.0);

        ASSERT_GE(krl.soils.cell_partition.count, cells);
        const krl_partition& p = krl.soils.cell_partition[j];
        for (int k = 0; k < 6; ++k) {
            const double km = j == 2 ? 7.0 + k : 1.5 + k;
            const double koc = (j == 2 ? 31.0 : 21.0) + k;
            EXPECT_DOUBLE_EQ(s.krl_soil_km[static_cast<std::size_t>(k)][j], km);
            EXPECT_DOUBLE_EQ(p.km[static_cast<std::size_t>(k)], km);
            EXPECT_DOUBLE_EQ(s.krl_soil_koc[static_cast<std::size_t>(k)][j], koc);
            EXPECT_DOUBLE_EQ(p.koc[static_cast<std::size_t>(k)], koc);
        }
    }
}

}  // namespace
